#pragma once

#include <cstdint>
#include <span>

#include "CoreTypes/Errors/GroupActivationError.hpp"
#include "CoreTypes/Model/DisplayGroup.hpp"
#include "CoreTypes/Model/LiveDisplay.hpp"

namespace norvane::GroupEngine {

/// The checks behind the engine's first rule: no switch may leave the machine
/// without an active display. Each returns quietly or logs an "invariant: "
/// fault and throws GroupActivationError `wouldLeaveZeroDisplays`. Callers
/// pass a topology read just before the check.
struct ReleaseGuard {
    ReleaseGuard() = delete;

    /// Before an activation changes anything: the live displays that are not
    /// our own virtual displays, plus every virtual display the group will
    /// have, must be at least one.
    static void assertProjectedSurvivors(const CoreTypes::DisplayGroup& group,
                                         const CoreTypes::DisplayTopology& topology);

    /// After a commit: the topology lists at least one display.
    static void assertActive(const CoreTypes::DisplayTopology& topology);

    /// Before releasing: some live display is not among `releasing`.
    static void assertSurvivors(std::span<const std::uint32_t> releasing,
                                const CoreTypes::DisplayTopology& topology);
};

}  // namespace norvane::GroupEngine
