#include <gtest/gtest.h>

#include <pthread.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "CoreTypes/Support/Channel.hpp"
#include "CoreTypes/Support/Clock.hpp"
#include "TestSupport/SleepingThreads.hpp"

using namespace std::chrono_literals;
using norvane::CoreTypes::BootClock;
using norvane::CoreTypes::Channel;
using norvane::CoreTypes::Clock;
using norvane::CoreTypes::Duration;
using norvane::CoreTypes::ManualClock;
using norvane::CoreTypes::ScheduledTask;
using norvane::CoreTypes::SystemClock;

namespace {

// A bound on real waits for work that should happen at once; never reached
// when the code is right.
constexpr auto kPatience = 10s;

/// A boot time injected into a system clock that counts its reads on each
/// thread, so that a test moves it only once the clock's threads have read
/// it: a deadline taken after the move would be an hour away for good.
class CountedBootTime {
public:
    explicit CountedBootTime(Clock::Instant start) : now_(start) {}

    Clock::Instant read() {
        std::lock_guard lock(mutex_);
        ++reads_[std::this_thread::get_id()];
        read_.notify_all();
        return now_;
    }

    void advance(Duration d) {
        std::lock_guard lock(mutex_);
        now_ += d;
    }

    /// Waits, bounded in real time, until `threads` threads other than the
    /// caller's have each read the time at least `reads` times.
    bool waitForReaders(std::size_t threads, std::size_t reads, Duration patience) {
        const auto caller = std::this_thread::get_id();
        std::unique_lock lock(mutex_);
        return read_.wait_for(lock, patience, [&] {
            const auto readers = std::count_if(reads_.begin(), reads_.end(), [&](const auto& e) {
                return e.first != caller && e.second >= reads;
            });
            return static_cast<std::size_t>(readers) >= threads;
        });
    }

private:
    std::mutex mutex_;
    std::condition_variable read_;
    Clock::Instant now_;
    std::map<std::thread::id, std::size_t> reads_;
};

}  // namespace

TEST(ManualClock, MovesOnlyWhenAdvancedAndNeverBackwards) {
    ManualClock clock;
    const auto start = clock.now();
    EXPECT_NE(start, Clock::Instant{});
    EXPECT_EQ(clock.now(), start);
    clock.advance(1500ms);
    EXPECT_EQ(clock.now() - start, 1500ms);
    clock.advance(-5s);
    EXPECT_EQ(clock.elapsed(), 1500ms);
}

TEST(ManualClock, RunsScheduledTasksAtTheirDeadlinesInOrder) {
    ManualClock clock;
    const auto t0 = clock.now();
    std::vector<std::pair<int, Duration>> ran;
    auto record = [&](int id) { return [&, id] { ran.emplace_back(id, clock.now() - t0); }; };
    clock.schedule(t0 + 3s, record(3));
    clock.schedule(t0 + 1s, record(1));
    clock.schedule(t0 + 2s, record(20));  // equal deadlines keep scheduling order
    clock.schedule(t0 + 2s, record(21));
    clock.schedule(t0 + 10s, record(10));

    clock.advance(5s);
    const std::vector<std::pair<int, Duration>> firstLeg{{1, 1s}, {20, 2s}, {21, 2s}, {3, 3s}};
    EXPECT_EQ(ran, firstLeg);
    EXPECT_EQ(clock.elapsed(), 5s);

    clock.advance(5s);
    ASSERT_EQ(ran.size(), 5u);
    EXPECT_EQ(ran.back(), std::make_pair(10, Duration(10s)));
}

TEST(ManualClock, TasksScheduledByTasksRunWithinTheSameAdvance) {
    ManualClock clock;
    std::vector<std::pair<int, Duration>> ran;
    clock.scheduleAfter(1s, [&] {
        ran.emplace_back(1, clock.elapsed());
        clock.scheduleAfter(1s, [&] { ran.emplace_back(2, clock.elapsed()); });
        clock.scheduleAfter(10s, [&] { ran.emplace_back(11, clock.elapsed()); });
    });
    clock.advance(5s);
    const std::vector<std::pair<int, Duration>> expected{{1, 1s}, {2, 2s}};
    EXPECT_EQ(ran, expected);
    clock.advance(6s);
    ASSERT_EQ(ran.size(), 3u);
    EXPECT_EQ(ran.back(), std::make_pair(11, Duration(11s)));
}

