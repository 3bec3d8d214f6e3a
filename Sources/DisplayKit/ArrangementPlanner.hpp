#pragma once

#include <cstdint>
#include <functional>
#include <set>

#include "CoreTypes/Model/DisplayRef.hpp"
#include "CoreTypes/Model/LayoutPlan.hpp"
#include "CoreTypes/Model/LiveDisplay.hpp"
#include "DisplayKit/FrameMap.hpp"

namespace norvane::DisplayKit {

/// The arrangement a layout plan would produce, without touching anything.
struct ArrangementPlanner {
    ArrangementPlanner() = delete;

    /// Names a display ID the topology does not hold, for the error.
    using UnknownDisplayRef = std::function<CoreTypes::DisplayRef(std::uint32_t displayID)>;

    /// Every live display's frame after the plan: live bounds, then the point
    /// size of each mode change, then the origin of each placement (the last
    /// one wins per display). Un-mirroring plays no part.
    /// Throws DisplayError: wouldLeaveZeroDisplays for an empty topology;
    /// displayNotFound(unknownDisplayRef(id)) for the first unknown ID of the
    /// mode changes, else of the placements.
    static FrameMap plannedFrames(const CoreTypes::LayoutPlan& plan,
                                  const CoreTypes::DisplayTopology& topology,
                                  const UnknownDisplayRef& unknownDisplayRef);

    /// Every display ID the plan names, in any of its three lists.
    static std::set<std::uint32_t> referencedDisplayIDs(const CoreTypes::LayoutPlan& plan);
};

}  // namespace norvane::DisplayKit
