/*
 * Writes the live display arrangement into a copy of a group, either in full or limited to
 * positions and the main display. Both ways first turn the topology into a left-to-right list of
 * displays the group can reference, pick a reference display and store positions relative to it.
 * The full capture replaces the group's displays and modes and throws when nothing can be
 * captured. The limited one keeps them and returns a group only if it differs and still plans and
 * validates against the live topology.
 */
#include "GroupEngine/LayoutCapture.hpp"

#include <algorithm>
#include <string>
#include <vector>

#include "CoreTypes/Errors/DisplayError.hpp"
#include "CoreTypes/Errors/GroupActivationError.hpp"
#include "CoreTypes/Logging/Log.hpp"
#include "DisplayKit/ArrangementPlanner.hpp"
#include "DisplayKit/LayoutValidator.hpp"
#include "GroupEngine/ActivationPlanner.hpp"
#include "GroupEngine/ActivationTransaction.hpp"

namespace norvane::GroupEngine {

using namespace CoreTypes;

namespace {

/// One live display a group can reference.
struct Captured {
    // For our virtual displays this is built from the description's id; a physical display keeps
    // its live reference.
    DisplayRef ref;
    LiveDisplay display;
    /// Set for our own virtual displays only.
    std::optional<VirtualDisplaySpec> spec;
};

// Leaves out a virtual display of ours whose id is not among the known ones, since there is no
// description to recreate it from.
std::vector<Captured> capturable(const DisplayTopology& topology, const KnownSpecs& knownSpecs) {
    std::vector<const LiveDisplay*> row;
    for (const auto& d : topology.displays) {
        // The pointers refer into topology, which must stay unchanged until the copies are made
        // below.
        row.push_back(&d);
    }
    // Stable, so displays with the same left edge keep their topology order. The order decides the
    // fallback main display and the order of the captured descriptions.
    std::stable_sort(row.begin(), row.end(), [](const LiveDisplay* a, const LiveDisplay* b) {
        return a->bounds.minX() < b->bounds.minX();
    });
    std::vector<Uuid> knownIDs;
    knownIDs.reserve(knownSpecs.size());
    for (const auto& known : knownSpecs) {
        knownIDs.push_back(known.first);
    }
    std::vector<Captured> out;
    for (const LiveDisplay* d : row) {
        if (!d->isOurVirtualDisplay()) {
            out.push_back(Captured{d->ref, *d, std::nullopt});
        } else if (auto id = DisplayResolver::specID(*d, knownIDs)) {
            // The lookup with at relies on specID answering with one of the ids it was given.
            out.push_back(Captured{DisplayRef::virtualDisplay(*id), *d, knownSpecs.at(*id)});
        } else {
            Log::engine().log("capture is skipping an unrecognised virtual display");
        }
    }
    return out;
}

/// The first display that claims to be main, else the first one.
const Captured& referenceDisplay(const std::vector<Captured>& captured) {
    // The list must not be empty, because front is the fallback; both callers check that first.
    // The result refers into the list, which therefore has to outlive it.
    const auto main = std::find_if(captured.begin(), captured.end(),
                                   [](const Captured& c) { return c.display.isMain; });
    return main != captured.end() ? *main : captured.front();
}

// Subtracts the reference origin, which puts the reference display at 0,0. With the reference at
// 1920,0, a display at 0,200 is stored as -1920,200. If two displays share one reference, the
// later in the list sets the position.
std::map<DisplayRef, Point> normalisedLayout(const std::vector<Captured>& captured, Point around) {
    std::map<DisplayRef, Point> out;
    for (const auto& c : captured) {
        out.insert_or_assign(
            c.ref, Point{c.display.bounds.minX() - around.x, c.display.bounds.minY() - around.y});
    }
    return out;
}

Point originOf(const LiveDisplay& display) {
    return Point{display.bounds.minX(), display.bounds.minY()};
}

std::map<DisplayRef, DisplayModeInfo> capturedModes(const std::vector<Captured>& captured) {
    std::map<DisplayRef, DisplayModeInfo> out;
    for (const auto& c : captured) {
        // Our virtual displays take their mode from their description.
        if (c.spec) {
            continue;
        }
        if (c.display.currentMode) {
            out.insert_or_assign(c.ref, *c.display.currentMode);
        } else {
            // Matters when two displays share one reference: the later one decides, so its missing
            // mode also removes the mode the earlier one left.
            out.erase(c.ref);
        }
    }
    return out;
}

/// True when the group would plan and validate against the live displays
/// with every live mode already as the group wants it.
bool isSafeToCapture(const DisplayGroup& group, const DisplayTopology& topology) {
    try {
        const LayoutPlan plan = ActivationPlanner::plan(group, topology);
        // A display not yet in its wanted mode may have another size, so positions read now need
        // not fit the group.
        if (!ActivationTransaction::missedModes(plan, topology).empty()) {
            return false;
        }
        // The function only has to give each display id a distinct reference, here the id written
        // in decimal.
        const auto frames = DisplayKit::ArrangementPlanner::plannedFrames(
            plan, topology,
            [](std::uint32_t id) { return DisplayRef::physical(std::to_string(id)); });
        // Problems are reported by throwing, so reaching the return means the frames were
        // accepted. Both kinds of error become a plain refusal, which lets the observer simply
        // skip this change.
        DisplayKit::LayoutValidator::validate(frames);
        return true;
    } catch (const GroupActivationError&) {
        return false;
    } catch (const DisplayError&) {
        return false;
    }
}

}  // namespace

DisplayGroup LayoutCapture::capture(const DisplayTopology& topology, const DisplayGroup& group,
                                    const KnownSpecs& knownSpecs) {
    const auto captured = capturable(topology, knownSpecs);
    // Checked before the reference display is chosen, which needs at least one entry.
    if (captured.empty()) {
        Log::engine().error("capture found no displays it can reference; leaving group %s alone",
                            group.id.string().c_str());
        throw GroupActivationError::wouldLeaveZeroDisplays();
    }
    const Captured& reference = referenceDisplay(captured);

    // Starting from a copy keeps the fields not overwritten below, such as the id and the
    // protected displays.
    DisplayGroup out = group;
    out.mainDisplayRef = reference.ref;
    out.layout = normalisedLayout(captured, originOf(reference.display));
    // Rebuilt from the live displays, so a virtual display of the group that is not live now drops
    // out.
    out.displays.clear();
    // Becomes true again as soon as one physical display is among the captured ones.
    out.includePhysicalDisplays = false;
    for (const auto& c : captured) {
        if (!c.spec) {
            out.includePhysicalDisplays = true;
            continue;
        }
        // Two live displays can carry one serial (an edited display and
        // its predecessor); the group must still create that display once.
        const bool listed =
            std::any_of(out.displays.begin(), out.displays.end(),
                        [&](const VirtualDisplaySpec& s) { return s.id == c.spec->id; });
        if (!listed) {
            out.displays.push_back(*c.spec);
        }
    }
    out.modes = capturedModes(captured);
    // Counted as the group holds them: two live displays with one serial are
    // one display of the group.
    Log::engine().info("captured %ld display(s) into group %s",
                       static_cast<long>(out.layout.size()), group.id.string().c_str());
    return out;
}

std::optional<DisplayGroup> LayoutCapture::captureArrangement(const DisplayTopology& topology,
                                                              const DisplayGroup& group,
                                                              const KnownSpecs& knownSpecs) {
    auto captured = capturable(topology, knownSpecs);
    // Only displays the group already places are considered, so a newly connected monitor does not
    // join the group by itself.
    std::erase_if(captured, [&](const Captured& c) { return !group.layout.contains(c.ref); });
    if (captured.empty()) {
        return std::nullopt;
    }
    const Captured& reference = referenceDisplay(captured);

    DisplayGroup updated = group;
    updated.mainDisplayRef = reference.ref;
    for (const auto& [ref, point] : normalisedLayout(captured, originOf(reference.display))) {
        // Overwrites just the live displays' entries; one that is disconnected now keeps the
        // position it had.
        updated.layout[ref] = point;
    }
    // An unchanged group also yields nothing, so a topology change that moved nothing does not
    // cause a write.
    if (!isSafeToCapture(updated, topology) || updated == group) {
        return std::nullopt;
    }
    return updated;
}

}  // namespace norvane::GroupEngine
