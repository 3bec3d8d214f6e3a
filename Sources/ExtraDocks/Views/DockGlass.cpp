/*
 * Paints the rounded background behind the dock row and keeps it in step with the
 * reduce-transparency setting. The constructor reads the setting once; later notifications post a
 * task that calls refresh, which schedules a repaint if the value differs. paintEvent picks its
 * colours from the stored flag and the current palette.
 */
#include "ExtraDocks/Views/DockGlass.hpp"

#include <QtWidgets/QGraphicsDropShadowEffect>
#include <utility>

#include "DesignSystem/Views/NVPalette.hpp"
#include "DesignSystem/Views/NVShape.hpp"

namespace norvane::ExtraDocks::Views {

using DesignSystem::Views::isDark;
using DesignSystem::Views::nvColor;
using DesignSystem::Views::nvInnerStrokeShape;
using DesignSystem::Views::nvShape;

namespace {

// The translucent stand-in for the blur: the window colour at this alpha.
constexpr qreal kTranslucentAlpha = 0.78;
constexpr qreal kBorderWidth = 0.5;

}  // namespace

// environment_ is declared ahead of reducesTransparency_ and observers_, which read from it after
// the parameter has been moved away.
DockGlass::DockGlass(qreal cornerRadius, DockGlassEnvironment environment, QWidget* parent)
    : QWidget(parent),
      cornerRadius_(cornerRadius),
      environment_(std::move(environment)),
      reducesTransparency_(environment_.workspace->accessibilityDisplayShouldReduceTransparency()),
      link_(std::make_shared<Link>(Link{this})),
      observers_(environment_.notifications) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* shadow = new QGraphicsDropShadowEffect(this);
    shadow->setColor(QColor(0, 0, 0, qRound(0.28 * 255)));
    shadow->setBlurRadius(7);
    shadow->setOffset(0, 3);
    setGraphicsEffect(shadow);

    // The handler captures no pointer to the widget itself. Since no shared_ptr owns the widget,
    // link_ serves as the object to reference weakly.
    observers_.add(std::string(Platform::WorkspaceNotification::accessibilityDisplayOptionsDidChange),
                   [weak = std::weak_ptr<Link>(link_), queue = environment_.mainQueue] {
                       queue->post([weak] {
                           if (const auto link = weak.lock()) {
                               link->glass->refresh();
                           }
                       });
                   });
}

// Observers go first so that no further tasks are posted; dropping the link then makes tasks
// already queued find nothing to refresh.
DockGlass::~DockGlass() {
    observers_.removeAll();
    link_.reset();
}

void DockGlass::refresh() {
    const bool reduce = environment_.workspace->accessibilityDisplayShouldReduceTransparency();
    // The notification covers other display options as well, so an unchanged value must not cause
    // a repaint.
    if (reduce != reducesTransparency_) {
        reducesTransparency_ = reduce;
        update();
    }
}

void DockGlass::paintEvent(QPaintEvent* /*event*/) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds = rect();
    const bool dark = isDark(palette());

    QColor base;
    // The reduced form uses a fixed grey, 0.16 in dark and 0.42 in light appearance, at alpha 0.9
    // instead of 0.78.
    if (reducesTransparency_) {
        base = QColor::fromRgbF(dark ? 0.16F : 0.42F, dark ? 0.16F : 0.42F, dark ? 0.16F : 0.42F,
                                0.9F);
    } else {
        base = nvColor(DesignSystem::NVColors::background, palette());
        base.setAlphaF(static_cast<float>(kTranslucentAlpha));
    }
    painter.fillPath(nvShape(bounds, cornerRadius_), base);

    // Drawn after the fill so the white line lies on top of it, fainter in dark appearance.
    const QColor border = QColor::fromRgbF(1, 1, 1, dark ? 0.12F : 0.30F);
    painter.strokePath(nvInnerStrokeShape(bounds, cornerRadius_, kBorderWidth), QPen(border, kBorderWidth));
}

}  // namespace norvane::ExtraDocks::Views
