#include "DesignSystem/Views/NVShape.hpp"

#include <algorithm>
#include <cmath>

namespace norvane::DesignSystem::Views {

namespace {

// Each corner is two mirrored cubic Béziers meeting on the corner's diagonal.
// A corner of radius r leaves the edge kReach·r before the corner. The first
// control points lie on the edge line, so the curvature is zero where the
// curve meets the edge; the meeting point is where a circular corner of
// radius r would cross the diagonal, with curvature 1/r there.
constexpr qreal kReach = 1.5;
const qreal kDiagonal = 1.0 - 1.0 / std::sqrt(2.0);                          // meeting point, ×r
const qreal kInner = 2.0 * kDiagonal;                                        // third control point
const qreal kOuter = kInner + 3.0 * std::sqrt(2.0) * kDiagonal * kDiagonal;  // second

/// One corner, from the point on the incoming edge to the point on the
/// outgoing edge. `corner` is the rectangle's corner; `in` points from the
/// corner along the incoming edge, `out` along the outgoing one.
void addCorner(QPainterPath& path, QPointF corner, QPointF in, QPointF out, qreal r) {
    const auto at = [&](qreal alongIn, qreal alongOut) {
        return corner + in * (alongIn * r) + out * (alongOut * r);
    };
    path.cubicTo(at(kOuter, 0), at(kInner, 0), at(kDiagonal, kDiagonal));
    path.cubicTo(at(0, kInner), at(0, kOuter), at(0, kReach));
}

}  // namespace

QPainterPath nvShape(const QRectF& rect, qreal radius) {
    QPainterPath path;
    const QRectF r = rect.normalized();
    if (r.isEmpty()) {
        return path;
    }
    const qreal fit = std::min(r.width(), r.height()) / (2.0 * kReach);
    const qreal radiusUsed = std::clamp(radius, 0.0, fit);
    if (radiusUsed <= 0) {
        path.addRect(r);
        return path;
    }
    const qreal reach = kReach * radiusUsed;
    const QPointF right(1, 0), left(-1, 0), down(0, 1), up(0, -1);
    path.moveTo(r.left() + reach, r.top());
    path.lineTo(r.right() - reach, r.top());
    addCorner(path, r.topRight(), left, down, radiusUsed);
    path.lineTo(r.right(), r.bottom() - reach);
    addCorner(path, r.bottomRight(), up, left, radiusUsed);
    path.lineTo(r.left() + reach, r.bottom());
    addCorner(path, r.bottomLeft(), right, up, radiusUsed);
    path.lineTo(r.left(), r.top() + reach);
    addCorner(path, r.topLeft(), down, right, radiusUsed);
    path.closeSubpath();
    return path;
}

QPainterPath nvInnerStrokeShape(const QRectF& rect, qreal radius, qreal lineWidth) {
    const qreal half = lineWidth / 2.0;
    return nvShape(rect.adjusted(half, half, -half, -half), std::max(0.0, radius - half));
}

}  // namespace norvane::DesignSystem::Views
