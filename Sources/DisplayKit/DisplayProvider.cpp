/*
 * Reads the live display configuration through the platform services and applies layout plans to
 * it as one transaction. Platform callbacks only signal the debouncer, which takes a snapshot once
 * they go quiet and broadcasts it to the subscribers of changes(). Applying a plan goes in stages:
 * settle on a topology that holds the plan's displays, plan the frames on it, validate them, then
 * begin, stage and complete a configuration. The settle wait listens to the same debouncer as
 * changes(), so the two follow the same bursts.
 */
#include "DisplayKit/DisplayProvider.hpp"

#include <algorithm>
#include <optional>
#include <string>
#include <utility>

#include "CoreTypes/Errors/DisplayError.hpp"
#include "CoreTypes/Logging/Log.hpp"
#include "DisplayKit/ArrangementPlanner.hpp"
#include "DisplayKit/DisplaySettleWaiter.hpp"
#include "DisplayKit/GeometryText.hpp"
#include "DisplayKit/LayoutValidator.hpp"
#include "DisplayKit/ModeList.hpp"

namespace norvane::DisplayKit {

using CoreTypes::DisplayError;
using CoreTypes::DisplayModeInfo;
using CoreTypes::DisplayRef;
using CoreTypes::DisplayTopology;
using CoreTypes::LiveDisplay;
using CoreTypes::Log;
using Platform::DisplayServices;
using Platform::DisplayStatus;

namespace {

// The platform calls this for every step of every reconfiguration; it only
// bumps the debouncer, all reading happens on the trailing edge.
void reconfigurationCallback(std::uint32_t /*displayID*/, std::uint32_t /*flags*/, void* userInfo) {
    if (userInfo == nullptr) {
        return;
    }
    static_cast<DisplayProvider*>(userInfo)->debouncer().signal();
}

// Both availableModes() and stageModeChanges() convert through here, so a requested mode and a
// platform mode are compared on the same five values.
DisplayModeInfo modeInfo(const Platform::DisplayMode& m) {
    return DisplayModeInfo{m.pixelWidth, m.pixelHeight, m.pointWidth, m.pointHeight, m.refreshRate};
}

std::string statusText(DisplayStatus status) {
    return "(CGError " + std::to_string(status) + ")";
}

// A live topology, or nothing when the display list cannot be read: the
// debouncer and the settle wait both treat a failed read as "no news".
std::optional<DisplayTopology> snapshotOrNothing(DisplayServices& services) {
    // Only DisplayError counts as a failed read; other exceptions pass through to the caller.
    try {
        return DisplayProvider::takeSnapshot(services);
    } catch (const DisplayError&) {
        return std::nullopt;
    }
}

}  // namespace

DisplayProvider::DisplayProvider(std::shared_ptr<DisplayServices> services,
                                 std::shared_ptr<CoreTypes::Clock> clock,
                                 CoreTypes::Duration changeDebounceInterval,
                                 CoreTypes::Duration settleTimeout)
    : services_(std::move(services)), clock_(std::move(clock)), settleTimeout_(settleTimeout) {
    // Weak: a trailing edge that outlives the platform takes no snapshot,
    // and nothing keeps the platform alive through the clock's task list.
    std::weak_ptr<DisplayServices> weakServices = services_;
    // Must exist before the callback is registered below, because the callback dereferences the
    // debouncer and may come as soon as it is registered.
    debouncer_ = std::make_shared<ChangeDebouncer>(
        clock_, changeDebounceInterval, [weakServices]() -> std::optional<DisplayTopology> {
            auto s = weakServices.lock();
            return s ? snapshotOrNothing(*s) : std::nullopt;
        });
    (void)services_->registerReconfigurationCallback(&reconfigurationCallback, this);
}

// Passes the same function and pointer as the constructor did, since the pair identifies the
// registration. A task already scheduled holds the debouncer by itself and may still run after
// this provider is gone.
DisplayProvider::~DisplayProvider() {
    (void)services_->removeReconfigurationCallback(&reconfigurationCallback, this);
}

DisplayTopology DisplayProvider::snapshot() {
    return takeSnapshot(*services_);
}

CoreTypes::Subscription<DisplayTopology> DisplayProvider::changes() {
    return debouncer_->broadcaster().stream();
}

// MARK: Topology

std::vector<std::uint32_t> DisplayProvider::activeDisplayIDs(DisplayServices& services) {
    // The first call passes no buffer and asks only for the count; the second fills a buffer of
    // that size.
    std::uint32_t count = 0;
    if (services.getActiveDisplayList({}, count) != Platform::DisplayStatusCode::success) {
        throw DisplayError::enumerationFailed();
    }
    // No displays is a valid answer, not a failure: the snapshot is then empty, and it is
    // plannedFrames() that refuses it.
    if (count == 0) {
        return {};
    }
    // The buffer size caps the result: with 3 counted and 2 listed, the vector is cut to 2; were 4
    // reported, it would stay at 3. Without the cut, leftover zeros would pass for display IDs.
    std::vector<std::uint32_t> ids(count, 0);
    std::uint32_t listed = 0;
    if (services.getActiveDisplayList(ids, listed) != Platform::DisplayStatusCode::success) {
        throw DisplayError::enumerationFailed();
    }
    // The list may have shrunk between the two calls.
    ids.resize(std::min<std::size_t>(ids.size(), listed));
    return ids;
}

DisplayTopology DisplayProvider::takeSnapshot(DisplayServices& services) {
    const auto ids = activeDisplayIDs(services);
    DisplayTopology topology;
    topology.displays.reserve(ids.size());
    // Each property is a separate query by ID, so the order of the topology is the order of the
    // platform's list.
    for (const auto id : ids) {
        LiveDisplay d;
        d.displayID = id;
        d.ref = ref(services, id);
        d.vendorNumber = services.vendorNumber(id);
        d.modelNumber = services.modelNumber(id);
        d.serialNumber = services.serialNumber(id);
        d.isBuiltin = services.isBuiltin(id);
        d.isMain = services.isMain(id);
        d.isAsleep = services.isAsleep(id);
        d.bounds = services.bounds(id);
        // A display without a readable mode still belongs in the topology; its currentMode just
        // keeps the default value.
        if (auto mode = services.currentMode(id)) {
            d.currentMode = modeInfo(*mode);
        }
        topology.displays.push_back(std::move(d));
    }
    return topology;
}

// Needs both the UUID and its text form; if either is absent, the identifier is built from the
// three hardware numbers, so vendor 10, model 20 and serial 0 give "10-20-0".
DisplayRef DisplayProvider::ref(DisplayServices& services, std::uint32_t displayID) {
    if (auto uuid = services.displayUUID(displayID)) {
        if (auto text = services.uuidText(*uuid)) {
            return DisplayRef::physical(std::move(*text));
        }
    }
    const std::string identifier = std::to_string(services.vendorNumber(displayID)) + "-" +
                                   std::to_string(services.modelNumber(displayID)) + "-" +
                                   std::to_string(services.serialNumber(displayID));
    Log::display().error("No ColorSync UUID for display %u; using %s", displayID,
                         identifier.c_str());
    return DisplayRef::physical(identifier);
}

// MARK: Modes

std::vector<Platform::DisplayMode> DisplayProvider::rawModes(DisplayServices& services,
                                                             std::uint32_t displayID) {
    // A null list and an empty one are treated alike. Duplicates are asked for here because
    // availableModes() and stageModeChanges() share this list: what is offered and what is
    // searched come from the same query.
    auto modes = services.allModes(displayID, /*includeDuplicateLowResolution=*/true);
    if (!modes || modes->empty()) {
        throw DisplayError::modeListUnavailable(displayID);
    }
    return std::move(*modes);
}

std::vector<DisplayModeInfo> DisplayProvider::availableModes(std::uint32_t displayID) {
    const auto raw = rawModes(*services_, displayID);
    std::vector<DisplayModeInfo> modes;
    modes.reserve(raw.size());
    for (const auto& m : raw) {
        modes.push_back(modeInfo(m));
    }
    return ModeList::normalized(modes);
}

// MARK: Apply

DisplayTopology DisplayProvider::settledTopology(const CoreTypes::LayoutPlan& plan,
                                                 std::stop_token stop) {
    // The predicate below holds this set by reference, which works because the wait finishes
    // before this method returns.
    const auto referenced = ArrangementPlanner::referencedDisplayIDs(plan);
    // Settled means that each referenced ID is present; further displays do not matter. A plan
    // naming 1 and 4 accepts a topology of 1, 2 and 4 but not one of 1 and 2, and a plan naming no
    // display accepts the first topology it is shown.
    const auto settled = [&referenced](const DisplayTopology& topology) {
        return std::all_of(referenced.begin(), referenced.end(), [&](std::uint32_t id) {
            return std::any_of(topology.displays.begin(), topology.displays.end(),
                               [id](const LiveDisplay& d) { return d.displayID == id; });
        });
    };
    DisplaySettleWaiter waiter{
        .changes = debouncer_->broadcaster().stream(),
        .settledSnapshot = [debouncer = debouncer_,
                            services = services_]() -> std::optional<DisplayTopology> {
            // During a burst the platform may still be rearranging displays, so no snapshot is
            // offered and the waiter relies on the topology broadcast at the trailing edge.
            if (debouncer->burstInFlight()) {
                return std::nullopt;
            }
            return snapshotOrNothing(*services);
        },
        .timeout = settleTimeout_,
        .clock = clock_,
    };
    if (auto topology = waiter.firstSettledTopology(settled, std::move(stop))) {
        return std::move(*topology);
    }
    Log::display().error("Displays did not settle before the timeout; using a live snapshot");
    // This snapshot is not tested against the predicate. A display that is still absent is caught
    // in planning, where its mode change or placement raises displayNotFound.
    return takeSnapshot(*services_);
}

void DisplayProvider::apply(const CoreTypes::LayoutPlan& plan, std::stop_token stop) {
    const auto topology = settledTopology(plan, std::move(stop));
    auto services = services_;
    // The lambda runs only if planning meets an ID the topology lacks; it looks up the lasting
    // reference so that the error can name the display by more than its number.
    const auto frames = ArrangementPlanner::plannedFrames(
        plan, topology, [&services](std::uint32_t id) { return ref(*services, id); });
    // Validation comes before commit(), so a rejected plan never opens a configuration. The error
    // is logged and passed on unchanged.
    try {
        LayoutValidator::validate(frames);
    } catch (const DisplayError& e) {
        Log::display().error("Rejected layout plan: %{public}s", e.description().c_str());
        throw;
    }
    commit(*services_, plan);
    const std::string summary = std::to_string(plan.placements.size()) + " placements, " +
                                std::to_string(plan.modeChanges.size()) + " mode changes, " +
                                std::to_string(plan.unmirror.size()) + " un-mirrored";
    Log::display().log("Committed arrangement: %{public}s", summary.c_str());
}

// MARK: Commit

void DisplayProvider::commit(DisplayServices& services, const CoreTypes::LayoutPlan& plan) {
    // Starts at zero so that a begin call which reports success without supplying a handle is also
    // treated as a failure.
    Platform::ConfigurationHandle configuration = 0;
    if (services.beginConfiguration(configuration) != Platform::DisplayStatusCode::success ||
        configuration == 0) {
        throw DisplayError::configurationFailed("CGBeginDisplayConfiguration failed");
    }
    // Nothing staged takes effect until the configuration is completed, so the first failing stage
    // can drop the earlier ones by cancelling. Un-mirroring goes first, so that modes and origins
    // are staged for displays that already stand alone in this configuration.
    try {
        stageUnmirroring(services, plan.unmirror, configuration);
        stageModeChanges(services, plan.modeChanges, configuration);
        stagePlacements(services, plan.placements, configuration);
    } catch (const DisplayError&) {
        (void)services.cancelConfiguration(configuration);
        throw;
    }
    // The staged changes take effect together here, and the permanent option makes them outlast
    // the login session.
    const auto result =
        services.completeConfiguration(configuration, Platform::ConfigureOption::permanently);
    if (result != Platform::DisplayStatusCode::success) {
        (void)services.cancelConfiguration(configuration);
        throw DisplayError::configurationFailed("CGCompleteDisplayConfiguration failed " +
                                                statusText(result));
    }
}

void DisplayProvider::stageUnmirroring(DisplayServices& services,
                                       const std::vector<std::uint32_t>& displayIDs,
                                       Platform::ConfigurationHandle configuration) {
    for (const auto id : displayIDs) {
        // Mirroring to the null display is how the platform is told to take a display out of its
        // mirror set.
        const auto result = services.configureMirror(configuration, id, Platform::kNullDisplayID);
        if (result != Platform::DisplayStatusCode::success) {
            throw DisplayError::configurationFailed("un-mirror of display " + std::to_string(id) +
                                                    " failed " + statusText(result));
        }
    }
}

void DisplayProvider::stageModeChanges(DisplayServices& services,
                                       const std::vector<CoreTypes::ModeChange>& changes,
                                       Platform::ConfigurationHandle configuration) {
    for (const auto& change : changes) {
        // The plan carries only the mode's values, while the platform wants its own mode object,
        // so the list is read again for each change. Among equal duplicates the first in platform
        // order is taken. An unreadable list throws a DisplayError too, so commit() cancels for it
        // as well.
        const auto modes = rawModes(services, change.displayID);
        // Exact comparison, refresh rate included: 59.94 is not 60.
        const auto chosen = std::find_if(modes.begin(), modes.end(),
                                         [&](const auto& m) { return modeInfo(m) == change.mode; });
        if (chosen == modes.end()) {
            throw DisplayError::configurationFailed(
                "no mode matching " + GeometryText::mode(change.mode) + " on display " +
                std::to_string(change.displayID));
        }
        const auto result = services.configureMode(configuration, change.displayID, *chosen);
        if (result != Platform::DisplayStatusCode::success) {
            throw DisplayError::configurationFailed("mode change of display " +
                                                    std::to_string(change.displayID) + " failed " +
                                                    statusText(result));
        }
    }
}

void DisplayProvider::stagePlacements(DisplayServices& services,
                                      const std::vector<CoreTypes::DisplayPlacement>& placements,
                                      Platform::ConfigurationHandle configuration) {
    for (const auto& placement : placements) {
        // The platform takes whole coordinates: an x of 1919.6 is staged as 1920. Both axes are
        // converted before anything is staged, so an unusable y does not leave the display with
        // half an origin.
        const auto x = GeometryText::displayCoordinate(placement.origin.x);
        const auto y = GeometryText::displayCoordinate(placement.origin.y);
        if (!x || !y) {
            throw DisplayError::configurationFailed(
                "origin " + GeometryText::point(placement.origin) + " of display " +
                std::to_string(placement.displayID) + " is not expressible in display coordinates");
        }
        const auto result = services.configureOrigin(configuration, placement.displayID, *x, *y);
        if (result != Platform::DisplayStatusCode::success) {
            throw DisplayError::configurationFailed("origin change of display " +
                                                    std::to_string(placement.displayID) +
                                                    " failed " + statusText(result));
        }
    }
}

}  // namespace norvane::DisplayKit
