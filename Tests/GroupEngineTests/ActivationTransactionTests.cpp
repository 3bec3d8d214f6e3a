/*
 * Drives single activation transactions against fake displays and a manual clock, then compares
 * what they published, did and logged with exact expected sequences. The fixture hands each
 * transaction the current session, a callback into the state machine and a panic callback, and it
 * replaces the session only when the run returns normally. A failed run therefore leaves the old
 * session, or the empty one a panic restore left. Both fakes append to one event list, so the
 * order of creates, applies and releases can be checked. Numbered faults count calls since the
 * fixture began, including those of an earlier successful activation.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "CoreTypes/Logging/CaptureSink.hpp"
#include "CoreTypes/Support/Clock.hpp"
#include "EngineTestSupport.hpp"
#include "GroupEngine/ActivationTransaction.hpp"
#include "GroupEngine/EngineStateMachine.hpp"

using namespace norvane::GroupEngine;
using namespace norvane::GroupEngine::testing;
using State = GroupEngineState;
using namespace std::chrono_literals;

namespace {

// Takes the first list by value so it can be extended and returned, leaving the caller's stages
// untouched. The order matters, because the result is compared element by element with the
// published states.
std::vector<State> concat(std::vector<State> a, const std::vector<State>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// A plan can mention a display as a placement, a mode change or an unmirror entry. Looking in each
// of them makes a false result mean that none of the three would touch the display.
bool names(const LayoutPlan& plan, std::uint32_t id) {
    return std::any_of(plan.placements.begin(), plan.placements.end(),
                       [&](const auto& p) { return p.displayID == id; }) ||
           std::any_of(plan.modeChanges.begin(), plan.modeChanges.end(),
                       [&](const auto& c) { return c.displayID == id; }) ||
           std::find(plan.unmirror.begin(), plan.unmirror.end(), id) != plan.unmirror.end();
}

// Runs transactions the way the engine does: one state machine, the session
// kept on success, and a panic restore that releases the session's displays
// and ends in idle.
struct Transactions : ::testing::Test {
    ScopedLogCapture capture;
    // The clock advances by itself when something sleeps on it, so waits show up in the elapsed
    // time without delaying the test.
    ManualClock clock{true};
    FakeDisplays displays;
    // Built over the fake displays, which therefore have to be declared first. The two share one
    // simulated topology.
    FakeVirtualDisplays virtuals{displays};
    EngineStateMachine machine;
    // Subscribed before the first activation, so the stages of that activation are already
    // received when a test drains them.
    Subscription<State> states = machine.subscribe();
    std::vector<std::string> events;
    // Serves as the previous session of the next activation. It decides which displays can be
    // reused and what a rollback returns to.
    EngineSession session = EngineSession::none();
    int panics = 0;

    // Display IDs are handed out from 100 in order of creation. If A and B are created first they
    // get 100 and 101, and C then gets 102.
    const VirtualDisplaySpec a = spec(1, "A");
    const VirtualDisplaySpec b = spec(2, "B");
    const VirtualDisplaySpec c = spec(3, "C");

    Transactions() {
        displays.topology.displays = {physical(1, 0, 1512, 982, "BUILTIN")};
        // Both fakes write to the same list. With separate lists a test could not tell whether a
        // release came before or after an apply.
        displays.events = &events;
        virtuals.events = &events;
    }

    void activate(const DisplayGroup& g, bool virtualDisplaysEnabled = true) {
        ActivationTransaction transaction(
            displays, virtuals, clock, g, session, virtualDisplaysEnabled,
            [this](const State& s) { machine.transition(s); }, [this] { panicRestore(); });
        // The assignment happens only if the run returns. When it throws, the session keeps its
        // value, which is what the rollback tests compare with the previous one.
        session = transaction.run();
    }

    std::optional<GroupActivationError> failure(const DisplayGroup& g,
                                                bool virtualDisplaysEnabled = true) {
        // Only the engine's own error type is caught. An exception of another type leaves this
        // helper and fails the test, and an empty result means the activation succeeded.
        try {
            activate(g, virtualDisplaysEnabled);
        } catch (const GroupActivationError& e) {
            return e;
        }
        return std::nullopt;
    }

    void panicRestore() {
        ++panics;
        // The handles are read from the session, so they have to be released before the session is
        // emptied.
        for (const auto& [id, handle] : session.handles) {
            virtuals.release(handle);
        }
        session = EngineSession::none();
        // Publishes an idle of its own. A failed rollback therefore shows idle twice, once from
        // here and once after the failure is announced.
        machine.transition(State::idle());
    }

    // An activation that has already succeeded, with its noise cleared.
    EngineSession settled(const DisplayGroup& g) {
        activate(g);
        drain(states);
        events.clear();
        capture->clear();
        // The applied plans, the snapshot count and the created names are kept. The next commit
        // after this helper is therefore number 2, which is why later tests fail apply 2 to hit
        // the new arrangement.
        virtuals.released.clear();
        return session;
    }

    [[nodiscard]] Duration timeOf(const std::function<void()>& work) const {
        // Measures simulated time only. The result is the sum of the waits on the manual clock, so
        // exact comparisons with 500 ms steps are possible.
        const auto start = clock.now();
        work();
        return clock.now() - start;
    }

    std::vector<std::string> engineLines(LogLevel level) {
        auto lines = capture->messages("engine", level);
        // Resolution lines are dropped so that a test can state the remaining lines of a level as
        // a complete list.
        std::erase_if(lines, [](const std::string& l) { return l.starts_with("resolution "); });
        return lines;
    }
};

}  // namespace

TEST_F(Transactions, SuccessWalksEveryStageAndLogsResolutionsBeforeActive) {
    // The HiDPI display has half as many points as pixels per axis, so 3840x2160 pixels are
    // expected as 1920x1080 points in the log.
    const VirtualDisplaySpec wide = spec(4, "Wide", 3840, 2160, true);
    const DisplayGroup g = group(10, {wide, b});

    activate(g);

    // The seven stages are validating, creating, verifying, arranging, settling, releasingOld and
    // active. Smaller counts in other tests cut the same sequence short, for example 4 ends with
    // arranging.
    EXPECT_EQ(drain(states), stagesUpTo(g.id, 7));
    EXPECT_EQ(session.group, g);
    EXPECT_EQ(session.handles.at(wide.id).displayID, 100u);
    EXPECT_EQ(session.handles.at(b.id).displayID, 101u);
    ASSERT_EQ(displays.applied.size(), 1u);
    EXPECT_EQ(session.committedPlan, displays.applied[0]);
    EXPECT_EQ(clock.elapsed(), 500ms);  // one mode check, modes right

    // The resolution lines come right before the switch to active.
    const auto lines = capture->messages("engine");
    // The next check steps back three lines from the end, which is only valid when at least three
    // lines exist, so the test has to stop here otherwise.
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(
        std::vector<std::string>(lines.end() - 3, lines.end()),
        (std::vector<std::string>{
            "resolution Wide: wanted 3840x2160px/1920x1080pt HiDPI, live "
            "3840x2160px/1920x1080pt HiDPI [ok]",
            "resolution B: wanted 1920x1080px/1920x1080pt, live 1920x1080px/1920x1080pt [ok]",
            "state " + label(State::releasingOld(g.id)) + " -> " + label(State::active(g.id))}));
}

TEST_F(Transactions, DisplayWithoutCurrentModeIsNeitherReappliedNorOk) {
    // A is created without a current mode. 100 is the first ID handed out, so the stubborn entry
    // refers to A.
    virtuals.modeOnCreation["A"] = std::nullopt;
    displays.stubborn = {100};

    activate(group(10, {a}));

    // An unknown mode does not count as a missed one, so there is one commit and one 500 ms check.
    // The log still reports a mismatch, because nothing confirmed the wanted mode.
    EXPECT_EQ(displays.applied.size(), 1u);
    EXPECT_EQ(clock.elapsed(), 500ms);
    EXPECT_TRUE(capture->contains(
        "engine", LogLevel::defaultLevel,
        "resolution A: wanted 1920x1080px/1920x1080pt, live not found in topology [MISMATCH]"));
}

TEST_F(Transactions, CreateFailureReleasesWhatWasMadeAndStopsThere) {
    virtuals.failures.emplace("B", VirtualDisplayError::creationFailed("refused"));
    const DisplayGroup g = group(10, {a, b, c});

    const auto error = failure(g);

    const std::string text = "B: creationFailed(reason: \"refused\")";
    EXPECT_EQ(error, GroupActivationError::virtualDisplayFailed(text));
    // The failure comes in the creating stage, the second one, so verifying and arranging are
    // never published. With no previous group the machine ends in idle.
    EXPECT_EQ(drain(states),
              concat(stagesUpTo(g.id, 2),
                     {State::rollingBack(g.id),
                      State::failed(g.id, "a virtual display could not be brought up: " + text),
                      State::idle()}));
    // Nothing to commit again after start-up: there is no previous plan.
    EXPECT_EQ(events, (std::vector<std::string>{"create A", "create B", "release 100"}));
    EXPECT_EQ(engineLines(LogLevel::error),
              std::vector<std::string>{"rolling back group " + g.id.string() +
                                       ": a virtual display could not be brought up: " + text});
    // The failed run never assigned a session, so the fixture still has the empty one it started
    // with.
    EXPECT_EQ(session, EngineSession::none());
}

TEST_F(Transactions, FailedCommitRollsBackToThePreviousGroupsPlan) {
    const DisplayGroup p = group(20, {a, b});
    const EngineSession previous = settled(p);
    const DisplayGroup g = group(10, {a, c});  // A reused, C created
    // Apply 1 belonged to the settled group. Apply 2 is the new arrangement, and apply 3, the
    // rollback's commit, is allowed to succeed.
    displays.failingApplies = {2};

    const auto error = failure(g);

    EXPECT_EQ(error, GroupActivationError::arrangementFailed(kRefused));
    EXPECT_EQ(drain(states),
              concat(stagesUpTo(g.id, 4),
                     {State::rollingBack(g.id),
                      State::failed(g.id, "the arrangement could not be committed: " + kRefused),
                      State::active(p.id)}));
    // The new display C, ID 102, is released before the previous plan is applied again. Otherwise
    // that plan would be committed with a display present that it does not place.
    EXPECT_EQ(events, (std::vector<std::string>{"create C", "apply", "release 102", "apply"}));
    // The set of displays is the same as when the previous group was committed, so its stored plan
    // is applied unchanged.
    EXPECT_EQ(displays.applied.back(), previous.committedPlan);
    EXPECT_EQ(session, previous);
    EXPECT_EQ(panics, 0);
}

TEST_F(Transactions, RollbackPlansThePreviousGroupAfreshWhenDisplaysCameOrWent) {
    // P was committed with a second monitor that has since been unplugged,
    // and another one was plugged in: its plan names a display that is gone
    // and leaves the new one where it landed. Rolling back to it would fail
    // and tear P down in a panic.
    displays.topology.displays.push_back(physical(2, 1512, 1920, 1080, "GONE"));
    const DisplayGroup p = group(20, {a});
    const EngineSession previous = settled(p);
    std::erase_if(displays.topology.displays,
                  [](const LiveDisplay& d) { return d.displayID == 2; });
    displays.topology.displays.push_back(physical(3, 0, 1280, 800, "NEW"));
    // B fails before anything is arranged, so the last applied plan is the rollback's and can be
    // examined on its own.
    virtuals.failures.emplace("B", VirtualDisplayError::creationFailed("refused"));

    const auto error = failure(group(10, {b}));

    ASSERT_TRUE(error.has_value());
    EXPECT_TRUE(error->is<GroupActivationError::VirtualDisplayFailed>());
    EXPECT_EQ(panics, 0);
    // The session is unchanged even though a newly made plan was applied. Its committed plan can
    // still name display 2, so the assertions below look at the applied plan instead.
    EXPECT_EQ(session, previous);
    EXPECT_EQ(drain(states).back(), State::active(p.id));
    const LayoutPlan& rolledBack = displays.applied.back();
    EXPECT_FALSE(names(rolledBack, 2));
    EXPECT_TRUE(names(rolledBack, 3));
    EXPECT_TRUE(names(rolledBack, previous.handles.at(a.id).displayID));
}

TEST_F(Transactions, RollbackThatCannotRestoreEscalatesToPanic) {
    const DisplayGroup p = group(20, {a, b});
    settled(p);
    const DisplayGroup g = group(10, {c});
    displays.failingApplies = {2, 3};  // the arrangement, then the rollback's commit

    const auto error = failure(g);

    // The error reported is the failed rollback, not the refused arrangement that started it.
    EXPECT_EQ(error, GroupActivationError::rollbackFailed(kRefused));
    // The panic restore publishes its own idle before the failure is announced.
    EXPECT_EQ(drain(states),
              concat(stagesUpTo(g.id, 4),
                     {State::rollingBack(g.id), State::idle(),
                      State::failed(g.id,
                                    "rollback failed and the machine was restored to its "
                                    "built-in display: " +
                                        kRefused),
                      State::idle()}));
    EXPECT_EQ(panics, 1);
    // The panic callback emptied the session, and the throwing run did not assign another one.
    EXPECT_EQ(session, EngineSession::none());
    EXPECT_EQ(capture->messages("engine", LogLevel::fault),
              std::vector<std::string>{
                  "rollback could not restore the previous arrangement; escalating to panic"});
}

TEST_F(Transactions, ReleaseGuardRefusalRollsBackBeforeAnythingChanges) {
    // A headless machine driven through P's virtual display: a group without
    // virtual displays would leave nothing.
    displays.topology.displays.clear();
    const DisplayGroup p = group(20, {a});
    const EngineSession previous = settled(p);
    const DisplayGroup g = group(10, {});

    const auto error = failure(g);

    EXPECT_EQ(error, GroupActivationError::wouldLeaveZeroDisplays());
    // The refusal comes while validating. Creating is never published, so nothing had been made or
    // released when the rollback began.
    EXPECT_EQ(drain(states),
              (std::vector<State>{
                  State::validating(g.id), State::rollingBack(g.id),
                  State::failed(g.id, "the switch would have left the machine with no display"),
                  State::active(p.id)}));
    EXPECT_EQ(capture->messages("engine", LogLevel::fault),
              std::vector<std::string>{"invariant: activating " + g.id.string() +
                                       " would leave the machine with zero displays"});
    EXPECT_EQ(events, std::vector<std::string>{"apply"});  // P's plan again, nothing else
    EXPECT_EQ(displays.applied.back(), previous.committedPlan);
}

TEST_F(Transactions, VerificationFailuresNameTheDisplay) {
    struct Case {
        const char* name;
        bool stranger;
        std::string text;
    };
    const Case cases[] = {
        {"never listed", false, "A never appeared in the active display list"},
        {"another display carries its serial", true,
         "A resolved to a different display than its handle"},
    };
    for (const auto& kase : cases) {
        displays.topology.displays = {physical(1, 0, 1512, 982, "BUILTIN")};
        if (kase.stranger) {
            LiveDisplay other = physical(50, 1512, 800, 600, "STRANGER");
            // Vendor and serial number are what a virtual display is recognised by. With both set
            // to A's values, only the ID, 50, tells this display from the created one.
            other.vendorNumber = AppIdentity::virtualDisplayVendorID;
            other.serialNumber = VirtualDisplaySerial::serialNumber(a.id);
            displays.topology.displays.push_back(other);
        }
        // The display is created but not put in the topology, so verification cannot find it under
        // its own ID.
        virtuals.unlisted = {"A"};
        const DisplayGroup g = group(10, {a});

        EXPECT_EQ(failure(g), GroupActivationError::virtualDisplayFailed(kase.text)) << kase.name;
        EXPECT_EQ(
            drain(states),
            concat(stagesUpTo(g.id, 3),
                   {State::rollingBack(g.id),
                    State::failed(g.id, "a virtual display could not be brought up: " + kase.text),
                    State::idle()}))
            << kase.name;
    }
}

TEST_F(Transactions, VirtualDisplaysSwitchedOff) {
    // The setting refuses a group that needs a virtual display before one is created, and the
    // machine comes to rest in idle.
    EXPECT_EQ(failure(group(10, {a}), false), GroupActivationError::virtualDisplaysDisabled());
    EXPECT_TRUE(events.empty());
    EXPECT_EQ(machine.current(), State::idle());

    // A group without virtual displays is not affected by the setting and activates normally.
    const DisplayGroup physicalOnly = group(11, {});
    EXPECT_EQ(failure(physicalOnly, false), std::nullopt);
    EXPECT_EQ(machine.current(), State::active(physicalOnly.id));
}

TEST_F(Transactions, GroupListingOneDisplayTwiceIsRefusedBeforeAnythingIsMade) {
    const DisplayGroup home = group(10, {b});
    settled(home);
    // The settling helper does not clear the created names, so B would still be listed here and
    // hide whether the refused group made anything.
    virtuals.createdNames.clear();
    VirtualDisplaySpec again = a;
    // The repeated entry has the same ID but another width. The duplicate is therefore recognised
    // by ID and not by comparing whole specs.
    again.pixelWidth = 2560;
    const DisplayGroup twice = group(11, {a, c, again});

    const std::string text =
        "the group lists the virtual display " + a.id.string() + " more than once";
    EXPECT_EQ(failure(twice), GroupActivationError::virtualDisplayFailed(text));
    // C is listed between the two A entries and is not created either, so the check covers the
    // whole list before the first creation.
    EXPECT_TRUE(virtuals.createdNames.empty());
    EXPECT_TRUE(virtuals.released.empty());
    EXPECT_EQ(drain(states),
              concat(stagesUpTo(twice.id, 2),
                     {State::rollingBack(twice.id),
                      State::failed(twice.id, "a virtual display could not be brought up: " + text),
                      State::active(home.id)}));
    EXPECT_EQ(session.group->id, home.id);
}

TEST(MissedModes, OnlyListedDisplaysShowingAnotherModeInPlanOrder) {
    const DisplayModeInfo wanted = mode(3840, 2160, 1920, 1080);
    const DisplayModeInfo other = mode(1920, 1080, 1920, 1080);
    const auto showing = [](std::uint32_t id, std::optional<DisplayModeInfo> m) {
        LiveDisplay d = physical(id, 0, 100, 100, "D" + std::to_string(id));
        d.currentMode = m;
        return d;
    };
    LayoutPlan plan;
    // Display 6 comes first on purpose. The topology lists 2 before 6, so the expected result 6, 2
    // can only come from following the plan's order.
    plan.modeChanges = {{6, wanted}, {1, wanted}, {2, wanted}, {3, wanted}, {4, wanted}};
    const DisplayTopology topology{{showing(1, wanted),        // taken
                                    showing(2, other),         // missed
                                    showing(3, std::nullopt),  // unknown: not counted
                                    showing(5, other),         // not in the plan
                                    showing(6, other)}};       // missed; display 4 is not listed
    EXPECT_EQ(ActivationTransaction::missedModes(plan, topology),
              (std::vector<ModeChange>{{6, wanted}, {2, wanted}}));
    // Without mode changes there is nothing to miss, whatever modes the displays show.
    EXPECT_TRUE(ActivationTransaction::missedModes(LayoutPlan{}, topology).empty());
}

TEST_F(Transactions, ModeConfirmationIsBoundedAndOnlyLogs) {
    // Snapshots 1 to 3 belong to validating, verifying and settling; the
    // mode checks read 4, 5 and 6.
    const std::string unreadable =
        "mode confirmation failed: the arrangement could not be committed: the live topology "
        "could not be read: enumerationFailed";
    const std::string gaveUp = "requested display modes still differ after bounded retries";
    struct Case {
        const char* name;
        bool modeNeverTakes;
        std::set<int> failingSnapshots;
        std::vector<std::string> lines;
        Duration time;
        std::size_t commits;
        std::size_t committedPlan;  // index into the commits
    };
    const Case cases[] = {
        {"modes right", false, {}, {}, 500ms, 1, 0},
        {"mode never takes",
         true,
         {},
         {"re-applying requested modes after settling (attempt 1)",
          "re-applying requested modes after settling (attempt 2)", gaveUp},
         1500ms,
         3,
         2},
        {"first check unreadable", false, {4}, {unreadable}, 1000ms, 1, 0},
        {"two checks unreadable, then wrong",
         true,
         {4, 5},
         {unreadable, unreadable, gaveUp},
         1500ms,
         1,
         0},
    };
    for (const auto& kase : cases) {
        displays.topology.displays = {physical(1, 0, 1512, 982, "BUILTIN")};
        displays.applied.clear();
        // The failing snapshots are given as ordinals, so the count has to start at zero for each
        // case.
        displays.snapshots = 0;
        displays.failingSnapshots = kase.failingSnapshots;
        displays.stubborn.clear();
        virtuals.modeOnCreation.clear();
        session = EngineSession::none();
        capture->clear();
        if (kase.modeNeverTakes) {
            virtuals.modeOnCreation["A"] = mode(1280, 720, 1280, 720);
            // Each case creates one display and the IDs keep counting, so A has a different ID in
            // each of the four. Listing 100 to 103 covers whichever one is current.
            displays.stubborn = {100, 101, 102, 103};
        }
        const DisplayGroup g = group(10, {a});

        const Duration time = timeOf([&] { activate(g); });

        std::vector<std::string> lines;
        for (const auto& line : capture->lines("engine")) {
            if ((line.level == LogLevel::defaultLevel || line.level == LogLevel::error) &&
                !line.message.starts_with("resolution ")) {
                lines.push_back(line.message);
            }
        }
        EXPECT_EQ(lines, kase.lines) << kase.name;
        EXPECT_EQ(time, kase.time) << kase.name;
        ASSERT_EQ(displays.applied.size(), kase.commits) << kase.name;
        EXPECT_EQ(session.committedPlan, displays.applied[kase.committedPlan]) << kase.name;
        // Mode confirmation never fails an activation. Even after giving up, the group becomes
        // active and the last committed plan is kept.
        EXPECT_EQ(machine.current(), State::active(g.id)) << kase.name;
    }
}

TEST_F(Transactions, ReactivatingTheSameGroupReusesEverything) {
    const DisplayGroup g = group(10, {a, b});
    settled(g);
    // A marker value that a newly created handle would not have. Finding it after the second
    // activation shows that the old handle was carried over.
    session.handles.at(a.id).acceptedPPI = 123;
    const int snapshotsBefore = displays.snapshots;

    activate(g);

    // One apply and no create or release. The arrangement is committed again even though the
    // displays are the same.
    EXPECT_EQ(events, std::vector<std::string>{"apply"});
    EXPECT_EQ(session.handles.at(a.id), (VirtualDisplayHandle{a, 100, 123}));
    EXPECT_EQ(session.handles.at(b.id).displayID, 101u);
    // validating, verifying, settling, one mode check and the resolution
    // log: nothing is read for releasingOld.
    EXPECT_EQ(displays.snapshots - snapshotsBefore, 5);
    EXPECT_EQ(drain(states), stagesUpTo(g.id, 7));
}

TEST_F(Transactions, PreviousDisplaysAreReusedOnlyWhenIdenticalAndLive) {
    struct Case {
        const char* name;
        bool sameSpec;
        bool stillLive;
    };
    const Case cases[] = {
        {"refresh rate differs", false, true},
        {"display no longer live", true, false},
    };
    for (const auto& kase : cases) {
        displays.topology.displays = {physical(1, 0, 1512, 982, "BUILTIN")};
        // Starting each case with an empty session makes the settled group create its own display
        // instead of reusing one from the case before.
        session = EngineSession::none();
        settled(group(10, {a}));
        const std::uint32_t old = session.handles.at(a.id).displayID;
        VirtualDisplaySpec next = a;
        if (!kase.sameSpec) {
            // The ID and size stay equal and only the rate differs, which is already enough to
            // require a new display.
            next.refreshRate = 50;
        }
        if (!kase.stillLive) {
            std::erase_if(displays.topology.displays,
                          [&](const LiveDisplay& d) { return d.displayID == old; });
        }

        activate(group(10, {next}));

        EXPECT_NE(session.handles.at(a.id).displayID, old) << kase.name;
        // The replacement is created before the old display is released.
        EXPECT_EQ(events.front(), "create A") << kase.name;
        // The display it replaces is let go, not kept behind.
        EXPECT_EQ(virtuals.released, std::vector<std::uint32_t>{old}) << kase.name;
    }
}

// An edited display keeps its id, so the new display shares the old one's
// serial. The old one must be released and the new one found as itself,
// though the old one is listed first.
TEST_F(Transactions, EditedDisplayIsReplacedNotLeaked) {
    const DisplayGroup p = group(20, {a, b});
    settled(p);
    VirtualDisplaySpec edited = a;
    edited.pixelWidth = 2560;
    edited.pixelHeight = 1440;
    // The group has the same ID as the previous one. Reuse is decided for each display, so B keeps
    // 101 while the edited A is created as 102.
    const DisplayGroup g = group(20, {edited, b});

    activate(g);

    EXPECT_EQ(drain(states), stagesUpTo(g.id, 7));
    EXPECT_EQ(session.handles.at(a.id).displayID, 102u);
    EXPECT_EQ(session.handles.at(b.id).displayID, 101u);
    EXPECT_EQ(virtuals.released, std::vector<std::uint32_t>{100});
    EXPECT_FALSE(displays.lists(100));
    EXPECT_TRUE(
        capture->contains("engine", LogLevel::info, "releasing superseded virtual display 100"));
    EXPECT_FALSE(names(*session.committedPlan, 100));
    // The arrangement switched the new display to its mode and unmirrored it,
    // not the old one.
    EXPECT_EQ(displays.applied.at(1).unmirror, (std::vector<std::uint32_t>{102, 101}));
    EXPECT_TRUE(capture->contains("engine", LogLevel::defaultLevel,
                                  "resolution A: wanted 2560x1440px/2560x1440pt, live "
                                  "2560x1440px/2560x1440pt [ok]"));
}

TEST_F(Transactions, EditedDisplayStaysWhenTheSwitchRollsBack) {
    const DisplayGroup p = group(20, {a});
    const EngineSession previous = settled(p);
    VirtualDisplaySpec edited = a;
    edited.refreshRate = 30;
    displays.failingApplies = {2};

    EXPECT_TRUE(failure(group(20, {edited})));

    // With A alone in the previous group, its replacement gets 101. Superseded displays are
    // released only after the arrangement succeeds, so the rollback still finds 100 in place.
    EXPECT_EQ(virtuals.released, std::vector<std::uint32_t>{101});
    EXPECT_TRUE(displays.lists(100));
    EXPECT_EQ(displays.applied.back(), previous.committedPlan);
    EXPECT_EQ(machine.current(), State::active(p.id));
}

TEST_F(Transactions, SwitchReleasesSupersededDisplaysAndRearranges) {
    const DisplayGroup p = group(20, {a, b});
    settled(p);
    const DisplayGroup g = group(10, {a, c});

    const Duration time = timeOf([&] { activate(g); });

    // The second apply closes the gap left by B. It can only come after the release, because until
    // then B still has to be placed.
    EXPECT_EQ(events, (std::vector<std::string>{"create C", "apply", "release 101", "apply"}));
    EXPECT_TRUE(
        capture->contains("engine", LogLevel::info, "releasing superseded virtual display 101"));
    EXPECT_EQ(time, 1000ms);  // two mode checks; no departure wait, no re-commit pause
    EXPECT_EQ(session.committedPlan, displays.applied.back());
    EXPECT_EQ(session.handles.at(a.id).displayID, 100u);
    EXPECT_EQ(session.handles.at(c.id).displayID, 102u);
    EXPECT_EQ(engineLines(LogLevel::error), std::vector<std::string>{});
}

TEST_F(Transactions, DisplaysThatNeverLeaveAreWaitedForThenLeftOutOfTheKeptPlan) {
    // With D in the previous group the IDs are A 100, B 101 and D 102, so two displays are
    // superseded and C becomes 103.
    const VirtualDisplaySpec d = spec(4, "D");
    settled(group(20, {a, b, d}));
    // Released displays stay listed, so the wait for their departure runs to its limit.
    virtuals.lingering = true;
    const DisplayGroup g = group(10, {a, c});

    const Duration time = timeOf([&] { activate(g); });

    EXPECT_EQ(virtuals.released, (std::vector<std::uint32_t>{101, 102}));
    EXPECT_TRUE(capture->contains("engine", LogLevel::defaultLevel,
                                  "released display(s) 101, 102 still listed; arranging around "
                                  "them"));
    EXPECT_EQ(time, 4000ms);  // mode check, 3 s of departure wait, mode check
    // The displays are still on the machine, but they are no longer held. Keeping them in the
    // stored plan would make a later rollback depend on them.
    EXPECT_FALSE(names(*session.committedPlan, 101));
    EXPECT_FALSE(names(*session.committedPlan, 102));
    EXPECT_EQ(machine.current(), State::active(g.id));
}

// After both re-commits fail, the plan in force still places the released
// display. The session must not keep it so: a later rollback to it would
// fail and escalate to panic.
TEST_F(Transactions, FailedRecommitKeepsAPlanOfExistingDisplaysOnly) {
    const DisplayGroup p = group(20, {a, b});
    settled(p);
    const DisplayGroup g = group(10, {a, c});
    // Apply 1 is the settled group and apply 2 the new arrangement, so 3 and 4 are the commits
    // after the release.
    displays.failingApplies = {3, 4};  // both re-commit attempts

    const Duration time = timeOf([&] { activate(g); });

    const std::string line =
        "post-release re-arrangement failed (attempt %d of 2: the "
        "arrangement could not be committed: " +
        kRefused + ")";
    std::string first = line, second = line;
    first.replace(first.find("%d"), 2, "1");
    second.replace(second.find("%d"), 2, "2");
    // The failures are only logged. The activation itself still succeeds, because the new group's
    // displays were already arranged.
    EXPECT_EQ(engineLines(LogLevel::error), (std::vector<std::string>{first, second}));
    EXPECT_EQ(time, 1500ms);  // mode check, one pause between attempts, mode check
    ASSERT_TRUE(session.committedPlan);
    // The released display 101 is gone from the plan and the rest lie side by side. Each virtual
    // display is 1920 wide, so the built-in one starts at 3840.
    EXPECT_EQ(session.committedPlan->placements,
              (std::vector<DisplayPlacement>{{100, {0, 0}}, {102, {1920, 0}}, {1, {3840, 0}}}));
    EXPECT_EQ(session.committedPlan->unmirror, (std::vector<std::uint32_t>{100, 102}));

    // The next switch fails and rolls back to it: no panic this time.
    displays.failingApplies = {static_cast<int>(displays.applied.size()) + 1};
    const DisplayGroup h = group(30, {b});
    EXPECT_EQ(failure(h), GroupActivationError::arrangementFailed(kRefused));
    EXPECT_EQ(panics, 0);
    EXPECT_EQ(displays.applied.back(), *session.committedPlan);
    EXPECT_EQ(machine.current(), State::active(g.id));
}

// The transaction blocks its caller and waits only on the injected clock.
TEST_F(Transactions, RunsOnTheCallersThreadAndWaitsOnTheClock) {
    // This clock does not advance by itself, so the transaction really stays blocked until the
    // test moves the time.
    ManualClock manual;
    const DisplayGroup g = group(10, {a});
    std::optional<EngineSession> result;
    std::jthread caller([&] {
        ActivationTransaction transaction(
            displays, virtuals, manual, g, EngineSession::none(), true,
            [this](const State& s) { machine.transition(s); }, [] {});
        result = transaction.run();
    });
    // Wait until the transaction is asleep. Advancing earlier would move the time before the sleep
    // had started, and the caller could then stay blocked.
    ASSERT_TRUE(manual.waitForSleepers(1));
    EXPECT_EQ(machine.current(), State::settling(g.id));
    // One step of 500 ms is enough, because A shows its wanted mode at the first check.
    manual.advance(500ms);
    // The result is written on the other thread, so it may only be read after the join.
    caller.join();
    ASSERT_TRUE(result);
    EXPECT_EQ(machine.current(), State::active(g.id));
}
