#include "FeatureCanvas/Views/CanvasGuideOverlay.hpp"

#include <QtGui/QPainter>
#include <QtGui/QPalette>

#include "DesignSystem/Tokens/NVMetrics.hpp"
#include "DesignSystem/Views/NVPalette.hpp"

namespace norvane::FeatureCanvas::Views {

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

void CanvasGuideOverlay::paint(QPainter& painter, const std::vector<SnapGuide>& guides,
                               const CanvasTransform& transform, const QPalette& palette) {
    if (guides.empty()) {
        return;
    }
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QPen pen(DesignSystem::Views::nvColor(DesignSystem::NVColors::accent, palette),
             DesignSystem::NVMetrics::selectionStroke);
    pen.setCapStyle(Qt::FlatCap);
    painter.setPen(pen);
    for (const auto& guide : guides) {
        painter.drawLine(segment(guide, transform));
    }
    painter.restore();
}

}  // namespace norvane::FeatureCanvas::Views
