#pragma once

#include <optional>
#include <vector>

#include "FeatureCanvas/CanvasDisplay.hpp"

namespace norvane::FeatureCanvas {

/// One display on the canvas, with its top-left corner in canvas points.
struct CanvasTile {
    CanvasDisplay display{};
    CoreTypes::Point origin{};
    bool isMain = false;

    [[nodiscard]] const CoreTypes::DisplayRef& id() const { return display.ref; }
    [[nodiscard]] CoreTypes::Rect frame() const { return {origin, display.pointSize}; }

    bool operator==(const CanvasTile&) const = default;
};

/// The tiles in the order of the display list they were built from, at most
/// one per display.
struct CanvasScene {
    std::vector<CanvasTile> tiles{};

    static CanvasScene empty() { return {}; }

    [[nodiscard]] const CanvasTile* tile(const CoreTypes::DisplayRef& ref) const;
    [[nodiscard]] std::vector<CoreTypes::Rect> frames(const CoreTypes::DisplayRef& excluding) const;
    [[nodiscard]] std::optional<CoreTypes::DisplayRef> mainRef() const;
    /// The smallest rectangle holding every frame; zero without tiles.
    [[nodiscard]] CoreTypes::Rect bounds() const;

    bool operator==(const CanvasScene&) const = default;
};

/// Canvas point p is drawn at p × scale + offset.
struct CanvasTransform {
    double scale = 1;
    CoreTypes::Point offset{};

    bool operator==(const CanvasTransform&) const = default;
};

/// A line drawn while a tile snaps.
struct SnapGuide {
    enum class Axis { vertical, horizontal };
    struct Extent {
        double lower = 0;
        double upper = 0;
        bool operator==(const Extent&) const = default;
    };

    Axis axis = Axis::vertical;
    /// x of a vertical guide, y of a horizontal one.
    double position = 0;
    /// The span along the other axis.
    Extent extent{};

    bool operator==(const SnapGuide&) const = default;
};

}  // namespace norvane::FeatureCanvas
