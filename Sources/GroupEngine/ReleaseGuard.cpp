/*
 * Throws when a projected, current or remaining set of displays is empty, logging the breach
 * first. Nothing is changed or remembered here, so an answer is only as current as the topology
 * passed in.
 */
#include "GroupEngine/ReleaseGuard.hpp"

#include <algorithm>
#include <unordered_set>

#include "CoreTypes/Errors/GroupActivationError.hpp"
#include "CoreTypes/Logging/Log.hpp"

namespace norvane::GroupEngine {

using namespace CoreTypes;

void ReleaseGuard::assertProjectedSurvivors(const DisplayGroup& group,
                                            const DisplayTopology& topology) {
    // Our own live virtual displays don't count; the group's list stands in for them. With only
    // one of ours live and an empty group, the sum is 0 and this throws.
    const auto foreign =
        std::count_if(topology.displays.begin(), topology.displays.end(),
                      [](const LiveDisplay& d) { return !d.isOurVirtualDisplay(); });
    if (static_cast<std::size_t>(foreign) + group.displays.size() > 0) {
        return;
    }
    Log::engine().invariantBreach("activating %s would leave the machine with zero displays",
                                  group.id.string().c_str());
    throw GroupActivationError::wouldLeaveZeroDisplays();
}

void ReleaseGuard::assertActive(const DisplayTopology& topology) {
    if (!topology.displays.empty()) {
        return;
    }
    Log::engine().invariantBreach("the live topology reports zero active displays");
    throw GroupActivationError::wouldLeaveZeroDisplays();
}

void ReleaseGuard::assertSurvivors(std::span<const std::uint32_t> releasing,
                                   const DisplayTopology& topology) {
    // A set drops repeated IDs, so the logged number counts distinct ones.
    const std::unordered_set<std::uint32_t> released(releasing.begin(), releasing.end());
    // With 1 and 2 live, releasing 1 and 7 leaves 2. An empty topology has no survivor, even when
    // nothing is released.
    const bool survivor =
        std::any_of(topology.displays.begin(), topology.displays.end(),
                    [&](const LiveDisplay& d) { return !released.contains(d.displayID); });
    if (survivor) {
        return;
    }
    Log::engine().invariantBreach("releasing %ld display(s) would leave the machine with none",
                                  static_cast<long>(released.size()));
    throw GroupActivationError::wouldLeaveZeroDisplays();
}

}  // namespace norvane::GroupEngine
