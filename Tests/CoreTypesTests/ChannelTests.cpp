/*
 * Exercises a closable queue between threads and a broadcaster that gives each subscriber its own
 * stream of values. Blocking tests first wait until the receiver is really asleep, then send,
 * close, stop or move a manual clock, and check what the receiver got. Results often come back
 * over a second channel with a time limit, so a missed wake-up shows as a failed assertion. The
 * later tests run subscribing, unsubscribing and broadcasting against each other on several
 * threads, where a deadlock would show as a hang.
 */
#include <gtest/gtest.h>

#include <sys/types.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "CoreTypes/Support/Broadcaster.hpp"
#include "CoreTypes/Support/Channel.hpp"
#include "CoreTypes/Support/Clock.hpp"
#include "TestSupport/SleepingThreads.hpp"

using namespace std::chrono_literals;
using norvane::CoreTypes::Broadcaster;
using norvane::CoreTypes::Channel;
using norvane::CoreTypes::ManualClock;
using norvane::CoreTypes::Subscription;

namespace {

// Real time allowed for things that should happen almost at once. A passing run does not use it
// up, so a generous value costs nothing.
constexpr auto kReceivePatience = 10s;

}  // namespace

TEST(Channel, CloseKeepsQueuedValuesAndRefusesNewOnes) {
    Channel<std::string> ch;
    EXPECT_TRUE(ch.send("a"));
    EXPECT_TRUE(ch.send("b"));
    ch.close();
    EXPECT_TRUE(ch.isClosed());
    EXPECT_FALSE(ch.send("c"));
    // The refused "c" was not queued, so only "a" and "b" remain.
    EXPECT_EQ(ch.size(), 2u);
    EXPECT_EQ(ch.receive(), "a");
    EXPECT_EQ(ch.tryReceive(), "b");
    // Drained and closed: nothing, without blocking.
    EXPECT_EQ(ch.receive(), std::nullopt);
    // The long limit makes a wrong wait obvious: a closed, empty channel has to answer at once.
    EXPECT_EQ(ch.receiveFor(1h), std::nullopt);
}

// The receivers block before the channel is closed or their stop comes, not
// after: each names its thread as it starts, and the test waits until they
// all sleep, which they do only in the receive. Their stops end them on every
// way out.
TEST(Channel, CloseWakesEveryBlockedReceiver) {
    constexpr int kReceivers = 3;
    // The channels are declared before the threads so that they are destroyed after them. On an
    // early return from a failed assertion, each `jthread` requests a stop and joins while the
    // channels it uses still exist.
    Channel<int> ch;
    Channel<pid_t> receiving;
    Channel<std::optional<int>> got;
    std::vector<std::jthread> receivers;
    std::vector<pid_t> threads;
    for (int i = 0; i < kReceivers; ++i) {
        receivers.emplace_back([&](std::stop_token stop) {
            receiving.send(::gettid());
            got.send(ch.receive(stop));
        });
        // Collecting the id inside the loop means each receiver is known to have started before
        // the next one is created.
        const auto thread = receiving.receiveFor(kReceivePatience);
        ASSERT_TRUE(thread.has_value());
        threads.push_back(*thread);
    }
    ASSERT_TRUE(norvane::testing::waitUntilThreadsSleep(threads, kReceivePatience));
    ch.close();
    for (int i = 0; i < kReceivers; ++i) {
        // There are two layers of optional: an empty outer one means no receiver reported in time,
        // an empty inner one means its receive ended without a value.
        const auto woke = got.receiveFor(kReceivePatience);
        ASSERT_TRUE(woke.has_value()) << "a blocked receiver slept through the close";
        EXPECT_EQ(*woke, std::nullopt);
    }
}

TEST(Channel, StopWakesABlockedReceiver) {
    Channel<int> ch;
    Channel<pid_t> receiving;
    Channel<std::optional<int>> got;
    std::jthread receiver([&](std::stop_token stop) {
        receiving.send(::gettid());
        got.send(ch.receive(stop));
    });
    const auto thread = receiving.receiveFor(kReceivePatience);
    ASSERT_TRUE(thread.has_value());
    ASSERT_TRUE(norvane::testing::waitUntilThreadsSleep({*thread}, kReceivePatience));
    receiver.request_stop();
    const auto woke = got.receiveFor(kReceivePatience);
    // With the channel still open, only the stop can have ended the receive.
    EXPECT_FALSE(ch.isClosed());
    if (!woke) {
        ch.close();  // lets a receiver the stop missed go, so that the join ends
    }
    ASSERT_TRUE(woke.has_value()) << "the stop did not wake the blocked receiver";
    EXPECT_EQ(*woke, std::nullopt);
}

