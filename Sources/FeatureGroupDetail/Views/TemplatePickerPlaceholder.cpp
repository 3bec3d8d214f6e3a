/*
 * Supplies the widget shown in place of a template picker: a message filling the area, with a
 * dismiss button laid over its corner. The factory function passes the dismiss callback to the
 * widget, and a click on the button runs it.
 */
#include "FeatureGroupDetail/Views/TemplatePickerPlaceholder.hpp"

#include <QtCore/QEvent>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QPushButton>

#include "DesignSystem/Localization/NVStrings.hpp"
#include "DesignSystem/Tokens/NVIcons.hpp"
#include "DesignSystem/Tokens/NVMetrics.hpp"
#include "DesignSystem/Views/NVEmptyState.hpp"
#include "DesignSystem/Views/NVLabel.hpp"
#include "FeatureGroupDetail/Localization/GroupDetailStrings.hpp"
#include "FeatureGroupDetail/Views/GroupDetailEnvironment.hpp"

namespace norvane::FeatureGroupDetail::Views {

using DesignSystem::NVIcons;
using DesignSystem::NVSpacing;
using DesignSystem::NVStrings;
using namespace DesignSystem::Views;

// The purpose and the pick callback are ignored, since nothing can be picked here. The widget is
// returned without a parent, so the caller has to give it one or delete it.
QWidget* placeholderTemplatePicker(TemplatePickerPurpose,
                                   std::function<void(const CoreTypes::VirtualDisplaySpec&)>,
                                   std::function<void()> dismiss) {
    return new TemplatePickerPlaceholder(std::move(dismiss));
}

TemplatePickerPlaceholder::TemplatePickerPlaceholder(std::function<void()> dismiss, QWidget* parent)
    : QWidget(parent) {
    emptyState_ = new NVEmptyState(GroupDetailStrings::pickerUnavailableTitle(),
                                   GroupDetailStrings::pickerUnavailableMessage(),
                                   std::string(NVIcons::template_));
    const int padding = qRound(NVSpacing::xxl);
    emptyState_->layout()->setContentsMargins(padding, padding, padding, padding);

    dismissButton_ = new QPushButton(qtText(NVStrings::dismiss()));
    // Calling an empty std::function throws, so a missing callback makes the click do nothing.
    connect(dismissButton_, &QPushButton::clicked, this, [dismiss = std::move(dismiss)] {
        if (dismiss) {
            dismiss();
        }
    });
    // Over the empty state, in its top trailing corner.
    auto* corner = new QWidget;
    auto* cornerLayout = new QHBoxLayout(corner);
    const int inset = qRound(NVSpacing::md);
    cornerLayout->setContentsMargins(inset, inset, inset, inset);
    cornerLayout->addWidget(dismissButton_);

    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->addWidget(emptyState_, 0, 0);
    // Both widgets share cell 0, 0, which makes them overlap. The alignment keeps the corner at
    // its own size; without it the corner would stretch across the message.
    grid->addWidget(corner, 0, 0, Qt::AlignTop | Qt::AlignRight);
    corner->raise();
}

// The button's text is fixed when it is set, so a language change has to set it again.
void TemplatePickerPlaceholder::changeEvent(QEvent* event) {
    if (event->type() == QEvent::LanguageChange) {
        dismissButton_->setText(qtText(NVStrings::dismiss()));
    }
    QWidget::changeEvent(event);
}

}  // namespace norvane::FeatureGroupDetail::Views
