#include "CoreTypes/Logging/Log.hpp"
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
        displays_.apply(*previous_.committedPlan);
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

}  // namespace norvane::GroupEngine
