#include <gtest/gtest.h>

#include "ActionTestSupport.hpp"

using namespace norvane::FeatureGroupDetail;
using namespace norvane::FeatureGroupDetail::testing;

TEST(Observation, OnePairOfTasksAtMost) {
    Bench b;
    b.m().stopObserving();  // nothing to stop
    EXPECT_TRUE(b.m().observationTasks().empty());

    b.m().startObserving();
    b.m().startObserving();
    ASSERT_EQ(b.m().observationTasks().size(), 2u);
    for (const auto& task : b.m().observationTasks()) {
        EXPECT_TRUE(task->isRunning());
    }
    EXPECT_EQ(b.engine->states.subscriberCount(), 1u);
    EXPECT_EQ(b.displays->changed.subscriberCount(), 1u);

    b.engine->publish(GroupEngineState::creating(uuid(1)));
    b.displays->changed.broadcast(topologyOf({4}));
    ASSERT_TRUE(drainUntil(*b.main, [&] {
        return b.m().engineState() == GroupEngineState::creating(uuid(1)) &&
               b.m().topology() == topologyOf({4}) && b.ddc->calls().size() == 1;
    }));
    EXPECT_EQ(b.ddc->calls(), std::vector<std::string>{"capabilities 4"});  // probed on arrival

    b.m().stopObserving();
    EXPECT_TRUE(b.m().observationTasks().empty());
    EXPECT_EQ(b.engine->states.subscriberCount(), 0u);
    EXPECT_EQ(b.displays->changed.subscriberCount(), 0u);
}

// The monitors of one topology are probed before the next topology is
// taken, so changes of the displays are handled in order.
TEST(Observation, ATopologyThatArrivesDuringAProbeIsTakenAfterIt) {
    HeldWork ddcWork;
    Bench b({}, ddcWork.executor());
    b.ddc->displays[1].supportedControls = {DDCControl::brightness};
    b.m().startObserving();

    b.displays->changed.broadcast(topologyOf({1}));
    ASSERT_TRUE(drainUntil(*b.main, [&] { return b.m().topology() == topologyOf({1}); }));
    ASSERT_EQ(ddcWork.pending(), 1u);  // the probe of display 1 waits on its worker

    const auto posted = b.main->foreignPosts();
    b.displays->changed.broadcast(topologyOf({2}));
    ASSERT_TRUE(drainUntil(*b.main, [&] { return b.main->foreignPosts() > posted; }));
    b.main->drain();
    EXPECT_EQ(b.m().topology(), topologyOf({1}));

    // The probe reads its capabilities, then brightness; only then the next
    // topology comes in.
    ASSERT_TRUE(ddcWork.runOne());
    b.main->drain();
    EXPECT_EQ(b.m().topology(), topologyOf({1}));
    ASSERT_TRUE(ddcWork.runOne());
    b.main->drain();
    EXPECT_EQ(b.m().topology(), topologyOf({2}));
    while (ddcWork.runOne()) {
        b.main->drain();
    }
    EXPECT_EQ(b.ddc->calls(), (std::vector<std::string>{"capabilities 1", "read brightness 1",
                                                         "capabilities 2"}));

    // A probe under way when observation stops finishes; nothing queued
    // behind it is taken.
    b.displays->changed.broadcast(topologyOf({3}));
    ASSERT_TRUE(drainUntil(*b.main, [&] { return b.m().topology() == topologyOf({3}); }));
    const auto before = b.main->foreignPosts();
    b.displays->changed.broadcast(topologyOf({4}));
    ASSERT_TRUE(drainUntil(*b.main, [&] { return b.main->foreignPosts() > before; }));
    b.main->drain();
    b.m().stopObserving();
    while (ddcWork.runOne()) {
        b.main->drain();
    }
    EXPECT_TRUE(b.m().isProbed(3));
    EXPECT_EQ(b.m().topology(), topologyOf({3}));
}

// The tasks hold the model weakly: when it goes they end, and work they had
// already posted finds nothing to touch.
TEST(Observation, TheTasksEndWithTheModel) {
    Bench b;
    b.m().startObserving();
    std::weak_ptr<GroupDetailViewModel> weak = b.model;

    b.engine->publish(GroupEngineState::validating(uuid(1)));
    b.displays->changed.broadcast(topologyOf({1}));
    // Wait until both are posted but not yet handled.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (b.main->foreignPosts() < 2 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_EQ(b.main->foreignPosts(), 2u);

    b.model.reset();
    EXPECT_TRUE(weak.expired());
    EXPECT_EQ(b.engine->states.subscriberCount(), 0u);
    EXPECT_EQ(b.displays->changed.subscriberCount(), 0u);
    b.engine->publish(GroupEngineState::idle());
    b.main->drain();
    EXPECT_TRUE(b.ddc->calls().empty());
}
