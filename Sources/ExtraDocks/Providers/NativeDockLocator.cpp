/*
 * Finds the screen whose visible area is cut back the most on the Dock's edge and reports when
 * that answer changes. start stores the callbacks, evaluates once and arms a Timer, which then
 * fires on the clock and posts each evaluation to the main queue. evaluate pulls screens and
 * orientation from the snapshot callback, runs locate and compares the result with
 * currentDisplay_. stop clears the callbacks, which turns an evaluation still in the queue into a
 * no-op.
 */
#include "ExtraDocks/Providers/NativeDockLocator.hpp"

#include <cmath>
#include <mutex>

namespace norvane::ExtraDocks {

using CoreTypes::Clock;

/// The repeating timer: each firing posts an evaluation and schedules the
/// next one a full interval after its own deadline. Shared with the clock's
/// pending task, so that cancelling from the main thread and firing on the
/// clock's thread meet under one lock.
struct NativeDockLocator::Timer : std::enable_shared_from_this<Timer> {
    std::shared_ptr<Clock> clock;
    std::shared_ptr<CoreTypes::MainQueue> mainQueue;
    std::weak_ptr<NativeDockLocator> locator;
    std::mutex mutex;
    bool cancelled = false;
    CoreTypes::ScheduledTask next;

    void arm(Clock::Instant deadline) {
        std::lock_guard lock(mutex);
        if (cancelled) {
            return;
        }
        // The lock is held across scheduling, so cancel either finds the new task in next or has
        // already set the flag and nothing is scheduled. The task holds the timer strongly.
        // Counting from the deadline keeps delays from adding up: a firing due at 10.0 s that runs
        // at 10.3 s arms the next for 11.0 s.
        next = clock->schedule(deadline, [self = shared_from_this(), deadline] {
            self->mainQueue->post([locator = self->locator] {
                if (auto strong = locator.lock()) {
                    strong->evaluate();
                }
            });
            self->arm(deadline + refreshInterval);
        });
    }

    void cancel() {
        CoreTypes::ScheduledTask pending;
        {
            std::lock_guard lock(mutex);
            cancelled = true;
            // Moved out so that the call into the clock happens without the mutex, which a firing
            // task may want in arm.
            pending = std::move(next);
        }
        pending.cancel();
    }
};

std::shared_ptr<NativeDockLocator> NativeDockLocator::make(
    std::shared_ptr<Clock> clock, std::shared_ptr<CoreTypes::MainQueue> mainQueue) {
    return std::shared_ptr<NativeDockLocator>(
        new NativeDockLocator(std::move(clock), std::move(mainQueue)));
}

NativeDockLocator::NativeDockLocator(std::shared_ptr<Clock> clock,
                                     std::shared_ptr<CoreTypes::MainQueue> mainQueue)
    : clock_(std::move(clock)), mainQueue_(std::move(mainQueue)) {}

NativeDockLocator::~NativeDockLocator() {
    // Dropping timer_ alone would not end it, because its pending task keeps it alive and would go
    // on re-arming.
    if (timer_) {
        timer_->cancel();
    }
}

void NativeDockLocator::start(Snapshot snapshot, OnChange onChange) {
    snapshot_ = std::move(snapshot);
    onChange_ = std::move(onChange);
    evaluate();
    if (!timer_) {
        timer_ = std::make_shared<Timer>();
        timer_->clock = clock_;
        timer_->mainQueue = mainQueue_;
        // Needs the locator to be owned by a shared_ptr already, which make guarantees.
        timer_->locator = weak_from_this();
        timer_->arm(clock_->now() + refreshInterval);
    }
}

void NativeDockLocator::stop() {
    if (timer_) {
        timer_->cancel();
        timer_.reset();
    }
    snapshot_ = nullptr;
    onChange_ = nullptr;
    currentDisplay_.reset();
}

void NativeDockLocator::evaluate() {
    if (!snapshot_) {
        return;
    }
    const auto [screens, orientation] = snapshot_();
    std::optional<CoreTypes::DisplayRef> found;
    if (auto screen = locate(screens, orientation)) {
        found = screen->identity;
    }
    if (found == currentDisplay_) {
        return;
    }
    // Stored before the callback runs, so a nested evaluate sees the new answer and a stop inside
    // the callback is not overwritten afterwards.
    currentDisplay_ = found;
    if (onChange_) {
        // A copy: the callback may stop or restart the locator.
        const auto onChange = onChange_;
        onChange(found);
    }
}

namespace {

// The space between the full and the visible frame on one edge. For the bottom this is the
// difference of the minY values, as y grows upwards here: a frame starting at 0 with a visible
// frame starting at 70 gives 70.
double inset(const DockScreen& screen, DockOrientation orientation) {
    switch (orientation) {
    case DockOrientation::bottom:
        return screen.visibleFrame.minY() - screen.frame.minY();
    case DockOrientation::left:
        return screen.visibleFrame.minX() - screen.frame.minX();
    case DockOrientation::right:
        return screen.frame.maxX() - screen.visibleFrame.maxX();
    }
    return 0;
}

// Negative or not a number: no Dock on that edge.
double usable(double value) {
    return std::isnan(value) || value < 0 ? 0 : value;
}

}  // namespace

std::optional<DockScreen> NativeDockLocator::locate(const std::vector<DockScreen>& screens,
                                                    DockOrientation orientation) {
    if (screens.empty()) {
        return std::nullopt;
    }
    // The first screen is only a provisional best; usable counts a negative or NaN inset of it as
    // 0. Insets of 0, 70 and 70 pick index 1, because the comparison is strict.
    std::size_t best = 0;
    for (std::size_t i = 1; i < screens.size(); ++i) {
        const double candidate = inset(screens[i], orientation);
        if (std::isnan(candidate) || candidate < 0) {
            continue;
        }
        if (candidate > usable(inset(screens[best], orientation))) {
            best = i;
        }
    }
    // Written as a negation so that a NaN inset, for which every comparison is false, also ends in
    // no result.
    if (!(inset(screens[best], orientation) > kMinimumInset)) {
        return std::nullopt;
    }
    return screens[best];
}

}  // namespace norvane::ExtraDocks
