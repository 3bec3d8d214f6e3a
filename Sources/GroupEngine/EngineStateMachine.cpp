/*
 * Keeps the engine's current state, passes each change to subscribers and names states for the
 * log. transition() compares, stores and broadcasts in one locked step, and current() takes the
 * same lock to copy the state out. The log line is written after the lock is released, with the
 * texts that label() builds; label() in turn asks caseName() for the states that carry a plain
 * group id.
 */
#include "GroupEngine/EngineStateMachine.hpp"

#include <type_traits>

#include "CoreTypes/Logging/Log.hpp"

namespace norvane::GroupEngine {

using CoreTypes::GroupEngineState;

namespace {

// Resolved at compile time. A type without its own branch is called idle, so a new state needs one
// here.
template <class C>
constexpr const char* caseName() {
    using S = GroupEngineState;
    if constexpr (std::is_same_v<C, S::Validating>) {
        return "validating";
    } else if constexpr (std::is_same_v<C, S::Creating>) {
        return "creating";
    } else if constexpr (std::is_same_v<C, S::Verifying>) {
        return "verifying";
    } else if constexpr (std::is_same_v<C, S::Arranging>) {
        return "arranging";
    } else if constexpr (std::is_same_v<C, S::Settling>) {
        return "settling";
    } else if constexpr (std::is_same_v<C, S::ReleasingOld>) {
        return "releasingOld";
    } else if constexpr (std::is_same_v<C, S::Active>) {
        return "active";
    } else if constexpr (std::is_same_v<C, S::RollingBack>) {
        return "rollingBack";
    } else if constexpr (std::is_same_v<C, S::Failed>) {
        return "failed";
    } else {
        return "idle";
    }
}

}  // namespace

std::string label(const GroupEngineState& state) {
    return std::visit(
        [](const auto& c) -> std::string {
            using C = std::decay_t<decltype(c)>;
            if constexpr (std::is_same_v<C, GroupEngineState::Idle>) {
                return "idle";
            } else if constexpr (std::is_same_v<C, GroupEngineState::Failed>) {
                return std::string("failed(") + (c.groupID ? c.groupID->string() : "none") + ": " +
                       c.reason + ")";
            } else {
                // Reads groupID as a plain value; a new state without that member does not compile
                // until it gets a branch of its own.
                return std::string(caseName<C>()) + "(" + c.groupID.string() + ")";
            }
        },
        state.value());
}

void EngineStateMachine::transition(const GroupEngineState& next) {
    GroupEngineState old;
    {
        std::lock_guard lock(mutex_);
        if (state_ == next) {
            return;
        }
        // Copied under the lock, because another thread may replace state_ before the log line is
        // written.
        old = state_;
        state_ = next;
        // Delivered under the lock (sending never blocks) so that every
        // subscriber sees concurrent transitions in the order they were
        // stored and its last state always matches `current()`.
        subscribers_.broadcast(next);
    }
    CoreTypes::Log::engine().info("state %{public}s -> %{public}s", label(old).c_str(),
                                  label(next).c_str());
}

CoreTypes::Subscription<GroupEngineState> EngineStateMachine::subscribe() {
    return subscribers_.subscribe();
}

GroupEngineState EngineStateMachine::current() const {
    std::lock_guard lock(mutex_);
    return state_;
}

}  // namespace norvane::GroupEngine
