/*
 * Wraps a ManualMainQueue so that a test can wait until other threads have posted work, then run
 * it with drain(). The post count is a running total that draining does not lower, so a later wait
 * must ask for the total so far.
 */
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <utility>

#include "CoreTypes/Support/MainQueue.hpp"

namespace norvane::testing {

/// A manual main queue whose poster can be awaited from the test thread.
class AwaitableMainQueue final : public CoreTypes::MainQueue {
public:
    void post(std::function<void()> work) override {
        // Queued before the count rises, so a waiter that sees n posts finds their work ready to
        // drain.
        queue_.post(std::move(work));
        {
            std::lock_guard lock(mutex_);
            ++posted_;
        }
        changed_.notify_all();
    }
    [[nodiscard]] bool isCurrent() const override { return queue_.isCurrent(); }
    bool waitForPosts(std::size_t n) {
        std::unique_lock lock(mutex_);
        // Returns false if the count is still short after ten seconds, so a lost post fails a test
        // and does not hang it.
        return changed_.wait_for(lock, std::chrono::seconds(10), [&] { return posted_ >= n; });
    }
    std::size_t drain() { return queue_.drain(); }
    std::size_t posted() {
        std::lock_guard lock(mutex_);
        return posted_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::size_t posted_ = 0;
    CoreTypes::ManualMainQueue queue_;
};

}  // namespace norvane::testing
