#pragma once

#include <mutex>
#include <string>

#include "CoreTypes/Model/GroupEngineState.hpp"
#include "CoreTypes/Support/Broadcaster.hpp"

namespace norvane::GroupEngine {

/// The text that names a state in the engine log: "idle", "active(<UUID>)",
/// "failed(<UUID or none>: <reason>)", ...
std::string label(const CoreTypes::GroupEngineState& state);

/// The engine's one current state and the stream of its changes. Any state
/// may follow any other; only a transition to an equal state is dropped.
/// Thread-safe.
class EngineStateMachine {
public:
    EngineStateMachine() = default;
    EngineStateMachine(const EngineStateMachine&) = delete;
    EngineStateMachine& operator=(const EngineStateMachine&) = delete;

    /// Stores `next` unless it equals the current state, then logs
    /// "state <old> -> <new>" and hands it to every subscriber. Never blocks
    /// on a subscriber and never throws.
    void transition(const CoreTypes::GroupEngineState& next);

    /// A new unbounded stream of the states published after this call; it
    /// does not start with the current state.
    [[nodiscard]] CoreTypes::Subscription<CoreTypes::GroupEngineState> subscribe();

    [[nodiscard]] CoreTypes::GroupEngineState current() const;

private:
    mutable std::mutex mutex_;
    CoreTypes::GroupEngineState state_{};
    CoreTypes::Broadcaster<CoreTypes::GroupEngineState> subscribers_;
};

}  // namespace norvane::GroupEngine
