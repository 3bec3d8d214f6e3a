#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <stop_token>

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

    std::optional<T> tryReceive() {
        std::lock_guard lock(mutex_);
        return popLocked();
    }

    /// Values already queued can still be received.
    void close() {
        {
            std::lock_guard lock(mutex_);
            closed_ = true;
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
    std::optional<T> popLocked() {
        if (queue_.empty()) {
            return std::nullopt;
        }
        std::optional<T> v(std::move(queue_.front()));
        queue_.pop_front();
        return v;
    }

    mutable std::mutex mutex_;
    std::condition_variable_any cv_;
    std::deque<T> queue_;
    bool closed_ = false;
};

}  // namespace norvane::CoreTypes
