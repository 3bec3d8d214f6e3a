// The transaction's talk with the display layer about the arrangement, and
// its bounded waits for the platform to catch up.

#include <algorithm>
#include <set>
#include <unordered_set>

#include "CoreTypes/Logging/Log.hpp"
#include "DisplayKit/ArrangementPlanner.hpp"
#include "GroupEngine/ActivationPlanner.hpp"
#include "GroupEngine/ActivationTransaction.hpp"
#include "GroupEngine/DepartureWait.hpp"
#include "GroupEngine/FailureReason.hpp"

namespace norvane::GroupEngine {

using namespace CoreTypes;

// Turns DisplayError into GroupActivationError, the type that run() rolls back on and the retry
// loops below catch.
DisplayTopology ActivationTransaction::readTopology() {
    try {
        return displays_.snapshot();
    } catch (const DisplayError& error) {
        throw GroupActivationError::arrangementFailed("the live topology could not be read: " +
                                                      error.description());
    }
}

void ActivationTransaction::apply(const LayoutPlan& plan) {
    try {
        displays_.apply(plan);
    } catch (const DisplayError& error) {
        throw GroupActivationError::arrangementFailed(error.description());
    }
}

// Depends on handles_, so it belongs after the creating stage; called earlier it would plan with
// no handles.
LayoutPlan ActivationTransaction::plan(const DisplayTopology& topology) const {
    return ActivationPlanner::plan(group_, topology, handles_);
}

void ActivationTransaction::pause(Duration duration) {
    // An interrupted pause is ignored; the caller's loop keeps its bound.
    (void)clock_.sleepFor(duration);
}

// Blocks for about three seconds at most, looking every 100 ms. Displays that stay listed are not
// an error: the caller arranges anyway, and withoutReleased() clears them from the plan
// afterwards.
void ActivationTransaction::waitForDeparture(const std::vector<std::uint32_t>& ids) {
    DepartureWait::wait(displays_, clock_, ids, kDepartureDeadline, kDeparturePoll,
                        "released display(s) %{public}s still listed; arranging around them");
}

// Reads and plans anew on each attempt, since the topology may still be changing after the
// release. There are two attempts with one 500 ms pause between them; when both fail, the earlier
// plan is returned and no GroupActivationError is thrown, because the old displays are already
// gone.
LayoutPlan ActivationTransaction::recommitArrangement(const LayoutPlan& fallingBackTo) {
    for (int attempt = 1; attempt <= kRecommitAttempts; ++attempt) {
        try {
            LayoutPlan fresh = plan(readTopology());
            apply(fresh);
            return fresh;
        } catch (const GroupActivationError& error) {
            const std::string detail = "attempt " + std::to_string(attempt) + " of " +
                                       std::to_string(kRecommitAttempts) + ": " + reason(error);
            Log::engine().error("post-release re-arrangement failed (%{public}s)", detail.c_str());
        }
        if (attempt < kRecommitAttempts) {
            pause(kRecommitPause);
        }
    }
    return fallingBackTo;
}

// Each pass waits 500 ms, then compares a fresh plan with the live modes. Corrections and failed
// passes share one budget of two, so the third pass is the last: after 1.5 seconds of pauses at
// most, the result is returned even if modes still differ. That result is the given plan or the
// one last applied here, never one that was only computed.
LayoutPlan ActivationTransaction::confirmModes(const LayoutPlan& given) {
    LayoutPlan result = given;
    int reapplies = 0;
    for (;;) {
        pause(kModeCheckPause);
        try {
            const DisplayTopology topology = readTopology();
            LayoutPlan fresh = plan(topology);
            if (missedModes(fresh, topology).empty()) {
                return result;
            }
            if (reapplies >= kModeReapplies) {
                Log::engine().error("requested display modes still differ after bounded retries");
                return result;
            }
            Log::engine().log("re-applying requested modes after settling (attempt %ld)",
                              static_cast<long>(reapplies + 1));
            apply(fresh);
            // Taken over only after apply() has returned; if it throws, result still holds the
            // plan from before.
            result = std::move(fresh);
            ++reapplies;
        } catch (const GroupActivationError& error) {
            Log::engine().error("mode confirmation failed: %{public}s", reason(error).c_str());
            if (reapplies >= kModeReapplies) {
                return result;
            }
            ++reapplies;
        }
    }
}

std::vector<ModeChange> ActivationTransaction::missedModes(const LayoutPlan& plan,
                                                           const DisplayTopology& topology) {
    std::vector<ModeChange> missed;
    for (const auto& change : plan.modeChanges) {
        const auto live =
            std::find_if(topology.displays.begin(), topology.displays.end(),
                         [&](const LiveDisplay& d) { return d.displayID == change.displayID; });
        // A missing display or an unknown mode gives nothing to compare, so it must not use up a
        // re-apply.
        if (live != topology.displays.end() && live->currentMode &&
            *live->currentMode != change.mode) {
            missed.push_back(change);
        }
    }
    return missed;
}

LayoutPlan ActivationTransaction::withoutReleased(const LayoutPlan& candidate,
                                                  const std::vector<std::uint32_t>& released,
                                                  const DisplayTopology& beforeRelease) const {
    const std::unordered_set<std::uint32_t> gone(released.begin(), released.end());
    const auto names = [&](std::uint32_t id) { return gone.contains(id); };
    const std::set<std::uint32_t> named =
        DisplayKit::ArrangementPlanner::referencedDisplayIDs(candidate);
    // With 8 released, a plan naming 7, 8 and 12 is stale; one naming only 7 and 12 is returned
    // unchanged.
    const bool stale = std::any_of(named.begin(), named.end(), names);
    if (!stale) {
        return candidate;
    }
    // The plan was made while released displays were still listed (the
    // re-commit fell back, or they outstayed the departure wait). Kept as is,
    // a later rollback to it would wait for displays that no longer exist and
    // then escalate to panic. Plan the same arrangement without them, which
    // also closes the gaps they leave in the row.
    DisplayTopology remaining = beforeRelease;
    // Filtering the earlier snapshot leaves out the released displays even if the platform still
    // lists them, and needs no further read that could fail.
    std::erase_if(remaining.displays, [&](const LiveDisplay& d) { return names(d.displayID); });
    try {
        return plan(remaining);
    } catch (const GroupActivationError&) {
        // Planning failed, but the releases cannot be taken back, so the plan is only stripped of
        // the released IDs. The other placements keep their positions, gaps included.
        LayoutPlan kept = candidate;
        std::erase_if(kept.placements,
                      [&](const DisplayPlacement& p) { return names(p.displayID); });
        std::erase_if(kept.modeChanges, [&](const ModeChange& c) { return names(c.displayID); });
        std::erase_if(kept.unmirror, names);
        return kept;
    }
}

}  // namespace norvane::GroupEngine
