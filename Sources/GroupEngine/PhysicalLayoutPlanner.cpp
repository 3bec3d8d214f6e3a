/*
 * Chooses a main display from the live ones and builds a single-row layout around it. The restore
 * plan takes its origin display from the fallback choice, so both are absent for the same input,
 * an empty topology. Both work on pointers into the caller's topology and return copies.
 */
#include "GroupEngine/PhysicalLayoutPlanner.hpp"

#include <algorithm>
#include <vector>

namespace norvane::GroupEngine {

using namespace CoreTypes;

std::optional<LiveDisplay> PhysicalLayoutPlanner::fallbackMain(const DisplayTopology& topology) {
    std::vector<const LiveDisplay*> candidates;
    for (const auto& d : topology.displays) {
        if (!d.isOurVirtualDisplay()) {
            candidates.push_back(&d);
        }
    }
    // With only our own displays live, one of them has to carry the menu bar.
    if (candidates.empty()) {
        for (const auto& d : topology.displays) {
            candidates.push_back(&d);
        }
    }
    if (candidates.empty()) {
        return std::nullopt;
    }
    const auto builtin = std::find_if(candidates.begin(), candidates.end(),
                                      [](const LiveDisplay* d) { return d->isBuiltin; });
    if (builtin != candidates.end()) {
        // One star for the iterator, one for the stored pointer: the result is a copy that
        // outlives the topology.
        return **builtin;
    }
    // min_element keeps the first of equal left edges.
    return **std::min_element(candidates.begin(), candidates.end(),
                              [](const LiveDisplay* a, const LiveDisplay* b) {
                                  return a->bounds.minX() < b->bounds.minX();
                              });
}

std::optional<LayoutPlan> PhysicalLayoutPlanner::restorePlan(const DisplayTopology& topology) {
    const auto main = fallbackMain(topology);
    if (!main) {
        return std::nullopt;
    }
    std::vector<const LiveDisplay*> others;
    for (const auto& d : topology.displays) {
        // Matched by ID, since the main display is a copy and its address is not in the topology.
        if (d.displayID != main->displayID) {
            others.push_back(&d);
        }
    }
    std::stable_sort(others.begin(), others.end(), [](const LiveDisplay* a, const LiveDisplay* b) {
        return a->bounds.minX() < b->bounds.minX();
    });

    LayoutPlan plan;
    plan.placements.push_back({main->displayID, Point{0, 0}});
    // Widths of 1440 for the main display, then 1920 and 1280, give left edges 0, 1440 and 3360.
    double x = main->bounds.width();
    for (const LiveDisplay* d : others) {
        plan.placements.push_back({d->displayID, Point{x, 0}});
        x += d->bounds.width();
    }
    plan.unmirror.push_back(main->displayID);
    return plan;
}

}  // namespace norvane::GroupEngine
