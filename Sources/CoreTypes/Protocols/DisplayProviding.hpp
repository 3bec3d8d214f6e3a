#pragma once

#include <cstdint>
#include <stop_token>
#include <vector>

#include "CoreTypes/Errors/DisplayError.hpp"
#include "CoreTypes/Model/DisplayModeInfo.hpp"
#include "CoreTypes/Model/LayoutPlan.hpp"
#include "CoreTypes/Model/LiveDisplay.hpp"
#include "CoreTypes/Support/Broadcaster.hpp"

namespace norvane::CoreTypes {

/// The live display configuration: what is connected now, how it changes,
/// and committing an arrangement.
class DisplayProviding {
public:
    virtual ~DisplayProviding() = default;

    /// The active displays now, in the platform's order. Thread-safe.
    /// Throws DisplayError (enumerationFailed).
    [[nodiscard]] virtual DisplayTopology snapshot() = 0;

    /// A new subscription at each call: one topology after each settled burst
    /// of reconfigurations, only those after subscribing. Unbounded.
    [[nodiscard]] virtual Subscription<DisplayTopology> changes() = 0;

    /// The modes the display can run in, without duplicates, best first.
    /// Throws DisplayError (modeListUnavailable).
    [[nodiscard]] virtual std::vector<DisplayModeInfo> availableModes(std::uint32_t displayID) = 0;

    /// Waits (bounded) for the plan's displays, checks the arrangement it
    /// gives and commits it as one configuration. Blocks: call it off the main
    /// thread. A stop request ends the wait early; the commit still follows.
    /// Throws DisplayError.
    virtual void apply(const LayoutPlan& plan, std::stop_token stop = {}) = 0;
};

}  // namespace norvane::CoreTypes
