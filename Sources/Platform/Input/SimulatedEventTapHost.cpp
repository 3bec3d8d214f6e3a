/*
 * Keeps event taps in an ordered list in memory and passes posted events through them, as the
 * system would. A tap receives events once it has been created, given a run-loop source and
 * enabled; the last two may come in either order. An event goes from callback to callback until
 * one swallows it, and those that get through are recorded. The mutex guards all state but is
 * released before callbacks run, so they can call back into the host.
 */
#include "Platform/Input/SimulatedEventTapHost.hpp"

#include <algorithm>

#include "CoreTypes/Coding/JsonCoding.hpp"

namespace norvane::Platform {

namespace {

// What is needed to call a tap, copied out under the lock so that changes to the tap list cannot
// disturb the loop over receivers.
struct Delivery {
    EventTapCallback callback = nullptr;
    void* userData = nullptr;
};

bool wants(const EventTapRequest& request, std::uint32_t type) {
    // Shifting a 64-bit mask by 64 or more is undefined, so the range check must come first. Type
    // 14 needs mask bit 0x4000.
    return type < 64 && ((request.eventMask >> type) & 1U) != 0;
}

}  // namespace

bool SimulatedEventTapHost::isProcessTrusted() const {
    std::lock_guard lock(mutex_);
    return trusted_;
}

std::uint64_t SimulatedEventTapHost::createTap(const EventTapRequest& request,
                                               EventTapCallback callback, void* userData) {
    std::lock_guard lock(mutex_);
    const bool active = request.options == EventTapRequest::defaultOptions;
    // Trust matters for active taps alone; other option values work without it.
    if (refusesTaps_ || (active && !trusted_) || callback == nullptr) {
        return 0;
    }
    const std::uint64_t ref = nextRef_++;
    Tap tap{ref, request, callback, userData, false, 0};
    // The list order is the delivery order: of two head-inserted taps, the later one sees events
    // first.
    if (request.placement == EventTapRequest::headInsert) {
        taps_.insert(taps_.begin(), tap);
    } else {
        taps_.push_back(tap);
    }
    return ref;
}

std::uint64_t SimulatedEventTapHost::addToMainRunLoop(std::uint64_t tap) {
    std::lock_guard lock(mutex_);
    for (auto& t : taps_) {
        if (t.ref == tap) {
            // Sources draw from the same counter as taps. Adding a tap again replaces its source,
            // and the old reference no longer matches.
            t.source = nextRef_++;
            return t.source;
        }
    }
    return 0;
}

void SimulatedEventTapHost::removeFromMainRunLoop(std::uint64_t source) {
    std::lock_guard lock(mutex_);
    for (auto& t : taps_) {
        // Zero marks a tap without a source. The tap stays listed and keeps its enabled flag, but
        // gets no events until it is added again.
        if (source != 0 && t.source == source) {
            t.source = 0;
        }
    }
}

void SimulatedEventTapHost::enableTap(std::uint64_t tap, bool enabled) {
    std::lock_guard lock(mutex_);
    for (auto& t : taps_) {
        if (t.ref == tap) {
            t.enabled = enabled;
        }
    }
}

void SimulatedEventTapHost::releaseTap(std::uint64_t tap) {
    std::lock_guard lock(mutex_);
    std::erase_if(taps_, [&](const Tap& t) { return t.ref == tap; });
}

void SimulatedEventTapHost::applyDescription(const CoreTypes::Json& input) {
    const CoreTypes::Coding::ObjectReader r(input, {"input"});
    const bool trusted = r.value<bool>("accessibilityTrusted", false);
    const bool available = r.value<bool>("eventTapsAvailable", true);
    // Both values are read before either is applied. The second is inverted, as the input says
    // available and the host stores refusal.
    setTrusted(trusted);
    setRefusesTaps(!available);
}

void SimulatedEventTapHost::setTrusted(bool trusted) {
    std::lock_guard lock(mutex_);
    // Checked when a tap is created; taps that already exist keep working after trust is
    // withdrawn.
    trusted_ = trusted;
}

void SimulatedEventTapHost::setRefusesTaps(bool refuses) {
    std::lock_guard lock(mutex_);
    refusesTaps_ = refuses;
}

bool SimulatedEventTapHost::postSystemDefined(std::int16_t subtype, std::int64_t data1) {
    return post(TapEvent{EventTapEventType::systemDefined, SystemDefinedFields{subtype, data1}});
}

bool SimulatedEventTapHost::postUnreadable(std::uint32_t type) {
    return post(TapEvent{type, std::nullopt});
}

bool SimulatedEventTapHost::post(TapEvent event) {
    std::vector<Delivery> line;
    {
        std::lock_guard lock(mutex_);
        // Receivers are fixed here, so what a callback changes in the list counts from the next
        // event on. Each userData must stay valid until post() returns.
        for (const auto& t : taps_) {
            if (t.enabled && t.source != 0 && wants(t.request, event.type)) {
                line.push_back({t.callback, t.userData});
            }
        }
    }
    // Callbacks run unlocked: they may enable, disable or release taps.
    TapEvent* current = &event;
    for (const auto& d : line) {
        // Later taps get the event as the earlier ones left it, including a changed type, although
        // they were chosen by the original type.
        current = d.callback(current->type, current, d.userData);
        // A swallowed event reaches no further tap and is not recorded.
        if (current == nullptr) {
            return false;
        }
    }
    std::lock_guard lock(mutex_);
    systemEvents_.push_back(*current);
    return true;
}

void SimulatedEventTapHost::disableTapsByTimeout() {
    disableTaps(EventTapEventType::tapDisabledByTimeout);
}

void SimulatedEventTapHost::disableTapsByUserInput() {
    disableTaps(EventTapEventType::tapDisabledByUserInput);
}

void SimulatedEventTapHost::disableTaps(std::uint32_t notification) {
    std::vector<Delivery> told;
    {
        std::lock_guard lock(mutex_);
        for (auto& t : taps_) {
            // The event mask is not consulted, so a tap is told whatever types it asked for.
            if (t.enabled && t.source != 0) {
                // Cleared before any callback runs, so a callback that answers by calling
                // enableTap() leaves its tap enabled.
                t.enabled = false;
                told.push_back({t.callback, t.userData});
            }
        }
    }
    for (const auto& d : told) {
        // Each tap gets its own event, and the returned pointer is ignored: a notification cannot
        // be swallowed and is not recorded.
        TapEvent event{notification, std::nullopt};
        d.callback(notification, &event, d.userData);
    }
}

std::vector<SimulatedEventTapHost::TapInfo> SimulatedEventTapHost::taps() const {
    std::lock_guard lock(mutex_);
    std::vector<TapInfo> out;
    out.reserve(taps_.size());
    for (const auto& t : taps_) {
        out.push_back({t.ref, t.request, t.enabled, t.source != 0});
    }
    return out;
}

std::vector<TapEvent> SimulatedEventTapHost::systemEvents() const {
    std::lock_guard lock(mutex_);
    return systemEvents_;
}

}  // namespace norvane::Platform
