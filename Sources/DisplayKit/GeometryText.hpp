#pragma once

// How points, frames, display-ID lists and modes are written in reason texts.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "CoreTypes/Geometry.hpp"
#include "CoreTypes/Model/DisplayModeInfo.hpp"

namespace norvane::DisplayKit::GeometryText {

/// "(x, y)", numbers in their shortest form with a fraction ("1920.0").
std::string point(const CoreTypes::Point& p);
/// "(x, y, width, height)".
std::string rect(const CoreTypes::Rect& r);
/// "[1, 2, 3]".
std::string idList(const std::vector<std::uint32_t>& ids);
/// "DisplayModeInfo(pixelWidth: 3840, pixelHeight: 2160, pointWidth: 1920,
/// pointHeight: 1080, refreshRate: 60.0)".
std::string mode(const CoreTypes::DisplayModeInfo& m);

/// The coordinate rounded half away from zero, when it is finite and the
/// result fits a signed 32-bit integer.
std::optional<std::int32_t> displayCoordinate(double value);

}  // namespace norvane::DisplayKit::GeometryText
