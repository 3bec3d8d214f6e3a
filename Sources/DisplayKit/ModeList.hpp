#pragma once

#include <vector>

#include "CoreTypes/Model/DisplayModeInfo.hpp"

namespace norvane::DisplayKit {

/// Mode lists as people pick from them.
struct ModeList {
    ModeList() = delete;

    /// Without duplicates (all five fields equal, the first kept), then
    /// largest pixel area first, then higher refresh rate, wider and taller
    /// point size; modes equal on all of these keep their order.
    static std::vector<CoreTypes::DisplayModeInfo> normalized(
        const std::vector<CoreTypes::DisplayModeInfo>& modes);
};

}  // namespace norvane::DisplayKit