TEST(Channel, ManyProducersLoseNothingAndKeepEachProducersOrder) {
    constexpr int kProducers = 4;
    constexpr int kEach = 2000;
    Channel<std::pair<int, int>> ch;
    std::vector<std::thread> producers;
    for (int p = 0; p < kProducers; ++p) {
        // `p` is copied because the loop goes on changing it while the thread runs; the channel is
        // shared by reference.
        producers.emplace_back([&, p] {
            for (int i = 0; i < kEach; ++i) {
                ch.send({p, i});
            }
        });
    }
    // Holds, for each producer, the number it must deliver next. Values of different producers may
    // interleave freely, but each producer's own must arrive as 0, 1, 2 and so on.
    std::vector<int> next(kProducers, 0);
    for (int n = 0; n < kProducers * kEach; ++n) {
        auto v = ch.receiveFor(kReceivePatience);
        ASSERT_TRUE(v);
        EXPECT_EQ(v->second, next[v->first]) << "producer " << v->first;
        next[v->first] = v->second + 1;
    }
    for (auto& t : producers) {
        t.join();
    }
    // After all 8000 values were taken and the producers joined, anything left over would be a
    // duplicate.
    EXPECT_EQ(ch.tryReceive(), std::nullopt);
}

// A timed receive sleeps on the clock, so a manual clock decides when it
// times out, and a value, a close or a stop ends it early.
TEST(Channel, ReceiveUntilWaitsOnTheClock) {
    // `act` runs on the test thread while the receiver sleeps; `expected` and `elapsed` are the
    // result and the clock reading afterwards.
    struct Case {
        const char* name;
        std::function<void(ManualClock&, Channel<int>&, std::stop_source&)> act;
        std::optional<int> expected;
        std::chrono::seconds elapsed;
    };
    const Case cases[] = {
        {"value", [](auto&, auto& ch, auto&) { ch.send(7); }, 7, 0s},
        {"timeout", [](auto& clock, auto&, auto&) { clock.advance(5s); }, std::nullopt, 5s},
        {"value just before timeout",
         [](auto& clock, auto& ch, auto&) {
             // One second short of the 5s limit, so the receiver must still be waiting when the
             // value arrives.
             clock.advance(4s);
             ch.send(8);
         },
         8, 4s},
        {"close", [](auto&, auto& ch, auto&) { ch.close(); }, std::nullopt, 0s},
        {"stop", [](auto&, auto&, auto& stop) { stop.request_stop(); }, std::nullopt, 0s},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ManualClock clock;
        Channel<int> ch;
        std::stop_source stop;
        std::optional<int> got;
        std::thread receiver([&] { got = ch.receiveFor(clock, 5s, stop.get_token()); });
        // Acting before the receiver sleeps could spoil the case: if the clock moved 5s first, the
        // limit would be counted from the new time and nothing would ever reach it.
        ASSERT_TRUE(clock.waitForSleepers(1, kReceivePatience));
        c.act(clock, ch, stop);
        // `got` has no lock; the join is what makes it ready to read here.
        receiver.join();
        EXPECT_EQ(got, c.expected);
        EXPECT_EQ(clock.elapsed(), c.elapsed);
        // An early wake must also take the receiver off the clock's list of sleepers.
        EXPECT_EQ(clock.sleeperCount(), 0u);
    }
}

TEST(Channel, ReceiveUntilReturnsAQueuedValueWithoutWaiting) {
    ManualClock clock;
    Channel<int> ch;
    ch.send(1);
    // Nothing advances the clock at this point, so the call can return only because a value was
    // already queued.
    EXPECT_EQ(ch.receiveFor(clock, 5s), 1);
    clock.setAutoAdvance(true);  // nothing queued: times out at once, in clock time
    EXPECT_EQ(ch.receiveFor(clock, 5s), std::nullopt);
    EXPECT_EQ(clock.elapsed(), 5s);
}

