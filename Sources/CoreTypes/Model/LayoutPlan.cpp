/*
 * Hashes placements and mode changes by folding the display ID first, then the origin's
 * coordinates or the mode, in step with their equality.
 */
#include "CoreTypes/Model/LayoutPlan.hpp"

#include "CoreTypes/Model/Hashing.hpp"

std::size_t std::hash<norvane::CoreTypes::DisplayPlacement>::operator()(
    const norvane::CoreTypes::DisplayPlacement& p) const noexcept {
    return norvane::CoreTypes::hashValues(p.displayID, p.origin.x, p.origin.y);
}

std::size_t std::hash<norvane::CoreTypes::ModeChange>::operator()(
    const norvane::CoreTypes::ModeChange& c) const noexcept {
    return norvane::CoreTypes::hashValues(c.displayID, c.mode);
}
