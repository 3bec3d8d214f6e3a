#pragma once

#include <memory>
#include <stop_token>

#include "CoreTypes/Support/Clock.hpp"

namespace norvane::DDCKit {

/// Waits between DDC/CI steps.
class Sleeping {
public:
    virtual ~Sleeping() = default;
    /// Waits `duration`; returns false when `stop` ended the wait early
    /// (or was requested on entry).
    virtual bool sleep(CoreTypes::Duration duration, std::stop_token stop) = 0;
};

/// Sleeps on a clock, to the exact duration.
class TaskSleeper final : public Sleeping {
public:
    explicit TaskSleeper(std::shared_ptr<CoreTypes::Clock> clock) : clock_(std::move(clock)) {}

    bool sleep(CoreTypes::Duration duration, std::stop_token stop) override {
        return clock_->sleepFor(duration, std::move(stop));
    }

private:
    std::shared_ptr<CoreTypes::Clock> clock_;
};

}  // namespace norvane::DDCKit