TEST(ManualClock, CancelledTasksDoNotRun) {
    std::vector<int> ran;
    auto clock = std::make_unique<ManualClock>();
    auto first = clock->scheduleAfter(1s, [&] { ran.push_back(1); });
    ScheduledTask third = clock->scheduleAfter(3s, [&] { ran.push_back(3); });
    clock->scheduleAfter(2s, [&] {
        ran.push_back(2);
        third.cancel();  // cancelled by an earlier task in the same advance
    });
    first.cancel();
    clock->advance(5s);
    EXPECT_EQ(ran, std::vector<int>{2});

    first.cancel();  // again, after its slot is gone
    auto orphan = clock->scheduleAfter(1s, [&] { ran.push_back(4); });
    clock.reset();
    orphan.cancel();  // the clock is gone; the handle must not touch it
    EXPECT_EQ(ran, std::vector<int>{2});
}

TEST(ManualClock, SleeperWakesAtItsDeadlineAndSeesIt) {
    ManualClock clock;
    const auto t0 = clock.now();
    bool woke = false;
    Clock::Instant seen;
    std::thread sleeper([&] {
        woke = clock.sleepFor(2s);
        seen = clock.now();
    });
    ASSERT_TRUE(clock.waitForSleepers(1, kPatience));
    clock.advance(1s);
    EXPECT_EQ(clock.sleeperCount(), 1u);
    clock.advance(1s);
    sleeper.join();
    EXPECT_TRUE(woke);
    EXPECT_EQ(seen, t0 + 2s);
    EXPECT_EQ(clock.sleeperCount(), 0u);
}

// Three sleepers (registered out of order) and a task that stops all of them
// part way through one advance: exactly those whose deadline came before the
// task were woken by time, which shows each was woken, one at a time, in
// deadline order and before time moved past it.
TEST(ManualClock, WakesSleepersInDeadlineOrderInterleavedWithTasks) {
    const std::vector<Duration> deadlines{3s, 1s, 2s};
    for (const auto stopAt : {500ms, 1500ms, 2500ms, 3500ms}) {
        SCOPED_TRACE(stopAt.count());
        ManualClock clock;
        std::vector<std::stop_source> stops(deadlines.size());
        std::vector<int> woke(deadlines.size(), -1);
        std::vector<std::thread> sleepers;
        for (std::size_t i = 0; i < deadlines.size(); ++i) {
            sleepers.emplace_back(
                [&, i] { woke[i] = clock.sleepFor(deadlines[i], stops[i].get_token()) ? 1 : 0; });
        }
        ASSERT_TRUE(clock.waitForSleepers(deadlines.size(), kPatience));

        std::size_t stillAsleep = 0;
        clock.scheduleAfter(stopAt, [&] {
            stillAsleep = clock.sleeperCount();
            for (auto& s : stops) {
                s.request_stop();
            }
        });
        clock.advance(5s);
        for (auto& t : sleepers) {
            t.join();
        }

        std::size_t expectedWoken = 0;
        for (std::size_t i = 0; i < deadlines.size(); ++i) {
            const bool due = deadlines[i] < stopAt;
            expectedWoken += due ? 1 : 0;
            EXPECT_EQ(woke[i], due ? 1 : 0) << "sleeper for " << deadlines[i].count();
        }
        EXPECT_EQ(stillAsleep, deadlines.size() - expectedWoken);
        EXPECT_EQ(clock.elapsed(), 5s);
    }
}

TEST(ManualClock, StopWakesASleeperWithoutMovingTime) {
    ManualClock clock;
    std::stop_source stop;
    std::promise<bool> result;
    std::thread sleeper([&] { result.set_value(clock.sleepFor(1h, stop.get_token())); });
    ASSERT_TRUE(clock.waitForSleepers(1, kPatience));
    stop.request_stop();
    sleeper.join();
    EXPECT_FALSE(result.get_future().get());
    EXPECT_EQ(clock.sleeperCount(), 0u);
    EXPECT_EQ(clock.elapsed(), 0s);
}

