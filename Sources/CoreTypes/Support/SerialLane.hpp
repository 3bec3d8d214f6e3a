#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <mutex>

#include "CoreTypes/Support/Executor.hpp"

namespace norvane::CoreTypes {

/// An executor that runs its work one item at a time, in the order it was
/// given, on `underlying`, which may run what it is handed in parallel or out
/// of order (a task pool). At most one piece of the lane's work is with
/// `underlying` at a time, and it runs the lane's items until none is left,
/// so the lane holds no thread of its own while idle. Work must not throw.
inline Executor serialLane(Executor underlying) {
    struct Lane {
        Executor underlying;
        std::mutex mutex;
        std::deque<std::function<void()>> queued;
        bool running = false;

        static void drain(const std::shared_ptr<Lane>& lane) {
            for (;;) {
                std::function<void()> next;
                {
                    std::lock_guard lock(lane->mutex);
                    if (lane->queued.empty()) {
                        lane->running = false;
                        return;
                    }
                    next = std::move(lane->queued.front());
                    lane->queued.pop_front();
                }
                next();
            }
        }
    };
    auto lane = std::make_shared<Lane>();
    lane->underlying = std::move(underlying);
    return [lane](std::function<void()> work) {
        {
            std::lock_guard lock(lane->mutex);
            lane->queued.push_back(std::move(work));
            if (lane->running) {
                return;  // the running drain takes it in turn
            }
            lane->running = true;
        }
        lane->underlying([lane] { Lane::drain(lane); });
    };
}

}  // namespace norvane::CoreTypes
