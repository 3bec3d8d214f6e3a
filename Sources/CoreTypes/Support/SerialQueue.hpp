#pragma once

#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>

namespace norvane::CoreTypes {

/// Runs work one item at a time, first in, first out. Work must not throw.
class SerialExecutor {
public:
    virtual ~SerialExecutor() = default;

    /// Queues `work` and returns at once.
    virtual void async(std::function<void()> work) = 0;
    /// Runs `work` on the queue after everything queued before it and waits
    /// for it. Throws std::logic_error when called from the queue itself,
    /// which would wait for itself for ever.
    virtual void sync(std::function<void()> work) = 0;
    /// Whether the calling code runs as one of this queue's items.
    [[nodiscard]] virtual bool isCurrent() const = 0;
    /// The queue's name, for logs. Kept as data: thread names stop at 15 bytes.
    [[nodiscard]] virtual const std::string& label() const = 0;
};

/// A serial queue on one worker thread of its own, started at construction.
/// Destruction runs what is already queued, then joins the worker. When the
/// last owner lets go from one of the queue's own items, the worker is
/// detached instead and ends after that item, so a queued item may hold the
/// last reference to the queue's owner.
class SerialQueue final : public SerialExecutor {
public:
    explicit SerialQueue(std::string label);
    ~SerialQueue() override;
    SerialQueue(const SerialQueue&) = delete;
    SerialQueue& operator=(const SerialQueue&) = delete;

    void async(std::function<void()> work) override;
    void sync(std::function<void()> work) override;
    [[nodiscard]] bool isCurrent() const override;
    [[nodiscard]] const std::string& label() const override { return label_; }

private:
    struct State;
    std::string label_;
    std::shared_ptr<State> state_;
};

/// A serial queue for tests: nothing runs until `drain()`, which runs queued
/// items (including items they queue) on the calling thread. `sync` drains
/// what was queued before it, then runs its work inline.
class ManualSerialQueue final : public SerialExecutor {
public:
    explicit ManualSerialQueue(std::string label = "manual");

    void async(std::function<void()> work) override;
    void sync(std::function<void()> work) override;
    [[nodiscard]] bool isCurrent() const override;
    [[nodiscard]] const std::string& label() const override { return label_; }

    /// Runs until the queue is empty; returns how many items ran.
    std::size_t drain();
    [[nodiscard]] std::size_t pending() const;

private:
    bool runOne();

    std::string label_;
    mutable std::mutex mutex_;
    std::deque<std::function<void()>> queue_;
    std::thread::id running_;
};

}  // namespace norvane::CoreTypes