TEST(SystemClock, TheTimerThreadNamesItselfNotAfterWhoeverScheduledFirst) {
    // The channel outlives the clock: the timer thread may still be inside
    // send() when the receiver already has the name.
    Channel<std::string> names;
    SystemClock clock;
    std::thread first([&] {
        (void)::pthread_setname_np(::pthread_self(), "someone.else");
        (void)clock.scheduleAfter(std::chrono::milliseconds(0), [&] {
            char name[16] = {};
            (void)::pthread_getname_np(::pthread_self(), name, sizeof name);
            names.send(name);
        });
    });
    first.join();
    EXPECT_EQ(names.receiveFor(std::chrono::seconds(10)), "clock.timer");
}

TEST(SystemClock, StopWakesASleeper) {
    CountedBootTime boot(Clock::Instant{10h});
    Channel<pid_t> sleeping;
    Channel<bool> slept;
    // Time that stands, and one slice longer than the test waits for the
    // answer: only the stop can end the sleep in that time. (A stop that is
    // missed is seen at the slice's end, so that the test does not hang.)
    SystemClock clock([&] { return boot.read(); }, 3 * kPatience);
    std::jthread sleeper([&](std::stop_token stop) {
        sleeping.send(::gettid());
        slept.send(clock.sleepFor(1h, stop));
    });
    const auto tid = sleeping.receiveFor(kPatience);
    ASSERT_TRUE(tid.has_value());
    // The deadline taken, and the sleeper asleep, which it is only in the
    // wait: the stop comes during the wait, not before it. However often
    // the clock reads the time on the way.
    ASSERT_TRUE(boot.waitForReaders(1, 1, kPatience));
    ASSERT_TRUE(norvane::testing::waitUntilThreadsSleep({*tid}, kPatience));
    sleeper.request_stop();
    EXPECT_EQ(slept.receiveFor(kPatience), false);
}

// Sleeps that need no waiting, on both clocks: a stop already requested wins,
// even over a deadline that has passed, so a loop of zero sleeps still ends.
TEST(Clocks, SleepsThatReturnAtOnce) {
    struct Case {
        const char* name;
        Duration offset;
        bool stopped;
        bool expected;
    };
    const Case cases[] = {
        {"deadline passed", -1s, false, true},
        {"deadline is now", 0s, false, true},
        {"stopped, deadline passed", -1s, true, false},
        {"stopped, deadline ahead", 1h, true, false},
    };
    SystemClock system;
    ManualClock manual;
    for (Clock* clock : {static_cast<Clock*>(&system), static_cast<Clock*>(&manual)}) {
        for (const auto& c : cases) {
            std::stop_source stop;
            if (c.stopped) {
                stop.request_stop();
            }
            EXPECT_EQ(clock->sleepUntil(clock->now() + c.offset, stop.get_token()), c.expected)
                << c.name << (clock == &system ? " (system)" : " (manual)");
        }
    }
    EXPECT_EQ(manual.elapsed(), 0s);
}

TEST(ManualClock, AutoAdvanceRunsBlockingCodeToCompletion) {
    ManualClock clock;
    clock.setAutoAdvance(true);
    std::vector<Duration> fired;
    clock.scheduleAfter(3s, [&] { fired.push_back(clock.elapsed()); });
    clock.scheduleAfter(20s, [&] { fired.push_back(clock.elapsed()); });

    EXPECT_TRUE(clock.sleepFor(10s));
    EXPECT_EQ(clock.elapsed(), 10s);
    EXPECT_EQ(fired, std::vector<Duration>{3s});

    int ticks = 0;
    while (ticks < 12 && clock.sleepFor(1s)) {
        ++ticks;
    }
    EXPECT_EQ(clock.elapsed(), 22s);
    EXPECT_EQ(fired, (std::vector<Duration>{3s, 20s}));
}

