#include "CoreTypes/Support/SerialQueue.hpp"

#include <deque>
#include <mutex>
#include <utility>

namespace norvane::CoreTypes {

struct SerialQueue::State {
    std::mutex mutex;
    std::deque<std::function<void()>> queue;
    /// A pool task is draining the queue; a post then only appends.
    bool draining = false;

    void drain() {
        for (;;) {
            std::function<void()> work;
            {
                std::lock_guard lock(mutex);
                if (queue.empty()) {
                    draining = false;
                    return;
                }
                work = std::move(queue.front());
                queue.pop_front();
            }
            work();
        }
    }
};

SerialQueue::SerialQueue(TaskPool& pool) : pool_(pool), state_(std::make_shared<State>()) {}

void SerialQueue::post(std::function<void()> work) {
    {
        std::lock_guard lock(state_->mutex);
        state_->queue.push_back(std::move(work));
        if (state_->draining) {
            return;
        }
        state_->draining = true;
    }
    pool_.post([state = state_] { state->drain(); });
}

}  // namespace norvane::CoreTypes
