/*
 * Drives a real GroupEngine over fakes that share one topology: the tests edit it, committed plans
 * rearrange it, and virtual displays are added to it and removed from it. Each test calls the
 * engine, then compares the state stream, the session, the recorded plans and the log. Calls that
 * must collide with a running switch are made from the onCreate and onRelease hooks, which puts
 * them at a fixed point inside it. The Protection and AutoCapture fixtures extend Engine and start
 * from an active group.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <future>
#include <thread>

#include "CoreTypes/Logging/CaptureSink.hpp"
#include "CoreTypes/Support/Channel.hpp"
#include "CoreTypes/Support/Clock.hpp"
#include "CoreTypes/Support/LockBox.hpp"
#include "EngineTestSupport.hpp"
#include "GroupEngine/FailureReason.hpp"
#include "GroupEngine/GroupEngine.hpp"

using namespace norvane::GroupEngine;
using namespace norvane::GroupEngine::testing;
using State = GroupEngineState;
using namespace std::chrono_literals;

namespace {

// Base fixture: an engine with no active group, on a machine that lists only the built-in display.
// Tests that need the external display put it into the topology themselves before they activate
// anything.
struct Engine : ::testing::Test {
    ScopedLogCapture capture;
    // Pauses inside the engine show up as elapsed time on this clock without the tests advancing
    // it, so the retry and departure waits can be measured exactly and cost no real time.
    ManualClock clock{true};
    FakeDisplays displays;
    FakeVirtualDisplays virtuals{displays};
    LockBox<AppSettings> settings{};
    // Declared after the fakes, settings and clock it is built over, so it is destroyed before
    // them.
    std::unique_ptr<norvane::GroupEngine::GroupEngine> engine;
    Subscription<State> states;

    const VirtualDisplaySpec a = spec(1, "A");
    const VirtualDisplaySpec b = spec(2, "B");
    const LiveDisplay builtin = [] {
        LiveDisplay d = physical(1, 0, 1512, 982, "BUILTIN");
        d.isBuiltin = true;
        d.isMain = true;
        return d;
    }();
    // Starts at 1512, the right edge of the built-in display. That is also where a restored row
    // puts it, hence the {1512, 0} expected in several tests.
    const LiveDisplay external = physical(2, 1512, 2560, 1440, "EXTERNAL");

    Engine() {
        displays.topology.displays = {builtin};
        // The engine receives a function rather than a settings value, so a change made through
        // setSetting shows at its next read.
        engine = std::make_unique<norvane::GroupEngine::GroupEngine>(
            displays, virtuals, [this] { return settings.get(); }, clock);
        // Subscribed before a test acts, so the first activation's states are queued from
        // validating onwards.
        states = engine->state();
    }

    void setSetting(bool AppSettings::*field, bool value) {
        settings.withLock([&](AppSettings& s) { s.*field = value; });
    }

    // Turns a thrown GroupActivationError into a value, so that it can be compared or carried out
    // of a hook. An empty result means the operation completed. Any other exception type passes
    // through and fails the test.
    template <class F>
    std::optional<GroupActivationError> failure(F&& operation) {
        try {
            operation();
        } catch (const GroupActivationError& e) {
            return e;
        }
        return std::nullopt;
    }

    // A group that is active, with the noise of getting there cleared.
    void settled(const DisplayGroup& g) {
        engine->activate(g);
        drain(states);
        // The fake numbers its commits by the size of this list, so clearing it makes
        // failingApplies count from 1 again. The snapshot counter and createdNames are not reset:
        // a test that fails a later snapshot must count on from displays.snapshots.
        displays.applied.clear();
        virtuals.released.clear();
        capture->clear();
    }

    std::vector<std::uint32_t> liveIDs() {
        std::vector<std::uint32_t> ids;
        for (const auto& d : displays.topology.displays) {
            ids.push_back(d.displayID);
        }
        return ids;
    }
};

// Works on a copy of the group, so calls can be nested around group(). The position is keyed by
// the display's reference and replaces one already stored for it.
DisplayGroup withPhysical(DisplayGroup g, const LiveDisplay& d, Point at) {
    g.includePhysicalDisplays = true;
    g.layout[d.ref] = at;
    return g;
}

// MARK: Activation and capture

TEST_F(Engine, ActivationStoresTheSessionAndRestartsNothingElse) {
    const DisplayGroup g = group(10, {a, b});
    engine->activate(g);
    const EngineSession s = engine->session();
    ASSERT_TRUE(s.group.has_value());
    EXPECT_EQ(s.group->id, g.id);
    EXPECT_EQ(s.handles.size(), 2U);
    EXPECT_EQ(engine->currentState(), State::active(g.id));
    EXPECT_FALSE(engine->isBusy());
}

TEST_F(Engine, SecondActivationOrDeactivationWhileOneRunsIsRefusedAtOnce) {
    const DisplayGroup first = group(10, {a});
    const DisplayGroup second = group(11, {b});
    std::optional<GroupActivationError> nested;
    std::optional<GroupActivationError> nestedDeactivation;
    std::vector<State> seenDuring;
    // The flag is set before the nested calls. If the second activation were let in, it would
    // create a display and enter this hook again, and the flag stops that from recursing.
    virtuals.onCreate = [&, done = false](const VirtualDisplaySpec&) mutable {
        if (std::exchange(done, true)) {
            return;
        }
        // This runs on the thread that is inside the first activation, so the refusal has to come
        // back at once. Waiting for the running switch would hang here for good.
        nested = failure([&] { engine->activate(second); });
        nestedDeactivation = failure([&] { engine->deactivate(); });
        seenDuring = drain(states);
    };
    engine->activate(first);

    EXPECT_EQ(nested, GroupActivationError::engineBusy());
    EXPECT_EQ(nestedDeactivation, GroupActivationError::engineBusy());
    EXPECT_TRUE(capture->contains(
        "engine", LogLevel::defaultLevel,
        "refusing to activate " + second.id.string() + ": an activation is already in flight"));
    // The refusals published nothing; the first activation went on.
    EXPECT_EQ(seenDuring,
              (std::vector<State>{State::validating(first.id), State::creating(first.id)}));
    EXPECT_EQ(engine->currentState(), State::active(first.id));
    // B belongs to the refused group, so its absence shows that the refusal came before any
    // display was made.
    EXPECT_EQ(virtuals.createdNames, std::vector<std::string>{"A"});
}

TEST_F(Engine, FailedActivationKeepsThePreviousSessionAndRestsInItsState) {
    const DisplayGroup home = group(10, {a});
    settled(home);
    const EngineSession before = engine->session();

    // Failures are looked up by spec name, so only the work group's display fails; home's A is
    // already up.
    virtuals.failures.emplace("B", VirtualDisplayError::creationFailed("no"));
    const DisplayGroup work = group(11, {b});
    EXPECT_TRUE(failure([&] { engine->activate(work); }).has_value());
    EXPECT_EQ(engine->session(), before);
    // The failure is not the resting state: the engine ends on the group that is still in the
    // session.
    EXPECT_EQ(engine->currentState(), State::active(home.id));
    EXPECT_FALSE(engine->isBusy());
}

TEST_F(Engine, VirtualDisplaysSwitchedOffAreReadAtEachActivation) {
    setSetting(&AppSettings::virtualDisplaysEnabled, false);
    EXPECT_EQ(failure([&] { engine->activate(group(10, {a})); }),
              GroupActivationError::virtualDisplaysDisabled());
    // Same engine, same group, only the setting differs. This passes only if the value is read at
    // each activation and not kept from construction.
    setSetting(&AppSettings::virtualDisplaysEnabled, true);
    EXPECT_FALSE(failure([&] { engine->activate(group(10, {a})); }).has_value());
}

TEST_F(Engine, FailedFirstActivationPutsThePhysicalLayoutBack) {
    displays.topology.displays = {builtin, external};
    // The second display moves to the far left, then the mode check fails the
    // switch: nothing earlier to roll back to, so the row is restored.
    DisplayGroup g = withPhysical(group(10, {a}), external, {-2560, 0});
    g.layout[DisplayRef::virtualDisplay(a.id)] = Point{0, 0};
    g.layout[builtin.ref] = Point{1920, 0};
    g.includePhysicalDisplays = true;
    displays.failingSnapshots = {3};  // the check after arranging
    EXPECT_TRUE(failure([&] { engine->activate(g); }).has_value());

    // At least two commits: the group's own arrangement and, last, the restore.
    ASSERT_GE(displays.applied.size(), 2U);
    const LayoutPlan restore = displays.applied.back();
    // Display 1 returns to the origin and display 2 follows at 1512, the width of display 1.
    EXPECT_EQ(restore.placements, (std::vector<DisplayPlacement>{{1, {0, 0}}, {2, {1512, 0}}}));
    // The fake does nothing with unmirror, so it can only be checked in the recorded plan.
    EXPECT_EQ(restore.unmirror, std::vector<std::uint32_t>{1});
    // Only the physical displays remain, so A was released along with the failed switch.
    EXPECT_EQ(liveIDs(), (std::vector<std::uint32_t>{1, 2}));
    EXPECT_EQ(engine->currentState(), State::idle());
}

TEST_F(Engine, CaptureDuringAnActivationSeesThatMomentAndPrefersTheGroupsDescriptions) {
    const DisplayGroup home = group(10, {a});
    settled(home);

    // The stored group edited A's name; the session still holds the old description.
    VirtualDisplaySpec renamed = a;
    renamed.name = "A renamed";
    const DisplayGroup edited = group(10, {renamed});
    // Both the group and the session describe this display, under the same identifier. The group's
    // version wins, or a capture would undo the rename.
    EXPECT_EQ(engine->captureCurrent(edited).displays, std::vector<VirtualDisplaySpec>{renamed});

    // A group without A still captures it, through the session's description of it.
    DisplayGroup bare = group(12, {});
    bare.layout.clear();
    EXPECT_EQ(engine->captureCurrent(bare).displays, std::vector<VirtualDisplaySpec>{a});

    std::optional<DisplayGroup> during;
    // The hook runs before the fake makes the display, so at B's creation only A is listed. The
    // session is still home's, which is where A's description comes from.
    virtuals.onCreate = [&](const VirtualDisplaySpec&) { during = engine->captureCurrent(bare); };
    engine->activate(group(11, {a, b}));
    ASSERT_TRUE(during.has_value());
    EXPECT_EQ(during->displays, std::vector<VirtualDisplaySpec>{a});
}

TEST_F(Engine, CaptureReportsAnUnreadableTopology) {
    // Building the engine reads no snapshot, so the capture's own read is number 1.
    displays.failingSnapshots = {1};
    EXPECT_EQ(failure([&] { (void)engine->captureCurrent(group(10, {a})); }),
              GroupActivationError::arrangementFailed(
                  "the live topology could not be read: enumerationFailed"));
}

// MARK: Deactivation, panic restore, kill switch

TEST_F(Engine, DeactivationWithoutAGroupDoesNothing) {
    engine->deactivate();
    EXPECT_TRUE(drain(states).empty());
    // With no group in the session, the call returns before it even reads the topology.
    EXPECT_EQ(displays.snapshots, 0);
    EXPECT_TRUE(displays.applied.empty());
}

TEST_F(Engine, DeactivationReleasesTheGroupAndLinesThePhysicalDisplaysUp) {
    displays.topology.displays = {builtin, external};
    const DisplayGroup g = withPhysical(group(10, {a}), builtin, {1920, 0});
    settled(g);
    // Read now, because deactivation empties the session and the handle with it.
    const auto handleID = engine->session().handles.at(a.id).displayID;

    engine->deactivate();
    EXPECT_EQ(drain(states), (std::vector<State>{State::releasingOld(g.id), State::idle()}));
    EXPECT_EQ(virtuals.released, std::vector<std::uint32_t>{handleID});
    EXPECT_EQ(engine->session(), EngineSession::none());
    // One commit is enough: A is gone, so the built-in display moves from 1920 back to 0 and the
    // external one stands at 1512, its right edge.
    ASSERT_EQ(displays.applied.size(), 1U);
    EXPECT_EQ(displays.applied[0].placements,
              (std::vector<DisplayPlacement>{{1, {0, 0}}, {2, {1512, 0}}}));
}

TEST_F(Engine, DeactivationThatWouldLeaveNoDisplayIsRefused) {
    const DisplayGroup g = group(10, {a});
    settled(g);
    // Virtual displays are appended to the topology, so the first entry is still the built-in one.
    // With it gone, A is the only display left and releasing it would leave none.
    displays.topology.displays.erase(displays.topology.displays.begin());  // the built-in panel

    const auto error = failure([&] { engine->deactivate(); });
    EXPECT_EQ(error, GroupActivationError::wouldLeaveZeroDisplays());
    // The refusal comes after releasingOld was published, so subscribers see the attempt, the
    // failure and then the return to the active group.
    EXPECT_EQ(drain(states),
              (std::vector<State>{
                  State::releasingOld(g.id),
                  State::failed(g.id, "the switch would have left the machine with no display"),
                  State::active(g.id)}));
    EXPECT_TRUE(virtuals.released.empty());
    EXPECT_EQ(engine->session().group, g);
    EXPECT_EQ(capture->messages("engine", LogLevel::fault).size(), 1U);
}

TEST_F(Engine, DeactivationTellsTheCallerWhenThePhysicalLayoutStaysBroken) {
    settled(group(10, {a}));
    // Commits count from 1 again after settled, so these are both attempts of the restore that
    // deactivation makes.
    displays.failingApplies = {1, 2};

    const auto error = failure([&] { engine->deactivate(); });
    ASSERT_TRUE(error.has_value());
    EXPECT_TRUE(error->is<GroupActivationError::ArrangementFailed>());
    // The group is gone all the same, as the states say.
    EXPECT_EQ(engine->currentState(), State::idle());
    EXPECT_EQ(engine->session(), EngineSession::none());
    EXPECT_EQ(capture->messages("engine", LogLevel::error),
              (std::vector<std::string>{
                  "restoring the physical layout failed (attempt 1 of 2: " + kRefused + ")",
                  "restoring the physical layout failed (attempt 2 of 2: " + kRefused + ")"}));
}

TEST_F(Engine, PanicRestoreWithNothingToRelease) {
    EXPECT_TRUE(engine->panicRestore());
    EXPECT_EQ(
        capture->messages("engine", LogLevel::fault),
        std::vector<std::string>{"panic restore: releasing every virtual display the engine owns"});
    // A sweep that finds no orphans logs nothing at this level.
    EXPECT_TRUE(capture->messages("engine", LogLevel::defaultLevel).empty());
    EXPECT_EQ(displays.snapshots, 1);  // no departure wait, one restore
    EXPECT_EQ(displays.applied.size(), 1U);
    EXPECT_EQ(engine->currentState(), State::idle());
}

TEST_F(Engine, PanicRestoreReleasesTheSessionAndOrphans) {
    const DisplayGroup g = group(10, {a, b});
    settled(g);
    // The fake only reports this number and removes nothing for it. The two releases counted below
    // come from the session's handles.
    virtuals.orphans = 2;
    EXPECT_TRUE(engine->panicRestore());
    EXPECT_EQ(virtuals.released.size(), 2U);
    EXPECT_EQ(virtuals.orphanSweeps, 1);
    EXPECT_EQ(capture->messages("engine", LogLevel::defaultLevel),
              std::vector<std::string>{"panic restore: released 2 orphaned virtual display(s)"});
    EXPECT_EQ(engine->session(), EngineSession::none());
    // Unlike deactivation, a panic restore publishes no releasingOld; subscribers go straight to
    // idle.
    EXPECT_EQ(drain(states), std::vector<State>{State::idle()});
}

TEST_F(Engine, RestoreRetriesOnceAfterAPause) {
    displays.failingApplies = {1};
    const auto start = clock.now();
    EXPECT_TRUE(engine->panicRestore());
    // The pause between the two attempts is the only time that passes, so the elapsed time is
    // exactly 100 ms.
    EXPECT_EQ(clock.now() - start, 100ms);
    EXPECT_EQ(displays.applied.size(), 2U);
    EXPECT_EQ(capture->messages("engine", LogLevel::error),
              std::vector<std::string>{
                  "restoring the physical layout failed (attempt 1 of 2: " + kRefused + ")"});
}

TEST_F(Engine, RestoreWaitsForReleasedDisplaysThenGoesAroundThem) {
    settled(group(10, {a, b}));
    // Released displays now stay listed, so the wait for them to leave can never succeed.
    virtuals.lingering = true;
    // Copied before the panic restore empties the session; the log text below needs both
    // identifiers.
    const auto ids = engine->session().handles;
    const auto start = clock.now();
    EXPECT_TRUE(engine->panicRestore());
    // The wait is bounded. After about 3 s the engine warns and restores anyway, and the call
    // still reports success.
    EXPECT_GE(clock.now() - start, 3s);
    EXPECT_LT(clock.now() - start, 3200ms);
    EXPECT_EQ(capture->messages("engine", LogLevel::defaultLevel),
              std::vector<std::string>{
                  "released display(s) " + std::to_string(ids.at(a.id).displayID) + ", " +
                  std::to_string(ids.at(b.id).displayID) + " still listed; restoring around them"});
}

TEST_F(Engine, RestoreWithoutTopologyOrDisplaysGivesUp) {
    // A panic restore with nothing to release reads the topology once, so this fails its only
    // read.
    displays.failingSnapshots = {1};
    EXPECT_FALSE(engine->panicRestore());
    EXPECT_EQ(capture->messages("engine", LogLevel::error),
              std::vector<std::string>{
                  "could not read the topology while restoring the physical layout"});

    capture->clear();
    displays.topology.displays.clear();
    EXPECT_FALSE(engine->panicRestore());
    // The last fault line is the one to check, because each panic restore opens with a fault line
    // of its own.
    EXPECT_EQ(capture->messages("engine", LogLevel::fault).back(),
              "no physical display to fall back to; the machine has no display left");
    // Even a restore that gives up leaves the engine idle, not in a failed state.
    EXPECT_EQ(engine->currentState(), State::idle());
}

TEST_F(Engine, KillSwitchTearsDownOnlyWhenVirtualDisplaysAreOff) {
    settled(group(10, {a}));
    // While virtual displays are allowed the check succeeds without touching anything, so it can
    // be called at any time.
    EXPECT_TRUE(engine->enforceVirtualDisplayKillSwitch());
    EXPECT_TRUE(capture->entries().empty());
    EXPECT_TRUE(virtuals.released.empty());

    setSetting(&AppSettings::virtualDisplaysEnabled, false);
    EXPECT_TRUE(engine->enforceVirtualDisplayKillSwitch());
    EXPECT_EQ(capture->messages("engine", LogLevel::defaultLevel).front(),
              "the virtual display kill switch is off: tearing down");
    EXPECT_EQ(virtuals.released.size(), 1U);
    EXPECT_EQ(engine->currentState(), State::idle());
}

TEST_F(Engine, KillSwitchDuringAnActivationMakesItFailWithoutLeaks) {
    // Switching from A to A+B reuses A's display, which the kill switch then
    // releases while B is being made.
    settled(group(10, {a}));
    const DisplayGroup both = group(11, {a, b});
    virtuals.onCreate = [&, done = false](const VirtualDisplaySpec&) mutable {
        if (std::exchange(done, true)) {
            return;
        }
        // The setting has to be off before the call, since the check does nothing while virtual
        // displays are allowed.
        setSetting(&AppSettings::virtualDisplaysEnabled, false);
        (void)engine->enforceVirtualDisplayKillSwitch();
    };

    const auto error = failure([&] { engine->activate(both); });
    ASSERT_TRUE(error.has_value());
    const auto seen = drain(states);
    EXPECT_EQ(std::count(seen.begin(), seen.end(), State::active(both.id)), 0);
    // There is no previous group to fall back on: the kill switch ended that session too, so the
    // engine rests in idle and not in the first group's state.
    EXPECT_EQ(engine->currentState(), State::idle());
    EXPECT_EQ(engine->session(), EngineSession::none());
    for (const auto& d : displays.topology.displays) {
        EXPECT_FALSE(d.isOurVirtualDisplay()) << d.displayID;
    }
    EXPECT_FALSE(engine->isBusy());
}

TEST_F(Engine, ActivationRequestedWhileAPanicRestoreReleasesIsRefusedAndNothingLeaks) {
    settled(group(10, {a}));
    const DisplayGroup next = group(11, {b});
    // Hold the panic's first release until the activation was asked for.
    std::promise<void> releasing;
    std::promise<void> goOn;
    // Only the first release may use the promises. A second set_value or get_future on the same
    // promise would throw.
    std::atomic<bool> first{true};
    virtuals.onRelease = [&](const VirtualDisplayHandle&) {
        if (first.exchange(false)) {
            releasing.set_value();
            // Parks the panic restore on its own thread, in the middle of its first release, until
            // the activation has been answered.
            goOn.get_future().wait();
        }
    };
    std::thread panic([&] { (void)engine->panicRestore(); });
    releasing.get_future().wait();

    // Has to return while the panic restore is still parked; if it waited for that to finish, goOn
    // would never be set. Keep fatal assertions out of the stretch up to the join, because leaving
    // with the thread unjoined ends the process.
    const auto refused = failure([&] { engine->activate(next); });
    goOn.set_value();
    panic.join();

    EXPECT_EQ(refused, GroupActivationError::engineBusy());
    // The error is the same engineBusy as for a running activation; only the log line tells the
    // two causes apart.
    EXPECT_TRUE(capture->contains(
        "engine", LogLevel::defaultLevel,
        "refusing to activate " + next.id.string() + ": a panic restore is running"));
    EXPECT_EQ(engine->session(), EngineSession::none());
    EXPECT_EQ(engine->currentState(), State::idle());
    for (const auto& d : displays.topology.displays) {
        EXPECT_FALSE(d.isOurVirtualDisplay()) << "display " << d.displayID << " leaked";
    }
    // Once the panic is over, activations are accepted again.
    virtuals.onRelease = nullptr;
    engine->activate(next);
    EXPECT_EQ(engine->currentState(), State::active(next.id));
}

TEST_F(Engine, NothingElseActsOnTheGroupWhileItIsDeactivated) {
    // The built-in display, then A to its right; A is then moved to its left.
    DisplayGroup g = withPhysical(group(10, {a}), builtin, {0, 0});
    g.layout[DisplayRef::virtualDisplay(a.id)] = Point{1512, 0};
    // group() names its first virtual display as main, so the built-in one has to be set here.
    g.mainDisplayRef = builtin.ref;
    settled(g);
    setSetting(&AppSettings::autoCaptureLayout, true);
    const norvane::GroupEngine::GroupEngine::StoredGroup stored = [&](const Uuid&) { return g; };
    for (auto& d : displays.topology.displays) {
        if (d.isOurVirtualDisplay()) {
            // A is 1920 points wide, so at -1920 its right edge meets the left edge of the
            // built-in display.
            d.bounds.origin = Point{-1920, 0};
        }
    }
    // The control for the check below: the same move and settings do give a capture, so an empty
    // result during the release is due to the running deactivation.
    ASSERT_TRUE(engine->autoCapturedGroup(stored).has_value()) << "a capture outside the switch";

    std::optional<GroupActivationError> activation;
    std::optional<DisplayGroup> captured;
    // Runs before the fake takes A off the list, so the moved display is still there to be
    // captured.
    virtuals.onRelease = [&](const VirtualDisplayHandle&) {
        activation = failure([&] { engine->activate(group(11, {b})); });
        captured = engine->autoCapturedGroup(stored);
    };
    engine->deactivate();

    EXPECT_EQ(activation, GroupActivationError::engineBusy());
    EXPECT_FALSE(captured.has_value());
    EXPECT_EQ(virtuals.createdNames, std::vector<std::string>{"A"});
    EXPECT_EQ(engine->currentState(), State::idle());
}

// MARK: Protected display modes

struct Protection : Engine {
    DisplayGroup g;

    // Two physical displays and no virtual ones, so activating g creates nothing. The protected
    // mode is the one the external display already runs in, 2560 by 1440, so there is no drift
    // until a test calls drift().
    Protection() {
        displays.topology.displays = {builtin, external};
        g = withPhysical(group(10, {}), builtin, {0, 0});
        g.layout[external.ref] = Point{1512, 0};
        g.mainDisplayRef = builtin.ref;
        g.modes[external.ref] = *external.currentMode;
        g.protectedDisplays = {external.ref};
        settled(g);
    }

    // Changes the mode of display 2 behind the engine's back. It publishes nothing, so a test must
    // call the engine or publish the change itself.
    void drift() { displays.find(2)->currentMode = mode(1920, 1080, 1920, 1080); }

    std::vector<std::string> restoreLines() {
        return capture->messages("engine", LogLevel::defaultLevel);
    }
};

TEST_F(Protection, DriftedDisplayGetsTheWholePlanCommittedAgain) {
    engine->restoreProtectedModes();
    EXPECT_TRUE(displays.applied.empty());

    drift();
    engine->restoreProtectedModes();
    EXPECT_EQ(restoreLines(),
              std::vector<std::string>{"restoring the protected mode of display 2"});
    ASSERT_EQ(displays.applied.size(), 1U);
    // Both displays are placed although only one drifted: the commit carries the whole
    // arrangement, with the mode change for display 2 alone.
    EXPECT_EQ(displays.applied[0].placements.size(), 2U);
    EXPECT_EQ(displays.applied[0].modeChanges,
              (std::vector<ModeChange>{{2, *external.currentMode}}));
}

TEST_F(Protection, RateLimitConcedesAfterFiveRestoresInTwentySeconds) {
    // Commits succeed but the mode stays wrong, so each later call finds the same drift again.
    displays.stubborn = {2};
    drift();
    // Calls fall at 0, 1, 2, 3, 4 and 5 s. The first five commit; the sixth is over the limit and
    // logs the concession, once.
    for (int i = 0; i < 6; ++i) {
        engine->restoreProtectedModes();
        clock.advance(1s);
    }
    EXPECT_EQ(displays.applied.size(), 5U);
    EXPECT_EQ(capture->messages("engine", LogLevel::error),
              std::vector<std::string>{"something keeps changing a protected display back; "
                                       "conceding until this group is activated again"});

    clock.advance(14s);  // the first restore is now 20 s old
    engine->restoreProtectedModes();
    EXPECT_EQ(displays.applied.size(), 6U);

    // Activating again, even the same group, starts a fresh allowance.
    engine->restoreProtectedModes();
    EXPECT_EQ(displays.applied.size(), 6U);
    // Display 2 has to accept modes during the activation so that it can return to the group's
    // mode. It is made stubborn and drifted again afterwards.
    displays.stubborn.clear();
    engine->activate(g);
    displays.stubborn = {2};
    drift();
    // Drops the activation's own commits, so that only restores are counted.
    displays.applied.clear();
    for (int i = 0; i < 5; ++i) {
        engine->restoreProtectedModes();
    }
    EXPECT_EQ(displays.applied.size(), 5U);
}

TEST_F(Protection, NothingIsRestoredWhenNotGuardedOrNotOurTurn) {
    drift();
    // The display has already drifted, so only the inactive user session holds this restore back.
    engine->setUserSessionActive(false);
    engine->restoreProtectedModes();
    engine->setUserSessionActive(true);

    // A refresh for another group changes nothing; for this one it is taken.
    DisplayGroup other = g;
    other.id = uuidNumber(99);
    // If the refresh ignored the identifier, this would clear the protection of the active group.
    other.protectedDisplays.clear();
    engine->refreshProtection(other);
    DisplayGroup unguarded = g;
    unguarded.protectedDisplays.clear();
    unguarded.name = "renamed";
    engine->refreshProtection(unguarded);
    // Only the protection settings are taken from the refreshed group; the session keeps the name
    // it was activated with.
    EXPECT_EQ(engine->session().group->name, g.name);
    EXPECT_TRUE(engine->session().group->protectedDisplays.empty());

    const int snapshotsBefore = displays.snapshots;
    engine->restoreProtectedModes();
    EXPECT_EQ(displays.snapshots, snapshotsBefore);  // not even read
    EXPECT_TRUE(displays.applied.empty());

    // An unplugged protected display is never reported as drifted.
    engine->refreshProtection(g);
    // The external display is the last entry. Protection is back on at this point, so its absence
    // is what prevents a restore.
    displays.topology.displays.pop_back();
    engine->restoreProtectedModes();
    EXPECT_TRUE(displays.applied.empty());
}

TEST_F(Protection, DriftDuringAnActivationIsLeftToTheActivation) {
    std::size_t appliedDuring = 0;
    virtuals.onCreate = [&](const VirtualDisplaySpec&) {
        // The drift appears while the switch is under way. Nothing has been arranged yet at this
        // point, so a recorded commit could only come from the protection.
        drift();
        engine->restoreProtectedModes();
        appliedDuring = displays.applied.size();
    };
    engine->activate(withPhysical(group(11, {a}), builtin, {0, 0}));
    EXPECT_EQ(appliedDuring, 0U);
    const auto lines = restoreLines();
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& l) {
                                return l.starts_with("restoring the protected mode");
                            }),
              0);
}

TEST_F(Protection, FailedRestoreIsLoggedAndCounted) {
    drift();
    displays.failingApplies = {1};
    engine->restoreProtectedModes();
    EXPECT_EQ(capture->messages("engine", LogLevel::error),
              std::vector<std::string>{"protected mode restore failed: " + kRefused});

    // The failed commit used up one of the five restores.
    for (int i = 0; i < 5; ++i) {
        // A successful commit puts the mode back, so the drift has to be made anew each time. The
        // clock stands still: one failed and four successful commits fill the allowance, and the
        // fifth pass is refused.
        drift();
        engine->restoreProtectedModes();
    }
    EXPECT_EQ(displays.applied.size(), 5U);
    EXPECT_EQ(capture->messages("engine", LogLevel::error),
              (std::vector<std::string>{"protected mode restore failed: " + kRefused,
                                        "something keeps changing a protected display back; "
                                        "conceding until this group is activated again"}));
}

TEST_F(Protection, ObserverRestoresAfterEachChange) {
    Channel<LayoutPlan> commits;
    displays.commits = &commits;
    // Started before the change is published, so that the change has a subscriber to reach.
    engine->startModeProtection();
    drift();
    displays.publishChange();
    // The observer commits on its own thread.
    EXPECT_TRUE(commits.receiveFor(5000ms).has_value());
    engine->stopModeProtection();
    EXPECT_EQ(restoreLines(),
              std::vector<std::string>{"restoring the protected mode of display 2"});
}

// MARK: Automatic capture and the user session

struct AutoCapture : Engine {
    DisplayGroup g;
    // The group as the app would have it stored, apart from the engine's own copy. Tests can edit
    // or delete it while the engine keeps g. It is locked because the observer may look it up from
    // another thread.
    LockBox<std::optional<DisplayGroup>> stored{};
    norvane::GroupEngine::GroupEngine::StoredGroup lookup = [this](const Uuid&) {
        return stored.get();
    };

    // Ends with g active, the same g stored, automatic capture on and no display moved, so there
    // is nothing to capture until a test moves one.
    AutoCapture() {
        displays.topology.displays = {builtin, external};
        g = withPhysical(group(10, {}), builtin, {0, 0});
        g.layout[external.ref] = Point{1512, 0};
        g.mainDisplayRef = builtin.ref;
        settled(g);
        stored.set(g);
        setSetting(&AppSettings::autoCaptureLayout, true);
    }

    // Moves only the entry in the topology. Observers hear of it through publishChange.
    void moveExternalTo(double x, double y) { displays.find(2)->bounds.origin = Point{x, y}; }
};

TEST_F(AutoCapture, MovedDisplayIsWrittenIntoTheStoredGroupOnly) {
    // Edits made to the stored group since the activation survive.
    DisplayGroup edited = g;
    edited.name = "Renamed";
    edited.activateOnLaunch = true;
    stored.set(edited);

    moveExternalTo(-2560, 100);
    // Positions come from the live topology and everything else from the stored group, so a
    // capture does not undo edits made since the activation.
    const auto c = engine->autoCapturedGroup(lookup);
    ASSERT_TRUE(c.has_value());
    EXPECT_EQ(c->name, "Renamed");
    EXPECT_TRUE(c->activateOnLaunch);
    EXPECT_EQ(c->layout.at(external.ref), (Point{-2560, 100}));
    EXPECT_EQ(c->layout.at(builtin.ref), (Point{0, 0}));
    // The engine keeps its own copy as it was.
    EXPECT_EQ(engine->session().group, g);
}

TEST_F(AutoCapture, NothingIsCapturedWhenItMustNotBe) {
    moveExternalTo(-2560, 0);
    // The control: with nothing in the way the moved display is captured, so each empty result
    // below has its own cause.
    ASSERT_TRUE(engine->autoCapturedGroup(lookup).has_value());

    setSetting(&AppSettings::autoCaptureLayout, false);
    EXPECT_FALSE(engine->autoCapturedGroup(lookup).has_value());
    setSetting(&AppSettings::autoCaptureLayout, true);

    engine->setUserSessionActive(false);
    // Repeating the same value changes nothing, which is why the log below holds a single
    // suspended line.
    engine->setUserSessionActive(false);
    EXPECT_FALSE(engine->autoCapturedGroup(lookup).has_value());
    engine->setUserSessionActive(true);
    EXPECT_EQ(capture->messages("engine", LogLevel::defaultLevel),
              (std::vector<std::string>{"user session resigned active; display observers suspended",
                                        "user session became active; display observers resumed"}));

    stored.set(std::nullopt);  // deleted since: never brought back
    EXPECT_FALSE(engine->autoCapturedGroup(lookup).has_value());
    stored.set(g);

    capture->clear();
    // The counter has been running since the fixture's activation, so the next read is the present
    // count plus one. That failure ends the automatic capture silently, whereas captureCurrent
    // throws.
    displays.failingSnapshots = {displays.snapshots + 1};
    EXPECT_FALSE(engine->autoCapturedGroup(lookup).has_value());
    EXPECT_TRUE(capture->entries().empty());

    moveExternalTo(1512, 0);  // where the group has it: nothing to write
    EXPECT_FALSE(engine->autoCapturedGroup(lookup).has_value());

    std::optional<DisplayGroup> during;
    virtuals.onCreate = [&](const VirtualDisplaySpec&) {
        // Moved again so that there is something to capture; the running activation alone must
        // prevent it.
        moveExternalTo(-2560, 0);
        during = engine->autoCapturedGroup(lookup);
    };
    engine->activate(group(11, {a}));
    EXPECT_FALSE(during.has_value());

    engine->deactivate();
    // The lookup would still return the stored group, but with no active group there is nothing to
    // capture for.
    EXPECT_FALSE(engine->autoCapturedGroup(lookup).has_value());
}

TEST_F(AutoCapture, ObserverHandsCapturesToTheLatestHandlerUntilStopped) {
    Channel<DisplayGroup> first;
    Channel<DisplayGroup> second;
    engine->startAutoCapture(lookup, [&](const DisplayGroup& c) { first.send(c); });
    // Starting again replaces the handler, so one change must not be handed to both.
    engine->startAutoCapture(lookup, [&](const DisplayGroup& c) { second.send(c); });
    moveExternalTo(-2560, 0);
    displays.publishChange();
    const auto c = second.receiveFor(5000ms);
    ASSERT_TRUE(c.has_value());
    EXPECT_EQ(c->layout.at(external.ref), (Point{-2560, 0}));
    EXPECT_FALSE(first.tryReceive().has_value());

    engine->stopAutoCapture();
    // A new position, so an observer that was still running would have a capture to deliver.
    moveExternalTo(-2560, 50);
    displays.publishChange();
    // Silence can only be seen by waiting, here for 50 ms of real time.
    EXPECT_FALSE(second.receiveFor(50ms).has_value());
}

}  // namespace
