#pragma once

#include <QtCore/QRectF>
#include <QtGui/QPainterPath>

namespace norvane::DesignSystem::Views {

/// A rounded rectangle with continuous corners: each corner eases out of the
/// straight edge (its curvature grows from zero) instead of starting a
/// circular arc abruptly, as addRoundedRect does. A radius too large for the
/// rectangle is reduced to fit.
QPainterPath nvShape(const QRectF& rect, qreal radius);

/// The shape of `rect` shrunk by half of `lineWidth` on every side, so that a
/// stroke of that width lies inside `rect`'s edge (an inner stroke).
QPainterPath nvInnerStrokeShape(const QRectF& rect, qreal radius, qreal lineWidth);

}  // namespace norvane::DesignSystem::Views
