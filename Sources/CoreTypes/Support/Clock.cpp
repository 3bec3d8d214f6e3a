#include "CoreTypes/Support/Clock.hpp"

#include <pthread.h>

#include <algorithm>
#include <ctime>
#include <thread>
#include <utility>

namespace norvane::CoreTypes {

namespace {

// Entries are ordered by deadline, then by the order they were registered,
// so that equal deadlines fire first come, first served.
using Key = std::pair<Clock::Instant, std::uint64_t>;

// Far enough from the steady clock's zero that `Instant{}` stays usable as a
// "never happened" marker in code under test.
constexpr Clock::Instant kManualEpoch{std::chrono::hours(24)};

}  // namespace

// MARK: BootClock

BootClock::time_point BootClock::now() noexcept {
    timespec ts{};
    ::clock_gettime(CLOCK_BOOTTIME, &ts);
    return time_point(std::chrono::seconds(ts.tv_sec) + std::chrono::nanoseconds(ts.tv_nsec));
}

// MARK: SystemClock

struct SystemClock::Impl {
    // Shared with cancellation handles, which may outlive the clock.
    struct State {
        TimeSource source;
        Duration longestWait;
        std::mutex mutex;
        std::condition_variable_any changed;
        std::map<Key, std::function<void()>> tasks;
        std::uint64_t nextSeq = 0;
        bool started = false;
    };

    std::shared_ptr<State> state;
    // Declared last so it is joined before anything it uses goes away.
    std::jthread timer;

    Impl(TimeSource source, Duration longestWait) : state(std::make_shared<State>()) {
        state->source = std::move(source);
        state->longestWait = longestWait;
    }

    ~Impl() {
        if (!timer.joinable()) {
            return;
        }
        timer.request_stop();
        if (timer.get_id() == std::this_thread::get_id()) {
            // The last owner let go from inside a task; the thread holds its
            // own reference to the state and ends after this task.
            timer.detach();
        } else {
            timer.join();
        }
    }

    static void run(State& s, const std::stop_token& stop) {
        std::unique_lock lock(s.mutex);
        while (!stop.stop_requested()) {
            if (s.tasks.empty()) {
                s.changed.wait(lock, stop, [&] { return !s.tasks.empty(); });
                continue;
            }
            const Instant next = s.tasks.begin()->first.first;
            const Instant now = s.source();
            if (next > now) {
                // Re-evaluate when an earlier task arrives, this one is
                // cancelled, or the wait's slice of steady time is over.
                s.changed.wait_until(
                    lock, stop,
                    steadyDeadline(next, now, std::chrono::steady_clock::now(), s.longestWait),
                    [&] { return s.tasks.empty() || s.tasks.begin()->first.first != next; });
                continue;
            }
            auto node = s.tasks.extract(s.tasks.begin());
            lock.unlock();
            node.mapped()();
            node = {};  // the closure's captures are released outside the lock too
            lock.lock();
        }
    }
};

SystemClock::SystemClock() : SystemClock(&BootClock::now) {}

SystemClock::SystemClock(TimeSource source, Duration longestWait)
    : impl_(std::make_unique<Impl>(std::move(source), longestWait)) {}

SystemClock::~SystemClock() = default;

Clock::Instant SystemClock::now() const {
    return impl_->state->source();
}

std::chrono::steady_clock::time_point SystemClock::steadyDeadline(
    Instant deadline, Instant now, std::chrono::steady_clock::time_point steadyNow,
    Duration longestWait) {
    return steadyNow + std::clamp(deadline - now, Duration::zero(), longestWait);
}

bool SystemClock::sleepUntil(Instant deadline, std::stop_token stop) {
    if (stop.stop_requested()) {
        return false;
    }
    const Duration longestWait = impl_->state->longestWait;
    std::mutex mutex;
    std::condition_variable_any cv;
    std::unique_lock lock(mutex);
    for (Instant current = now(); current < deadline; current = now()) {
        if (stop.stop_requested()) {
            return false;
        }
        cv.wait_until(
            lock, stop,
            steadyDeadline(deadline, current, std::chrono::steady_clock::now(), longestWait),
            [] { return false; });
    }
    return !stop.stop_requested();
}

ScheduledTask SystemClock::schedule(Instant deadline, std::function<void()> task) {
    auto& s = *impl_->state;
    Key key;
    {
        std::lock_guard lock(s.mutex);
        key = Key{deadline, ++s.nextSeq};
        s.tasks.emplace(key, std::move(task));
        if (!s.started) {
            s.started = true;
            impl_->timer = std::jthread([state = impl_->state](std::stop_token stop) {
                // A new thread inherits its maker's name; the timer outlives
                // whoever scheduled first, so it names itself.
                (void)::pthread_setname_np(::pthread_self(), "clock.timer");
                Impl::run(*state, stop);
            });
        }
    }
    s.changed.notify_one();
    std::weak_ptr<Impl::State> weak = impl_->state;
    return ScheduledTask([weak, key] {
        if (auto state = weak.lock()) {
            std::function<void()> dropped;
            {
                std::lock_guard lock(state->mutex);
                if (auto node = state->tasks.extract(key)) {
                    dropped = std::move(node.mapped());
                }
            }
            state->changed.notify_one();
        }
    });
}

std::shared_ptr<SystemClock> SystemClock::shared() {
    static const auto clock = std::make_shared<SystemClock>();
    return clock;
}

// MARK: ManualClock

struct ManualClock::Impl {
    struct Sleeper {
        std::stop_token stop;
        bool woken = false;