TEST(ManualClock, AutoAdvanceStopsWhereTheSleepIsCancelled) {
    ManualClock clock(true);
    std::stop_source stop;
    bool laterRan = false;
    clock.scheduleAfter(4s, [&] { stop.request_stop(); });
    clock.scheduleAfter(6s, [&] { laterRan = true; });
    EXPECT_FALSE(clock.sleepFor(10s, stop.get_token()));
    EXPECT_EQ(clock.elapsed(), 4s);
    EXPECT_FALSE(laterRan);
}

TEST(SystemClock, RunsDueTasksInDeadlineOrderAndSkipsCancelledOnes) {
    Channel<int> ran;
    std::promise<void> release;
    auto released = release.get_future().share();
    SystemClock clock;
    // Hold the timer thread so that everything below is queued before it looks.
    clock.schedule(clock.now(), [&] {
        ran.send(0);
        released.wait();
    });
    ASSERT_EQ(ran.receiveFor(kPatience), 0);

    const auto past = clock.now() - 1s;
    clock.schedule(past + 3ms, [&] { ran.send(3); });
    auto cancelled = clock.schedule(past + 1ms, [&] { ran.send(-1); });
    clock.schedule(past + 2ms, [&] { ran.send(2); });
    clock.schedule(clock.now() + 1h, [&] { ran.send(99); });  // dropped with the clock
    cancelled.cancel();
    release.set_value();

    EXPECT_EQ(ran.receiveFor(kPatience), 2);
    EXPECT_EQ(ran.receiveFor(kPatience), 3);
}

TEST(SystemClock, EarlierTaskIsNotHeldBackByALaterOne) {
    Channel<int> ran;
    SystemClock clock;
    clock.schedule(clock.now() + 1h, [&] { ran.send(2); });
    clock.schedule(clock.now(), [&] { ran.send(1); });
    EXPECT_EQ(ran.receiveFor(kPatience), 1);
}

// The system clock waits on the steady clock, which stands still while the
// machine sleeps: each wait covers the boot time left, in slices, so time
// that passes during a suspend is seen at the end of the current slice.
TEST(SystemClock, WaitsOnTheSteadyClockForTheBootTimeLeftInSlices) {
    struct Case {
        const char* name;
        Duration left;
        Duration expected;
    };
    const Case cases[] = {
        {"deadline ahead", 200ms, 200ms},
        {"deadline beyond one slice", 1h, SystemClock::kLongestWait},
        {"deadline reached", 0s, 0s},
        {"deadline passed during a suspend", -2h, 0s},
    };
    const Clock::Instant now{100h};
    const std::chrono::steady_clock::time_point steadyNow{5s};
    for (const auto& c : cases) {
        EXPECT_EQ(SystemClock::steadyDeadline(now + c.left, now, steadyNow), steadyNow + c.expected)
            << c.name;
    }

    const auto before = BootClock::now();
    const auto read = SystemClock().now();
    EXPECT_LE(before, read);
    EXPECT_LE(read, BootClock::now());
}

TEST(SystemClock, SleepsAndTasksSeeTimeThatPassedDuringASuspend) {
    CountedBootTime boot(Clock::Instant{10h});
    // Both outlive the clock and the sleeper, which send into them.
    Channel<int> ran;
    Channel<bool> slept;
    SystemClock clock([&] { return boot.read(); }, 2ms);
    clock.scheduleAfter(1h, [&] { ran.send(1); });
    // Stopped and joined on every way out: a failed check below cannot leave
    // the test waiting for the hour.
    std::jthread sleeper([&](std::stop_token stop) { slept.send(clock.sleepFor(1h, stop)); });

    // The sleeper and the timer have each taken their deadline and come back
    // from a slice to find it still ahead: the suspend falls in their waits.
    ASSERT_TRUE(boot.waitForReaders(2, 3, kPatience))
        << "the sleeper and the timer did not look at the time again after a slice";
    EXPECT_FALSE(slept.tryReceive().has_value());
    EXPECT_FALSE(ran.tryReceive().has_value());

    boot.advance(2h);  // the machine slept; the steady clock did not move
    EXPECT_EQ(slept.receiveFor(kPatience), true);
    EXPECT_EQ(ran.receiveFor(kPatience), 1);
}

TEST(SystemClock, SharedIsOneClock) {
    EXPECT_EQ(SystemClock::shared(), SystemClock::shared());
}
