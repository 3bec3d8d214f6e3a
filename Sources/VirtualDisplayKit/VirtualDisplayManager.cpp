/*
 * Builds a display at falling densities, then watches the live display list until it is present,
 * unmirrored and at the requested pixel size. Only then does it enter the retained map, whose
 * reference keeps it alive. References leave that map under the mutex but are dropped after
 * unlocking. The three checks and the orphan wait share one polling loop, which can also nudge the
 * platform between looks. The gate outcome is fixed at construction, and a blocked one makes
 * create throw before the builder is used.
 */
#include "VirtualDisplayKit/VirtualDisplayManager.hpp"

#include <algorithm>
#include <iterator>
#include <utility>

#include "CoreTypes/AppIdentity.hpp"
#include "CoreTypes/Logging/Log.hpp"
#include "Platform/PlatformServices.hpp"
#include "VirtualDisplayKit/PrivateAPI/PrivateAPIResolver.hpp"
#include "VirtualDisplayKit/VirtualDisplayGeometry.hpp"

namespace norvane::VirtualDisplayKit {

using CoreTypes::Log;
using CoreTypes::VirtualDisplayAvailability;
using CoreTypes::VirtualDisplayError;
using CoreTypes::VirtualDisplayHandle;
using CoreTypes::VirtualDisplaySpec;

namespace {

VirtualDisplayAvailability availabilityFor(const VirtualDisplayGateOutcome& outcome) {
    if (const auto* blocked = outcome.as<VirtualDisplayGateOutcome::Blocked>()) {
        return VirtualDisplayAvailabilityGate::unavailability(blocked->error);
    }
    return VirtualDisplayAvailability::available();
}

bool contains(const std::vector<std::uint32_t>& ids, std::uint32_t id) {
    return std::find(ids.begin(), ids.end(), id) != ids.end();
}

// Filters the original orphans rather than returning the live list, so tagged displays that appear
// during the wait are not counted.
std::vector<std::uint32_t> stillListed(const std::vector<std::uint32_t>& orphans,
                                       const std::vector<std::uint32_t>& live) {
    std::vector<std::uint32_t> out;
    std::copy_if(orphans.begin(), orphans.end(), std::back_inserter(out),
                 [&](std::uint32_t id) { return contains(live, id); });
    return out;
}

}  // namespace

// Gathers what the main constructor needs from one reading of the platform: the gate verdict, the
// builder and the clock.
VirtualDisplayManager::Setup VirtualDisplayManager::setupFromPlatform() {
    const auto platform = Platform::current();
    const auto api = PrivateAPIResolver(platform.objectRuntime).resolve();
    auto outcome = VirtualDisplayAvailabilityGate::evaluate(api.has_value(), platform.osVersion);
    if (const auto* usable = outcome.as<VirtualDisplayGateOutcome::Usable>();
        usable != nullptr && usable->beyondKnownGood) {
        Log::virtualDisplay().error(
            "macOS is newer than the newest release this interface was validated on; "
            "proceeding anyway");
    }
    // Made whenever the classes resolved, even when the system is too old.
    std::shared_ptr<NativeVirtualDisplayMaking> builder;
    // Left null when the classes did not resolve; climbLadder checks for that.
    if (api) {
        builder = std::make_shared<NativeDisplayBuilder>(
            *api, Platform::DispatchQueue::global(Platform::QualityOfService::userInitiated));
    }
    return Setup{std::move(outcome), std::move(builder), platform.clock};
}

VirtualDisplayManager::VirtualDisplayManager(std::shared_ptr<LiveDisplayProbing> probe)
    : VirtualDisplayManager(setupFromPlatform(), std::move(probe)) {}

// Passes no timings, so this path uses the default settle timeout and poll interval.
VirtualDisplayManager::VirtualDisplayManager(Setup setup, std::shared_ptr<LiveDisplayProbing> probe)
    : VirtualDisplayManager(std::move(setup.outcome), std::move(setup.builder), std::move(probe),
                            std::move(setup.clock)) {}

// The availability is computed from outcome before outcome is moved, which relies on availability_
// being declared before outcome_. A null clock falls back to the shared system clock.
VirtualDisplayManager::VirtualDisplayManager(VirtualDisplayGateOutcome outcome,
                                             std::shared_ptr<NativeVirtualDisplayMaking> builder,
                                             std::shared_ptr<LiveDisplayProbing> probe,
                                             std::shared_ptr<CoreTypes::Clock> clock,
                                             CoreTypes::Duration settleTimeout,
                                             CoreTypes::Duration pollInterval)
    : availability_(availabilityFor(outcome)),
      outcome_(std::move(outcome)),
      builder_(std::move(builder)),
      probe_(std::move(probe)),
      clock_(clock ? std::move(clock) : CoreTypes::SystemClock::shared()),
      settleTimeout_(settleTimeout),
      pollInterval_(pollInterval) {}

VirtualDisplayManager::~VirtualDisplayManager() {
    std::map<std::uint32_t, std::shared_ptr<RetainedDisplay>> held;
    {
        std::lock_guard lock(mutex_);
        // Swapping empties the map in one step, so no display is destroyed while the mutex is
        // held.
        held.swap(retained_);
    }
    // `held` lets go of the displays here, outside the lock.
}

VirtualDisplayHandle VirtualDisplayManager::create(const VirtualDisplaySpec& spec,
                                                   std::stop_token stop) {
    // Throws the gate's own error, so a blocked system is reported before any fault in the
    // description.
    if (const auto* blocked = outcome_.as<VirtualDisplayGateOutcome::Blocked>()) {
        throw blocked->error;
    }
    // Must precede the climb, since building a recipe assumes sizes already in range.
    VirtualDisplayGeometry::validate(spec);
    LadderRung rung = climbLadder(spec);
    const std::uint32_t displayID = rung.display->displayID();
    // Zero counts as no ID; the checks below would have nothing to look up.
    if (displayID == 0) {
        rung.display.reset();
        throw VirtualDisplayError::creationFailed("the display interface assigned no display ID");
    }
    // Presence comes first because the mirroring check accepts a missing display. Each check has
    // its own deadline, so with the default 6 seconds the three waits can add up to about 18.
    try {
        verifyPresence(displayID, stop);
        verifyUnmirrored(displayID, stop);
        verifyMode(displayID, spec, stop);
    } catch (...) {
        // Drops the reference before the error reaches the caller, so a display that failed a
        // check is never retained.
        rung.display.reset();
        throw;
    }
    std::shared_ptr<RetainedDisplay> replaced;
    {
        std::lock_guard lock(mutex_);
        auto& slot = retained_[displayID];
        // A new ID yields a null pointer here; an ID already held yields the older display, which
        // is then dropped outside the lock.
        replaced = std::exchange(slot, std::move(rung.display));
    }
    replaced.reset();
    Log::virtualDisplay().info(
        "created virtual display %{public}u at %{public}ldx%{public}ld, %{public}ld PPI accepted",
        static_cast<unsigned>(displayID), static_cast<long>(spec.pixelWidth),
        static_cast<long>(spec.pixelHeight), static_cast<long>(rung.ppi));
    // Carries the accepted density, which may be lower than the first one tried: if 150 is refused
    // and 120 accepted, the handle says 120.
    return VirtualDisplayHandle{spec, displayID, rung.ppi};
}

void VirtualDisplayManager::release(const VirtualDisplayHandle& handle) {
    std::shared_ptr<RetainedDisplay> display;
    {
        std::lock_guard lock(mutex_);
        auto it = retained_.find(handle.displayID);
        if (it == retained_.end()) {
            // An unknown or already released ID is ignored, so releasing twice does no harm.
            return;
        }
        display = std::move(it->second);
        retained_.erase(it);
    }
    // Done after unlocking, so other calls need not wait while the platform tears the display
    // down.
    display.reset();
    Log::virtualDisplay().info("released virtual display %{public}u",
                               static_cast<unsigned>(handle.displayID));
}

// Handles two mismatches between the map and the live list: held displays no longer listed are
// dropped at once, and listed displays that are not held are waited for. Returns how many of both
// kinds are gone.
std::int64_t VirtualDisplayManager::releaseOrphans(std::stop_token stop) {
    const auto vendor = CoreTypes::AppIdentity::virtualDisplayVendorID;
    const auto live = taggedDisplayIDs(vendor);
    if (!live) {
        // Without the list every held display would look stale; keep them.
        Log::virtualDisplay().error(
            "cannot read the active display list; no virtual display released");
        return 0;
    }

    std::vector<std::shared_ptr<RetainedDisplay>> stale;
    std::vector<std::uint32_t> orphans;
    {
        std::lock_guard lock(mutex_);
        for (auto it = retained_.begin(); it != retained_.end();) {
            if (contains(*live, it->first)) {
                ++it;
            } else {
                // Moved out rather than destroyed in place, because the mutex is held here.
                stale.push_back(std::move(it->second));
                it = retained_.erase(it);
            }
        }
        for (const std::uint32_t id : *live) {
            if (!retained_.contains(id)) {
                orphans.push_back(id);
            }
        }
    }
    // Counted before clear, which empties the vector and drops the references.
    const auto staleCount = static_cast<std::int64_t>(stale.size());
    stale.clear();
    if (orphans.empty()) {
        return staleCount;
    }

    Log::virtualDisplay().log("found %{public}ld virtual display(s) without a live owner",
                              static_cast<long>(orphans.size()));
    // An unreadable list proves nothing, so the orphans seen last count as
    // still there until a read shows them gone. The platform alone removes a
    // display whose owner has gone: all we can do is wait for it.
    std::vector<std::uint32_t> remaining = orphans;
    const auto allGone = [&] {
        if (const auto now = taggedDisplayIDs(vendor)) {
            remaining = stillListed(orphans, *now);
        }
        // An unreadable list reports failed rather than unreadable. With no action to hold back,
        // both simply mean another round.
        return remaining.empty() ? Look::passed : Look::failed;
    };
    // The result is ignored because remaining already tells which orphans are left, including
    // after a stop.
    poll(allGone, nullptr, stop);
    if (!remaining.empty()) {
        Log::virtualDisplay().error("%{public}ld orphaned display(s) outlived the wait",
                                    static_cast<long>(remaining.size()));
    }
    // With 1 stale display, 3 orphans and 1 of them still listed, this returns 1 + 3 - 1 = 3.
    return staleCount + static_cast<std::int64_t>(orphans.size()) -
           static_cast<std::int64_t>(remaining.size());
}

// A copy taken under the lock; other threads may change the held set as soon as it returns.
std::vector<std::uint32_t> VirtualDisplayManager::retainedDisplayIDs() const {
    std::lock_guard lock(mutex_);
    std::vector<std::uint32_t> ids;
    ids.reserve(retained_.size());
    for (const auto& entry : retained_) {
        ids.push_back(entry.first);
    }
    return ids;
}

LadderRung VirtualDisplayManager::climbLadder(const VirtualDisplaySpec& spec) {
    // Reached with a null builder when the gate let the system through or when this step is called
    // on its own.
    if (!builder_) {
        throw VirtualDisplayError::apiUnavailable(
            "The interface used to create virtual displays is not available.");
    }
    const auto ladder = VirtualDisplayGeometry::ppiLadder(spec);
    // Only a starting value: the ladder has at least one rung, so a failed climb replaces it.
    VirtualDisplayError last = VirtualDisplayError::creationFailed("no target density to try");
    for (const double ppi : ladder) {
        try {
            // The first density accepted ends the climb. Only VirtualDisplayError moves on to the
            // next rung; any other exception leaves at once.
            return LadderRung{builder_->build(VirtualDisplayGeometry::recipe(spec, ppi)), ppi};
        } catch (const VirtualDisplayError& e) {
            last = e;
            Log::virtualDisplay().log("descriptor refused at %{public}ld PPI; dropping a rung",
                                      static_cast<long>(ppi));
        }
    }
    throw last;
}

// One round of look, nudge and look again. The second look lets a nudge that works at once succeed
// without a sleep.
bool VirtualDisplayManager::attempt(const std::function<Look()>& test,
                                    const std::function<bool()>& action) {
    const Look first = test();
    if (first == Look::passed) {
        return true;
    }
    // Nudge the platform only about what we could see.
    if (first == Look::unreadable || !action) {
        return false;
    }
    // A nudge that reports failure skips the second look; the next round tries again.
    return action() && test() == Look::passed;
}

// Tries once before reading the clock, so a display that is already right costs no wait. With the
// defaults of 6 seconds and 50 milliseconds, there are at most about 120 sleeps.
bool VirtualDisplayManager::poll(const std::function<Look()>& test,
                                 const std::function<bool()>& action, const std::stop_token& stop) {
    if (attempt(test, action)) {
        return true;
    }
    const auto deadline = clock_->now() + settleTimeout_;
    while (clock_->now() < deadline && !stop.stop_requested()) {
        // A stop ends the sleep early; the next attempts still decide.
        clock_->sleepUntil(clock_->now() + pollInterval_, stop);
        if (attempt(test, action)) {
            return true;
        }
    }
    // One last try after the deadline or a stop, so a change that landed during the final moments
    // still counts. A stop has no error of its own: callers see the same failure as on a timeout.
    return attempt(test, action);
}

// Passes no action, as there is nothing to nudge: the display either shows up in the list or does
// not.
void VirtualDisplayManager::verifyPresence(std::uint32_t displayID, std::stop_token stop) {
    const auto test = [&] {
        const auto look = snapshot(displayID);
        if (!look.listRead) {
            // Kept apart from failed, so that a list that cannot be read is not taken as proof of
            // absence.
            return Look::unreadable;
        }
        return look.snapshot ? Look::passed : Look::failed;
    };
    if (!poll(test, nullptr, stop)) {
        Log::virtualDisplay().error("virtual display %{public}u never became active",
                                    static_cast<unsigned>(displayID));
        throw VirtualDisplayError::notActiveAfterCreation();
    }
}

void VirtualDisplayManager::verifyUnmirrored(std::uint32_t displayID, std::stop_token stop) {
    const auto test = [&] {
        const auto look = snapshot(displayID);
        if (!look.listRead) {
            return Look::unreadable;
        }
        // A display missing from the list passes, as it mirrors nothing; its presence is the
        // previous check's concern.
        return !look.snapshot || !look.snapshot->mirrorSource ? Look::passed : Look::failed;
    };
    // Runs again in each round that still sees a mirror source, until the wait ends.
    const auto action = [&] { return probe_->breakMirroring(displayID); };
    if (!poll(test, action, stop)) {
        Log::virtualDisplay().error("virtual display %{public}u stayed mirrored",
                                    static_cast<unsigned>(displayID));
        throw VirtualDisplayError::notActiveAfterCreation();
    }
}

void VirtualDisplayManager::verifyMode(std::uint32_t displayID, const VirtualDisplaySpec& spec,
                                       std::stop_token stop) {
    const auto test = [&] {
        const auto look = snapshot(displayID);
        if (!look.listRead) {
            return Look::unreadable;
        }
        // Compares full pixel sizes, not the halved HiDPI mode: a HiDPI 3840 by 2160 request must
        // show 3840 by 2160 here. Unlike in the mirroring check, a missing display fails.
        return look.snapshot && look.snapshot->pixelWidth == spec.pixelWidth &&
                       look.snapshot->pixelHeight == spec.pixelHeight
                   ? Look::passed
                   : Look::failed;
    };
    const auto action = [&] {
        return probe_->selectMode(displayID, spec.pixelWidth, spec.pixelHeight);
    };
    if (!poll(test, action, stop)) {
        Log::virtualDisplay().error("virtual display %{public}u refused its requested mode",
                                    static_cast<unsigned>(displayID));
        throw VirtualDisplayError::configurationRejected();
    }
}

// Reads the list anew on each call. The flag separates a failed read from a good read that lacks
// the display; in both cases the snapshot is empty.
DisplayLookup VirtualDisplayManager::snapshot(std::uint32_t displayID) const {
    const auto displays = probe_->activeDisplays();
    if (!displays) {
        return DisplayLookup{false, std::nullopt};
    }
    for (const auto& s : *displays) {
        if (s.displayID == displayID) {
            return DisplayLookup{true, s};
        }
    }
    return DisplayLookup{true, std::nullopt};
}

// An empty vector means the list was read and held no match, while nullopt means it was not read.
// releaseOrphans depends on that difference to avoid dropping every held display.
std::optional<std::vector<std::uint32_t>> VirtualDisplayManager::taggedDisplayIDs(
    std::uint32_t vendorID) const {
    const auto displays = probe_->activeDisplays();
    if (!displays) {
        return std::nullopt;
    }
    std::vector<std::uint32_t> ids;
    for (const auto& s : *displays) {
        if (s.vendorNumber == vendorID) {
            ids.push_back(s.displayID);
        }
    }
    return ids;
}

}  // namespace norvane::VirtualDisplayKit
