#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <stop_token>

namespace norvane::CoreTypes {

using Duration = std::chrono::nanoseconds;

/// Seconds as a `Duration`, for intervals the product states in seconds.
constexpr Duration seconds(double s) {
    return std::chrono::duration_cast<Duration>(std::chrono::duration<double>(s));
}

/// Handle to a callback scheduled on a clock. Destroying it does not cancel;
/// call `cancel()`, which stops the callback from running unless it has
/// already started. Safe to call after the clock is gone.
class ScheduledTask {
public:
    ScheduledTask() = default;
    explicit ScheduledTask(std::function<void()> cancel) : cancel_(std::move(cancel)) {}
    void cancel() {
        if (cancel_) {
            auto c = std::move(cancel_);
            cancel_ = nullptr;
            c();
        }
    }

private:
    std::function<void()> cancel_;
};

/// The system's boot time (CLOCK_BOOTTIME) as a standard clock: monotonic,
/// and unlike the steady clock it keeps counting while the machine sleeps, so
/// a timeout that spans a suspend counts the suspend.
struct BootClock {
    using rep = std::int64_t;
    using period = std::nano;
    using duration = std::chrono::nanoseconds;
    using time_point = std::chrono::time_point<BootClock>;
    static constexpr bool is_steady = true;
    static time_point now() noexcept;
};

/// Monotonic time. Every interval, timeout and delay in the product goes
/// through a Clock so that tests can drive time by hand.
class Clock {
public:
    using Instant = BootClock::time_point;

    virtual ~Clock() = default;

    [[nodiscard]] virtual Instant now() const = 0;

    /// Blocks until `deadline`. Returns false when `stop` was requested first,
    /// or is already requested on entry (even for a past deadline, so a loop
    /// over zero-length sleeps still ends on stop).
    virtual bool sleepUntil(Instant deadline, std::stop_token stop = {}) = 0;

    bool sleepFor(Duration d, std::stop_token stop = {}) {
        return sleepUntil(now() + d, std::move(stop));
    }

    /// Runs `task` once at `deadline` on a thread owned by the clock (the
    /// manual clock runs it inside `advance`). Tasks due at the same instant
    /// run in the order they were scheduled. The task must not block for long
    /// and must not throw.
    virtual ScheduledTask schedule(Instant deadline, std::function<void()> task) = 0;

    ScheduledTask scheduleAfter(Duration d, std::function<void()> task) {
        return schedule(now() + d, std::move(task));
    }
};

/// The real monotonic clock: boot time, which keeps running while the machine
/// sleeps. Scheduled tasks run on one timer thread, started with the first
/// `schedule` and joined on destruction; tasks not yet due then are dropped.
///
/// Waits block on the steady clock, which stops during a suspend, so each
/// wait lasts at most `longestWait` before boot time is read again: a sleep or
/// a task whose deadline passes during a suspend ends at most that long after
/// the machine wakes.
class SystemClock final : public Clock {
public:
    /// Reads the current instant; `BootClock::now` unless a test injects one.
    using TimeSource = std::function<Instant()>;

    static constexpr Duration kLongestWait = std::chrono::seconds(1);

    SystemClock();
    explicit SystemClock(TimeSource source, Duration longestWait = kLongestWait);
    ~SystemClock() override;
    SystemClock(const SystemClock&) = delete;
    SystemClock& operator=(const SystemClock&) = delete;

    [[nodiscard]] Instant now() const override;
    bool sleepUntil(Instant deadline, std::stop_token stop = {}) override;
    ScheduledTask schedule(Instant deadline, std::function<void()> task) override;

    static std::shared_ptr<SystemClock> shared();

    /// Where a wait on the steady clock must end for a wait until `deadline`,
    /// `now` being the current instant: after the time left, but no later
    /// than `longestWait` from `steadyNow`.
    static std::chrono::steady_clock::time_point steadyDeadline(
        Instant deadline, Instant now, std::chrono::steady_clock::time_point steadyNow,
        Duration longestWait = kLongestWait);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

/// A clock that only moves when told to. `advance` wakes sleepers and runs
/// scheduled tasks in deadline order, setting `now()` to each deadline in turn.
/// In auto-advance mode a sleep moves time straight to its deadline, so code
/// that waits on the caller's thread runs to completion without a driver.
///
/// `now()` starts at a fixed instant well after `Instant{}`, so `Instant{}` can
/// still mean "never". A task scheduled in the past runs at the next `advance`.
/// Tasks run on the advancing thread and must not sleep on this clock (unless
/// in auto-advance mode). The clock must outlive its sleepers.
class ManualClock final : public Clock {
public:
    explicit ManualClock(bool autoAdvance = false);
    ~ManualClock() override;
    ManualClock(const ManualClock&) = delete;
    ManualClock& operator=(const ManualClock&) = delete;

    [[nodiscard]] Instant now() const override;
    bool sleepUntil(Instant deadline, std::stop_token stop = {}) override;
    ScheduledTask schedule(Instant deadline, std::function<void()> task) override;

    /// Moves time forward by `d`, firing everything due on the way: each
    /// sleeper is woken and seen to wake before time moves on, and scheduled
    /// tasks (including those they schedule within the interval) run inline.
    void advance(Duration d);
    void advanceSeconds(double s) { advance(seconds(s)); }

    void setAutoAdvance(bool on);

    /// Time elapsed since the clock was made.
    [[nodiscard]] Duration elapsed() const;

    /// Threads currently blocked in `sleepUntil` and not stopped. Outside an
    /// `advance`, every sleeper it counts is still waiting for its deadline.
    [[nodiscard]] std::size_t sleeperCount() const;

    /// For tests that drive another thread: blocks (in real time, bounded by
    /// `realTimeout`) until at least `n` threads sleep on this clock.
    bool waitForSleepers(std::size_t n,
                         std::chrono::milliseconds realTimeout = std::chrono::seconds(10)) const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace norvane::CoreTypes
