#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>
#include <utility>

#include "CoreTypes/Support/Clock.hpp"
#include "CoreTypes/Support/SerialQueue.hpp"

namespace norvane::DDCKit::BoundedCall {

/// Runs `work` once on `queue` and waits for its value, but no longer than
/// `timeout` on `clock`: whichever comes first decides. Returns nothing when
/// the deadline came first; the work is not cancelled, it runs to its end on
/// the queue (so later work on that queue waits for it) and its value is
/// dropped. A timeout of zero or less has already passed when the call
/// starts. `work` must not throw and its result must be safe to hand over
/// between threads.
///
/// The caller waits on a condition variable, never in a clock sleep: on an
/// auto-advancing test clock a sleep would move time to the deadline at once.
template <class Work>
std::optional<std::invoke_result_t<Work&>> run(CoreTypes::Duration timeout,
                                                 CoreTypes::SerialExecutor& queue,
                                                 CoreTypes::Clock& clock, Work work) {
    using T = std::invoke_result_t<Work&>;
    // Shared with the work and the deadline, which may both outlive the call.
    struct Outcome {
        std::mutex mutex;
        std::condition_variable settled;
        bool finished = false;
        std::optional<T> value;

        // The first to arrive decides; the later one changes nothing.
        void settle(std::optional<T> result) {
            {
                std::lock_guard lock(mutex);
                if (finished) {
                    return;
                }
                finished = true;
                value = std::move(result);
            }
            settled.notify_all();
        }
    };
    auto outcome = std::make_shared<Outcome>();
    // The deadline is set before the work is queued, so it counts from the
    // moment the call starts however soon the work runs.
    CoreTypes::ScheduledTask deadline;
    if (timeout > CoreTypes::Duration::zero()) {
        deadline = clock.scheduleAfter(timeout, [outcome] { outcome->settle(std::nullopt); });
    } else {
        outcome->settle(std::nullopt);
    }
    queue.async([outcome, work = std::move(work)]() mutable { outcome->settle(work()); });

    std::optional<T> result;
    {
        std::unique_lock lock(outcome->mutex);
        outcome->settled.wait(lock, [&] { return outcome->finished; });
        result = std::move(outcome->value);
    }
    deadline.cancel();
    return result;
}

}  // namespace norvane::DDCKit::BoundedCall
