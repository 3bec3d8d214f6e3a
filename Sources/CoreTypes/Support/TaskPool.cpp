/*
 * Runs posted tasks on a fixed set of threads sharing one queue, one mutex and two condition
 * variables. A worker takes the front task, runs it outside the lock, and signals idle once
 * nothing is queued or running. Tasks are taken in the order posted but may finish in another,
 * since several can run at once.
 */
#include "CoreTypes/Support/TaskPool.hpp"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace norvane::CoreTypes {

struct TaskPool::Impl {
    std::mutex mutex;
    std::condition_variable work;
    std::condition_variable idle;
    std::deque<std::function<void()>> queue;
    std::size_t running = 0;
    bool stopping = false;
    std::vector<std::thread> workers;

    void runWorker() {
        std::unique_lock lock(mutex);
        for (;;) {
            work.wait(lock, [&] { return stopping || !queue.empty(); });
            if (queue.empty()) {
                return;  // stopping, and everything queued has run
            }
            auto task = std::move(queue.front());
            queue.pop_front();
            // Counted under the same lock as the pop, so waitIdle cannot find the queue empty
            // while this task is still unaccounted for.
            ++running;
            lock.unlock();
            task();
            task = nullptr;  // release captures before reporting idle
            lock.lock();
            --running;
            if (running == 0 && queue.empty()) {
                idle.notify_all();
            }
        }
    }
};

TaskPool::TaskPool(std::size_t threads) : impl_(std::make_unique<Impl>()) {
    // A request for zero threads gets one; without a worker, posted tasks would stay queued and
    // waitIdle would block.
    threads = std::max<std::size_t>(threads, 1);
    impl_->workers.reserve(threads);
    for (std::size_t i = 0; i < threads; ++i) {
        impl_->workers.emplace_back([impl = impl_.get()] { impl->runWorker(); });
    }
}

TaskPool::~TaskPool() {
    {
        std::lock_guard lock(impl_->mutex);
        impl_->stopping = true;
    }
    impl_->work.notify_all();
    // The workers hold a raw pointer to the Impl, so they must end before it is destroyed.
    for (auto& worker : impl_->workers) {
        worker.join();
    }
}

void TaskPool::post(std::function<void()> task) {
    {
        std::lock_guard lock(impl_->mutex);
        impl_->queue.push_back(std::move(task));
    }
    impl_->work.notify_one();
}

void TaskPool::waitIdle() {
    std::unique_lock lock(impl_->mutex);
    impl_->idle.wait(lock, [&] { return impl_->running == 0 && impl_->queue.empty(); });
}

TaskPool& TaskPool::shared() {
    static TaskPool pool(4);
    return pool;
}

}  // namespace norvane::CoreTypes
