#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <stop_token>

#include "CoreTypes/Model/LiveDisplay.hpp"
#include "CoreTypes/Support/Broadcaster.hpp"
#include "CoreTypes/Support/Clock.hpp"

namespace norvane::DisplayKit {

/// Waits, within a time limit, for the first topology that satisfies a
/// condition: a settled snapshot now, else the first matching topology on
/// the change stream.
struct DisplaySettleWaiter {
    using Predicate = std::function<bool(const CoreTypes::DisplayTopology&)>;

    /// Subscribed before anything is checked, so that a change landing
    /// during the first check is not lost.
    CoreTypes::Subscription<CoreTypes::DisplayTopology> changes;
    /// A live topology when no reconfiguration is under way, else nothing.
    /// Thread-safe.
    std::function<std::optional<CoreTypes::DisplayTopology>()> settledSnapshot;
    CoreTypes::Duration timeout{};
    /// Where the timeout is measured.
    std::shared_ptr<CoreTypes::Clock> clock;

    /// The settled snapshot when it satisfies `settled`, without waiting;
    /// otherwise the first topology from `changes` that does, within
    /// `timeout`. Nothing on time-out, when the stream ends or on `stop`.
    std::optional<CoreTypes::DisplayTopology> firstSettledTopology(const Predicate& settled,
                                                                   std::stop_token stop = {});

private:
    std::optional<CoreTypes::DisplayTopology> firstMatchingEvent(const Predicate& settled,
                                                                 CoreTypes::Clock::Instant deadline,
                                                                 const std::stop_token& stop);
};

}  // namespace norvane::DisplayKit
