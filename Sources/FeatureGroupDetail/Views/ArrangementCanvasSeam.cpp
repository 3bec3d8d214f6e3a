#include "FeatureGroupDetail/Views/ArrangementCanvasSeam.hpp"

#include <QtCore/QEvent>
#include <QtWidgets/QBoxLayout>

#include "DesignSystem/Tokens/NVIcons.hpp"
#include "DesignSystem/Tokens/NVMetrics.hpp"
#include "DesignSystem/Views/NVAccessibility.hpp"
#include "DesignSystem/Views/NVLabel.hpp"
#include "DesignSystem/Views/NVSymbols.hpp"
#include "DesignSystem/Views/NVTypography.hpp"
#include "FeatureGroupDetail/Localization/GroupDetailStrings.hpp"

namespace norvane::FeatureGroupDetail::Views {

using DesignSystem::NVColors;
using DesignSystem::NVIcons;
using DesignSystem::NVMetrics;
using DesignSystem::NVRadius;
using DesignSystem::NVSpacing;
using DesignSystem::NVSurfaceStyle;
using namespace DesignSystem::Views;

// The model is ignored, and the widget comes back without a parent, so the caller has to place it
// in a layout or delete it.
QWidget* placeholderCanvas(const std::shared_ptr<GroupDetailViewModel>&) {
    return new ArrangementCanvasPlaceholder;
}

ArrangementCanvasSeam::ArrangementCanvasSeam(std::shared_ptr<GroupDetailViewModel> model,
                                             const GroupDetailEnvironment& environment,
                                             QWidget* parent)
    : QWidget(parent), model_(std::move(model)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    if (environment.canvas) {
        // The member is passed because the constructor's `model` has already been moved from.
        canvas_ = environment.canvas(model_);
    }
    // Reached with null in two cases: no builder is set, or the builder returned null.
    if (canvas_ == nullptr) {
        canvas_ = new ArrangementCanvasPlaceholder;
    }
    // Adding the canvas to the layout makes it a child of the seam, which then deletes it.
    layout->addWidget(canvas_);
}

namespace {

/// The placeholder's minimum height, as tall as a display tile.
constexpr qreal kMinimumHeight = 88;

}  // namespace

ArrangementCanvasPlaceholder::ArrangementCanvasPlaceholder(QWidget* parent)
    : NVSurface(NVSurfaceStyle::recessed, NVRadius::card, true, parent) {
    auto* stack = new QVBoxLayout(this);
    const int padding = qRound(NVSpacing::xxxl);
    stack->setContentsMargins(padding, padding, padding, padding);
    stack->setSpacing(qRound(NVSpacing::sm));
    // This stretch and the one after the message share the spare height, which keeps the texts
    // centred vertically.
    stack->addStretch();

    auto* icon =
        new NVSymbolView(NVIcons::arrangement, NVColors::glyphSecondary, NVMetrics::emptyStateIcon);
    stack->addWidget(icon, 0, Qt::AlignHCenter);

    auto* title = new NVLabel(GroupDetailStrings::canvasPlaceholderTitle(), NVColors::textSecondary,
                              NVTypography::sectionTitle());
    title->setAlignment(Qt::AlignHCenter);
    stack->addWidget(title);

    auto* message = new NVLabel(GroupDetailStrings::canvasPlaceholderMessage(),
                                NVColors::textTertiary, NVTypography::subtitle());
    message->setAlignment(Qt::AlignHCenter);
    message->setWordWrap(true);
    stack->addWidget(message);
    stack->addStretch();

    // One element: its parts are read through the placeholder's own texts.
    for (QWidget* part : {static_cast<QWidget*>(icon), static_cast<QWidget*>(title),
                          static_cast<QWidget*>(message)}) {
        setAccessibleHidden(part);
    }
    setAccessibleRole(this, QAccessible::StaticText);
    setMinimumHeight(qRound(kMinimumHeight));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    applyTexts();
}

// The accessible texts are plain strings, fixed when they are set, so a new language needs them
// written again.
void ArrangementCanvasPlaceholder::changeEvent(QEvent* event) {
    if (event->type() == QEvent::LanguageChange) {
        applyTexts();
    }
    NVSurface::changeEvent(event);
}

void ArrangementCanvasPlaceholder::applyTexts() {
    setAccessibleName(qtText(GroupDetailStrings::canvasPlaceholderTitle()));
    setAccessibleDescription(qtText(GroupDetailStrings::canvasPlaceholderMessage()));
}

}  // namespace norvane::FeatureGroupDetail::Views
