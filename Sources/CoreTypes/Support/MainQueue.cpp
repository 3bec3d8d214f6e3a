/*
 * A mutex-guarded FIFO of closures: posting appends at the back and draining pops from the front,
 * so a single drainer runs work in posting order.
 */
#include "CoreTypes/Support/MainQueue.hpp"

#include <utility>

namespace norvane::CoreTypes {

ManualMainQueue::ManualMainQueue() : owner_(std::this_thread::get_id()) {}

void ManualMainQueue::post(std::function<void()> work) {
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(work));
}

bool ManualMainQueue::isCurrent() const {
    return std::this_thread::get_id() == owner_;
}

// With two items queued, the first of which posts a third, this returns 3; work that always
// reposts itself keeps it from returning.
std::size_t ManualMainQueue::drain() {
    std::size_t ran = 0;
    for (;;) {
        std::function<void()> work;
        {
            std::lock_guard lock(mutex_);
            if (queue_.empty()) {
                return ran;
            }
            // Popped before it runs, so an item that throws is not run again by a later drain.
            work = std::move(queue_.front());
            queue_.pop_front();
        }
        // Run unlocked: the work may post more, which this drain also runs.
        work();
        ++ran;
    }
}

// Called from inside running work, this leaves that item out.
std::size_t ManualMainQueue::pending() const {
    std::lock_guard lock(mutex_);
    return queue_.size();
}

}  // namespace norvane::CoreTypes
