#pragma once

#include <optional>

#include "CoreTypes/Geometry.hpp"

namespace norvane::FeatureCanvas {

/// What a press, the moves after it and its release mean on a tile: a click,
/// or a drag once the pointer has gone far enough from the press.
///
/// Positions are global (screen) points, so the translation stays free of
/// the tile's own movement under the pointer while it is dragged.
class CanvasTileGesture {
public:
    /// How far, in view points, the pointer must move before a drag begins.
    static constexpr double minimumDistance = 4;

    /// What a move asks of the tile.
    struct Step {
        /// The first change of this drag: the drag begins before it.
        bool began = false;
        /// The pointer's whole movement since the press; none while the
        /// press is still a click.
        std::optional<CoreTypes::Size> translation;
    };
    enum class Ending { none, click, drag };

    void press(CoreTypes::Point global);
    [[nodiscard]] Step move(CoreTypes::Point global);
    /// Ends the gesture: a click when the drag never began.
    [[nodiscard]] Ending release();
    /// Forgets the press without ending anything.
    void cancel();

    [[nodiscard]] bool isPressed() const { return press_.has_value(); }
    [[nodiscard]] bool isDragging() const { return dragging_; }

private:
    std::optional<CoreTypes::Point> press_;
    bool dragging_ = false;
};

}  // namespace norvane::FeatureCanvas
