#pragma once

#include <optional>

#include "CoreTypes/Model/LayoutPlan.hpp"
#include "CoreTypes/Model/LiveDisplay.hpp"

namespace norvane::GroupEngine {

/// The plain arrangement the engine falls back to when it lets go of a
/// group: a main display at the origin and every other live display in one
/// row to its right, top edges at y 0. Pure; no logging.
struct PhysicalLayoutPlanner {
    PhysicalLayoutPlanner() = delete;

    /// The first built-in display that is not one of our virtual displays,
    /// else the leftmost such display (earlier wins on equal left edges).
    /// Our virtual displays are candidates only when nothing else is live.
    /// Absent for an empty topology.
    static std::optional<CoreTypes::LiveDisplay> fallbackMain(
        const CoreTypes::DisplayTopology& topology);

    /// Main display at (0, 0), the others sorted stably by left edge and
    /// placed edge to edge; no mode changes; only the main display is
    /// un-mirrored. Absent when the topology has no display.
    static std::optional<CoreTypes::LayoutPlan> restorePlan(
        const CoreTypes::DisplayTopology& topology);
};

}  // namespace norvane::GroupEngine
