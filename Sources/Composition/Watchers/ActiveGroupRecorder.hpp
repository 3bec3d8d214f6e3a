#pragma once

#include <memory>
#include <optional>

#include "CoreTypes/Model/GroupEngineState.hpp"
#include "CoreTypes/Protocols/ConfigStoring.hpp"
#include "CoreTypes/Protocols/GroupActivating.hpp"
#include "CoreTypes/Support/MainQueue.hpp"
#include "CoreTypes/Support/MainQueueFollower.hpp"
#include "CoreTypes/Uuid.hpp"

namespace norvane::Composition {

/// Keeps the configuration's active group in step with the engine: `active`
/// of a group writes its id, `idle` removes it, other states are ignored.
/// The launch reads it back to restore the last active group. Main thread
/// only; the configuration is loaded and saved there, one state at a time.
class ActiveGroupRecorder {
public:
    ActiveGroupRecorder(std::shared_ptr<CoreTypes::GroupActivating> engine,
                        std::shared_ptr<CoreTypes::ConfigStoring> store,
                        std::shared_ptr<CoreTypes::MainQueue> mainQueue);
    ~ActiveGroupRecorder();
    ActiveGroupRecorder(const ActiveGroupRecorder&) = delete;
    ActiveGroupRecorder& operator=(const ActiveGroupRecorder&) = delete;

    /// Follows a fresh subscription to the engine's states, replacing an
    /// earlier one. The stream does not replay, so an engine already
    /// `active` for a group (the launch activated it) is recorded at once.
    void start();
    /// Stops following, first recording the engine's present state when the
    /// stream has not yet delivered it; what was recorded is remembered for a
    /// later start.
    void stop();

private:
    void record(const CoreTypes::GroupEngineState& state);
    void write(std::optional<CoreTypes::Uuid> target);

    std::shared_ptr<CoreTypes::GroupActivating> engine_;
    std::shared_ptr<CoreTypes::ConfigStoring> store_;
    std::shared_ptr<CoreTypes::MainQueue> mainQueue_;
    CoreTypes::MainQueueFollower<CoreTypes::GroupEngineState> observation_;
    /// Nothing recorded yet in this run, or the value last known to be in
    /// the file (a group id or the absence of one).
    std::optional<std::optional<CoreTypes::Uuid>> lastRecorded_;
    /// The engine's state as last delivered (or read at start).
    CoreTypes::GroupEngineState lastSeen_;
};

}  // namespace norvane::Composition
