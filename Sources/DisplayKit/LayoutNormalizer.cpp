/*
 * Turns a display arrangement into placements measured from one chosen display, and tells whether
 * a list already is. capture and normalized both find the reference display through firstFor and
 * hand its origin to translated, which subtracts it from each placement, so relative positions
 * stay the same. Nothing here holds state, and the inputs are left unchanged.
 */
#include "DisplayKit/LayoutNormalizer.hpp"

#include <algorithm>

namespace norvane::DisplayKit {

using CoreTypes::DisplayPlacement;
using CoreTypes::Point;

namespace {

// The pointer aims into the caller's vector and holds only while that vector is neither changed
// nor destroyed; null means no placement has this ID.
const DisplayPlacement* firstFor(const std::vector<DisplayPlacement>& placements,
                                 std::uint32_t id) {
    auto it = std::find_if(placements.begin(), placements.end(),
                           [&](const DisplayPlacement& p) { return p.displayID == id; });
    return it == placements.end() ? nullptr : &*it;
}

}  // namespace

std::vector<DisplayPlacement> LayoutNormalizer::capture(
    const CoreTypes::DisplayTopology& topology) {
    std::vector<DisplayPlacement> placements;
    placements.reserve(topology.displays.size());
    for (const auto& d : topology.displays) {
        placements.push_back({d.displayID, d.bounds.origin});
    }
    if (const auto main = topology.main()) {
        if (const auto* p = firstFor(placements, main->displayID)) {
            return translated(placements, p->origin);
        }
    }
    return placements;
}

std::vector<DisplayPlacement> LayoutNormalizer::normalized(
    const std::vector<DisplayPlacement>& placements, std::uint32_t main) {
    if (const auto* p = firstFor(placements, main)) {
        return translated(placements, p->origin);
    }
    return placements;
}

bool LayoutNormalizer::isNormalized(const std::vector<DisplayPlacement>& placements,
                                    std::uint32_t main) {
    const auto* p = firstFor(placements, main);
    return p != nullptr && p->origin.x == 0 && p->origin.y == 0;
}

std::vector<DisplayPlacement> LayoutNormalizer::translated(
    const std::vector<DisplayPlacement>& placements, Point offset) {
    if (offset.x == 0 && offset.y == 0) {
        return placements;
    }
    std::vector<DisplayPlacement> out;
    out.reserve(placements.size());
    for (const auto& p : placements) {
        // With an offset of (1920, 0), a placement at (1920, 0) moves to (0, 0) and one at (0, 0)
        // moves to (-1920, 0).
        out.push_back({p.displayID, {p.origin.x - offset.x, p.origin.y - offset.y}});
    }
    return out;
}

}  // namespace norvane::DisplayKit
