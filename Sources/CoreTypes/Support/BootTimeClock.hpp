#pragma once

#include <functional>
#include <memory>

#include "CoreTypes/Support/Clock.hpp"

namespace norvane::CoreTypes {

/// Monotonic time that keeps counting while the machine sleeps
/// (CLOCK_BOOTTIME), for waits measured in hours such as update checks.
/// The waits themselves run on another clock in slices of at most `slice`,
/// reading the time anew after each, so a wait that spans a sleep of the
/// machine ends at most one slice after it is due.
class BootTimeClock final : public Clock {
public:
    using Source = std::function<Instant()>;

    /// `source` gives the time; the default reads CLOCK_BOOTTIME.
    explicit BootTimeClock(std::shared_ptr<Clock> waits = SystemClock::shared(),
                           Source source = bootTime, Duration slice = std::chrono::seconds(10));

    [[nodiscard]] Instant now() const override { return source_(); }
    bool sleepUntil(Instant deadline, std::stop_token stop = {}) override;
    ScheduledTask schedule(Instant deadline, std::function<void()> task) override;

    /// CLOCK_BOOTTIME as an instant.
    static Instant bootTime();

private:
    std::shared_ptr<Clock> waits_;
    Source source_;
    Duration slice_;
};

}  // namespace norvane::CoreTypes
