/*
 * Turns requests to switch, capture or tear down display groups into calls on the display and
 * virtual display services, and keeps the resulting session. An activation claims the busy flag,
 * runs a transaction without a lock, and commits the new session only if no panic restore began
 * meanwhile. Deactivation and panic restore copy the session, release its handles, empty it and
 * then lay out the displays that remain. Two observer threads react to topology changes by
 * capturing the arrangement or restoring protected modes. mutex_ guards the session, flags, panic
 * counters and restore history, while tasksMutex_ guards just the two thread slots.
 */
#include "GroupEngine/GroupEngine.hpp"

#include <algorithm>
#include <string>
#include <utility>

#include "CoreTypes/Logging/Log.hpp"
#include "GroupEngine/ActivationPlanner.hpp"
#include "GroupEngine/ActivationTransaction.hpp"
#include "GroupEngine/DepartureWait.hpp"
#include "GroupEngine/FailureReason.hpp"
#include "GroupEngine/PhysicalLayoutPlanner.hpp"
#include "GroupEngine/ReleaseGuard.hpp"

namespace norvane::GroupEngine {

using namespace CoreTypes;
using State = GroupEngineState;

namespace {

/// Why an activation that a panic restore overtook did not succeed.
const char* const kOvertakenByPanic =
    "a panic restore released the virtual displays while the switch was running";

/// The states an activation's stages publish, up to and including `active`.
bool isStage(const State& state, const Uuid& groupID) {
    // These are ruled out before the id is compared, because emit throws on a stage after a panic.
    // Counted as stages, they would throw too and the failure could not be published.
    if (state.is<State::RollingBack>() || state.is<State::Failed>() || state.is<State::Idle>()) {
        return false;
    }
    return state.activeGroupID() == groupID;
}

// Callers take the ids before or while they let go of the handles, since the departure wait needs
// them once the displays are released.
std::vector<std::uint32_t> displayIDs(const HandleMap& handles) {
    std::vector<std::uint32_t> ids;
    ids.reserve(handles.size());
    for (const auto& [specID, handle] : handles) {
        ids.push_back(handle.displayID);
    }
    return ids;
}

// Expects a thread already moved out of its slot, with tasksMutex_ not held, since the join lasts
// as long as the running callback. An empty thread returns at once.
void stopAndJoin(std::jthread& task) {
    if (!task.joinable()) {
        return;
    }
    task.request_stop();
    // An observer's own callback may stop it; it ends once the callback returns.
    if (task.get_id() == std::this_thread::get_id()) {
        // A thread cannot join itself, and the jthread destructor would try to if the thread were
        // still joinable.
        task.detach();
    } else {
        task.join();
    }
}

}  // namespace

// Only clears the flag: the caller sets it in the same locked section that checks it. It must be
// created outside that section, because its destructor locks mutex_, which is not recursive.
class GroupEngine::BusyScope {
public:
    explicit BusyScope(GroupEngine& engine) : engine_(engine) {}
    BusyScope(const BusyScope&) = delete;
    BusyScope& operator=(const BusyScope&) = delete;
    ~BusyScope() {
        std::lock_guard lock(engine_.mutex_);
        engine_.isBusy_ = false;
    }

private:
    GroupEngine& engine_;
};

GroupEngine::GroupEngine(DisplayProviding& displays, VirtualDisplayManaging& virtualDisplays,
                         SettingsRead settings, Clock& clock)
    : displays_(displays),
      virtualDisplays_(virtualDisplays),
      settings_(std::move(settings)),
      clock_(clock) {}

GroupEngine::~GroupEngine() {
    // The callbacks use the mutex, the session and the service references, so the observers are
    // stopped before the members are destroyed.
    stopAutoCapture();
    stopModeProtection();
}

Subscription<State> GroupEngine::state() {
    return machine_.subscribe();
}

State GroupEngine::currentState() const {
    return machine_.current();
}

EngineSession GroupEngine::session() const {
    // The copy is made under the lock, so its group and handles belong to the same session.
    std::lock_guard lock(mutex_);
    return session_;
}

bool GroupEngine::isBusy() const {
    std::lock_guard lock(mutex_);
    return isBusy_;
}

// MARK: Activation and capture

void GroupEngine::activate(const DisplayGroup& group) {
    EngineSession previous;
    std::uint64_t panicsAtStart = 0;
    {
        // A unique_lock, so that each refusal can unlock before it writes to the log.
        std::unique_lock lock(mutex_);
        if (isBusy_) {
            lock.unlock();
            Log::engine().log("refusing to activate %s: an activation is already in flight",
                              group.id.string().c_str());
            throw GroupActivationError::engineBusy();
        }
        if (panicsRunning_ > 0) {
            lock.unlock();
            Log::engine().log("refusing to activate %s: a panic restore is running",
                              group.id.string().c_str());
            throw GroupActivationError::engineBusy();
        }
        // Set under the same lock as the checks above, so two callers cannot both find the engine
        // free.
        isBusy_ = true;
        // Every accepted activation restarts the protected-mode rate limit.
        recentRestores_.clear();
        previous = session_;
        panicsAtStart = panics_;
    }
    BusyScope busy(*this);

    // Read once, so the whole transaction works with one value even if the setting changes while
    // it runs.
    const bool virtualDisplaysEnabled = settings_().virtualDisplaysEnabled;
    bool reachedArranging = false;
    const auto panickedSinceStart = [&] {
        std::lock_guard lock(mutex_);
        return panics_ != panicsAtStart;
    };
    // A panic restore (the kill switch, say) may run while this activation
    // waits and release displays it has reused: the next stage then fails
    // instead of publishing them as active.
    bool rollingBack = false;
    // The transaction publishes its states through this. The panic check comes before the
    // transition, so a stage that was overtaken throws back into the transaction and subscribers
    // do not see it.
    auto emit = [&](const State& state) {
        // Once rolling back, an `active` of this same group is the resting
        // state of the rollback, not a stage.
        rollingBack = rollingBack || state.is<State::RollingBack>();
        if (!rollingBack && isStage(state, group.id)) {
            if (panickedSinceStart()) {
                throw GroupActivationError::virtualDisplayFailed(kOvertakenByPanic);
            }
            // Remembered for the catch block: before arranging there is no new layout of this
            // group to line up again.
            reachedArranging = reachedArranging || state.is<State::Arranging>();
        }
        machine_.transition(state);
    };
    // The last argument lets the transaction start a panic restore itself. That works while the
    // busy flag is set because panicRestore does not check the flag, and it raises panics_, so the
    // checks here notice it as well.
    ActivationTransaction transaction(displays_, virtualDisplays_, clock_, group, previous,
                                      virtualDisplaysEnabled, emit, [this] { panicRestore(); });

    EngineSession next;
    try {
        next = transaction.run();
    } catch (const GroupActivationError&) {
        // With no earlier arrangement to roll back to, the rollback leaves
        // the displays as this group arranged them; line them up instead.
        if (!previous.committedPlan && reachedArranging) {
            (void)restorePhysicalLayout(transaction.releasedByRollback());
        }
        // A panic restore emptied the session, so whatever the rollback
        // rested in, the engine rests in idle.
        if (panickedSinceStart()) {
            machine_.transition(State::idle());
        }
        throw;
    }

    {
        // Comparing and committing share one lock with the step in panicRestore that copies the
        // session and raises the count. Either the panic sees the new session and releases it, or
        // this sees the new count and does not commit. With 4 at the start, 4 commits and 5 goes
        // on to the teardown below.
        std::lock_guard lock(mutex_);
        if (panics_ == panicsAtStart) {
            session_ = std::move(next);
            return;
        }
    }
    // A panic restore ran after the last stage: some of these displays may
    // be gone, so the switch did not succeed. Let go of the rest.
    Log::engine().error("a panic restore overtook the activation of group %s; tearing it down",
                        group.id.string().c_str());
    // The move above happens only on the path that returns, so next still holds its handles here.
    const std::vector<std::uint32_t> released = displayIDs(next.handles);
    for (const auto& [specID, handle] : next.handles) {
        virtualDisplays_.release(handle);
    }
    (void)restorePhysicalLayout(released);
    const auto error = GroupActivationError::virtualDisplayFailed(kOvertakenByPanic);
    // The failed state carries the reason to subscribers; idle follows as the state the engine
    // rests in.
    machine_.transition(State::failed(group.id, reason(error)));
    machine_.transition(State::idle());
    throw error;
}

// Changes neither the session nor the displays, and needs no busy flag. Throws when the topology
// cannot be read or holds nothing the group could reference.
DisplayGroup GroupEngine::captureCurrent(const DisplayGroup& group) {
    const DisplayTopology topology = readTopology();
    return LayoutCapture::capture(topology, group, knownSpecs(group));
}

// Translates a display error into the activation error that callers catch. The paths that treat an
// unreadable topology as a plain "no" call snapshot directly instead.
DisplayTopology GroupEngine::readTopology() {
    try {
        return displays_.snapshot();
    } catch (const DisplayError& error) {
        throw GroupActivationError::arrangementFailed("the live topology could not be read: " +
                                                      error.description());
    }
}

KnownSpecs GroupEngine::knownSpecs(const DisplayGroup& group) const {
    KnownSpecs specs;
    for (const auto& spec : group.displays) {
        specs.emplace(spec.id, spec);
    }
    std::lock_guard lock(mutex_);
    for (const auto& [id, handle] : session_.handles) {
        // emplace keeps an entry that is already there, so the group's own description wins over
        // the session's. If the group's copy of a display was edited after activation, the edited
        // one is used and the session only adds ids the group lacks.
        specs.emplace(id, handle.spec);
    }
    return specs;
}

// MARK: Teardown

void GroupEngine::deactivate() {
    EngineSession current;
    {
        std::lock_guard lock(mutex_);
        if (isBusy_) {
            throw GroupActivationError::engineBusy();
        }
        if (!session_.group) {
            return;
        }
        // Claimed only once there is a group to release, so a call with nothing active leaves the
        // flag alone.
        isBusy_ = true;
        current = session_;
    }
    BusyScope busy(*this);
    const Uuid groupID = current.group->id;
    machine_.transition(State::releasingOld(groupID));

    const std::vector<std::uint32_t> released = displayIDs(current.handles);
    try {
        // Checked before the first release, so a refusal leaves the displays and the session as
        // they were.
        const DisplayTopology topology = readTopology();
        ReleaseGuard::assertSurvivors(released, topology);
    } catch (const GroupActivationError& error) {
        // Reports the refusal, then returns to active, because the group is still in place.
        machine_.transition(State::failed(groupID, reason(error)));
        machine_.transition(State::active(groupID));
        throw;
    }

    for (const auto& [specID, handle] : current.handles) {
        virtualDisplays_.release(handle);
    }
    {
        // Emptied before the layout is restored, so a failed restore does not leave a session
        // whose handles are already released.
        std::lock_guard lock(mutex_);
        session_ = EngineSession::none();
    }
    const bool restored = restorePhysicalLayout(released);
    machine_.transition(State::idle());
    if (!restored) {
        // The group is gone either way; the caller still has to learn that
        // the displays were not put back.
        throw GroupActivationError::arrangementFailed(
            "the group's displays were released but the physical layout could not be restored");
    }
}

// Does not look at the busy flag, so it can run in the middle of an activation. The raised panic
// count is what tells that activation it was overtaken.
bool GroupEngine::panicRestore() {
    Log::engine().fault("panic restore: releasing every virtual display the engine owns");
    EngineSession current;
    {
        std::lock_guard lock(mutex_);
        current = session_;
        ++panics_;
        ++panicsRunning_;
    }
    // Keeps activations out until the layout restore has finished, not just the release. It is a
    // count rather than a flag because two panic restores can overlap, and the first to end must
    // not admit an activation while the other still runs.
    struct RunningScope {
        GroupEngine& engine;
        ~RunningScope() {
            std::lock_guard lock(engine.mutex_);
            --engine.panicsRunning_;
        }
    } running{*this};
    const std::vector<std::uint32_t> released = displayIDs(current.handles);
    for (const auto& [specID, handle] : current.handles) {
        virtualDisplays_.release(handle);
    }
    {
        std::lock_guard lock(mutex_);
        session_ = EngineSession::none();
    }
    // Orphans come back only as a number, so the departure wait below covers the session's
    // displays alone.
    const std::int64_t orphans = virtualDisplays_.releaseOrphans();
    if (orphans >= 1) {
        Log::engine().log("panic restore: released %ld orphaned virtual display(s)",
                          static_cast<long>(orphans));
    }
    const bool restored = restorePhysicalLayout(released);
    // Idle is published even when the layout could not be put back; the return value alone tells
    // the caller.
    machine_.transition(State::idle());
    return restored;
}

bool GroupEngine::enforceVirtualDisplayKillSwitch() {
    // No active group is required: with the setting off, each call runs a panic restore, which
    // also looks for orphans.
    if (settings_().virtualDisplaysEnabled) {
        return true;
    }
    Log::engine().log("the virtual display kill switch is off: tearing down");
    return panicRestore();
}

// Only a failed apply is tried again. An unreadable topology or the lack of a physical display
// ends the restore at once.
bool GroupEngine::restorePhysicalLayout(const std::vector<std::uint32_t>& released) {
    waitForDeparture(released);
    for (int attempt = 1; attempt <= 2; ++attempt) {
        DisplayTopology topology;
        try {
            // Read anew for each attempt, so the second plan fits the displays as they are after
            // the first one failed.
            topology = displays_.snapshot();
        } catch (const DisplayError&) {
            Log::engine().error("could not read the topology while restoring the physical layout");
            return false;
        }
        const auto plan = PhysicalLayoutPlanner::restorePlan(topology);
        if (!plan) {
            Log::engine().fault(
                "no physical display to fall back to; the machine has no display left");
            return false;
        }
        try {
            displays_.apply(*plan);
            return true;
        } catch (const DisplayError& error) {
            const std::string detail =
                "attempt " + std::to_string(attempt) + " of 2: " + error.description();
            Log::engine().error("restoring the physical layout failed (%{public}s)",
                                detail.c_str());
        }
        // Only the first failure is followed by the 100 ms pause; after the second there is
        // nothing left to wait for.
        if (attempt == 1) {
            pause(kRestoreRetryPause);
        }
    }
    return false;
}

void GroupEngine::waitForDeparture(const std::vector<std::uint32_t>& ids) {
    // Nothing is handed back, so the restore goes ahead whether or not the displays have left the
    // list.
    DepartureWait::wait(displays_, clock_, ids, kDepartureDeadline, kDeparturePoll,
                        "released display(s) %{public}s still listed; restoring around them");
}

void GroupEngine::pause(Duration duration) {
    // An interrupted pause is ignored; the caller's loop keeps its bound.
    (void)clock_.sleepFor(duration);
}

// MARK: Automatic capture and the user session

void GroupEngine::startAutoCapture(StoredGroup stored, CaptureHandler handler) {
    startObserver(autoCaptureTask_,
                  [this, stored = std::move(stored), handler = std::move(handler)] {
                      if (auto group = autoCapturedGroup(stored)) {
                          handler(*group);
                      }
                  });
}

void GroupEngine::stopAutoCapture() {
    stopObserver(autoCaptureTask_);
}

// Three steps: subscribe, retire the old task, then store the new one. The slot's lock is released
// during the join, because the old callback may itself need tasksMutex_ to stop or start an
// observer.
void GroupEngine::startObserver(std::jthread& slot, std::function<void()> onChange) {
    // Subscribe first, so no change after this call is missed, and stop the
    // old task before the new one starts, so only the new one acts.
    auto changes = displays_.changes();
    std::jthread old;
    {
        std::lock_guard lock(tasksMutex_);
        old = std::move(slot);
    }
    stopAndJoin(old);
    std::jthread task([changes = std::move(changes),
                       onChange = std::move(onChange)](std::stop_token stop) mutable {
        // The stop request is checked again after a change arrives, so a task told to stop while
        // waiting does not start another callback.
        while (changes.receive(stop) && !stop.stop_requested()) {
            onChange();
        }
    });
    std::lock_guard lock(tasksMutex_);
    old = std::exchange(slot, std::move(task));
    // Another start raced this one; the later task wins.
    if (old.joinable()) {
        // old was emptied by the join above, so a thread found here was stored by another start in
        // between. It is not joined, because tasksMutex_ is held and its callback may be waiting
        // for that lock.
        old.request_stop();
        old.detach();
    }
}

// Taking the thread out under the lock leaves the slot empty, so a second stop finds nothing to
// join.
void GroupEngine::stopObserver(std::jthread& slot) {
    std::jthread task;
    {
        std::lock_guard lock(tasksMutex_);
        task = std::move(slot);
    }
    stopAndJoin(task);
}

// Runs the checks from cheap to costly and reads the topology last. The lock is taken twice so
// that the settings callback between the two runs without it.
std::optional<DisplayGroup> GroupEngine::autoCapturedGroup(const StoredGroup& stored) {
    {
        std::lock_guard lock(mutex_);
        if (!isUserSessionActive_) {
            return std::nullopt;
        }
    }
    if (!settings_().autoCaptureLayout) {
        return std::nullopt;
    }
    Uuid groupID;
    {
        std::lock_guard lock(mutex_);
        // During a switch the live arrangement is in transit, so it must not be written into the
        // group.
        if (isBusy_ || !session_.group) {
            return std::nullopt;
        }
        groupID = session_.group->id;
    }
    // Capture into the group as stored now: the session's copy dates from the
    // activation and would undo every edit made since.
    const std::optional<DisplayGroup> group = stored ? stored(groupID) : std::nullopt;
    if (!group || group->id != groupID) {
        return std::nullopt;
    }
    DisplayTopology topology;
    try {
        topology = displays_.snapshot();
    } catch (const DisplayError&) {
        return std::nullopt;
    }
    return LayoutCapture::captureArrangement(topology, *group, knownSpecs(*group));
}

// The observer threads keep running and read this flag at each change. Activation, deactivation
// and manual capture do not consult it.
void GroupEngine::setUserSessionActive(bool active) {
    {
        std::lock_guard lock(mutex_);
        if (active == isUserSessionActive_) {
            return;
        }
        isUserSessionActive_ = active;
    }
    if (active) {
        Log::engine().log("user session became active; display observers resumed");
    } else {
        Log::engine().log("user session resigned active; display observers suspended");
    }
}

// MARK: Protected display modes

void GroupEngine::startModeProtection() {
    startObserver(protectionTask_, [this] { restoreProtectedModes(); });
}

void GroupEngine::stopModeProtection() {
    stopObserver(protectionTask_);
}

// Copies only the modes and the protected list; the session's layout and displays keep describing
// what was activated. Does nothing for a group that is not active, and the new values count from
// the next check on.
void GroupEngine::refreshProtection(const DisplayGroup& group) {
    std::lock_guard lock(mutex_);
    if (session_.group && session_.group->id == group.id) {
        session_.group->modes = group.modes;
        session_.group->protectedDisplays = group.protectedDisplays;
    }
}

void GroupEngine::restoreProtectedModes() {
    DisplayGroup group;
    HandleMap handles;
    {
        std::lock_guard lock(mutex_);
        if (!isUserSessionActive_ || isBusy_ || !session_.group) {
            return;
        }
        // Planning and applying work on copies, so mutex_ is free while the display service is
        // called.
        group = *session_.group;
        handles = session_.handles;
    }
    if (group.protectedDisplays.empty()) {
        return;
    }
    DisplayTopology topology;
    LayoutPlan plan;
    try {
        topology = readTopology();
        plan = ActivationPlanner::plan(group, topology, handles);
    } catch (const GroupActivationError&) {
        // A group that cannot be planned against the live displays is left alone until a later
        // check.
        return;
    }
    const auto drifted = driftedDisplay(plan, group, topology);
    // Drift is tested first, so a check that finds none does not use up one of the limited
    // restores.
    if (!drifted || !allowRestore()) {
        return;
    }
    Log::engine().log("restoring the protected mode of display %{public}u", *drifted);
    try {
        // Applies the whole plan, not just the drifted display's mode. A failed apply still counts
        // towards the limit.
        displays_.apply(plan);
    } catch (const DisplayError& error) {
        Log::engine().error("protected mode restore failed: %s", error.description().c_str());
    }
}

// Returns the first planned mode change that hits a protected display. Changes to other displays
// alone do not cause a restore.
std::optional<std::uint32_t> GroupEngine::driftedDisplay(const LayoutPlan& plan,
                                                         const DisplayGroup& group,
                                                         const DisplayTopology& topology) {
    // A protected reference stands for its live display as everywhere else:
    // a physical one by its reference, one of ours by the serial of its id.
    std::vector<std::uint32_t> guarded;
    for (const auto& ref : group.protectedDisplays) {
        // A protected display that is not connected resolves to null and is skipped.
        if (const LiveDisplay* live = DisplayResolver::liveDisplay(ref, topology)) {
            guarded.push_back(live->displayID);
        }
    }
    for (const auto& change : plan.modeChanges) {
        if (std::find(guarded.begin(), guarded.end(), change.displayID) != guarded.end()) {
            return change.displayID;
        }
    }
    return std::nullopt;
}

bool GroupEngine::allowRestore() {
    {
        std::lock_guard lock(mutex_);
        // An activation accepted since the checks owns the displays now.
        if (isBusy_) {
            return false;
        }
        const Clock::Instant now = clock_.now();
        // Entries are in time order, so trimming can stop at the first one still inside the
        // window. With 20 seconds, an entry from second 0 goes at exactly second 20.
        while (!recentRestores_.empty() && now - recentRestores_.front() >= kRestoreWindow) {
            recentRestores_.pop_front();
        }
        // With five allowed, restores at seconds 0, 2, 4, 6 and 8 fill the window, and a check at
        // second 10 is refused without being recorded.
        if (recentRestores_.size() < kRestoresPerWindow) {
            recentRestores_.push_back(now);
            return true;
        }
    }
    Log::engine().error(
        "something keeps changing a protected display back; conceding until this group is "
        "activated again");
    return false;
}

}  // namespace norvane::GroupEngine
