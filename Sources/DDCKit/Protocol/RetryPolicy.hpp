#pragma once

#include <cstdint>
#include <vector>

#include "CoreTypes/Support/Clock.hpp"

namespace norvane::DDCKit {

/// How often and how patiently a DDC/CI operation is tried. The defaults are
/// the shipped ones.
struct RetryPolicy {
    /// Attempts per operation, the first included.
    std::int64_t maxAttempts = 3;
    /// The pause before the second attempt.
    CoreTypes::Duration initialBackoff = CoreTypes::seconds(0.03);
    /// Each further pause is the previous one times this.
    double backoffFactor = 2.0;
    /// Planning figure for one bus transfer (the transport enforces its own).
    CoreTypes::Duration perAttemptTimeout = CoreTypes::seconds(0.08);
    /// The wait after each request before its reply is read, and after a set.
    CoreTypes::Duration replyDelay = CoreTypes::seconds(0.04);
    /// Planning limit for one operation, attempts and pauses together.
    CoreTypes::Duration totalBudget = CoreTypes::seconds(0.7);

    /// The pauses between attempts, in order. Each exchange is planned at
    /// two transfers and the reply delay; a pause is kept only while the
    /// planned total stays within the budget.
    [[nodiscard]] std::vector<CoreTypes::Duration> backoffSchedule() const;

    bool operator==(const RetryPolicy&) const = default;
};

}  // namespace norvane::DDCKit
