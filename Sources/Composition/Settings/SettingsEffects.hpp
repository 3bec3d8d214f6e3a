#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <vector>

#include "Automation/LoginItems/ServiceRegistration.hpp"
#include "Composition/CompositionSeams.hpp"
#include "Composition/MainThreadSteps.hpp"
#include "Composition/Settings/SettingsChange.hpp"
#include "Composition/Settings/SettingsEffectProblem.hpp"
#include "CoreTypes/Model/AppSettings.hpp"
#include "CoreTypes/Protocols/LaunchAtLoginManaging.hpp"
#include "CoreTypes/Support/MainQueue.hpp"
#include "CoreTypes/Support/TaskPool.hpp"

namespace norvane::Composition {

/// Where the settings that `applyAll` brings the machine in line with came
/// from.
enum class SettingsOrigin {
    /// Read from the configuration file: the user's own.
    stored,
    /// The defaults standing in for settings that could not be read.
    fallback,
};

/// Turns settings into what they do to the machine: the open-at-login item,
/// brightness-key interception, the privileged login-window service,
/// automatic layout capture and the virtual-display kill switch. Each effect
/// that fails becomes a problem; the others still run.
///
/// Main thread only. The engine's calls block, so they run on the pool and
/// the operation goes on on the main thread afterwards. Runs do not overlap:
/// one that is asked for while another waits for the engine starts when that
/// one has finished. So the engine's calls run one at a time, in commit
/// order, and a quick off-then-on is never applied backwards.
class SettingsEffects {
public:
    using Problems = std::vector<SettingsEffectProblem>;
    /// Receives the problems on the main thread, in the order of the steps
    /// that produced them.
    using Completion = std::function<void(Problems)>;

    SettingsEffects(std::shared_ptr<VirtualDisplayKillSwitchEnforcing> killSwitch,
                    std::shared_ptr<AutoCaptureControlling> autoCapture,
                    std::shared_ptr<BrightnessInterceptionControlling> brightness,
                    std::shared_ptr<CoreTypes::LaunchAtLoginManaging> loginItem,
                    Automation::LoginWindowServiceManager loginWindowService,
                    AutoCaptureControlling::StoredGroup storedGroup,
                    AutoCaptureControlling::CaptureHandler captureHandler,
                    std::shared_ptr<CoreTypes::MainQueue> mainQueue, CoreTypes::TaskPool& pool);
    SettingsEffects(const SettingsEffects&) = delete;
    SettingsEffects& operator=(const SettingsEffects&) = delete;

    /// Carries out what `change` asks for, in this order: the kill switch,
    /// the login item, brightness keys, automatic capture, the login-window
    /// service.
    void apply(const SettingsChange& change, Completion done);

    /// Brings every effect in line with `settings`, in this order: the kill
    /// switch, the login item, brightness keys, the login-window service,
    /// automatic capture. With `fallback` settings the login item and the
    /// login-window service are left as they are: defaults that stand in
    /// for unreadable settings are not the user's choice to undo them.
    void applyAll(const CoreTypes::AppSettings& settings, Completion done,
                  SettingsOrigin origin = SettingsOrigin::stored);

private:
    using Run = std::function<void(MainThreadSteps::Next finished)>;

    /// Starts `run` now, or once the runs before it have finished.
    void enqueue(Run run);
    void runNext();

    /// A step that runs `work` on the pool.
    MainThreadSteps::Step onEngine(std::function<void()> work);
    MainThreadSteps::Step killSwitchStep();
    Problems syncLoginItem(bool enabled);
    Problems startBrightnessInterception(const CoreTypes::AppSettings& settings);
    Problems applyLoginWindowService(CoreTypes::LoginWindowServiceConsent consent);
    std::function<void()> autoCaptureWork(bool enabled) const;

    std::shared_ptr<VirtualDisplayKillSwitchEnforcing> killSwitch_;
    std::shared_ptr<AutoCaptureControlling> autoCapture_;
    std::shared_ptr<BrightnessInterceptionControlling> brightness_;
    std::shared_ptr<CoreTypes::LaunchAtLoginManaging> loginItem_;
    Automation::LoginWindowServiceManager loginWindowService_;
    AutoCaptureControlling::StoredGroup storedGroup_;
    AutoCaptureControlling::CaptureHandler captureHandler_;
    std::shared_ptr<CoreTypes::MainQueue> mainQueue_;
    CoreTypes::TaskPool& pool_;
    std::deque<Run> runs_;
    bool isRunning_ = false;
    /// Continuations that come back after this object is gone are dropped.
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

}  // namespace norvane::Composition
