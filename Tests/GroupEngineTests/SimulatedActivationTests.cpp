// The transaction over the real display provider and virtual-display manager
// on the simulated machine, where the fakes' shortcuts (instant modes, a
// commit that only moves entries) do not hold.

#include <gtest/gtest.h>

#include <algorithm>

#include "CoreTypes/Support/Clock.hpp"
#include "DisplayKit/DisplayProvider.hpp"
#include "EngineTestSupport.hpp"
#include "GroupEngine/ActivationTransaction.hpp"
#include "GroupEngine/EngineStateMachine.hpp"
#include "GroupEngine/FailureReason.hpp"
#include "Platform/Machine/SimulatedMachine.hpp"
#include "VirtualDisplayKit/CoreGraphicsDisplayProbe.hpp"
#include "VirtualDisplayKit/PrivateAPI/NativeDisplayBuilder.hpp"
#include "VirtualDisplayKit/PrivateAPI/PrivateAPIResolver.hpp"
#include "VirtualDisplayKit/VirtualDisplayManager.hpp"

using namespace norvane;
using namespace norvane::GroupEngine;
using namespace norvane::GroupEngine::testing;
using State = GroupEngineState;
using namespace std::chrono_literals;

namespace {

// The default machine: built-in panel (ID 1) and a 4K monitor (ID 2).
struct SimulatedActivation : ::testing::Test {
    // One clock serves the machine, the provider, the manager and the transaction, so simulated
    // delays and the waits for them run on the same time. It comes first because the members below
    // are built from it in order of declaration.
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>(/*autoAdvance=*/true);
    std::shared_ptr<Platform::SimulatedMachine> machine =
        Platform::SimulatedMachine::makeDefault(clock);
    DisplayKit::DisplayProvider displays{machine->displays(), clock, 300ms, 5s};
    // The builder works through the machine's object runtime and the probe reads the same display
    // list as the provider, so a display made here is one the provider can see.
    VirtualDisplayKit::VirtualDisplayManager virtuals{
        VirtualDisplayKit::VirtualDisplayGateOutcome::usable(false),
        std::make_shared<VirtualDisplayKit::NativeDisplayBuilder>(
            *VirtualDisplayKit::PrivateAPIResolver(machine->objectRuntime()).resolve(),
            Platform::DispatchQueue::global(Platform::QualityOfService::userInitiated)),
        std::make_shared<VirtualDisplayKit::CoreGraphicsDisplayProbe>(machine->displays()), clock};
    EngineStateMachine states;
    // Subscribed before any activation, so the first drain starts at the first stage.
    Subscription<State> published = states.subscribe();
    // What the last successful activation left behind, handed to the next one as its starting
    // point.
    EngineSession session = EngineSession::none();

    // Runs one whole transaction from the current session. The session is replaced only when run()
    // returns: if it throws, the assignment is skipped and the error reaches the test. The last
    // callback must not be called in these tests, so a call to it fails the test.
    void activate(const DisplayGroup& g) {
        ActivationTransaction transaction(
            displays, virtuals, *clock, g, session, true,
            [this](const State& s) { states.transition(s); }, [] { ADD_FAILURE() << "panic"; });
        session = transaction.run();
    }

    // Takes a new snapshot on each call, so the answer reflects the machine as it is now. The
    // reference points into topology_, which the next call overwrites: use it within one
    // expression and don't hold it across calls.
    [[nodiscard]] const LiveDisplay& live(std::uint32_t id) {
        topology_ = displays.snapshot();
        const auto it = std::find_if(topology_.displays.begin(), topology_.displays.end(),
                                     [&](const LiveDisplay& d) { return d.displayID == id; });
        EXPECT_NE(it, topology_.displays.end()) << id;
        return *it;
    }

