/*
 * Installs an event tap for system-defined events and turns the brightness key presses it sees
 * into calls of the press handler. `start` registers this object as the tap's user data, adds the
 * tap to the main run loop and enables it; `tapCallback` then passes events to `handle`, which
 * returns null for a decoded press and the event itself otherwise. The handles in `shared_` tie
 * `start`, `stop` and `handle` together, and zero there means that nothing runs.
 */
#include "Automation/BrightnessKeys/BrightnessKeyInterceptor.hpp"

#include <utility>

#include "Automation/BrightnessKeys/BrightnessKeyDecoder.hpp"
#include "CoreTypes/Logging/Log.hpp"

namespace norvane::Automation {

using Platform::EventTapEventType;
using Platform::TapEvent;

// `host` is copied into both arguments: their evaluation order is unspecified, so moving it into
// the first could leave the lambda with an empty pointer.
BrightnessKeyInterceptor::BrightnessKeyInterceptor(std::shared_ptr<Platform::EventTapHost> host,
                                                   PressHandler onPress)
    : BrightnessKeyInterceptor(
          host, [host] { return host->isProcessTrusted(); }, std::move(onPress)) {}

BrightnessKeyInterceptor::BrightnessKeyInterceptor(std::shared_ptr<Platform::EventTapHost> host,
                                                   TrustCheck isTrusted, PressHandler onPress)
    : host_(std::move(host)), isTrusted_(std::move(isTrusted)), onPress_(std::move(onPress)) {}

BrightnessKeyInterceptor::~BrightnessKeyInterceptor() {
    // The tap holds a raw `this`, so it must go before the members its callback reads.
    stop();
}

BrightnessInterceptionOutcome BrightnessKeyInterceptor::start(
    const CoreTypes::AppSettings& settings) {
    if (!settings.interceptBrightnessKeys) {
        return BrightnessInterceptionOutcome::disabledBySetting;
    }
    // This check and the store at the end take the lock separately, so they prevent a second tap
    // only while callers serialise.
    if (shared_.withLock([](Shared& s) { return s.tap != 0; })) {
        return BrightnessInterceptionOutcome::alreadyRunning;
    }
    if (!isTrusted_()) {
        return BrightnessInterceptionOutcome::accessibilityPermissionMissing;
    }
    Platform::EventTapRequest request;
    request.location = Platform::EventTapRequest::sessionTap;
    request.placement = Platform::EventTapRequest::headInsert;
    request.options = Platform::EventTapRequest::defaultOptions;
    request.eventMask = 1ULL << EventTapEventType::systemDefined;
    const std::uint64_t tap = host_->createTap(request, &tapCallback, this);
    if (tap == 0) {
        return BrightnessInterceptionOutcome::eventTapUnavailable;
    }
    const std::uint64_t source = host_->addToMainRunLoop(tap);
    host_->enableTap(tap, true);
    shared_.withLock([&](Shared& s) { s = Shared{tap, source}; });
    CoreTypes::Log::automation().info("brightness key interception started");
    return BrightnessInterceptionOutcome::started;
}

void BrightnessKeyInterceptor::stop() {
    // Taking and zeroing the handles in one step makes a second stop a no-op.
    const Shared running = shared_.exchange(Shared{});
    if (running.tap != 0) {
        host_->enableTap(running.tap, false);
    }
    if (running.source != 0) {
        host_->removeFromMainRunLoop(running.source);
    }
    // Released last, since disabling still needs the handle.
    if (running.tap != 0) {
        host_->releaseTap(running.tap);
    }
}

TapEvent* BrightnessKeyInterceptor::tapCallback(std::uint32_t type, TapEvent* event,
                                                void* userData) {
    if (userData == nullptr) {
        return event;
    }
    return static_cast<BrightnessKeyInterceptor*>(userData)->handle(type, event);
}

TapEvent* BrightnessKeyInterceptor::handle(std::uint32_t type, TapEvent* event) {
    if (type == EventTapEventType::tapDisabledByTimeout ||
        type == EventTapEventType::tapDisabledByUserInput) {
        // The system switched the tap off; it stays wanted, so switch it back on.
        const std::uint64_t tap = shared_.withLock([](Shared& s) { return s.tap; });
        // Zero means `stop` has already taken the handle, so a late notice must not re-enable it.
        if (tap != 0) {
            host_->enableTap(tap, true);
        }
        return event;
    }
    if (type != EventTapEventType::systemDefined || event == nullptr || !event->fields) {
        return event;
    }
    const auto press = BrightnessKeyDecoder::decode(event->fields->subtype, event->fields->data1);
    if (!press) {
        return event;
    }
    if (onPress_) {
        onPress_(*press);
    }
    // Null swallows the event, even when no handler is set.
    return nullptr;
}

}  // namespace norvane::Automation
