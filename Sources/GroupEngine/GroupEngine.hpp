#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "CoreTypes/Errors/GroupActivationError.hpp"
#include "CoreTypes/Model/AppSettings.hpp"
#include "CoreTypes/Model/DisplayGroup.hpp"
#include "CoreTypes/Model/GroupEngineState.hpp"
#include "CoreTypes/Model/LayoutPlan.hpp"
#include "CoreTypes/Model/LiveDisplay.hpp"
#include "CoreTypes/Protocols/DisplayProviding.hpp"
#include "CoreTypes/Protocols/GroupActivating.hpp"
#include "CoreTypes/Protocols/VirtualDisplayManaging.hpp"
#include "CoreTypes/Support/Clock.hpp"
#include "GroupEngine/EngineSession.hpp"
#include "GroupEngine/EngineStateMachine.hpp"
#include "GroupEngine/LayoutCapture.hpp"

namespace norvane::GroupEngine {

/// The app's one entry point for switching displays. It runs one activation
/// or deactivation at a time, keeps the session they leave behind, publishes
/// their states, captures live layouts into groups, tears everything down in
/// a panic, and watches the topology to write arrangements back into the
/// active group and to keep protected displays in their modes.
///
/// Thread-safe. No lock is held across a transaction, a wait, a platform call
/// or a callback: a capture, a protection refresh, the observers and a panic
/// restore all run while an activation waits. Only the busy flag keeps a
/// second activation or a deactivation out, and it refuses rather than
/// queues. The blocking operations must not run on the main thread.
class GroupEngine final : public CoreTypes::GroupActivating {
public:
    /// Reads the current settings; callable from any thread, never cached.
    using SettingsRead = std::function<CoreTypes::AppSettings()>;
    /// Receives an arrangement captured into the active group; called on the
    /// observer's thread, one call at a time.
    using CaptureHandler = std::function<void(const CoreTypes::DisplayGroup&)>;
    /// The group as it is stored now, or nothing once it was deleted.
    using StoredGroup =
        std::function<std::optional<CoreTypes::DisplayGroup>(const CoreTypes::Uuid&)>;

    static constexpr CoreTypes::Duration kDepartureDeadline = std::chrono::seconds(3);
    static constexpr CoreTypes::Duration kDeparturePoll = std::chrono::milliseconds(100);
    static constexpr CoreTypes::Duration kRestoreRetryPause = std::chrono::milliseconds(100);
    static constexpr CoreTypes::Duration kRestoreWindow = std::chrono::seconds(20);
    static constexpr std::size_t kRestoresPerWindow = 5;

    /// The references must outlive the engine.
    GroupEngine(CoreTypes::DisplayProviding& displays,
                CoreTypes::VirtualDisplayManaging& virtualDisplays, SettingsRead settings,
                CoreTypes::Clock& clock);
    GroupEngine(const GroupEngine&) = delete;
    GroupEngine& operator=(const GroupEngine&) = delete;
    /// Stops both observers and waits for a callback they are in to return.
    ~GroupEngine() override;

    CoreTypes::Subscription<CoreTypes::GroupEngineState> state() override;
    [[nodiscard]] CoreTypes::GroupEngineState currentState() const override;

    void activate(const CoreTypes::DisplayGroup& group) override;
    /// Releases the active group's virtual displays and lines the remaining
    /// displays up in a row; returns at once when no group is active. Throws
    /// GroupActivationError: `engineBusy`; the topology read or the release
    /// guard's refusal (the group stays active); `arrangementFailed` after
    /// the group was released when the physical layout could not be put back
    /// (the engine then rests in `idle`).
    void deactivate() override;
    CoreTypes::DisplayGroup captureCurrent(const CoreTypes::DisplayGroup& group) override;
    /// Never throws. True when the physical layout was put back.
    bool panicRestore() override;
    void refreshProtection(const CoreTypes::DisplayGroup& group) override;

    /// Runs a panic restore when virtual displays are switched off in the
    /// settings. False only when that restore could not put the physical
    /// layout back.
    bool enforceVirtualDisplayKillSwitch();

    /// Starts (or restarts) writing the live arrangement back into the active
    /// group after each topology change. `stored` gives the group as it is
    /// stored now, so the capture changes only its positions and main display
    /// and never revives an older copy; a deleted group is not captured.
    void startAutoCapture(StoredGroup stored, CaptureHandler handler);
    void stopAutoCapture();

    /// Starts (or restarts) putting drifted protected displays back into the
    /// active group's modes after each topology change.
    void startModeProtection();
    void stopModeProtection();

    /// While the user's login session is not the active one, both observers
    /// drop every change.
    void setUserSessionActive(bool active);

    /// One protected-mode check and at most one restore.
    void restoreProtectedModes();

    /// One automatic-capture step as the observer runs it after a change:
    /// the stored active group with the live arrangement written into it, or
    /// nothing when it must not or need not be captured now.
    std::optional<CoreTypes::DisplayGroup> autoCapturedGroup(const StoredGroup& stored);

    /// What the engine has switched the machine to now.
    [[nodiscard]] EngineSession session() const;
    [[nodiscard]] bool isBusy() const;

private:
    static std::optional<std::uint32_t> driftedDisplay(const CoreTypes::LayoutPlan& plan,
                                                       const CoreTypes::DisplayGroup& group,
                                                       const CoreTypes::DisplayTopology& topology);
    bool allowRestore();
    CoreTypes::DisplayTopology readTopology();
    [[nodiscard]] KnownSpecs knownSpecs(const CoreTypes::DisplayGroup& group) const;
    /// False when the layout could not be put back; the reason was logged.
    bool restorePhysicalLayout(const std::vector<std::uint32_t>& released);
    void waitForDeparture(const std::vector<std::uint32_t>& ids);
    void pause(CoreTypes::Duration duration);
    /// Runs `onChange` on a task of its own after each topology change,
    /// replacing the task in `slot`.
    void startObserver(std::jthread& slot, std::function<void()> onChange);
    void stopObserver(std::jthread& slot);

    /// Clears the busy flag on every way out.
    class BusyScope;

    CoreTypes::DisplayProviding& displays_;
    CoreTypes::VirtualDisplayManaging& virtualDisplays_;
    SettingsRead settings_;
    CoreTypes::Clock& clock_;
    EngineStateMachine machine_;

    mutable std::mutex mutex_;
    EngineSession session_ = EngineSession::none();
    bool isBusy_ = false;
    std::deque<CoreTypes::Clock::Instant> recentRestores_;
    bool isUserSessionActive_ = true;
    /// Counts panic restores, so an activation can tell that one ran while
    /// it was in flight.
    std::uint64_t panics_ = 0;
    /// Panic restores running now. An activation is refused meanwhile: one
    /// accepted after a panic took its copy of the session would otherwise
    /// have its own session wiped by that panic, and its displays leak.
    int panicsRunning_ = 0;

    std::mutex tasksMutex_;
    std::jthread autoCaptureTask_;
    std::jthread protectionTask_;
};

}  // namespace norvane::GroupEngine
