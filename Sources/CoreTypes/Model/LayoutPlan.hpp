#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "CoreTypes/Geometry.hpp"
#include "CoreTypes/Model/DisplayModeInfo.hpp"

namespace norvane::CoreTypes {

/// Moves one display so that its top-left corner sits at `origin` (global
/// display coordinates, points).
struct DisplayPlacement {
    std::uint32_t displayID = 0;
    Point origin{};

    bool operator==(const DisplayPlacement&) const = default;
};

/// Switches one display to the platform mode that matches `mode`.
struct ModeChange {
    std::uint32_t displayID = 0;
    DisplayModeInfo mode{};

    bool operator==(const ModeChange&) const = default;
};

/// What one arrangement commit changes. It is committed as one display
/// configuration: un-mirroring first, then mode changes, then placements.
/// Lists compare in order.
struct LayoutPlan {
    std::vector<DisplayPlacement> placements{};
    std::vector<ModeChange> modeChanges{};
    /// Displays taken out of any mirror set.
    std::vector<std::uint32_t> unmirror{};

    bool operator==(const LayoutPlan&) const = default;
};

}  // namespace norvane::CoreTypes

template <>
struct std::hash<norvane::CoreTypes::DisplayPlacement> {
    std::size_t operator()(const norvane::CoreTypes::DisplayPlacement& p) const noexcept;
};

template <>
struct std::hash<norvane::CoreTypes::ModeChange> {
    std::size_t operator()(const norvane::CoreTypes::ModeChange& c) const noexcept;
};
