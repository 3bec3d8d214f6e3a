/*
 * Checks the text that each engine state is logged as, and the rules by which EngineStateMachine
 * publishes states. The machine is driven directly, without an engine or displays. Subscriptions
 * are made before the transitions they should see, because a subscription holds only what was
 * published after it began. drain then empties the queue without waiting, so it must follow the
 * transitions whose states it is meant to collect.
 */
#include <gtest/gtest.h>

#include <thread>

#include "CoreTypes/Logging/CaptureSink.hpp"
#include "EngineTestSupport.hpp"
#include "GroupEngine/EngineStateMachine.hpp"

using namespace norvane::GroupEngine;
using namespace norvane::GroupEngine::testing;
using State = GroupEngineState;

namespace {
// The same identifier as a value and as text. The text is upper case because label prints it that
// way.
const Uuid G = *Uuid::parse("0A1B2C3D-0000-4000-8000-00000000000A");
const std::string g = "0A1B2C3D-0000-4000-8000-00000000000A";
}  // namespace

TEST(EngineStateLabel, NamesEveryCase) {
    // A failure carries an optional group, and without one the label reads "none" in its place.
    const std::pair<State, std::string> cases[] = {
        {State::idle(), "idle"},
        {State::validating(G), "validating(" + g + ")"},
        {State::creating(G), "creating(" + g + ")"},
        {State::verifying(G), "verifying(" + g + ")"},
        {State::arranging(G), "arranging(" + g + ")"},
        {State::settling(G), "settling(" + g + ")"},
        {State::releasingOld(G), "releasingOld(" + g + ")"},
        {State::active(G), "active(" + g + ")"},
        {State::rollingBack(G), "rollingBack(" + g + ")"},
        {State::failed(G, "it broke"), "failed(" + g + ": it broke)"},
        {State::failed(std::nullopt, "it broke"), "failed(none: it broke)"},
    };
    for (const auto& [state, text] : cases) {
        EXPECT_EQ(label(state), text);
    }
}

TEST(EngineStateMachine, PublishesRealTransitionsOnlyAndLogsEach) {
    ScopedLogCapture capture;
    EngineStateMachine machine;
    EXPECT_EQ(machine.current(), State::idle());
    auto sub = machine.subscribe();

    // Six requests give three states: idle to idle, the second active and the second "x" failure
    // are dropped as equal to the current state. The "y" failure passes, since the reason is part
    // of the comparison.
    machine.transition(State::idle());  // equal to the initial state
    machine.transition(State::active(G));
    machine.transition(State::active(G));
    machine.transition(State::failed(G, "x"));
    machine.transition(State::failed(G, "x"));
    machine.transition(State::failed(G, "y"));

    EXPECT_EQ(drain(sub),
              (std::vector<State>{State::active(G), State::failed(G, "x"), State::failed(G, "y")}));
    EXPECT_EQ(machine.current(), State::failed(G, "y"));
    EXPECT_EQ(
        capture->lines("engine"),
        (std::vector<CapturedLine>{
            {"engine", LogLevel::info, "state idle -> active(" + g + ")"},
            {"engine", LogLevel::info, "state active(" + g + ") -> failed(" + g + ": x)"},
            {"engine", LogLevel::info, "state failed(" + g + ": x) -> failed(" + g + ": y)"}}));
}

TEST(EngineStateMachine, SubscribersSeeOnlyWhatFollowsThem) {
    EngineStateMachine machine;
    auto early = machine.subscribe();
    machine.transition(State::active(G));

    auto late = machine.subscribe();
    // A new subscription is not primed with the present state, so a late subscriber has to ask
    // current() for it.
    EXPECT_FALSE(late.tryReceive());
    EXPECT_EQ(machine.current(), State::active(G));

    machine.transition(State::idle());
    EXPECT_EQ(drain(early), (std::vector<State>{State::active(G), State::idle()}));
    EXPECT_EQ(drain(late), (std::vector<State>{State::idle()}));

    late.reset();
    machine.transition(State::active(G));  // the ended stream is not touched
    EXPECT_EQ(drain(early), (std::vector<State>{State::active(G)}));
}

// Two threads racing through transitions: whatever the interleaving, each
// subscriber must end on the state the machine reports, and both
// subscribers must see the same order.
TEST(EngineStateMachine, SubscribersAgreeWithTheCurrentStateUnderConcurrentTransitions) {
    const Uuid H = uuidNumber(2);
    EngineStateMachine machine;
    auto a = machine.subscribe();
    auto b = machine.subscribe();
    {
        // Both threads join when this block closes, so the drains below run after the last
        // transition and miss nothing.
        std::jthread one([&] {
            for (int i = 0; i < 200; ++i) {
                machine.transition(State::validating(G));
                machine.transition(State::active(G));
            }
        });
        std::jthread two([&] {
            for (int i = 0; i < 200; ++i) {
                machine.transition(State::validating(H));
                machine.transition(State::active(H));
            }
        });
    }
    const auto seenA = drain(a);
    const auto seenB = drain(b);
    ASSERT_FALSE(seenA.empty());
    EXPECT_EQ(seenA, seenB);
    EXPECT_EQ(seenA.back(), machine.current());
    for (std::size_t i = 1; i < seenA.size(); ++i) {
        // No thread asks for the same state twice running, and the two use different groups, so a
        // repeat here would mean that one transition was delivered twice.
        EXPECT_NE(seenA[i], seenA[i - 1]) << "repeat at " << i;
    }
}