TEST(Channel, TimedReceiverThatLosesARaceKeepsWaiting) {
    ManualClock clock;
    Channel<int> ch;
    Channel<std::optional<int>> results;
    std::vector<std::thread> receivers;
    for (int i = 0; i < 2; ++i) {
        receivers.emplace_back([&] { results.send(ch.receiveFor(clock, 5s)); });
    }
    // Both receivers have to be asleep before the first send, so that a single value finds two
    // waiting for it.
    ASSERT_TRUE(clock.waitForSleepers(2, kReceivePatience));
    ch.send(1);
    EXPECT_EQ(results.receiveFor(kReceivePatience), std::optional<int>(1));
    ch.send(2);
    // The receiver that missed the 1 must have gone back to waiting. Had it given up, an empty
    // result would be here instead of 2.
    EXPECT_EQ(results.receiveFor(kReceivePatience), std::optional<int>(2));
    for (auto& t : receivers) {
        t.join();
    }
    // The clock never moved, so neither receive can have ended by timing out.
    EXPECT_EQ(clock.elapsed(), 0s);
}

TEST(Broadcaster, LateSubscribersSeeOnlyLaterValues) {
    Broadcaster<int> b;
    b.broadcast(0);  // nobody listening: dropped
    auto early = b.subscribe();
    b.broadcast(1);
    auto late = b.subscribe();
    b.broadcast(2);
    // The early stream starts at 1, since 0 was sent before it existed, and the late one holds
    // just the 2.
    EXPECT_EQ(early.tryReceive(), 1);
    EXPECT_EQ(early.tryReceive(), 2);
    EXPECT_EQ(late.tryReceive(), 2);
    EXPECT_EQ(late.tryReceive(), std::nullopt);
}

TEST(Broadcaster, DestroyedSubscriptionIsForgotten) {
    Broadcaster<int> b;
    auto kept = b.subscribe();
    {
        auto dropped = b.subscribe();
        EXPECT_EQ(b.subscriberCount(), 2u);
    }
    EXPECT_EQ(b.subscriberCount(), 1u);

    auto moved = std::move(kept);
    EXPECT_FALSE(kept);  // the moved-from handle no longer owns the subscription
    EXPECT_EQ(b.subscriberCount(), 1u);

    auto other = b.subscribe();
    EXPECT_EQ(b.subscriberCount(), 2u);
    // The count falls from 2 to 1 because `other` gives up its own subscription and takes over the
    // one from `moved`.
    other = std::move(moved);  // the replaced subscription ends
    EXPECT_EQ(b.subscriberCount(), 1u);
    b.broadcast(5);
    // The subscription still delivers after being moved twice.
    EXPECT_EQ(other.tryReceive(), 5);

    other.reset();
    EXPECT_FALSE(other);
    EXPECT_EQ(b.subscriberCount(), 0u);
}

TEST(Broadcaster, FinishEndsEveryStreamAndLaterSubscriptionsStartEnded) {
    // Held by pointer so that the broadcaster can be destroyed below while a subscription to it is
    // still alive.
    auto b = std::make_unique<Broadcaster<int>>();
    auto s = b->subscribe();
    b->broadcast(1);
    b->finish();
    // Finishing keeps what was already queued: the 1 arrives first, and only then does the stream
    // report its end.
    EXPECT_EQ(s.receive(), 1);
    EXPECT_EQ(s.receive(), std::nullopt);
    auto late = b->subscribe();
    EXPECT_EQ(late.receive(), std::nullopt);
    EXPECT_EQ(b->subscriberCount(), 0u);

    auto outliving = b->subscribe();
    b.reset();
    outliving.reset();  // the broadcaster is gone; must not touch it
}

