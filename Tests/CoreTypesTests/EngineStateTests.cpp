/*
 * Tests GroupEngineState, a value that holds one of several cases, most of them with the UUID of a
 * group. The tests fix the default case, which cases report a group through activeGroupID, and
 * that equality looks at the case as well as its payload. The closing check makes sure at compile
 * time that GroupActivating cannot be instantiated by itself.
 */
#include <gtest/gtest.h>

#include <type_traits>

#include "CoreTypes/Model/GroupEngineState.hpp"
#include "CoreTypes/Protocols/GroupActivating.hpp"

using namespace norvane::CoreTypes;
using State = GroupEngineState;

namespace {
const Uuid G = *Uuid::parse("00000000-0000-4000-8000-00000000000A");
const Uuid H = *Uuid::parse("00000000-0000-4000-8000-00000000000B");
}  // namespace

TEST(GroupEngineState, StartsIdle) {
    EXPECT_EQ(State{}, State::idle());
    EXPECT_TRUE(State{}.is<State::Idle>());
}

TEST(GroupEngineState, ActiveGroupIDNamesTheGroupOfEveryCaseButIdle) {
    struct Case {
        State state;
        std::optional<Uuid> expected;
    };
    // failed appears twice because its group is optional: with G it reports G, without one it
    // reports nothing, as idle does.
    const Case cases[] = {
        {State::validating(G), G},     {State::creating(G), G},
        {State::verifying(G), G},      {State::arranging(G), G},
        {State::settling(G), G},       {State::releasingOld(G), G},
        {State::active(G), G},         {State::rollingBack(G), G},
        {State::failed(G, "no"), G},   {State::failed(std::nullopt, "no"), std::nullopt},
        {State::idle(), std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.state.activeGroupID(), c.expected) << c.state.value().index();
    }
}

TEST(GroupEngineState, EqualOnlyForSameCaseAndPayload) {
    EXPECT_NE(State::validating(G), State::creating(G));
    EXPECT_NE(State::active(G), State::active(H));
    EXPECT_EQ(State::active(G), State::active(G));
    // Both parts of a failure count: the same reason with another group, or the same missing group
    // with another reason, makes it a different state.
    EXPECT_EQ(State::failed(std::nullopt, "R"), State::failed(std::nullopt, "R"));
    EXPECT_NE(State::failed(std::nullopt, "R"), State::failed(G, "R"));
    EXPECT_NE(State::failed(std::nullopt, "R"), State::failed(std::nullopt, "S"));
    EXPECT_NE(State::failed(G, "R"), State::failed(H, "R"));
    EXPECT_EQ(State::failed(G, "R").as<State::Failed>()->reason, "R");
}

static_assert(std::is_abstract_v<GroupActivating>);
