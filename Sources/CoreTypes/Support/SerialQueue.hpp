#pragma once

#include <functional>
#include <memory>

#include "CoreTypes/Support/TaskPool.hpp"

namespace norvane::CoreTypes {

/// Runs work on a task pool one item at a time, in the order it was posted,
/// so that calls that must not overtake each other can still leave the
/// posting thread at once. Work posted while the queue is destroyed still
/// runs; the pool must outlive it. Work must not throw.
class SerialQueue {
public:
    explicit SerialQueue(TaskPool& pool);
    SerialQueue(const SerialQueue&) = delete;
    SerialQueue& operator=(const SerialQueue&) = delete;

    void post(std::function<void()> work);

private:
    struct State;
    TaskPool& pool_;
    std::shared_ptr<State> state_;
};

}  // namespace norvane::CoreTypes
