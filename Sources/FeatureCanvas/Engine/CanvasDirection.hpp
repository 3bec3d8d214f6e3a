#pragma once

#include <array>

#include "CoreTypes/Geometry.hpp"

namespace norvane::FeatureCanvas {

/// Where an arrow key nudges the selected display. Up is towards smaller y,
/// upwards on screen.
enum class CanvasDirection { up, down, left, right };

inline constexpr std::array canvasDirectionAllCases{CanvasDirection::up, CanvasDirection::down,
                                                    CanvasDirection::left, CanvasDirection::right};

/// One canvas point in the direction.
constexpr CoreTypes::Point unitStep(CanvasDirection direction) {
    switch (direction) {
        case CanvasDirection::up:
            return {0, -1};
        case CanvasDirection::down:
            return {0, 1};
        case CanvasDirection::left:
            return {-1, 0};
        case CanvasDirection::right:
            return {1, 0};
    }
    return {};
}

}  // namespace norvane::FeatureCanvas
