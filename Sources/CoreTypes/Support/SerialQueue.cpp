#include "CoreTypes/Support/SerialQueue.hpp"

#include <condition_variable>
#include <future>

namespace norvane::CoreTypes {

struct SerialQueue::State {
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<std::function<void()>> queue;
    bool stopping = false;
    std::thread::id worker;

    // Holds its own reference, so a detached worker outlives the queue object.
    static void run(const std::shared_ptr<State>& self) {
        std::unique_lock lock(self->mutex);
        for (;;) {
            self->wake.wait(lock, [&] { return self->stopping || !self->queue.empty(); });
            if (self->queue.empty()) {
                return;  // stopping, and everything queued has run
            }
            auto work = std::move(self->queue.front());
            self->queue.pop_front();
            lock.unlock();
            work();
            work = nullptr;  // its captures may own the queue; let go before relocking
            lock.lock();
        }
    }
};

namespace {
thread_local const void* currentSerialState = nullptr;
}

SerialQueue::SerialQueue(std::string label)
    : label_(std::move(label)), state_(std::make_shared<State>()) {
    std::thread worker([state = state_] {
        currentSerialState = state.get();
        State::run(state);
    });
    state_->worker = worker.get_id();
    worker.detach();  // joined by hand below through `finished`, or left to end
}

SerialQueue::~SerialQueue() {
    const bool fromOwnItem = isCurrent();
    auto finished = std::make_shared<std::promise<void>>();
    auto done = finished->get_future();
    {
        std::lock_guard lock(state_->mutex);
        state_->stopping = true;
        if (!fromOwnItem) {
            // The last item signals that the worker has drained the queue.
            state_->queue.push_back([finished] { finished->set_value(); });
        }
    }
    state_->wake.notify_one();
    if (!fromOwnItem) {
        done.wait();
    }
}

void SerialQueue::async(std::function<void()> work) {
    // The item may drop the last reference to this queue before the wake-up
    // below, so nothing of `this` may be touched after the push.
    const auto state = state_;
    {
        std::lock_guard lock(state->mutex);
        state->queue.push_back(std::move(work));
    }
    state->wake.notify_one();
}

void SerialQueue::sync(std::function<void()> work) {
    if (isCurrent()) {
        throw std::logic_error("sync called on serial queue " + label_ + " from its own work");
    }
    auto done = std::make_shared<std::promise<void>>();
    auto finished = done->get_future();
    async([&work, done] {
        work();
        done->set_value();
    });
    finished.wait();
}

bool SerialQueue::isCurrent() const { return currentSerialState == state_.get(); }

ManualSerialQueue::ManualSerialQueue(std::string label) : label_(std::move(label)) {}

void ManualSerialQueue::async(std::function<void()> work) {
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(work));
}

void ManualSerialQueue::sync(std::function<void()> work) {
    if (isCurrent()) {
        throw std::logic_error("sync called on serial queue " + label_ + " from its own work");
    }
    drain();
    {
        std::lock_guard lock(mutex_);
        running_ = std::this_thread::get_id();
    }
    work();
    std::lock_guard lock(mutex_);
    running_ = {};
}

bool ManualSerialQueue::isCurrent() const {
    std::lock_guard lock(mutex_);
    return running_ == std::this_thread::get_id();
}

bool ManualSerialQueue::runOne() {
    std::function<void()> work;
    {
        std::lock_guard lock(mutex_);
        if (queue_.empty()) {
            return false;
        }
        work = std::move(queue_.front());
        queue_.pop_front();
        running_ = std::this_thread::get_id();
    }
    work();
    std::lock_guard lock(mutex_);
    running_ = {};
    return true;
}

std::size_t ManualSerialQueue::drain() {
    std::size_t ran = 0;
    while (runOne()) {
        ++ran;
    }
    return ran;
}

std::size_t ManualSerialQueue::pending() const {
    std::lock_guard lock(mutex_);
    return queue_.size();
}

}  // namespace norvane::CoreTypes
