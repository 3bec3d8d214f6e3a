/*
 * Checks that a session monitor turns two named notifications, session resigned and session became
 * active, into false and true for a callback. A post goes from the notification centre to the
 * monitor, waits on a manually drained main queue, and reaches the callback when the test drains
 * that queue. The tests therefore post first, drain second and then compare the recorded values.
 * The last test drives the same path from a simulated machine instead of posting by hand.
 */
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Composition/Watchers/SessionActivityMonitor.hpp"
#include "CoreTypes/Support/Clock.hpp"
#include "CoreTypes/Support/MainQueue.hpp"
#include "Platform/Machine/SimulatedMachine.hpp"

using namespace norvane::Composition;
using norvane::CoreTypes::ManualMainQueue;
using norvane::Platform::NotificationCenter;
namespace Names = norvane::Platform::WorkspaceNotification;

namespace {

struct MonitorHarness {
    MonitorHarness() {
        // The callback captures this, so the harness has to stay at its address for as long as the
        // monitor can call back.
        monitor.emplace(center, std::string(Names::sessionDidResignActive),
                        std::string(Names::sessionDidBecomeActive),
                        [this](bool active) { calls.push_back(active); }, mainQueue);
    }
    [[nodiscard]] std::size_t observers() const {
        return center->observerCount(Names::sessionDidResignActive) +
               center->observerCount(Names::sessionDidBecomeActive);
    }

    std::shared_ptr<NotificationCenter> center = std::make_shared<NotificationCenter>();
    std::shared_ptr<ManualMainQueue> mainQueue = std::make_shared<ManualMainQueue>();
    std::vector<bool> calls;
    // Optional so that a test can destroy or rebuild the monitor alone. Declared last, it is
    // destroyed first, while the calls vector its callback writes to still exists.
    std::optional<SessionActivityMonitor> monitor;
};

TEST(SessionActivityMonitor, ReportsEachChangeOnceThroughTheMainQueueInOrder) {
    MonitorHarness h;
    h.monitor->start();
    h.monitor->start();
    EXPECT_EQ(h.observers(), 2u) << "a second start replaced the observers";

    h.center->post(Names::sessionDidResignActive);
    h.center->post(Names::sessionDidBecomeActive);
    EXPECT_TRUE(h.calls.empty()) << "never from inside the centre's delivery";
    h.mainQueue->drain();
    EXPECT_EQ(h.calls, (std::vector<bool>{false, true}));
}

TEST(SessionActivityMonitor, StopAndReleaseRemoveTheObservers) {
    MonitorHarness h;
    h.monitor->stop();  // before any start: nothing to do
    EXPECT_EQ(h.observers(), 0u);

    h.monitor->start();
    // This post is already queued when stop is called and the next one comes after it, so the
    // single drain covers both cases.
    h.center->post(Names::sessionDidResignActive);
    h.monitor->stop();
    h.center->post(Names::sessionDidBecomeActive);
    h.mainQueue->drain();
    EXPECT_TRUE(h.calls.empty()) << "nothing arrives after stop, not even a post on its way";
    EXPECT_EQ(h.observers(), 0u);

    h.monitor->start();
    h.monitor.reset();
    EXPECT_EQ(h.observers(), 0u) << "releasing the monitor removed its observers";
}

TEST(SessionActivityMonitor, FollowsTheSimulatedMachinesUserSwitching) {
    auto machine = norvane::Platform::SimulatedMachine::makeDefault(
        std::make_shared<norvane::CoreTypes::ManualClock>());
    MonitorHarness h;
    h.center = machine->services().workspaceNotifications;
    // Replaces the monitor the harness built, which was tied to the harness's own centre. h.center
    // is switched first so that the new monitor listens where the machine posts.
    h.monitor.emplace(h.center, std::string(Names::sessionDidResignActive),
                      std::string(Names::sessionDidBecomeActive),
                      [&h](bool active) { h.calls.push_back(active); }, h.mainQueue);
    h.monitor->start();
    machine->workspace()->setSessionActive(false);
    machine->workspace()->setSessionActive(true);
    h.mainQueue->drain();
    EXPECT_EQ(h.calls, (std::vector<bool>{false, true}));
}

}  // namespace
