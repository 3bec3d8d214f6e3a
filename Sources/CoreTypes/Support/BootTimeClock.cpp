/*
 * Splits a long wait into a chain of short ones on a second clock, comparing the deadline with the
 * time source before each. The blocking form loops on the caller's thread, while a scheduled task
 * is a shared object whose step either runs the task or books the next step. A mutex in that
 * object settles races between a step and a cancel.
 */
#include "CoreTypes/Support/BootTimeClock.hpp"

#include <time.h>

#include <algorithm>
#include <mutex>
#include <utility>

namespace norvane::CoreTypes {

namespace {

// One scheduled task, waiting slice by slice; shared with its cancel handle.
struct SlicedTask : std::enable_shared_from_this<SlicedTask> {
    std::shared_ptr<Clock> waits;
    BootTimeClock::Source source;
    Duration slice{};
    Clock::Instant deadline;
    std::mutex mutex;
    std::function<void()> task;
    ScheduledTask current;
    bool cancelled = false;

    void step() {
        const auto left = deadline - source();
        if (left <= Duration::zero()) {
            // Taken under the lock but called after it is released, so the task may cancel its own
            // handle without deadlock. A cancel arriving after the move no longer stops it.
            std::function<void()> run;
            {
                std::lock_guard lock(mutex);
                if (!cancelled) {
                    run = std::move(task);
                }
            }
            if (run) {
                run();
            }
            return;
        }
        std::lock_guard lock(mutex);
        if (!cancelled) {
            // With 25 s left and a 10 s slice, the steps wait 10, 10 and 5 s.
            current = waits->scheduleAfter(std::min(left, slice),
                                           [self = shared_from_this()] { self->step(); });
        }
    }

    void cancel() {
        ScheduledTask pending;
        // Declared outside the locked block so that the closure's captures are destroyed after the
        // mutex is released.
        std::function<void()> dropped;
        {
            std::lock_guard lock(mutex);
            cancelled = true;
            pending = std::exchange(current, ScheduledTask());
            dropped = std::move(task);
        }
        pending.cancel();
    }
};

}  // namespace

BootTimeClock::BootTimeClock(std::shared_ptr<Clock> waits, Source source, Duration slice)
    : waits_(std::move(waits)), source_(std::move(source)), slice_(slice) {}

Clock::Instant BootTimeClock::bootTime() {
    timespec t{};
    clock_gettime(CLOCK_BOOTTIME, &t);
    return Instant(std::chrono::duration_cast<Instant::duration>(
        std::chrono::seconds(t.tv_sec) + std::chrono::nanoseconds(t.tv_nsec)));
}

bool BootTimeClock::sleepUntil(Instant deadline, std::stop_token stop) {
    for (;;) {
        // Checked before the deadline, so a stop already requested gives false even when the
        // deadline has passed.
        if (stop.stop_requested()) {
            return false;
        }
        const auto left = deadline - now();
        if (left <= Duration::zero()) {
            return true;
        }
        if (!waits_->sleepFor(std::min(left, slice_), stop)) {
            return false;
        }
    }
}

ScheduledTask BootTimeClock::schedule(Instant deadline, std::function<void()> task) {
    auto sliced = std::make_shared<SlicedTask>();
    sliced->waits = waits_;
    sliced->source = source_;
    sliced->slice = slice_;
    sliced->deadline = deadline;
    sliced->task = std::move(task);
    // Even a task that is due runs on the waiting clock's thread, as with
    // any clock, never inside this call.
    {
        // Held across the assignment: a first step running at once must not store its follow-up in
        // `current` before this older one.
        std::lock_guard lock(sliced->mutex);
        sliced->current = waits_->scheduleAfter(
            std::max(Duration::zero(), std::min(deadline - source_(), slice_)),
            [sliced] { sliced->step(); });
    }
    // The pending closure owns the task; the handle does not extend its life.
    std::weak_ptr<SlicedTask> weak = sliced;
    return ScheduledTask([weak] {
        if (auto s = weak.lock()) {
            s->cancel();
        }
    });
}

}  // namespace norvane::CoreTypes
