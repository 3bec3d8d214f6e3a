/*
 * Polls the live topology until the given displays are gone, time runs out or a read fails; the
 * caller gets no result and goes on in each case.
 */
#include "GroupEngine/DepartureWait.hpp"

#include <algorithm>
#include <string>

#include "CoreTypes/Logging/Log.hpp"

namespace norvane::GroupEngine {

using namespace CoreTypes;

void DepartureWait::wait(DisplayProviding& displays, Clock& clock,
                         const std::vector<std::uint32_t>& ids, Duration deadline, Duration poll,
                         const char* stillListed) {
    if (ids.empty()) {
        return;
    }
    const Clock::Instant end = clock.now() + deadline;
    for (;;) {
        // The clock is checked before the read, so a zero deadline logs without reading.
        if (!(clock.now() < end)) {
            std::string list;
            // Lists every awaited ID, not just those still present: waiting for 7 and 8 logs "7,
            // 8" even if 7 has left.
            for (const std::uint32_t id : ids) {
                list += (list.empty() ? "" : ", ") + std::to_string(id);
            }
            Log::engine().log(stillListed, list.c_str());
            return;
        }
        DisplayTopology topology;
        try {
            topology = displays.snapshot();
        } catch (const DisplayError&) {
            return;
        }
        const bool listed = std::any_of(
            topology.displays.begin(), topology.displays.end(), [&](const LiveDisplay& d) {
                return std::find(ids.begin(), ids.end(), d.displayID) != ids.end();
            });
        if (!listed) {
            return;
        }
        (void)clock.sleepFor(poll);
    }
}

}  // namespace norvane::GroupEngine
