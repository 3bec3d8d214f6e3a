#pragma once

// The narrow views the settings effects have of the group engine and of the
// brightness-key interceptor, and the adapters through which those two
// provide them. Each adapter forwards to the method of the same name and
// adds nothing.

#include <memory>

#include "Automation/BrightnessKeys/BrightnessKeyInterceptor.hpp"
#include "CoreTypes/Model/AppSettings.hpp"
#include "GroupEngine/GroupEngine.hpp"

namespace norvane::Composition {

/// Tears down the virtual displays once the settings switch them off. The
/// implementation reads the settings itself, from the settings snapshot.
/// Blocks; never call it on the main thread.
class VirtualDisplayKillSwitchEnforcing {
public:
    virtual ~VirtualDisplayKillSwitchEnforcing() = default;
    /// Nothing while virtual displays are enabled; a panic restore otherwise.
    virtual void enforceVirtualDisplayKillSwitch() = 0;
};

/// Automatic capture of the live arrangement into the active group. Both
/// calls block; never call them on the main thread.
class AutoCaptureControlling {
public:
    using StoredGroup = GroupEngine::GroupEngine::StoredGroup;
    using CaptureHandler = GroupEngine::GroupEngine::CaptureHandler;

    virtual ~AutoCaptureControlling() = default;
    /// Starts, or restarts, capturing. `stored` and `handler` are called from
    /// another thread.
    virtual void startAutoCapture(StoredGroup stored, CaptureHandler handler) = 0;
    virtual void stopAutoCapture() = 0;
};

/// Keeps protected displays in the active group's modes.
class ModeProtecting {
public:
    virtual ~ModeProtecting() = default;
    /// Blocks; never call it on the main thread.
    virtual void startModeProtection() = 0;
};

/// Interception of the brightness keys. Main thread.
class BrightnessInterceptionControlling {
public:
    virtual ~BrightnessInterceptionControlling() = default;
    virtual Automation::BrightnessInterceptionOutcome start(
        const CoreTypes::AppSettings& settings) = 0;
    virtual void stop() = 0;
};

/// The engine as the settings effects and the start see it.
class GroupEngineSeams final : public VirtualDisplayKillSwitchEnforcing,
                               public AutoCaptureControlling,
                               public ModeProtecting {
public:
    explicit GroupEngineSeams(std::shared_ptr<GroupEngine::GroupEngine> engine);

    void enforceVirtualDisplayKillSwitch() override;
    void startAutoCapture(StoredGroup stored, CaptureHandler handler) override;
    void stopAutoCapture() override;
    void startModeProtection() override;

private:
    std::shared_ptr<GroupEngine::GroupEngine> engine_;
};

/// The brightness-key interceptor as the settings effects see it.
class BrightnessInterceptorSeam final : public BrightnessInterceptionControlling {
public:
    explicit BrightnessInterceptorSeam(
        std::shared_ptr<Automation::BrightnessKeyInterceptor> interceptor);

    Automation::BrightnessInterceptionOutcome start(
        const CoreTypes::AppSettings& settings) override;
    void stop() override;

private:
    std::shared_ptr<Automation::BrightnessKeyInterceptor> interceptor_;
};

}  // namespace norvane::Composition
