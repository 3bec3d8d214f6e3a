#pragma once

#include <cstdint>
#include <vector>

#include "CoreTypes/Model/LayoutPlan.hpp"
#include "CoreTypes/Model/LiveDisplay.hpp"

namespace norvane::DisplayKit {

/// Captures an arrangement as placements and moves placements so that the
/// main display sits at (0,0).
struct LayoutNormalizer {
    LayoutNormalizer() = delete;

    /// One placement per live display in topology order, moved so that the
    /// main display is at (0,0); the live origins when there is no main.
    static std::vector<CoreTypes::DisplayPlacement> capture(
        const CoreTypes::DisplayTopology& topology);

    /// Every placement moved by minus the origin of the first placement of
    /// `main`; unchanged when no placement names it.
    static std::vector<CoreTypes::DisplayPlacement> normalized(
        const std::vector<CoreTypes::DisplayPlacement>& placements, std::uint32_t main);

    /// Whether the first placement of `main` exists and sits exactly at (0,0).
    static bool isNormalized(const std::vector<CoreTypes::DisplayPlacement>& placements,
                             std::uint32_t main);

private:
    static std::vector<CoreTypes::DisplayPlacement> translated(
        const std::vector<CoreTypes::DisplayPlacement>& placements, CoreTypes::Point offset);
};

}  // namespace norvane::DisplayKit
