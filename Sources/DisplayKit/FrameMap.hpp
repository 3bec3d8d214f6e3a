#pragma once

#include <cstdint>
#include <map>

#include "CoreTypes/Geometry.hpp"

namespace norvane::DisplayKit {

/// Each display's frame in global display coordinates (points), by display
/// ID. The main display's top-left corner is (0,0).
using FrameMap = std::map<std::uint32_t, CoreTypes::Rect>;

}  // namespace norvane::DisplayKit
