#pragma once

#include <optional>
#include <set>
#include <string>

#include "CoreTypes/Model/DDCControl.hpp"

namespace norvane::CoreTypes {

/// What a display offers to hardware control. Not coded: it is asked for
/// afresh, never stored.
struct DDCCapabilities {
    /// The controls the display answers over DDC/CI; empty without a path.
    std::set<DDCControl> supportedControls{};
    /// The MCCS capability string, when one was read.
    std::optional<std::string> capabilityString{};
    /// Brightness can be set through the gamma table instead.
    bool softwareBrightnessFunctional = false;

    bool operator==(const DDCCapabilities&) const = default;
};

}  // namespace norvane::CoreTypes
