#pragma once

#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace norvane::CoreTypes {

/// The main thread's queue. Objects confined to the main thread are touched
/// only from work posted here; the main thread never blocks on a worker.
class MainQueue {
public:
    virtual ~MainQueue() = default;
    virtual void post(std::function<void()> work) = 0;
    [[nodiscard]] virtual bool isCurrent() const = 0;
};

/// A main queue for tests: nothing runs until `drain()`, which runs posted
/// work (including work posted while draining) on the calling thread.
/// `isCurrent()` is true on the thread that made the queue.
class ManualMainQueue final : public MainQueue {
public:
    ManualMainQueue();
    void post(std::function<void()> work) override;
    [[nodiscard]] bool isCurrent() const override;

    /// Runs until the queue is empty; returns how many items ran.
    std::size_t drain();
    [[nodiscard]] std::size_t pending() const;

private:
    mutable std::mutex mutex_;
    std::deque<std::function<void()>> queue_;
    const std::thread::id owner_;
};

}  // namespace norvane::CoreTypes
