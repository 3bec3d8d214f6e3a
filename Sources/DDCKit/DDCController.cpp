/*
 * Reads and writes a display's controls over I2C and sets its software brightness through the
 * gamma table. The public calls all go through entry(), which probes a display, lets callers share
 * a running probe, and caches the outcome until the display is removed. `mutex_` guards the
 * caches, the running probes and the generation counts, and is released before transfers start. A
 * removal raises the display's generation, so results gathered before it still reach their callers
 * but are not stored. read() and write() turn I2C errors into DDCError.
 */
#include "DDCKit/DDCController.hpp"

#include <exception>

#include "CoreTypes/Errors/DDCError.hpp"
#include "CoreTypes/Logging/Log.hpp"
#include "DDCKit/Gamma/CoreGraphicsGammaAccess.hpp"
#include "DDCKit/Protocol/CapabilityString.hpp"
#include "DDCKit/Protocol/VCPPacket.hpp"
#include "DDCKit/Transport/I2CTransportFactory.hpp"

namespace norvane::DDCKit {

using CoreTypes::DDCCapabilities;
using CoreTypes::DDCControl;
using CoreTypes::DDCError;

namespace {

/// A transport failure as the caller of a read or a write sees it.
DDCError mapped(const I2CError& error, DDCControl control, bool writing) {
    if (error.is<I2CError::ServiceUnavailable>()) {
        return DDCError::serviceUnavailable();
    }
    // An unreachable display gives the same error as a control it does not have, not a failed
    // transfer.
    if (error.is<I2CError::Unreachable>()) {
        return DDCError::unsupported();
    }
    return writing ? DDCError::writeFailed(control) : DDCError::readFailed(control);
}

}  // namespace

// MARK: Construction

DDCController::DDCController() : DDCController(Platform::current()) {}

DDCController::DDCController(const Platform::PlatformServices& services)
    : DDCController(I2CTransportFactory::makeDefault(kTransferTimeout,
                                                     PlatformFacts::of(services), services),
                    std::make_shared<CoreGraphicsGammaAccess>(services.displays),
                    PlatformFacts::of(services), RetryPolicy{},
                    std::make_shared<TaskSleeper>(services.clock), services.clock,
                    services.displays) {}

DDCController::DDCController(std::shared_ptr<I2CTransport> transport,
                             std::shared_ptr<GammaTableAccess> gamma, PlatformFacts platform,
                             RetryPolicy policy, std::shared_ptr<Sleeping> sleeper,
                             std::shared_ptr<CoreTypes::Clock> clock,
                             std::shared_ptr<Platform::DisplayServices> displays)
    : transport_(transport),
      session_(std::move(transport), policy, std::move(sleeper), std::move(clock)),
      softwareBrightness_(std::move(gamma), platform),
      displays_(std::move(displays)) {
    // `displays` may be null. No removals are reported then, and what was cached stays for the
    // controller's lifetime. Registering waits for the constructor body because the callback works
    // on the members.
    if (displays_) {
        displays_->registerReconfigurationCallback(&DDCController::displayChanged, this);
    }
}

DDCController::~DDCController() {
    if (displays_) {
        // Takes the same function and pointer as the registration, and `this` must not be called
        // back once the members are gone.
        displays_->removeReconfigurationCallback(&DDCController::displayChanged, this);
    }
}

// MARK: Removed displays

void DDCController::displayChanged(std::uint32_t displayID, std::uint32_t flags,
                                   void* controller) {
    // Other changes, such as a new arrangement, leave the caches as they are.
    if ((flags & Platform::DisplayChangeFlag::removed) != 0) {
        static_cast<DDCController*>(controller)->forget(displayID);
    }
}

void DDCController::forget(std::uint32_t displayID) {
    std::lock_guard lock(mutex_);
    capabilityCache_.erase(displayID);
    maxima_.erase(displayID);
    channelFailures_.erase(displayID);
    // A probe still running answers its own callers but stores nothing.
    probes_.erase(displayID);
    // The count is raised and never erased. Starting again at 0 would let a probe begun at
    // generation 0 store its result after the removal; now it finds 1 and does not.
    ++generations_[displayID];
}

// The caller holds `mutex_`. A display that was never removed has no entry and is at generation 0.
std::uint64_t DDCController::generationLocked(std::uint32_t displayID) const {
    const auto it = generations_.find(displayID);
    return it == generations_.end() ? 0 : it->second;
}

// MARK: Probing

DDCController::Entry DDCController::entry(std::uint32_t displayID) {
    std::unique_lock lock(mutex_);
    // Read under the same lock as the cache, so the generation belongs to the data handed out with
    // it.
    const std::uint64_t generation = generationLocked(displayID);
    // A cached channel failure is returned as well, so a display whose channel failed is not
    // probed again until it is removed.
    if (const auto cached = capabilityCache_.find(displayID); cached != capabilityCache_.end()) {
        const auto failure = channelFailures_.find(displayID);
        return Entry{cached->second,
                     failure == channelFailures_.end() ? std::nullopt
                                                       : std::optional(failure->second),
                     generation};
    }
    if (const auto running = probes_.find(displayID); running != probes_.end()) {
        // The copied pointer keeps the probe alive after its owner has taken it out of the map.
        // The lock must be released before waiting, because the owner needs it to store its
        // result. get() also rethrows the exception of a failed probe.
        const auto probe = running->second;
        lock.unlock();
        const ProbeResult& result = probe->result.get();
        return Entry{result.capabilities, result.channelFailure, generation};
    }

    std::promise<ProbeResult> promise;
    const auto mine = std::make_shared<Probe>(Probe{promise.get_future().share()});
    // Entered before the lock is released, so that a second caller finds this probe and does not
    // start its own.
    probes_[displayID] = mine;
    lock.unlock();

    const auto finish = [&] {
        // Runs with the lock held. After a removal the map may already hold a newer probe for the
        // same display, which must stay; comparing the pointers tells them apart.
        if (const auto it = probes_.find(displayID); it != probes_.end() && it->second == mine) {
            probes_.erase(it);
        }
    };
    ProbeResult result;
    try {
        result = probeCapabilities(displayID);
    } catch (...) {
        // Nothing is cached after an exception, so the next call probes again, while the callers
        // already waiting get the same exception.
        lock.lock();
        finish();
        lock.unlock();
        promise.set_exception(std::current_exception());
        throw;
    }
    lock.lock();
    // The display may have been removed while the probe ran without the lock; the result would
    // then describe one that is gone.
    if (generationLocked(displayID) == generation) {
        capabilityCache_[displayID] = result.capabilities;
        if (result.channelFailure) {
            channelFailures_.insert_or_assign(displayID, *result.channelFailure);
        } else {
            channelFailures_.erase(displayID);
        }
        for (const auto& [code, maximum] : result.maxima) {
            maxima_[displayID][code] = maximum;
        }
    }
    finish();
    lock.unlock();
    // Done after unlocking, and also when the result was not stored, since waiting callers need an
    // answer in either case.
    promise.set_value(result);
    return Entry{result.capabilities, result.channelFailure, generation};
}

DDCController::ProbeResult DDCController::probeCapabilities(std::uint32_t displayID) {
    ProbeResult result;
    // Asked before the channel is tried, so the answer is there even for a display without working
    // I2C.
    result.capabilities.softwareBrightnessFunctional =
        softwareBrightness_.isFunctional(displayID);
    try {
        transport_->probeChannel(displayID);
    } catch (const I2CError& error) {
        // Kept as a result, not thrown, so that entry() can cache it and capabilities() still
        // answers. supportedEntry() throws it later in the terms of the read or write at hand.
        result.channelFailure = error;
        return result;
    }
    result.capabilities.capabilityString = session_.capabilityString(displayID);
    result.capabilities.supportedControls =
        supportedControls(displayID, result.capabilities.capabilityString, result.maxima);
    if (result.capabilities.supportedControls.empty()) {
        CoreTypes::Log::ddc().debug("Display %u has an I2C path but does not speak DDC/CI",
                                    displayID);
    }
    return result;
}

std::set<DDCControl> DDCController::supportedControls(std::uint32_t displayID,
                                                      const std::optional<std::string>& text,
                                                      Maxima& maxima) {
    if (text) {
        const auto parsed = CapabilityString::parse(*text);
        // A missing string, or one without any VCP codes, says nothing about the controls, and
        // each is then tried by reading it.
        if (!parsed.vcpCodes.empty()) {
            // The string decides, even when it lists none of our controls.
            std::set<DDCControl> supported;
            for (const DDCControl control : CoreTypes::ddcControlAllCases) {
                if (parsed.vcpCodes.contains(CoreTypes::rawValue(control))) {
                    supported.insert(control);
                }
            }
            return supported;
        }
    }
    return probeControlsIndividually(displayID, maxima);
}

std::set<DDCControl> DDCController::probeControlsIndividually(std::uint32_t displayID,
                                                              Maxima& maxima) {
    std::set<DDCControl> supported;
    for (const DDCControl control : CoreTypes::ddcControlAllCases) {
        try {
            const auto reading = session_.get(CoreTypes::rawValue(control), displayID);
            // The reading also carries the maximum, which write() uses later, so it is collected
            // along the way.
            maxima[reading.code] = reading.maximum;
            supported.insert(control);
        } catch (const I2CError&) {
            // A display that cannot tell its brightness is taken to speak no
            // DDC/CI at all.
            if (control == DDCControl::brightness) {
                // Controls that did answer are dropped too. When any other control fails, only
                // that one is left out.
                return {};
            }
        }
    }
    return supported;
}

void DDCController::remember(const VCPReading& reading, std::uint32_t displayID,
                             std::uint64_t generation) {
    std::lock_guard lock(mutex_);
    // The generation is the one from before the transfer. If the display was removed in the
    // meantime, its maximum must not be used for a successor with the same ID.
    if (generationLocked(displayID) == generation) {
        maxima_[displayID][reading.code] = reading.maximum;
    }
}

// MARK: DDCControlling

DDCCapabilities DDCController::capabilities(std::uint32_t displayID) {
    return entry(displayID).capabilities;
}

DDCController::Entry DDCController::supportedEntry(DDCControl control, std::uint32_t displayID,
                                                   bool writing) {
    Entry e = entry(displayID);
    // Comes before the check of the controls: a failed channel leaves that set empty, and an
    // unavailable service would be reported as an unsupported control.
    if (e.channelFailure) {
        throw mapped(*e.channelFailure, control, writing);
    }
    if (!e.capabilities.supportedControls.contains(control)) {
        throw DDCError::unsupported();
    }
    return e;
}

// The first call for a display may run the whole probe before its own transfer. The maximum is
// remembered before decoding, so later writes use the latest one.
std::int64_t DDCController::read(DDCControl control, std::uint32_t displayID) {
    const Entry e = supportedEntry(control, displayID, false);
    VCPReading reading;
    try {
        reading = session_.get(CoreTypes::rawValue(control), displayID);
    } catch (const I2CError& error) {
        throw mapped(error, control, false);
    }
    remember(reading, displayID, e.generation);
    return VCPValue::decode(reading, control);
}

void DDCController::write(DDCControl control, std::int64_t value, std::uint32_t displayID) {
    (void)supportedEntry(control, displayID, true);
    // Stands when no maximum is known, as when the capability string named the controls and none
    // has been read since.
    std::uint16_t maximum = 100;
    {
        // Held for the lookup alone, so a slow transfer does not block other displays or the
        // removal callback.
        std::lock_guard lock(mutex_);
        if (const auto display = maxima_.find(displayID); display != maxima_.end()) {
            if (const auto code = display->second.find(CoreTypes::rawValue(control));
                code != display->second.end()) {
                maximum = code->second;
            }
        }
    }
    try {
        session_.set(CoreTypes::rawValue(control), VCPValue::encode(value, control, maximum),
                     displayID);
    } catch (const I2CError& error) {
        throw mapped(error, control, true);
    }
}

void DDCController::setSoftwareBrightness(double level, std::uint32_t displayID) {
    // A channel failure does not matter here: a display that has no DDC/CI can still be dimmed
    // this way.
    if (!entry(displayID).capabilities.softwareBrightnessFunctional) {
        throw DDCError::softwareBrightnessUnavailable();
    }
    softwareBrightness_.apply(level, displayID);
}

// MARK: UnavailableDDCController

DDCCapabilities UnavailableDDCController::capabilities(std::uint32_t) {
    // Touches no display and gives the same default value for any ID.
    return {};
}

std::int64_t UnavailableDDCController::read(DDCControl, std::uint32_t) {
    // Thrown whatever the control, so callers handle it like a display that lacks the control.
    throw DDCError::unsupported();
}

void UnavailableDDCController::write(DDCControl, std::int64_t, std::uint32_t) {
    throw DDCError::unsupported();
}

void UnavailableDDCController::setSoftwareBrightness(double, std::uint32_t) {
    throw DDCError::softwareBrightnessUnavailable();
}

}  // namespace norvane::DDCKit
