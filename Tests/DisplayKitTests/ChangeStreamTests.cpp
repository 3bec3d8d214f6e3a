/*
 * Checks how display change signals become topologies for subscribers. A signal starts or extends
 * a burst in the debouncer; once 0.3 s pass without another, one snapshot is taken and the
 * broadcaster puts it in the queue of each current stream. The tests drive this with a manual
 * clock, first with the debouncer and broadcaster alone, then from several threads, and finally
 * through the provider and simulated platform callbacks. Streams must be opened before the
 * broadcast they are to receive.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "DisplayFixture.hpp"
#include "DisplayKit/ChangeDebouncer.hpp"
#include "DisplayKit/TopologyBroadcaster.hpp"

using namespace norvane::DisplayKit;
using namespace norvane::DisplayKit::testing;
using norvane::CoreTypes::DisplayTopology;
using norvane::CoreTypes::LiveDisplay;
using norvane::CoreTypes::seconds;

namespace {

// Builds a topology of one display whose ID serves as a serial number, so comparing topologies
// shows which one was delivered.
DisplayTopology topologyOf(std::uint32_t id) {
    LiveDisplay d;
    d.displayID = id;
    return DisplayTopology{{d}};
}

/// A debouncer whose snapshots are numbered (1, 2, ...), or fail on demand.
struct CountingDebouncer {
    // Declared before the debouncer, whose initializer uses it. The snapshot function captures
    // this, so the struct has to stay in place while a trailing edge is pending; the atomic
    // members already prevent copying it.
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    std::atomic<int> snapshots{0};
    std::atomic<bool> failing{false};
    std::shared_ptr<ChangeDebouncer> debouncer = std::make_shared<ChangeDebouncer>(
        clock, seconds(0.3), [this]() -> std::optional<DisplayTopology> {
            // Counted before the failure check, so a failed snapshot uses up a number too.
            const int n = ++snapshots;
            if (failing) {
                return std::nullopt;
            }
            return topologyOf(static_cast<std::uint32_t>(n));
        });
};

TEST(ChangeDebouncer, OneBurstGivesOneTopologyAtItsTrailingEdge) {
    CountingDebouncer c;
    auto stream = c.debouncer->broadcaster().stream();

    c.debouncer->signal();  // 0.0
    c.clock->advanceSeconds(0.1);
    c.debouncer->signal();  // 0.1
    c.clock->advanceSeconds(0.1);
    c.debouncer->signal();  // 0.2
    // The generation counts signals, not bursts: three signals here, though one topology will
    // follow.
    EXPECT_EQ(c.debouncer->generation(), 3);

    // The last signal came at 0.2 s, so the edge is due at 0.5 s. This step reaches 0.49 s.
    c.clock->advanceSeconds(0.29);
    EXPECT_FALSE(stream.tryReceive().has_value()) << "nothing before 0.5 s";
    EXPECT_TRUE(c.debouncer->burstInFlight());
    c.clock->advanceSeconds(0.01);
    EXPECT_EQ(stream.tryReceive(), topologyOf(1));
    EXPECT_FALSE(c.debouncer->burstInFlight());
    EXPECT_EQ(c.snapshots, 1);

    // Two callbacks 0.5 s apart are two bursts.
    c.debouncer->signal();
    c.clock->advanceSeconds(0.5);
    c.debouncer->signal();
    c.clock->advanceSeconds(0.5);
    EXPECT_EQ(stream.tryReceive(), topologyOf(2));
    EXPECT_EQ(stream.tryReceive(), topologyOf(3));
    EXPECT_FALSE(stream.tryReceive().has_value());
}

TEST(ChangeDebouncer, FailedSnapshotBroadcastsNothingAndEndsTheBurst) {
    CountingDebouncer c;
    auto stream = c.debouncer->broadcaster().stream();
    c.failing = true;
    c.debouncer->signal();
    c.clock->advanceSeconds(0.3);
    // The snapshot was attempted and failed, which is different from not being taken.
    EXPECT_EQ(c.snapshots, 1);
    EXPECT_FALSE(stream.tryReceive().has_value());
    EXPECT_FALSE(c.debouncer->burstInFlight());

    c.failing = false;  // the next burst tries again
    c.debouncer->signal();
    c.clock->advanceSeconds(0.3);
    EXPECT_TRUE(stream.tryReceive().has_value());
}

TEST(ChangeDebouncer, SnapshotIsTakenWithoutSubscribersAndAfterTheOwnerLetGo) {
    CountingDebouncer c;
    c.debouncer->signal();
    std::weak_ptr<ChangeDebouncer> weak = c.debouncer;
    // The signal has to come before this: its pending edge now holds the last reference, and
    // running the edge releases it.
    c.debouncer.reset();
    EXPECT_FALSE(weak.expired()) << "the pending trailing edge holds the debouncer";
    c.clock->advanceSeconds(0.3);
    EXPECT_EQ(c.snapshots, 1);
    EXPECT_TRUE(weak.expired());
}

TEST(TopologyBroadcaster, DeliversOnlyToCurrentSubscribersWithoutReplayOrLoss) {
    TopologyBroadcaster broadcaster;
    auto first = broadcaster.stream();
    auto second = broadcaster.stream();
    broadcaster.broadcast(topologyOf(1));

    auto late = broadcaster.stream();
    EXPECT_FALSE(late.tryReceive().has_value()) << "no replay for a late subscriber";
    EXPECT_EQ(first.tryReceive(), topologyOf(1));
    EXPECT_EQ(second.tryReceive(), topologyOf(1));
    EXPECT_FALSE(first.tryReceive().has_value()) << "exactly once";

    // A subscriber that does not read keeps everything.
    for (std::uint32_t i = 2; i < 1002; ++i) {
        broadcaster.broadcast(topologyOf(i));
    }
    // Topology 1 was read above, so the IDs 2 to 1001 remain, which is 1000 entries.
    EXPECT_EQ(second.channel().size(), 1000u);

    // An ended subscription is forgotten.
    EXPECT_EQ(broadcaster.subscriberCount(), 3u);
    first.reset();
    EXPECT_EQ(broadcaster.subscriberCount(), 2u);
    broadcaster.broadcast(topologyOf(5000));
    // The late stream missed topology 1 but got the 1000 from the loop and this last one.
    EXPECT_EQ(late.channel().size(), 1001u);
}

// Signals from several threads while time moves on another: every burst ends
// in exactly one delivery once the signals stop, whatever the interleaving.
TEST(ChangeDebouncerConcurrency, SignalsFromManyThreadsEndInOneTopology) {
    CountingDebouncer c;
    auto stream = c.debouncer->broadcaster().stream();
    std::atomic<bool> done{false};
    std::vector<std::thread> signalers;
    for (int t = 0; t < 4; ++t) {
        signalers.emplace_back([&] {
            for (int i = 0; i < 200; ++i) {
                c.debouncer->signal();
            }
        });
    }
    // Moves time while signals arrive, so edges may fall between them. The number of bursts varies
    // from run to run, and the checks below compare with the snapshot count instead of a fixed
    // number.
    std::thread ticker([&] {
        while (!done) {
            c.clock->advanceSeconds(0.01);
        }
    });
    for (auto& t : signalers) {
        t.join();
    }
    done = true;
    ticker.join();

    EXPECT_EQ(c.debouncer->generation(), 800);
    // One full quiet period after the last signal is enough to end whatever burst is still open.
    c.clock->advanceSeconds(0.3);
    EXPECT_FALSE(c.debouncer->burstInFlight());
    std::vector<DisplayTopology> received;
    while (auto t = stream.tryReceive()) {
        received.push_back(*t);
    }
    ASSERT_FALSE(received.empty());
    EXPECT_EQ(static_cast<int>(received.size()), c.snapshots.load())
        << "one delivery per snapshot, none lost";
    // The last topology received must be the newest snapshot, so deliveries may not overtake one
    // another at the end.
    EXPECT_EQ(received.back(), topologyOf(static_cast<std::uint32_t>(c.snapshots.load())));
}

// Subscribers come and go, and react to a topology by subscribing, while
// several threads broadcast.
TEST(TopologyBroadcasterConcurrency, SubscribeAndEndWhileBroadcasting) {
    TopologyBroadcaster broadcaster;
    auto steady = broadcaster.stream();
    std::atomic<bool> done{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < 3; ++t) {
        threads.emplace_back([&, t] {
            for (std::uint32_t i = 0; i < 300; ++i) {
                // With 300 broadcasts per thread and a spacing of 1000, the ID ranges 0-299,
                // 1000-1299 and 2000-2299 do not overlap.
                broadcaster.broadcast(topologyOf(static_cast<std::uint32_t>(t) * 1000 + i));
            }
        });
    }
    threads.emplace_back([&] {
        while (!done) {
            auto s = broadcaster.stream();
            // The new stream holds something only if a broadcast fell between the two calls. Both
            // streams end within the iteration, so this thread leaves no subscriber behind.
            if (s.tryReceive()) {
                auto reaction = broadcaster.stream();
            }
        }
    });
    // Joins just the three broadcasters. The fourth thread loops until done is set, so joining it
    // here would hang.
    for (int t = 0; t < 3; ++t) {
        threads[static_cast<std::size_t>(t)].join();
    }
    done = true;
    threads.back().join();

    // The steady stream was opened before the threads started and is never read, so it must hold
    // all 3 x 300 topologies.
    EXPECT_EQ(steady.channel().size(), 900u);
    EXPECT_EQ(broadcaster.subscriberCount(), 1u);
}

// The platform's callbacks at 0, 0.1 and 0.2 s reach a subscriber of the
// provider as one topology at 0.5 s holding all three changes.
TEST_F(DisplayFixture, PlatformBurstBecomesOneTopology) {
    auto changes = provider->changes();
    services->addDisplayAfter(seconds(0), display(4, {5760, 0}));
    services->addDisplayAfter(seconds(0.1), display(5, {7680, 0}));
    services->removeDisplayAfter(seconds(0.2), 3);

    // The callbacks at 0, 0.1 and 0.2 s run inside this one step at their own times, so the edge
    // is due at 0.2 + 0.3 = 0.5 s and not 0.3 s after the step.
    clock->advanceSeconds(0.49);
    EXPECT_FALSE(changes.tryReceive().has_value());
    clock->advanceSeconds(0.01);
    const auto topology = changes.tryReceive();
    ASSERT_TRUE(topology.has_value());
    std::vector<std::uint32_t> ids;
    for (const auto& d : topology->displays) {
        ids.push_back(d.displayID);
    }
    EXPECT_EQ(ids, (std::vector<std::uint32_t>{1, 2, 4, 5}));
    clock->advanceSeconds(1);
    EXPECT_FALSE(changes.tryReceive().has_value()) << "one topology for the burst";
}

TEST_F(DisplayFixture, ProviderRegistersItsCallbackForItsLifetime) {
    EXPECT_EQ(services->registeredCallbackCount(), 1u);
    auto changes = provider->changes();
    services->addDisplay(display(4, {5760, 0}));
    // Destroying the provider removes the callback, but the burst from the added display is
    // already pending and the stream outlives the provider.
    provider.reset();
    EXPECT_EQ(services->registeredCallbackCount(), 0u);
    clock->advanceSeconds(0.3);
    EXPECT_TRUE(changes.tryReceive().has_value()) << "a burst already signalled still completes";
    // With no callback registered this change signals nothing, so even 1 s later there is no
    // second topology.
    services->removeDisplay(4);
    clock->advanceSeconds(1);
    EXPECT_FALSE(changes.tryReceive().has_value());
}

}  // namespace