TEST(Broadcaster, EachSubscriberGetsEveryValueInOrder) {
    constexpr int kValues = 1000;
    Broadcaster<int> b;
    std::vector<Subscription<int>> subs;
    // Subscribing before the first broadcast is what entitles each reader to the full run from 0.
    for (int i = 0; i < 3; ++i) {
        subs.push_back(b.subscribe());
    }
    // Sized before the threads start, so each reader appends to its own inner vector and no lock
    // is needed.
    std::vector<std::vector<int>> got(subs.size());
    std::vector<std::thread> readers;
    for (std::size_t i = 0; i < subs.size(); ++i) {
        readers.emplace_back([&, i] {
            // The loop ends once `finish` has been called and the values queued before it are
            // drained.
            while (auto v = subs[i].receive()) {
                got[i].push_back(*v);
            }
        });
    }
    for (int v = 0; v < kValues; ++v) {
        b.broadcast(v);
    }
    b.finish();
    for (auto& t : readers) {
        t.join();
    }
    std::vector<int> expected(kValues);
    for (int v = 0; v < kValues; ++v) {
        expected[v] = v;
    }
    for (const auto& g : got) {
        EXPECT_EQ(g, expected);
    }
}

// Subscribers on their own threads answer each value by swapping their
// subscription for a new one while the broadcaster keeps broadcasting.
TEST(Broadcaster, SubscribersResubscribingFromOtherThreadsCannotDeadlock) {
    constexpr int kReactors = 4;
    constexpr int kReactions = 200;
    Broadcaster<int> b;
    std::atomic<int> finished = 0;
    std::vector<Subscription<int>> initial;
    // Subscriptions are made here, before the broadcasts begin, and each thread then moves its own
    // out of the vector.
    for (int r = 0; r < kReactors; ++r) {
        initial.push_back(b.subscribe());
    }
    std::vector<std::thread> reactors;
    for (int r = 0; r < kReactors; ++r) {
        reactors.emplace_back([&, r] {
            auto sub = std::move(initial[r]);
            for (int n = 0; n < kReactions; ++n) {
                if (!sub.receive()) {
                    break;
                }
                // The new subscription is created before the assignment drops the old one, so a
                // reactor briefly holds both. Subscribing and unsubscribing thus both happen while
                // broadcasts are running.
                sub = b.subscribe();
            }
            sub.reset();
            ++finished;
        });
    }
    // A fixed number of broadcasts would not do: a new subscription sees only later values, so a
    // reactor that resubscribed after the last one would wait forever. Broadcasting goes on until
    // all four have finished.
    for (int v = 0; finished.load() < kReactors; ++v) {
        b.broadcast(v);
    }
    for (auto& t : reactors) {
        t.join();
    }
    EXPECT_EQ(b.subscriberCount(), 0u);
}

// A receive loop that dispatches to a handler, which subscribes, unsubscribes
// and broadcasts again, while another thread churns subscriptions.
TEST(Broadcaster, HandlersThatSubscribeUnsubscribeAndBroadcastCannotDeadlock) {
    Broadcaster<int> b;
    // Must exist before 0 is broadcast, or that value would be dropped and the chain would never
    // start.
    auto sub = b.subscribe();
    std::vector<int> handled;
    std::vector<Subscription<int>> extra;
    std::atomic<bool> done = false;

    std::thread pump([&] {
        // Runs on the pump thread between two receives, so its calls into the broadcaster come
        // from the same thread that consumes the stream.
        auto handle = [&](int v) {
            handled.push_back(v);
            extra.push_back(b.subscribe());
            // Each value adds a subscription and each even value removes the oldest, so after 0 to
            // 100 there are 101 added, 51 removed and 50 left for the `clear` below.
            if (v % 2 == 0) {
                extra.erase(extra.begin());
            }
            // Handling a value queues its successor on `sub`, so 0 leads to 1 and so on up to 100,
            // where finishing the broadcaster ends the receive loop.
            if (v < 100) {
                b.broadcast(v + 1);
            } else {
                b.finish();
            }
        };
        while (auto v = sub.receive()) {
            handle(*v);
        }
        extra.clear();
        // Set last, so the other thread keeps subscribing and unsubscribing until the pump has
        // cleared its extras.
        done = true;
    });
    std::thread churn([&] {
        while (!done.load()) {
            auto s = b.subscribe();
            s.reset();
        }
    });
    b.broadcast(0);
    pump.join();
    churn.join();

    // The vector is touched only by the pump thread until its join, so it can be read here without
    // a lock. Values 0 to 100 make 101 entries.
    ASSERT_EQ(handled.size(), 101u);
    for (int v = 0; v <= 100; ++v) {
        EXPECT_EQ(handled[v], v);
    }
    EXPECT_EQ(b.subscriberCount(), 0u);
}
