/*
 * Works out on plain values what a layout plan would do, so a bad plan can be turned down before
 * the platform is asked to change anything. DisplayProvider uses referencedDisplayIDs() to know
 * which displays to wait for, then passes the topology it settled on to plannedFrames() and has
 * the resulting frames validated.
 */
#include "DisplayKit/ArrangementPlanner.hpp"

#include "CoreTypes/Errors/DisplayError.hpp"

namespace norvane::DisplayKit {

using CoreTypes::DisplayError;

FrameMap ArrangementPlanner::plannedFrames(const CoreTypes::LayoutPlan& plan,
                                           const CoreTypes::DisplayTopology& topology,
                                           const UnknownDisplayRef& unknownDisplayRef) {
    if (topology.displays.empty()) {
        throw DisplayError::wouldLeaveZeroDisplays();
    }
    FrameMap frames;
    for (const auto& d : topology.displays) {
        frames.emplace(d.displayID, d.bounds);  // a repeated ID keeps its first bounds
    }
    // Hands out a reference into the map, so each loop below replaces one half of a frame and
    // keeps the other: a display at (1920, 0) given a 1280 by 720 mode stays at (1920, 0).
    const auto frameOf = [&](std::uint32_t id) -> CoreTypes::Rect& {
        auto it = frames.find(id);
        if (it == frames.end()) {
            throw DisplayError::displayNotFound(unknownDisplayRef(id));
        }
        return it->second;
    };
    for (const auto& change : plan.modeChanges) {
        frameOf(change.displayID).size = {static_cast<double>(change.mode.pointWidth),
                                          static_cast<double>(change.mode.pointHeight)};
    }
    for (const auto& placement : plan.placements) {
        frameOf(placement.displayID).origin = placement.origin;
    }
    return frames;
}

std::set<std::uint32_t> ArrangementPlanner::referencedDisplayIDs(
    const CoreTypes::LayoutPlan& plan) {
    std::set<std::uint32_t> ids(plan.unmirror.begin(), plan.unmirror.end());
    for (const auto& p : plan.placements) {
        ids.insert(p.displayID);
    }
    for (const auto& c : plan.modeChanges) {
        ids.insert(c.displayID);
    }
    return ids;
}

}  // namespace norvane::DisplayKit
