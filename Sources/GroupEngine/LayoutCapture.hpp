#pragma once

#include <map>
#include <optional>

#include "CoreTypes/Errors/GroupActivationError.hpp"
#include "CoreTypes/Model/DisplayGroup.hpp"
#include "CoreTypes/Model/LiveDisplay.hpp"
#include "CoreTypes/Model/VirtualDisplaySpec.hpp"
#include "CoreTypes/Uuid.hpp"

namespace norvane::GroupEngine {

/// The virtual display descriptions the engine can attribute live virtual
/// displays to, by their id.
using KnownSpecs = std::map<CoreTypes::Uuid, CoreTypes::VirtualDisplaySpec>;

/// Turns the live arrangement back into a display group. Pure apart from
/// engine log lines.
struct LayoutCapture {
    LayoutCapture() = delete;

    /// Rewrites the group's displays, main display, layout (normalised around
    /// the main display, else the leftmost), physical-display flag and modes
    /// from the live displays it can reference; every other field is kept.
    /// Throws GroupActivationError `wouldLeaveZeroDisplays` when it can
    /// reference none.
    static CoreTypes::DisplayGroup capture(const CoreTypes::DisplayTopology& topology,
                                           const CoreTypes::DisplayGroup& group,
                                           const KnownSpecs& knownSpecs);

    /// Refreshes only the positions and the main display of displays the
    /// group already places. Absent when none of them is live, when the
    /// result would not plan and validate with the live modes already as the
    /// group wants them, or when nothing changed.
    static std::optional<CoreTypes::DisplayGroup> captureArrangement(
        const CoreTypes::DisplayTopology& topology, const CoreTypes::DisplayGroup& group,
        const KnownSpecs& knownSpecs);
};

}  // namespace norvane::GroupEngine
