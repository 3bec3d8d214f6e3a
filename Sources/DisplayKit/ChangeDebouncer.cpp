/*
 * Gives each signal a number and schedules a task that carries it; a task goes on to read and
 * broadcast only if its number is still the newest when it runs.
 */
#include "DisplayKit/ChangeDebouncer.hpp"

#include <utility>

namespace norvane::DisplayKit {

ChangeDebouncer::ChangeDebouncer(std::weak_ptr<CoreTypes::Clock> clock,
                                 CoreTypes::Duration interval, SnapshotProvider snapshotProvider)
    : clock_(std::move(clock)),
      interval_(interval),
      snapshotProvider_(std::move(snapshotProvider)) {}

void ChangeDebouncer::signal() {
    auto clock = clock_.lock();
    if (!clock) {
        return;
    }
    std::int64_t g = 0;
    {
        std::lock_guard lock(lock_);
        // Three quick signals take 1, 2 and 3; tasks 1 and 2 then find 3 and end.
        g = ++generation_;
        burstInFlight_ = true;
    }
    // The task holds the debouncer, not the clock, so nothing cycles through
    // the clock's task list.
    clock->scheduleAfter(interval_, [self = shared_from_this(), g] { self->trailingEdge(g); });
}

void ChangeDebouncer::trailingEdge(std::int64_t g) {
    {
        std::lock_guard lock(lock_);
        if (generation_ != g) {
            return;  // a later signal's task takes over
        }
        // Cleared before the snapshot and broadcast, so a receiver that asks burstInFlight() is
        // not held back by the burst it has just been told about.
        burstInFlight_ = false;
    }
    if (auto topology = snapshotProvider_ ? snapshotProvider_() : std::nullopt) {
        broadcaster_.broadcast(*topology);
    }
}

std::int64_t ChangeDebouncer::generation() const {
    std::lock_guard lock(lock_);
    return generation_;
}

bool ChangeDebouncer::burstInFlight() const {
    std::lock_guard lock(lock_);
    return burstInFlight_;
}

}  // namespace norvane::DisplayKit
