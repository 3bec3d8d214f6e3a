#pragma once

#include <QtCore/QLineF>
#include <QtCore/QRectF>
#include <optional>
#include <vector>

#include "FeatureCanvas/Engine/CanvasScene.hpp"

class QPainter;
class QPalette;

namespace norvane::FeatureCanvas::Views {

/// Draws the snap guides of a drag as thin accent lines over the canvas
/// background and under the tiles. It paints into the canvas, so it takes no
/// clicks and adds nothing for assistive technology.
struct CanvasGuideOverlay {
    CanvasGuideOverlay() = delete;

    /// The guide's line in view points, exactly over its extent.
    static QLineF segment(const SnapGuide& guide, const CanvasTransform& transform);
    /// The part of the segment that can show within `bounds` (its stroke
    /// included); none when there is none, or when a stored layout far out
    /// of reach made its numbers unusable.
    static std::optional<QLineF> visibleSegment(const SnapGuide& guide,
                                                const CanvasTransform& transform,
                                                const QRectF& bounds);
    /// Every guide in list order, later ones over earlier ones: accent, 2
    /// wide, flat ends, as far as it shows within `bounds`.
    static void paint(QPainter& painter, const std::vector<SnapGuide>& guides,
                      const CanvasTransform& transform, const QPalette& palette,
                      const QRectF& bounds);
};

}  // namespace norvane::FeatureCanvas::Views