    // Asks the machine itself rather than the provider or the manager, so a display that was only
    // forgotten in their records would still show up here.
    [[nodiscard]] std::vector<std::uint32_t> listed() const {
        std::vector<std::uint32_t> ids;
        for (const auto& d : machine->displays()->displays()) {
            ids.push_back(d.displayID);
        }
        return ids;
    }

private:
    DisplayTopology topology_;
};

}  // namespace

// Y is in both groups, X only in the first and Z only in the second, so a single switch has to
// keep one display, release one and make one.
TEST_F(SimulatedActivation, SwitchKeepsTheSharedDisplayAndReleasesTheOther) {
    const VirtualDisplaySpec x = spec(1, "X", 3840, 2160, true);
    const VirtualDisplaySpec y = spec(2, "Y", 2560, 1440);
    const VirtualDisplaySpec z = spec(3, "Z");
    const DisplayGroup first = group(10, {x, y});

    activate(first);

    // Draining also empties the subscription, so the check after the switch sees the second
    // group's stages alone.
    EXPECT_EQ(drain(published), stagesUpTo(first.id, 7));
    const std::uint32_t xID = session.handles.at(x.id).displayID;
    const std::uint32_t yID = session.handles.at(y.id).displayID;
    EXPECT_EQ(virtuals.retainedDisplayIDs(), (std::vector<std::uint32_t>{xID, yID}));
    // Arranged as the group says, in the modes its displays ask for, with the
    // physical displays in a row to the right.
    EXPECT_EQ(live(xID).bounds, (Rect{{0, 0}, {1920, 1080}}));
    EXPECT_EQ(live(xID).currentMode, specMode(x));
    EXPECT_EQ(live(yID).bounds.origin, (Point{1920, 0}));
    // X is 3840 pixels wide at hiDPI, so 1920 points, and Y is 2560 points wide: the row of
    // physical displays starts at 1920 + 2560 = 4480.
    EXPECT_EQ(live(1).bounds.origin, (Point{4480, 0}));
    // The panel is 1512 points wide, and the monitor follows it.
    EXPECT_EQ(live(2).bounds.origin, (Point{4480 + 1512, 0}));

    const DisplayGroup second = group(20, {y, z});
    activate(second);

    EXPECT_EQ(drain(published), stagesUpTo(second.id, 7));
    // An unchanged ID shows that Y was carried over rather than made again.
    EXPECT_EQ(session.handles.at(y.id).displayID, yID);
    const std::uint32_t zID = session.handles.at(z.id).displayID;
    EXPECT_EQ(virtuals.retainedDisplayIDs(), (std::vector<std::uint32_t>{yID, zID}));
    const auto ids = listed();
    // X has to be gone from the machine, not only from the manager's list of retained displays.
    EXPECT_EQ(std::count(ids.begin(), ids.end(), xID), 0);
    // Re-arranged after the release: Y is main now and Z sits beside it.
    EXPECT_EQ(live(yID).bounds.origin, (Point{0, 0}));
    // Y keeps its 2560 points of width, so Z starts where Y ends.
    EXPECT_EQ(live(zID).bounds.origin, (Point{2560, 0}));
    EXPECT_EQ(session.committedPlan->unmirror, (std::vector<std::uint32_t>{yID, zID}));
}

