/*
 * Turns snap guides from layout coordinates into view lines and draws the parts that can be seen.
 * For each guide, paint() asks visibleSegment(), which maps it through segment(), rejects unusable
 * numbers and trims the rest to the bounds. Nothing is kept between calls.
 */
#include "FeatureCanvas/Views/CanvasGuideOverlay.hpp"

#include <QtGui/QPainter>
#include <QtGui/QPalette>
#include <algorithm>
#include <cmath>

#include "DesignSystem/Tokens/NVMetrics.hpp"
#include "DesignSystem/Views/NVPalette.hpp"

namespace norvane::FeatureCanvas::Views {

using DesignSystem::NVMetrics;

// Scales first, then offsets. With scale 0.5 and offset (10, 20), a vertical guide at 100 with
// extent 0 to 200 becomes a line at x = 60 from y = 20 to 120.
QLineF CanvasGuideOverlay::segment(const SnapGuide& guide, const CanvasTransform& transform) {
    const double s = transform.scale;
    const double ox = transform.offset.x;
    const double oy = transform.offset.y;
    if (guide.axis == SnapGuide::Axis::vertical) {
        const double x = guide.position * s + ox;
        return QLineF(x, guide.extent.lower * s + oy, x, guide.extent.upper * s + oy);
    }
    const double y = guide.position * s + oy;
    return QLineF(guide.extent.lower * s + ox, y, guide.extent.upper * s + ox, y);
}

std::optional<QLineF> CanvasGuideOverlay::visibleSegment(const SnapGuide& guide,
                                                         const CanvasTransform& transform,
                                                         const QRectF& bounds) {
    const QLineF line = segment(guide, transform);
    // This has to come before the comparisons below: they are all false for NaN, so such a line
    // would pass as visible.
    if (!std::isfinite(line.x1()) || !std::isfinite(line.y1()) || !std::isfinite(line.x2()) ||
        !std::isfinite(line.y2())) {
        return std::nullopt;
    }
    const double half = NVMetrics::selectionStroke / 2;
    const bool vertical = guide.axis == SnapGuide::Axis::vertical;
    // Across the line: its stroke must touch the bounds.
    const double at = vertical ? line.x1() : line.y1();
    const double acrossLow = vertical ? bounds.left() : bounds.top();
    const double acrossHigh = vertical ? bounds.right() : bounds.bottom();
    // With a stroke 2 wide and a left bound of 0, a line at x = -1 still touches and is kept,
    // while one at -1.5 is dropped.
    if (at + half < acrossLow || at - half > acrossHigh) {
        return std::nullopt;
    }
    // Along the line: only the part within the bounds.
    const double from = vertical ? std::min(line.y1(), line.y2()) : std::min(line.x1(), line.x2());
    const double to = vertical ? std::max(line.y1(), line.y2()) : std::max(line.x1(), line.x2());
    // No allowance for the stroke is needed in this direction, because paint() uses flat caps that
    // add no length. A line from 20 to 120 in bounds from 50 to 90 is cut to 50 to 90.
    const double low = std::max(from, vertical ? bounds.top() : bounds.left());
    const double high = std::min(to, vertical ? bounds.bottom() : bounds.right());
    if (low > high) {
        return std::nullopt;
    }
    return vertical ? QLineF(at, low, at, high) : QLineF(low, at, high, at);
}

void CanvasGuideOverlay::paint(QPainter& painter, const std::vector<SnapGuide>& guides,
                               const CanvasTransform& transform, const QPalette& palette,
                               const QRectF& bounds) {
    if (guides.empty()) {
        return;
    }
    // The pen and render hint are set on the canvas's own painter, so they are undone before the
    // tiles are painted.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QPen pen(DesignSystem::Views::nvColor(DesignSystem::NVColors::accent, palette),
             NVMetrics::selectionStroke);
    pen.setCapStyle(Qt::FlatCap);
    painter.setPen(pen);
    for (const auto& guide : guides) {
        if (const auto line = visibleSegment(guide, transform, bounds)) {
            painter.drawLine(*line);
        }
    }
    painter.restore();
}

}  // namespace norvane::FeatureCanvas::Views
