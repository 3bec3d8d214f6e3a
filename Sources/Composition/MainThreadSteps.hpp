#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "CoreTypes/Support/MainQueue.hpp"

namespace norvane::Composition {

/// Where blocking work goes: a task pool's or a serial queue's `post`.
using Executor = std::function<void(std::function<void()>)>;

/// Steps run one after another on the main thread, for operations that must
/// wait for blocking work without blocking the main thread. Each step gets
/// the function that runs the rest; it calls it at once, or later on the main
/// thread once the work it started has finished (see `offMain`).
class MainThreadSteps {
public:
    using Next = std::function<void()>;
    using Step = std::function<void(Next next)>;

    MainThreadSteps& then(Step step) {
        steps_.push_back(std::move(step));
        return *this;
    }

    /// A step that finishes at once.
    MainThreadSteps& thenDo(std::function<void()> work) {
        return then([work = std::move(work)](const Next& next) {
            work();
            next();
        });
    }

    /// Runs the steps in order, then `done`. What the steps hold lives until
    /// then.
    void run(Next done) {
        runFrom(std::make_shared<std::vector<Step>>(std::move(steps_)), 0, std::move(done));
    }

private:
    static void runFrom(const std::shared_ptr<std::vector<Step>>& steps, std::size_t index,
                        Next done) {
        if (index == steps->size()) {
            done();
            return;
        }
        (*steps)[index](
            [steps, index, done = std::move(done)] { runFrom(steps, index + 1, done); });
    }

    std::vector<Step> steps_;
};

/// Runs `work` through `executor`, then `next` on the main queue; `next` is
/// dropped when `alive` has expired by then, for its owner is gone.
inline void offMain(const Executor& executor, std::shared_ptr<CoreTypes::MainQueue> mainQueue,
                    std::weak_ptr<void> alive, std::function<void()> work,
                    std::function<void()> next) {
    executor([mainQueue = std::move(mainQueue), alive = std::move(alive), work = std::move(work),
              next = std::move(next)]() mutable {
        work();
        mainQueue->post([alive = std::move(alive), next = std::move(next)] {
            if (alive.lock()) {
                next();
            }
        });
    });
}

}  // namespace norvane::Composition
