/*
 * Plans the pauses between tries by adding up planned exchanges and pauses until the attempt limit
 * or the budget stops it.
 */
#include "DDCKit/Protocol/RetryPolicy.hpp"

#include <cmath>

namespace norvane::DDCKit {

std::vector<CoreTypes::Duration> RetryPolicy::backoffSchedule() const {
    std::vector<CoreTypes::Duration> schedule;
    if (maxAttempts < 2) {
        return schedule;
    }
    const CoreTypes::Duration exchange = 2 * perAttemptTimeout + replyDelay;
    CoreTypes::Duration total = exchange;
    // With the defaults an exchange is 200 ms, so the total goes 200, 430, 690 ms against a budget
    // of 700, giving pauses of 30 and 60 ms.
    for (int i = 0;; ++i) {
        const double nanoseconds =
            static_cast<double>(initialBackoff.count()) * std::pow(backoffFactor, i);
        // Also keeps a runaway factor from overflowing the conversion.
        if (!(nanoseconds <= static_cast<double>((totalBudget - total).count()))) {
            break;
        }
        const CoreTypes::Duration pause(std::llround(nanoseconds));
        total += pause + exchange;
        if (total > totalBudget) {
            break;
        }
        schedule.push_back(pause);
        if (static_cast<std::int64_t>(schedule.size()) >= maxAttempts - 1) {
            break;
        }
    }
    return schedule;
}

}  // namespace norvane::DDCKit
