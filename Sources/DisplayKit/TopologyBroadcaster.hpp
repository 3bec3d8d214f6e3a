#pragma once

#include <cstddef>

#include "CoreTypes/Model/LiveDisplay.hpp"
#include "CoreTypes/Support/Broadcaster.hpp"

namespace norvane::DisplayKit {

/// Hands each topology to every live subscriber. Each subscriber has its own
/// unbounded stream; nothing is dropped and nothing is replayed. The lock
/// guards only the subscriber list and is never held while delivering, so a
/// subscriber may subscribe or end its stream in reaction to a topology.
class TopologyBroadcaster {
public:
    /// A new subscription; it receives only what is broadcast after this
    /// call and is forgotten when destroyed.
    [[nodiscard]] CoreTypes::Subscription<CoreTypes::DisplayTopology> stream() {
        return broadcaster_.subscribe();
    }

    void broadcast(const CoreTypes::DisplayTopology& topology) { broadcaster_.broadcast(topology); }

    [[nodiscard]] std::size_t subscriberCount() const { return broadcaster_.subscriberCount(); }

private:
    CoreTypes::Broadcaster<CoreTypes::DisplayTopology> broadcaster_;
};

}  // namespace norvane::DisplayKit
