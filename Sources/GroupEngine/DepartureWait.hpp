#pragma once

#include <cstdint>
#include <vector>

#include "CoreTypes/Protocols/DisplayProviding.hpp"
#include "CoreTypes/Support/Clock.hpp"

namespace norvane::GroupEngine {

/// Waiting for released displays to leave the live topology before the
/// remaining ones are arranged.
struct DepartureWait {
    DepartureWait() = delete;

    /// Returns once none of `ids` is listed, at once when `ids` is empty or
    /// the topology cannot be read, and otherwise after `deadline`, logging
    /// `stillListed` (one `%{public}s`: the IDs in decimal, ", "-separated).
    /// Reads first and then every `poll`; an interrupted pause is ignored.
    static void wait(CoreTypes::DisplayProviding& displays, CoreTypes::Clock& clock,
                     const std::vector<std::uint32_t>& ids, CoreTypes::Duration deadline,
                     CoreTypes::Duration poll, const char* stillListed);
};

}  // namespace norvane::GroupEngine
