#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "CoreTypes/Errors/GroupActivationError.hpp"
#include "CoreTypes/Model/DisplayGroup.hpp"
#include "CoreTypes/Model/GroupEngineState.hpp"
#include "CoreTypes/Model/LayoutPlan.hpp"
#include "CoreTypes/Model/LiveDisplay.hpp"
#include "CoreTypes/Protocols/DisplayProviding.hpp"
#include "CoreTypes/Protocols/VirtualDisplayManaging.hpp"
#include "CoreTypes/Support/Clock.hpp"
#include "GroupEngine/EngineSession.hpp"

namespace norvane::GroupEngine {

/// Switches the machine to one display group as a staged transaction:
/// validating, creating, verifying, arranging, settling, releasingOld, then
/// active. Each stage's state is emitted before its work; any failure rolls
/// back to the previous session's arrangement (or, when that cannot be
/// committed, escalates to the engine's panic restore).
///
/// One transaction per activation, run once on the caller's thread, which it
/// blocks; every pause is a sleep on the given clock. It holds no lock, so
/// `emit` and `panic` may call back into the engine that runs it.
class ActivationTransaction {
public:
    /// Publishes a state (the engine's state machine drops repeats).
    using Emit = std::function<void(const CoreTypes::GroupEngineState&)>;
    /// The engine's panic restore; must not throw.
    using Panic = std::function<void()>;

    static constexpr CoreTypes::Duration kDepartureDeadline = std::chrono::seconds(3);
    static constexpr CoreTypes::Duration kDeparturePoll = std::chrono::milliseconds(100);
    static constexpr int kRecommitAttempts = 2;
    static constexpr CoreTypes::Duration kRecommitPause = std::chrono::milliseconds(500);
    static constexpr CoreTypes::Duration kModeCheckPause = std::chrono::milliseconds(500);
    static constexpr int kModeReapplies = 2;

    /// The references must outlive `run()`.
    ActivationTransaction(CoreTypes::DisplayProviding& displays,
                          CoreTypes::VirtualDisplayManaging& virtualDisplays,
                          CoreTypes::Clock& clock, CoreTypes::DisplayGroup group,
                          EngineSession previous, bool virtualDisplaysEnabled, Emit emit,
                          Panic panic);
    ActivationTransaction(const ActivationTransaction&) = delete;
    ActivationTransaction& operator=(const ActivationTransaction&) = delete;

    /// Runs the stages and returns the new session: this group, one handle
    /// per virtual display, and the plan last committed. On failure it has rolled back
    /// and emitted `rollingBack`, `failed` and the resting state (`active` of
    /// the previous group, else `idle`) before it throws GroupActivationError:
    /// the failed stage's error, or `rollbackFailed` when the previous
    /// arrangement could not be committed again. Call once.
    EngineSession run();

    /// The plan's mode changes that the topology shows not taken, in plan
    /// order. A display that is not listed or reports no mode is not counted.
    static std::vector<CoreTypes::ModeChange> missedModes(
        const CoreTypes::LayoutPlan& plan, const CoreTypes::DisplayTopology& topology);

    /// After a failed `run()`: the display IDs the rollback let go of, in the
    /// order it released them, so a caller can wait for them to leave.
    [[nodiscard]] const std::vector<std::uint32_t>& releasedByRollback() const {
        return releasedByRollback_;
    }

private:
    struct RollbackOutcome {
        CoreTypes::GroupActivationError error;
        CoreTypes::GroupEngineState restingState;
    };

    EngineSession runStages();
    HandleMap createOrReuse(const CoreTypes::DisplayTopology& topology);
    void verifyPresence(const HandleMap& handles, const CoreTypes::DisplayTopology& topology) const;
    CoreTypes::LayoutPlan releaseSuperseded(const HandleMap& keeping,
                                            const CoreTypes::LayoutPlan& fallingBackTo);
    void logResolutions(const HandleMap& handles);
    static std::string wanted(const CoreTypes::VirtualDisplaySpec& spec);
    static std::string live(const CoreTypes::VirtualDisplaySpec& spec, const HandleMap& handles,
                            const CoreTypes::DisplayTopology& topology);

    CoreTypes::DisplayTopology readTopology();
    void apply(const CoreTypes::LayoutPlan& plan);
    CoreTypes::LayoutPlan plan(const CoreTypes::DisplayTopology& topology) const;
    void waitForDeparture(const std::vector<std::uint32_t>& ids);
    CoreTypes::LayoutPlan recommitArrangement(const CoreTypes::LayoutPlan& fallingBackTo);
    CoreTypes::LayoutPlan confirmModes(const CoreTypes::LayoutPlan& plan);
    CoreTypes::LayoutPlan withoutReleased(const CoreTypes::LayoutPlan& candidate,
                                          const std::vector<std::uint32_t>& released,
                                          const CoreTypes::DisplayTopology& beforeRelease) const;
    void pause(CoreTypes::Duration duration);

    RollbackOutcome rollback(const CoreTypes::GroupActivationError& error);
    /// The previous session's plan, or a fresh plan of its group when the
    /// displays changed since that plan was committed.
    CoreTypes::LayoutPlan rollbackPlan();

    CoreTypes::DisplayProviding& displays_;
    CoreTypes::VirtualDisplayManaging& virtualDisplays_;
    CoreTypes::Clock& clock_;
    const CoreTypes::DisplayGroup group_;
    const EngineSession previous_;
    const bool virtualDisplaysEnabled_;
    Emit emit_;
    Panic panic_;
    /// Displays this activation made itself; the rollback releases them.
    HandleMap created_;
    /// The new group's handles once `creating` is done. Plans made after it
    /// place these exact displays, so a predecessor that shares a serial
    /// with one of them is never taken for it.
    HandleMap handles_;
    std::vector<std::uint32_t> releasedByRollback_;
    bool ran_ = false;
};

}  // namespace norvane::GroupEngine