// The second group shares no display with the first, so putting the first back means that X must
// still be there and that Y and Z must go.
TEST_F(SimulatedActivation, RefusedCommitPutsThePreviousGroupBack) {
    const VirtualDisplaySpec x = spec(1, "X");
    const DisplayGroup first = group(10, {x});
    activate(first);
    const EngineSession previous = session;
    // Drops the first activation's states, so that the later drain holds only what the refused
    // switch published.
    drain(published);
    const std::uint32_t xID = previous.handles.at(x.id).displayID;

    const DisplayGroup second = group(20, {spec(2, "Y"), spec(3, "Z")});
    // The arrangement's commit is refused once; the rollback's goes through.
    machine->displays()->injectError(Platform::DisplayCall::completeConfiguration,
                                     Platform::DisplayStatusCode::failure);
    std::optional<GroupActivationError> error;
    try {
        activate(second);
    } catch (const GroupActivationError& e) {
        error = e;
    }

    ASSERT_TRUE(error);
    EXPECT_TRUE(std::holds_alternative<GroupActivationError::ArrangementFailed>(error->value()));
    // Stages are published until the refusal, then the rollback, then the failure with its reason.
    // The last state is the first group active again, so a subscriber that looks only at the
    // latest state sees what is really in force.
    std::vector<State> expected = stagesUpTo(second.id, 7);
    expected.resize(4);  // up to arranging
    expected.insert(expected.end(),
                    {State::rollingBack(second.id), State::failed(second.id, reason(*error)),
                     State::active(first.id)});
    EXPECT_EQ(drain(published), expected);
    EXPECT_EQ(session, previous);
    EXPECT_EQ(virtuals.retainedDisplayIDs(), std::vector<std::uint32_t>{xID});
    // The panel, the monitor and X: neither Y nor Z is left on the machine.
    EXPECT_EQ(listed().size(), 3u);
    EXPECT_EQ(live(xID).bounds.origin, (Point{0, 0}));
}

// A display on its side takes its pixel height as its width: a neighbour at
// its right edge touches it rather than overlapping it, and the physical
// displays row up right after it.
TEST_F(SimulatedActivation, PortraitDisplayWithANeighbourAtItsRightEdge) {
    const VirtualDisplaySpec beside = spec(2, "Beside", 1920, 1080);
    VirtualDisplaySpec portrait = spec(1, "Portrait", 2560, 1440);
    // Turning the display swaps the sides of its bounds, 2560 by 1440 becoming 1440 by 2560, while
    // its mode stays unturned.
    portrait.rotation = 90;
    VirtualDisplaySpec right = spec(3, "Right", 1920, 1080);
    DisplayGroup g = group(10, {beside, portrait, right});
    // The portrait display ends at 1920 + 1440 = 3360, exactly where its neighbour starts. Taken
    // at its unturned width it would reach 4480 and cover part of that neighbour.
    g.layout = {{DisplayRef::virtualDisplay(beside.id), {0, 0}},
                {DisplayRef::virtualDisplay(portrait.id), {1920, 0}},
                {DisplayRef::virtualDisplay(right.id), {1920 + 1440, 0}}};

    activate(g);

    EXPECT_EQ(drain(published), stagesUpTo(g.id, 7));
    const std::uint32_t portraitID = session.handles.at(portrait.id).displayID;
    EXPECT_EQ(live(portraitID).bounds, (Rect{{1920, 0}, {1440, 2560}}));
    EXPECT_EQ(live(portraitID).currentMode, specMode(portrait));  // modes as made
    EXPECT_EQ(live(session.handles.at(right.id).displayID).bounds.origin, (Point{3360, 0}));
    EXPECT_EQ(live(1).bounds.origin, (Point{3360 + 1920, 0}));
}

// Combines hiDPI with a turn: 2560 by 1440 pixels are 1280 by 720 points, and on its side 720 by
// 1280. The panel therefore starts at 1920 + 720 = 2640, and a turn of 270 degrees swaps the sides
// just as 90 does.
TEST_F(SimulatedActivation, PhysicalDisplaysRowUpRightAfterADisplayOnItsSide) {
    const VirtualDisplaySpec beside = spec(2, "Beside", 1920, 1080);
    VirtualDisplaySpec portrait = spec(1, "Portrait", 2560, 1440, true);
    portrait.rotation = 270;
    DisplayGroup g = group(10, {beside, portrait});
    g.layout = {{DisplayRef::virtualDisplay(beside.id), {0, 0}},
                {DisplayRef::virtualDisplay(portrait.id), {1920, 0}}};

    activate(g);

    EXPECT_EQ(live(session.handles.at(portrait.id).displayID).bounds,
              (Rect{{1920, 0}, {720, 1280}}));
    EXPECT_EQ(live(1).bounds.origin, (Point{1920 + 720, 0}));
}
