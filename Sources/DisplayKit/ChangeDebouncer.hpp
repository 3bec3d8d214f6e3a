#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "CoreTypes/Model/LiveDisplay.hpp"
#include "CoreTypes/Support/Clock.hpp"
#include "DisplayKit/TopologyBroadcaster.hpp"

namespace norvane::DisplayKit {

/// Turns bursts of reconfiguration signals into one topology per burst, on
/// the trailing edge: `interval` after the last signal of a burst the
/// snapshot provider runs once and its topology is broadcast.
///
/// Each signal schedules one task on the clock; a task that finds a newer
/// signal has come simply ends, so no task is ever cancelled. A task keeps
/// the debouncer alive until it has run. Make it with std::make_shared.
class ChangeDebouncer : public std::enable_shared_from_this<ChangeDebouncer> {
public:
    /// Callable from any thread; nothing when the snapshot failed.
    using SnapshotProvider = std::function<std::optional<CoreTypes::DisplayTopology>()>;

    /// The clock is not owned: signals after it is gone are ignored.
    ChangeDebouncer(std::weak_ptr<CoreTypes::Clock> clock, CoreTypes::Duration interval,
                    SnapshotProvider snapshotProvider);

    /// One reconfiguration callback. Returns at once.
    void signal();

    /// Number of signals so far.
    [[nodiscard]] std::int64_t generation() const;
    /// True from a signal until the trailing edge of its burst has fired.
    [[nodiscard]] bool burstInFlight() const;
    [[nodiscard]] CoreTypes::Duration interval() const { return interval_; }

    [[nodiscard]] TopologyBroadcaster& broadcaster() { return broadcaster_; }

private:
    void trailingEdge(std::int64_t generation);

    // Guards generation_ and burstInFlight_ only; never held while taking a
    // snapshot or broadcasting.
    mutable std::mutex lock_;
    std::int64_t generation_ = 0;
    bool burstInFlight_ = false;

    std::weak_ptr<CoreTypes::Clock> clock_;
    CoreTypes::Duration interval_;
    SnapshotProvider snapshotProvider_;
    TopologyBroadcaster broadcaster_;
};

}  // namespace norvane::DisplayKit
