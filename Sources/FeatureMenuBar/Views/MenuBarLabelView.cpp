/*
 * Shows the menu-bar label as a symbol and an optional name side by side, and follows the model's
 * label. The constructor sets up the row, observes the label and then applies its current value;
 * later changes go through the same showLabel, so the first picture and the updates cannot differ.
 */
#include "FeatureMenuBar/Views/MenuBarLabelView.hpp"

#include <QtWidgets/QBoxLayout>

#include "DesignSystem/Tokens/NVIcons.hpp"
#include "DesignSystem/Tokens/NVMetrics.hpp"
#include "DesignSystem/Views/NVAccessibility.hpp"
#include "DesignSystem/Views/NVLabel.hpp"
#include "DesignSystem/Views/NVSymbols.hpp"
#include "DesignSystem/Views/NVTypography.hpp"

namespace norvane::FeatureMenuBar::Views {

using namespace DesignSystem;
using DesignSystem::Views::NVLabel;
using DesignSystem::Views::NVSymbolView;

MenuBarLabelView::MenuBarLabelView(std::shared_ptr<MenuBarViewModel> model, QWidget* parent)
    : QWidget(parent),
      model_(std::move(model)),
      symbol_(new NVSymbolView(NVIcons::display, NVColors::text, NVMetrics::inlineIcon, this)),
      name_(new NVLabel(CoreTypes::LocalizableText::verbatim({}), NVColors::text,
                        DesignSystem::Views::NVTypography::body(), this)) {
    // A group name holding something like <b> is shown as typed.
    name_->setTextFormat(Qt::PlainText);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(qRound(NVSpacing::xs), qRound(NVSpacing::xxs), qRound(NVSpacing::xs),
                            qRound(NVSpacing::xxs));
    row->setSpacing(qRound(NVSpacing::xs));
    row->addWidget(symbol_);
    row->addWidget(name_);
    DesignSystem::Views::setAccessibleRole(this, QAccessible::StaticText);
    labelConnection_ = model_->label.observe([this](const MenuBarLabel& l) { showLabel(l); });
    showLabel(model_->label());
}

void MenuBarLabelView::showLabel(const MenuBarLabel& label) {
    symbol_->setSymbol(label.symbol);
    const auto text = label.text();
    name_->setText(CoreTypes::LocalizableText::verbatim(text.value_or(std::string())));
    // A missing name hides the widget instead of leaving it empty, because the row drops a hidden
    // widget together with the spacing beside it.
    name_->setVisible(text.has_value());
    setAccessibleName(QString::fromStdString(label.spokenLabel().resolved()));
    // The width depends on the name, and without this the widget would keep its old size after the
    // name changes or disappears.
    adjustSize();
}

}  // namespace norvane::FeatureMenuBar::Views
