#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "Automation/BrightnessKeys/BrightnessKey.hpp"
#include "CoreTypes/Model/AppSettings.hpp"
#include "CoreTypes/Support/LockBox.hpp"
#include "Platform/Input/EventTapHost.hpp"

namespace norvane::Automation {

enum class BrightnessInterceptionOutcome {
    started,
    disabledBySetting,
    accessibilityPermissionMissing,
    eventTapUnavailable,
    alreadyRunning,
};

/// Takes the brightness keys away from the system while the setting is on:
/// an event tap on the session's system-defined events swallows every
/// brightness key press and reports it to `onPress`. Other events pass.
///
/// Callers serialise start and stop (the main thread). Presses are reported
/// on the main thread, in event order.
class BrightnessKeyInterceptor final {
public:
    using TrustCheck = std::function<bool()>;
    using PressHandler = std::function<void(const BrightnessKeyPress&)>;

    /// Trust is the host's accessibility trust.
    BrightnessKeyInterceptor(std::shared_ptr<Platform::EventTapHost> host, PressHandler onPress);
    /// `isTrusted` and `onPress` may be called from any thread.
    BrightnessKeyInterceptor(std::shared_ptr<Platform::EventTapHost> host, TrustCheck isTrusted,
                             PressHandler onPress);
    ~BrightnessKeyInterceptor();

    BrightnessKeyInterceptor(const BrightnessKeyInterceptor&) = delete;
    BrightnessKeyInterceptor& operator=(const BrightnessKeyInterceptor&) = delete;

    /// Starts interception when the setting asks for it. With the setting
    /// off a running tap is left running: stopping is the caller's choice.
    BrightnessInterceptionOutcome start(const CoreTypes::AppSettings& settings);
    /// Removes the tap; harmless when nothing runs.
    void stop();

private:
    /// Both set while interception runs, both 0 otherwise.
    struct Shared {
        std::uint64_t tap = 0;
        std::uint64_t source = 0;
    };

    static Platform::TapEvent* tapCallback(std::uint32_t type, Platform::TapEvent* event,
                                           void* userData);
    Platform::TapEvent* handle(std::uint32_t type, Platform::TapEvent* event);

    std::shared_ptr<Platform::EventTapHost> host_;
    TrustCheck isTrusted_;
    PressHandler onPress_;
    CoreTypes::LockBox<Shared> shared_;
};

}  // namespace norvane::Automation