        // A sleeper whose stop is requested is on its way out with false;
        // time must not claim it.
        [[nodiscard]] bool waiting() const { return !woken && !stop.stop_requested(); }
    };

    struct State {
        mutable std::mutex mutex;
        std::condition_variable_any wake;         // sleepers wait here
        mutable std::condition_variable changed;  // the set of sleepers changed
        Instant now = kManualEpoch;
        bool autoAdvance = false;
        std::uint64_t nextSeq = 0;
        std::map<Key, Sleeper*> sleepers;
        std::map<Key, std::function<void()>> tasks;

        // Threads still inside sleepUntil: a woken sleeper counts until it has
        // left (advance waits for that), a stopped one no longer does.
        [[nodiscard]] std::size_t sleepingLocked() const {
            return static_cast<std::size_t>(
                std::count_if(sleepers.begin(), sleepers.end(),
                              [](const auto& e) { return !e.second->stop.stop_requested(); }));
        }
    };

    std::shared_ptr<State> state = std::make_shared<State>();

    // Fires everything due up to `target` in deadline order. Stops early, with
    // time left at the last event, when `stop` is requested on the way.
    bool advanceTo(Instant target, const std::stop_token& stop) {
        auto& s = *state;
        std::unique_lock lock(s.mutex);
        for (;;) {
            if (stop.stop_requested()) {
                return false;
            }
            auto sleeper = std::find_if(s.sleepers.begin(), s.sleepers.end(),
                                        [](const auto& e) { return e.second->waiting(); });
            if (sleeper != s.sleepers.end() && sleeper->first.first > target) {
                sleeper = s.sleepers.end();
            }
            auto task = s.tasks.begin();
            if (task != s.tasks.end() && task->first.first > target) {
                task = s.tasks.end();
            }
            if (sleeper == s.sleepers.end() && task == s.tasks.end()) {
                break;
            }
            if (sleeper != s.sleepers.end() &&
                (task == s.tasks.end() || sleeper->first < task->first)) {
                // Wake one sleeper and wait until it has seen it, so that it
                // observes its own deadline before time moves on.
                const Key key = sleeper->first;
                s.now = std::max(s.now, key.first);
                sleeper->second->woken = true;
                s.wake.notify_all();
                s.changed.wait(lock, [&] { return !s.sleepers.contains(key); });
            } else {
                s.now = std::max(s.now, task->first.first);
                auto node = s.tasks.extract(task);
                lock.unlock();
                node.mapped()();
                node = {};
                lock.lock();
            }
        }
        s.now = std::max(s.now, target);
        return true;
    }
};

ManualClock::ManualClock(bool autoAdvance) : impl_(std::make_unique<Impl>()) {
    impl_->state->autoAdvance = autoAdvance;
}

ManualClock::~ManualClock() = default;

Clock::Instant ManualClock::now() const {
    std::lock_guard lock(impl_->state->mutex);
    return impl_->state->now;
}

bool ManualClock::sleepUntil(Instant deadline, std::stop_token stop) {
    if (stop.stop_requested()) {
        return false;
    }
    auto& s = *impl_->state;
    {
        std::unique_lock lock(s.mutex);
        if (deadline <= s.now) {
            return true;
        }
        if (!s.autoAdvance) {
            Impl::Sleeper me{stop};
            const Key key{deadline, ++s.nextSeq};
            s.sleepers.emplace(key, &me);
            s.changed.notify_all();
            s.wake.wait(lock, stop, [&] { return me.woken; });
            s.sleepers.erase(key);
            s.changed.notify_all();
            return me.woken;
        }
    }
    return impl_->advanceTo(deadline, stop);
}

ScheduledTask ManualClock::schedule(Instant deadline, std::function<void()> task) {
    auto& s = *impl_->state;
    Key key;
    {
        std::lock_guard lock(s.mutex);
        key = Key{deadline, ++s.nextSeq};
        s.tasks.emplace(key, std::move(task));
    }
    std::weak_ptr<Impl::State> weak = impl_->state;
    return ScheduledTask([weak, key] {
        if (auto state = weak.lock()) {
            std::function<void()> dropped;
            std::lock_guard lock(state->mutex);
            if (auto node = state->tasks.extract(key)) {
                dropped = std::move(node.mapped());
            }
        }
    });
}

void ManualClock::advance(Duration d) {
    const Instant target = now() + std::max(d, Duration::zero());
    impl_->advanceTo(target, {});
}

void ManualClock::setAutoAdvance(bool on) {
    std::lock_guard lock(impl_->state->mutex);
    impl_->state->autoAdvance = on;
}

Duration ManualClock::elapsed() const {
    return now() - kManualEpoch;
}

std::size_t ManualClock::sleeperCount() const {
    std::lock_guard lock(impl_->state->mutex);
    return impl_->state->sleepingLocked();
}

bool ManualClock::waitForSleepers(std::size_t n, std::chrono::milliseconds realTimeout) const {
    auto& s = *impl_->state;
    std::unique_lock lock(s.mutex);
    return s.changed.wait_for(lock, realTimeout, [&] { return s.sleepingLocked() >= n; });
}

}  // namespace norvane::CoreTypes
