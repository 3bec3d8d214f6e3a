#include <algorithm>
#include <set>

#include "CoreTypes/Logging/Log.hpp"
#include "DisplayKit/ArrangementPlanner.hpp"
#include "GroupEngine/ActivationPlanner.hpp"
#include "GroupEngine/ActivationTransaction.hpp"
#include "GroupEngine/FailureReason.hpp"

namespace norvane::GroupEngine {

using namespace CoreTypes;

ActivationTransaction::RollbackOutcome ActivationTransaction::rollback(
    const GroupActivationError& error) {
    emit_(GroupEngineState::rollingBack(group_.id));
    Log::engine().error("rolling back group %{public}s: %{public}s", group_.id.string().c_str(),
                        reason(error).c_str());

    // Displays reused from the previous session are not in `created_` and
    // stay for the previous arrangement below.
    for (const auto& [specID, handle] : created_) {
        virtualDisplays_.release(handle);
        releasedByRollback_.push_back(handle.displayID);
    }
    created_.clear();

    const GroupEngineState resting =
        previous_.group ? GroupEngineState::active(previous_.group->id) : GroupEngineState::idle();
    if (!previous_.committedPlan) {
        return {error, resting};
    }
    try {
        displays_.apply(rollbackPlan());
    } catch (const DisplayError& failure) {
        Log::engine().fault(
            "rollback could not restore the previous arrangement; escalating to panic");
        // No lock is held here: the panic restore runs in the engine that is
        // waiting for this transaction.
        if (panic_) {
            panic_();
        }
        return {GroupActivationError::rollbackFailed(failure.description()),
                GroupEngineState::idle()};
    }
    return {error, resting};
}

LayoutPlan ActivationTransaction::rollbackPlan() {
    const LayoutPlan& kept = *previous_.committedPlan;
    if (!previous_.group) {
        return kept;
    }
    DisplayTopology live;
    try {
        live = displays_.snapshot();
    } catch (const DisplayError&) {
        return kept;
    }
    std::erase_if(live.displays, [&](const LiveDisplay& d) {
        return std::find(releasedByRollback_.begin(), releasedByRollback_.end(), d.displayID) !=
               releasedByRollback_.end();
    });
    // A display plugged in or out since the previous group was committed
    // makes its plan fail (a display it names is gone, or one it does not
    // place overlaps), and the failure would escalate to a panic that tears
    // down a group that still works. Plan that group afresh instead.
    std::set<std::uint32_t> listed;
    for (const auto& d : live.displays) {
        listed.insert(d.displayID);
    }
    std::set<std::uint32_t> placed;
    for (const auto& p : kept.placements) {
        placed.insert(p.displayID);
    }
    const std::set<std::uint32_t> named =
        DisplayKit::ArrangementPlanner::referencedDisplayIDs(kept);
    const bool stale = !std::includes(listed.begin(), listed.end(), named.begin(), named.end()) ||
                       !std::includes(placed.begin(), placed.end(), listed.begin(), listed.end());
    if (!stale) {
        return kept;
    }
    try {
        LayoutPlan fresh = ActivationPlanner::plan(*previous_.group, live, previous_.handles);
        Log::engine().log(
            "the displays changed since group %s was arranged; rolling back to a "
            "fresh plan of it",
            previous_.group->id.string().c_str());
        return fresh;
    } catch (const GroupActivationError&) {
        return kept;
    }
}

}  // namespace norvane::GroupEngine
