#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <stop_token>
#include <vector>

#include "CoreTypes/Support/Clock.hpp"

namespace norvane::CoreTypes {

/// Unbounded multi-producer queue with close. Receivers block until a value
/// arrives, the channel is closed and drained, or their stop token fires.
template <class T>
class Channel {
public:
    /// False when the channel is closed; the value is dropped.
    bool send(T value) {
        {
            std::lock_guard lock(mutex_);
            if (closed_) {
                return false;
            }
            queue_.push_back(std::move(value));
            wakeTimedLocked();
        }
        cv_.notify_one();
        return true;
    }

    /// Next value; nothing once closed and drained or when `stop` fires.
    std::optional<T> receive(std::stop_token stop = {}) {
        std::unique_lock lock(mutex_);
        cv_.wait(lock, stop, [&] { return !queue_.empty() || closed_; });
        return popLocked();
    }

    /// Next value, waiting at most `timeout` of real time.
    std::optional<T> receiveFor(std::chrono::milliseconds timeout) {
        std::unique_lock lock(mutex_);
        cv_.wait_for(lock, timeout, [&] { return !queue_.empty() || closed_; });
        return popLocked();
    }

    /// Next value, waiting on `clock` until `deadline`. Nothing when the
    /// deadline passes first, the channel is closed and drained, or `stop`
    /// fires. The wait is a sleep on the clock, so a manual clock drives it.
    std::optional<T> receiveUntil(Clock& clock, Clock::Instant deadline,
                                  std::stop_token stop = {}) {
        TimedWaiter waiter;
        std::stop_token wake;
        {
            std::lock_guard lock(mutex_);
            if (!queue_.empty() || closed_) {
                return popLocked();
            }
            timed_.push_back(&waiter);
            wake = waiter.source.get_token();
        }
        // The waiter's source is only touched under the channel lock.
        std::stop_callback onStop(stop, [this, &waiter] {
            std::lock_guard lock(mutex_);
            waiter.source.request_stop();
        });
        for (;;) {
            const bool reached = clock.sleepUntil(deadline, wake);
            std::lock_guard lock(mutex_);
            if (reached || !queue_.empty() || closed_ || stop.stop_requested()) {
                std::erase(timed_, &waiter);
                return popLocked();
            }
            // Woken for a value another receiver took first: wait again.
            waiter.source = std::stop_source();
            wake = waiter.source.get_token();
        }
    }

    std::optional<T> receiveFor(Clock& clock, Duration timeout, std::stop_token stop = {}) {
        return receiveUntil(clock, clock.now() + timeout, std::move(stop));
    }

    std::optional<T> tryReceive() {
        std::lock_guard lock(mutex_);
        return popLocked();
    }

    /// Values already queued can still be received.
    void close() {
        {
            std::lock_guard lock(mutex_);
            closed_ = true;
            wakeTimedLocked();
        }
        cv_.notify_all();
    }

    [[nodiscard]] bool isClosed() const {
        std::lock_guard lock(mutex_);
        return closed_;
    }

    [[nodiscard]] std::size_t size() const {
        std::lock_guard lock(mutex_);
        return queue_.size();
    }

private:
    struct TimedWaiter {
        std::stop_source source;
    };

    std::optional<T> popLocked() {
        if (queue_.empty()) {
            return std::nullopt;
        }
        std::optional<T> v(std::move(queue_.front()));
        queue_.pop_front();
        return v;
    }

    void wakeTimedLocked() {
        for (auto* w : timed_) {
            w->source.request_stop();
        }
    }

    mutable std::mutex mutex_;
    std::condition_variable_any cv_;
    std::deque<T> queue_;
    std::vector<TimedWaiter*> timed_;
    bool closed_ = false;
};

}  // namespace norvane::CoreTypes
