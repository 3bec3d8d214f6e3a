/*
 * Builds a column of symbol, title, optional message and optional action widget, all of it in the
 * constructor. The stretches at the top and bottom share the spare height, which keeps the column
 * in the middle. Afterwards the class only hands out pointers to its parts, and the labels follow
 * language and palette changes themselves.
 */
#include "DesignSystem/Views/NVEmptyState.hpp"

#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QPushButton>

#include "DesignSystem/Tokens/NVMetrics.hpp"
#include "DesignSystem/Views/NVAccessibility.hpp"
#include "DesignSystem/Views/NVLabel.hpp"
#include "DesignSystem/Views/NVSymbols.hpp"
#include "DesignSystem/Views/NVTypography.hpp"

namespace norvane::DesignSystem::Views {

NVEmptyState::NVEmptyState(CoreTypes::LocalizableText title,
                           std::optional<CoreTypes::LocalizableText> message,
                           std::string systemImage, QWidget* action, QWidget* parent)
    : QWidget(parent), action_(action) {
    auto* column = new QVBoxLayout(this);
    const int padding = qRound(NVSpacing::windowPadding);
    column->setContentsMargins(padding, padding, padding, padding);
    // No automatic spacing: each optional part adds its own gap before itself, so leaving one out
    // leaves no hole.
    column->setSpacing(0);
    column->addStretch();

    icon_ = new NVSymbolView(systemImage, NVColors::textTertiary, NVMetrics::emptyStateIcon);
    column->addWidget(icon_, 0, Qt::AlignHCenter);
    column->addSpacing(qRound(NVSpacing::md));

    title_ = new NVLabel(std::move(title), NVColors::text, NVTypography::title());
    title_->setAlignment(Qt::AlignHCenter);
    title_->setWordWrap(true);
    // Added without an alignment, so that the labels take the column's width
    // and wrap to their full height; their text is centred within it.
    column->addWidget(title_);

    if (message) {
        column->addSpacing(qRound(NVSpacing::xs));
        message_ = new NVLabel(std::move(*message), NVColors::textSecondary, NVTypography::body());
        message_->setAlignment(Qt::AlignHCenter);
        message_->setWordWrap(true);
        column->addWidget(message_);
    }
    // The layout reparents the action to this widget, which then owns it. A widget that is not a
    // push button is placed without being made the default.
    if (action_) {
        if (auto* button = qobject_cast<QPushButton*>(action_)) {
            button->setDefault(true);
            button->setAutoDefault(true);
        }
        column->addSpacing(qRound(NVSpacing::lg));
        column->addWidget(action_, 0, Qt::AlignHCenter);
    }
    column->addStretch();
    setAccessibleRole(this, QAccessible::Grouping);
    // Read back from the label, because `title` was moved from above.
    setAccessibleName(title_->text());
}

}  // namespace norvane::DesignSystem::Views
