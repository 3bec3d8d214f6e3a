/*
 * Turns a stored display group and the current topology into a plan of origins, mode changes and
 * displays to unmirror. makePlan first builds one ordered list that pairs the group's virtual
 * displays, then the remaining live ones, with their topology entries; the placement, mode and
 * unmirror steps all read that list. Stored points are shifted so that a positioned main display
 * lands on 0,0, and displays without a usable stored point are lined up to the right. The list
 * points into the group and the topology, so both must stay unchanged while a plan is made.
 */
#include "GroupEngine/ActivationPlanner.hpp"

#include <algorithm>
#include <unordered_map>
#include <vector>

#include "CoreTypes/Errors/GroupActivationError.hpp"
#include "CoreTypes/Logging/Log.hpp"

namespace norvane::GroupEngine {

using namespace CoreTypes;

const LiveDisplay* DisplayResolver::liveDisplay(const DisplayRef& ref,
                                                const DisplayTopology& topology) {
    if (const Uuid* specID = ref.virtualID()) {
        const std::uint32_t serial = VirtualDisplaySerial::serialNumber(*specID);
        for (const auto& d : topology.displays) {
            if (d.isOurVirtualDisplay() && d.serialNumber == serial) {
                return &d;
            }
        }
        return nullptr;
    }
    for (const auto& d : topology.displays) {
        if (d.ref == ref) {
            return &d;
        }
    }
    return nullptr;
}

const LiveDisplay* DisplayResolver::liveDisplay(const VirtualDisplayHandle& handle,
                                                const DisplayTopology& topology) {
    const std::uint32_t serial = VirtualDisplaySerial::serialNumber(handle.spec.id);
    for (const auto& d : topology.displays) {
        if (d.displayID == handle.displayID) {
            // The search ends at the first display with this ID, even when the serial differs, so
            // it does not fall back to another display with the same serial.
            const bool ours = d.isOurVirtualDisplay() && d.serialNumber == serial;
            return ours ? &d : nullptr;
        }
    }
    return nullptr;
}

namespace {

struct Participant {
    DisplayRef ref;
    // Points into the topology. Not null once participants() has returned, which is why later
    // steps dereference it unchecked.
    const LiveDisplay* live = nullptr;
    /// Set for the group's own virtual displays only.
    const VirtualDisplaySpec* spec = nullptr;
};

// Decides whether the group may set the mode. A virtual display qualifies even without a stored
// point; a physical one needs both the group's flag and a layout entry.
bool managed(const Participant& p, const DisplayGroup& group) {
    return p.spec != nullptr || (group.includePhysicalDisplays && group.layout.contains(p.ref));
}

// Stricter than managed() for virtual displays: one without a layout entry still gets its mode but
// is placed in the appended row.
bool positioned(const Participant& p, const DisplayGroup& group) {
    return (p.spec != nullptr || group.includePhysicalDisplays) && group.layout.contains(p.ref);
}

// Width in points that the display will have once the plan is applied. A stored mode wins over the
// spec, the same precedence as in modeChanges. For a HiDPI spec of 3840 by 2160 turned by 90
// degrees, 90 / 90 is odd, so the height 2160 is taken and halved to 1080.
double plannedWidth(const Participant& p, const DisplayGroup& group) {
    if (managed(p, group)) {
        if (auto mode = group.modes.find(p.ref); mode != group.modes.end()) {
            return static_cast<double>(mode->second.pointWidth);
        }
        if (p.spec != nullptr) {
            // A display on its side (an odd number of quarter turns) is as
            // wide as its pixel height, as the arrangement canvas draws it.
            const bool onItsSide = (p.spec->rotation / 90) % 2 != 0;
            const std::int64_t across = onItsSide ? p.spec->pixelHeight : p.spec->pixelWidth;
            return static_cast<double>(p.spec->hiDPI ? across / 2 : across);
        }
    }
    // Reached by displays whose mode the plan leaves alone, so their present width still holds.
    return p.live->bounds.width();
}

// Lists the group's virtual displays in group order, then the other live displays from left to
// right. makePlan relies on the virtual ones coming first, one for each spec.
std::vector<Participant> participants(const DisplayGroup& group, const DisplayTopology& topology,
                                      const HandleMap* handles) {
    std::vector<Participant> out;
    out.reserve(topology.displays.size());
    for (const auto& spec : group.displays) {
        const DisplayRef ref = DisplayRef::virtualDisplay(spec.id);
        const LiveDisplay* live = nullptr;
        const auto handle =
            handles != nullptr ? handles->find(spec.id) : HandleMap::const_iterator{};
        // Without a handle map the iterator is a mere placeholder, so the null test has to come
        // before the comparison.
        if (handles != nullptr && handle != handles->end()) {
            live = DisplayResolver::liveDisplay(handle->second, topology);
        } else {
            live = DisplayResolver::liveDisplay(ref, topology);
        }
        if (live == nullptr) {
            throw GroupActivationError::virtualDisplayFailed("\"" + spec.name +
                                                             "\" is not in the live topology");
        }
        out.push_back(Participant{ref, live, &spec});
    }
    const std::size_t virtualCount = out.size();
    std::vector<const LiveDisplay*> others;
    for (const auto& d : topology.displays) {
        // Compares display IDs, not references, so a second live display with the same serial
        // still ends up among the others.
        const bool isVirtualParticipant =
            std::any_of(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(virtualCount),
                        [&](const Participant& p) { return p.live->displayID == d.displayID; });
        if (!isVirtualParticipant) {
            others.push_back(&d);
        }
    }
    // Displays with equal left edges keep their topology order, which makes the appended row
    // repeatable.
    std::stable_sort(others.begin(), others.end(), [](const LiveDisplay* a, const LiveDisplay* b) {
        return a->bounds.minX() < b->bounds.minX();
    });
    for (const LiveDisplay* d : others) {
        out.push_back(Participant{d->ref, d, nullptr});
    }
    return out;
}

void logSkippedPhysicals(const DisplayGroup& group, const std::vector<Participant>& all) {
    for (const auto& entry : group.layout) {
        const DisplayRef& ref = entry.first;
        if (!ref.isPhysical()) {
            continue;
        }
        const bool present =
            std::any_of(all.begin(), all.end(), [&](const Participant& p) { return p.ref == ref; });
        if (!present) {
            Log::engine().log("skipping absent physical display %{public}s",
                              ref.textForm().c_str());
        }
    }
}

// Returns the stored point that is subtracted from every stored origin. With the main display
// stored at 1920,0, a neighbour stored at 0,0 is placed at -1920,0.
Point normalisationOrigin(const DisplayGroup& group, const std::vector<Participant>& all) {
    const bool mainTakesPart = std::any_of(all.begin(), all.end(), [&](const Participant& p) {
        return p.ref == group.mainDisplayRef;
    });
    if (mainTakesPart) {
        if (auto point = group.layout.find(group.mainDisplayRef); point != group.layout.end()) {
            return point->second;
        }
    }
    Log::engine().log(
        "group %s has no positioned main display; normalising on the first participant",
        group.id.string().c_str());
    if (!all.empty()) {
        if (auto point = group.layout.find(all.front().ref); point != group.layout.end()) {
            return point->second;
        }
    }
    // A zero origin leaves the stored points as they are.
    return Point{};
}

// Starts at 0, so the result is not negative even when everything placed lies left of the origin.
// Widths of 1920 at x 0 and 1080 at x 1920 give 3000.
double rightEdge(const std::vector<DisplayPlacement>& placed, const std::vector<Participant>& all,
                 const DisplayGroup& group) {
    std::unordered_map<std::uint32_t, double> widths;
    for (const auto& p : all) {
        widths.emplace(p.live->displayID, plannedWidth(p, group));
    }
    double edge = 0;
    for (const auto& placement : placed) {
        const auto width = widths.find(placement.displayID);
        edge = std::max(edge, placement.origin.x + (width != widths.end() ? width->second : 0.0));
    }
    return edge;
}

std::vector<DisplayPlacement> placements(const std::vector<Participant>& all,
                                         const DisplayGroup& group) {
    const Point origin = normalisationOrigin(group, all);
    std::vector<DisplayPlacement> out;
    std::vector<const Participant*> row;
    for (const auto& p : all) {
        if (positioned(p, group)) {
            const Point stored = group.layout.at(p.ref);
            out.push_back({p.live->displayID, Point{stored.x - origin.x, stored.y - origin.y}});
        } else {
            row.push_back(&p);
        }
    }
    // Measured after all stored points are placed, so the row starts clear of them. From 3000, a
    // display 1440 wide moves the next one to 4440.
    double x = rightEdge(out, all, group);
    for (const Participant* p : row) {
        out.push_back({p->live->displayID, Point{x, 0}});
        x += plannedWidth(*p, group);
    }
    return out;
}

std::vector<ModeChange> modeChanges(const std::vector<Participant>& all,
                                    const DisplayGroup& group) {
    std::vector<ModeChange> out;
    for (const auto& p : all) {
        if (!managed(p, group)) {
            continue;
        }
        DisplayModeInfo wanted;
        if (auto mode = group.modes.find(p.ref); mode != group.modes.end()) {
            wanted = mode->second;
        } else if (p.spec != nullptr) {
            const std::int64_t divisor = p.spec->hiDPI ? 2 : 1;
            wanted = DisplayModeInfo{p.spec->pixelWidth, p.spec->pixelHeight,
                                     p.spec->pixelWidth / divisor, p.spec->pixelHeight / divisor,
                                     p.spec->refreshRate};
        } else {
            // A managed physical display without a stored mode keeps its present one.
            continue;
        }
        // An unknown current mode counts as different, so the change is requested.
        if (!p.live->currentMode || *p.live->currentMode != wanted) {
            out.push_back({p.live->displayID, wanted});
        }
    }
    return out;
}

LayoutPlan makePlan(const DisplayGroup& group, const DisplayTopology& topology,
                    const HandleMap* handles) {
    const auto all = participants(group, topology, handles);
    logSkippedPhysicals(group, all);
    LayoutPlan plan;
    plan.placements = placements(all, group);
    // Each participant gets exactly one placement, so this happens when the group has no virtual
    // displays and the topology is empty.
    if (plan.placements.empty()) {
        Log::engine().invariantBreach("the plan for group %s places no displays",
                                      group.id.string().c_str());
        throw GroupActivationError::wouldLeaveZeroDisplays();
    }
    plan.modeChanges = modeChanges(all, group);
    // The first entries match group.displays one to one, so foreign displays are not unmirrored.
    for (std::size_t i = 0; i < group.displays.size(); ++i) {
        plan.unmirror.push_back(all[i].live->displayID);
    }
    return plan;
}

}  // namespace

LayoutPlan ActivationPlanner::plan(const DisplayGroup& group, const DisplayTopology& topology) {
    // Without handles, each virtual display is found by its serial.
    return makePlan(group, topology, nullptr);
}

LayoutPlan ActivationPlanner::plan(const DisplayGroup& group, const DisplayTopology& topology,
                                   const HandleMap& handles) {
    return makePlan(group, topology, &handles);
}

}  // namespace norvane::GroupEngine
