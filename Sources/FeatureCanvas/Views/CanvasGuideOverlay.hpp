#pragma once

#include <QtCore/QLineF>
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
    /// Every guide in list order, later ones over earlier ones: accent, 2
    /// wide, flat ends.
    static void paint(QPainter& painter, const std::vector<SnapGuide>& guides,
                      const CanvasTransform& transform, const QPalette& palette);
};

}  // namespace norvane::FeatureCanvas::Views
