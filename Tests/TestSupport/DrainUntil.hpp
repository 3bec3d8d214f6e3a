#pragma once

#include <chrono>
#include <functional>
#include <thread>

namespace norvane::testing {

/// Drains a manual main queue until `done` holds, waiting (bounded, in real
/// time) for other threads to post.
template <class Queue>
bool drainUntil(Queue& main, const std::function<bool()>& done,
                std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        main.drain();
        if (done()) {
            return true;
        }
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

}  // namespace norvane::testing
