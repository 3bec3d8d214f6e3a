/*
 * Checks the present state first, then reads the change stream, passing over topologies the
 * predicate turns down until one fits or the wait ends.
 */
#include "DisplayKit/DisplaySettleWaiter.hpp"

namespace norvane::DisplayKit {

using CoreTypes::DisplayTopology;

std::optional<DisplayTopology> DisplaySettleWaiter::firstSettledTopology(const Predicate& settled,
                                                                         std::stop_token stop) {
    if (settledSnapshot) {
        if (auto now = settledSnapshot(); now && settled(*now)) {
            return now;
        }
    }
    // The deadline is fixed once, so topologies that do not match cannot extend it: with 5 s
    // allowed, one turned down after 3 s leaves 2 s.
    return firstMatchingEvent(settled, clock->now() + timeout, stop);
}

std::optional<DisplayTopology> DisplaySettleWaiter::firstMatchingEvent(
    const Predicate& settled, CoreTypes::Clock::Instant deadline, const std::stop_token& stop) {
    // One wait on the clock races the stream against the deadline.
    while (auto topology = changes.receiveUntil(*clock, deadline, stop)) {
        if (settled(*topology)) {
            return topology;
        }
    }
    return std::nullopt;
}

}  // namespace norvane::DisplayKit
