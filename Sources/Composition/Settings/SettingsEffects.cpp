/*
 * Turns settings into actions on the machine, either for the fields that changed (`apply`) or for
 * a whole set of settings (`applyAll`). Each call becomes a run in a queue, and a run starts only
 * when the one before it has reported, so two runs never interleave even though their steps may
 * wait for the pool. Within a run, engine work goes to the pool and the rest stays on the main
 * thread. Failures are gathered in a shared list and do not stop the later steps. The queue has no
 * lock, so calls belong on the main thread.
 */
#include "Composition/Settings/SettingsEffects.hpp"

#include <iterator>
#include <utility>

#include "CoreTypes/Logging/Log.hpp"

namespace norvane::Composition {

using Automation::BrightnessInterceptionOutcome;
using CoreTypes::AppSettings;
using CoreTypes::AutomationError;
using CoreTypes::Log;

namespace {

/// Collects the problems of one run, in step order.
struct ProblemList {
    SettingsEffects::Problems items;
    void append(SettingsEffects::Problems more) {
        items.insert(items.end(), std::make_move_iterator(more.begin()),
                     std::make_move_iterator(more.end()));
    }
};

/// The end of a run: hands over the problems, then lets the next run start.
MainThreadSteps::Next reporting(std::shared_ptr<ProblemList> problems,
                                SettingsEffects::Completion done, MainThreadSteps::Next finished) {
    return
        [problems = std::move(problems), done = std::move(done), finished = std::move(finished)] {
            // `done` comes before `finished`: `isRunning_` is still set while it executes, so a
            // change applied from inside it is queued and not started in the middle of this run.
            done(std::move(problems->items));
            finished();
        };
}

}  // namespace

SettingsEffects::SettingsEffects(std::shared_ptr<VirtualDisplayKillSwitchEnforcing> killSwitch,
                                 std::shared_ptr<AutoCaptureControlling> autoCapture,
                                 std::shared_ptr<BrightnessInterceptionControlling> brightness,
                                 std::shared_ptr<CoreTypes::LaunchAtLoginManaging> loginItem,
                                 Automation::LoginWindowServiceManager loginWindowService,
                                 AutoCaptureControlling::StoredGroup storedGroup,
                                 AutoCaptureControlling::CaptureHandler captureHandler,
                                 std::shared_ptr<CoreTypes::MainQueue> mainQueue,
                                 CoreTypes::TaskPool& pool)
    : killSwitch_(std::move(killSwitch)),
      autoCapture_(std::move(autoCapture)),
      brightness_(std::move(brightness)),
      loginItem_(std::move(loginItem)),
      loginWindowService_(std::move(loginWindowService)),
      storedGroup_(std::move(storedGroup)),
      captureHandler_(std::move(captureHandler)),
      mainQueue_(std::move(mainQueue)),
      pool_(pool) {}

void SettingsEffects::apply(const SettingsChange& change, Completion done) {
    // The change is copied, since the run may start long after the caller's reference has ended.
    enqueue([this, change, done = std::move(done)](MainThreadSteps::Next finished) {
        auto problems = std::make_shared<ProblemList>();
        MainThreadSteps steps;
        // Steps are added only for what changed. If just `launchAtLogin` went from false to true,
        // the run has one step and no hop, and on an idle queue `done` is called before `apply`
        // returns.
        if (change.didDisableVirtualDisplays()) {
            steps.then(killSwitchStep());
        }
        if (const auto target = change.loginItemTarget()) {
            steps.thenDo([this, problems, target] { problems->append(syncLoginItem(*target)); });
        }
        if (const auto target = change.brightnessInterceptionTarget()) {
            // The target picks start or stop, but starting takes the whole new settings, so they
            // are captured too.
            steps.thenDo([this, problems, target, settings = change.newValue] {
                if (*target) {
                    problems->append(startBrightnessInterception(settings));
                } else {
                    brightness_->stop();
                }
            });
        }
        if (const auto target = change.autoCaptureTarget()) {
            steps.then(onEngine(autoCaptureWork(*target)));
        }
        if (const auto target = change.loginWindowServiceTarget()) {
            steps.thenDo(
                [this, problems, target] { problems->append(applyLoginWindowService(*target)); });
        }
        // With no steps added, this reports an empty list at once, and the queue still moves on.
        steps.run(reporting(problems, done, std::move(finished)));
    });
}

// Has no old value to compare with, so it sets each effect to the wanted state, including
// switching off what is off in the settings.
void SettingsEffects::applyAll(const AppSettings& settings, Completion done,
                               SettingsOrigin origin) {
    enqueue([this, settings, origin, done = std::move(done)](MainThreadSteps::Next finished) {
        const bool isStored = origin == SettingsOrigin::stored;
        auto problems = std::make_shared<ProblemList>();
        MainThreadSteps steps;
        // With virtual displays enabled the engine does nothing.
        steps.then(killSwitchStep());
        // The login item and the login window service are registrations with the system, so they
        // follow stored settings only.
        if (isStored) {
            steps.thenDo([this, problems, enabled = settings.launchAtLogin] {
                problems->append(syncLoginItem(enabled));
            });
        }
        // Switched off, the interceptor answers disabledBySetting: no problem.
        steps.thenDo([this, problems, settings] {
            problems->append(startBrightnessInterception(settings));
        });
        if (isStored) {
            steps.thenDo([this, problems, consent = settings.loginWindowService] {
                problems->append(applyLoginWindowService(consent));
            });
        }
        // Last in the run, so the report waits for auto capture to have been started or stopped on
        // the pool.
        steps.then(onEngine(autoCaptureWork(settings.autoCaptureLayout)));
        steps.run(reporting(problems, done, std::move(finished)));
    });
}

// Starts the run at once when none is active; otherwise the end of the active run picks it up.
void SettingsEffects::enqueue(Run run) {
    runs_.push_back(std::move(run));
    if (!isRunning_) {
        runNext();
    }
}

void SettingsEffects::runNext() {
    if (runs_.empty()) {
        return;
    }
    // Set before the call, because a run without hops can finish, and even start the next one,
    // before `run` returns.
    isRunning_ = true;
    // Taken out of the queue first, so that the closure stays valid while it executes, whatever is
    // added or removed meanwhile.
    Run run = std::move(runs_.front());
    runs_.pop_front();
    // The completion before this may have let the last owner go.
    run([this, alive = std::weak_ptr<int>(alive_)] {
        if (alive.lock()) {
            // Cleared before `runNext`, which returns early on an empty queue and must then leave
            // the flag false for the next `enqueue`.
            isRunning_ = false;
            runNext();
        }
    });
}

// Wraps blocking work as a step: the work runs on the pool and `next` on the main thread. If this
// object is gone by then, the rest of the run is dropped, its completion included.
MainThreadSteps::Step SettingsEffects::onEngine(std::function<void()> work) {
    return [this, work = std::move(work)](MainThreadSteps::Next next) {
        offMain([&pool = pool_](std::function<void()> task) { pool.post(std::move(task)); },
                mainQueue_, alive_, work, std::move(next));
    };
}

// The work holds the kill switch itself and not `this`, so it can finish on the pool after this
// object is destroyed.
MainThreadSteps::Step SettingsEffects::killSwitchStep() {
    return onEngine([killSwitch = killSwitch_] { killSwitch->enforceVirtualDisplayKillSwitch(); });
}

// Copies all it needs for the same reason; the closure never touches this object's members from
// the pool.
std::function<void()> SettingsEffects::autoCaptureWork(bool enabled) const {
    return [autoCapture = autoCapture_, stored = storedGroup_, handler = captureHandler_, enabled] {
        if (enabled) {
            autoCapture->startAutoCapture(stored, handler);
        } else {
            autoCapture->stopAutoCapture();
        }
    };
}

SettingsEffects::Problems SettingsEffects::syncLoginItem(bool enabled) {
    // Asks for the actual state first, so a login item that already matches is not registered or
    // removed again. This matters in `applyAll`, which comes here without knowing whether anything
    // changed.
    if (loginItem_->isEnabled() == enabled) {
        return {};
    }
    try {
        loginItem_->setEnabled(enabled);
        return {};
    } catch (const AutomationError& e) {
        Log::app().error("login item refused: %{public}s", e.description().c_str());
        return {SettingsEffectProblem::launchAtLoginFailed(e)};
    }
}

SettingsEffects::Problems SettingsEffects::startBrightnessInterception(
    const AppSettings& settings) {
    const auto outcome = brightness_->start(settings);
    // Three outcomes count as fine, among them `alreadyRunning`, so starting twice is no problem.
    // The two others leave the switch and are reported with the outcome as the reason.
    switch (outcome) {
        case BrightnessInterceptionOutcome::started:
        case BrightnessInterceptionOutcome::disabledBySetting:
        case BrightnessInterceptionOutcome::alreadyRunning:
            return {};
        case BrightnessInterceptionOutcome::accessibilityPermissionMissing:
        case BrightnessInterceptionOutcome::eventTapUnavailable:
            break;
    }
    // `caseName` returns a view, which need not end in a null character, so it is copied into a
    // string for `%s`; the temporary lives until the call ends.
    Log::app().log("brightness interception unavailable: %{public}s",
                   std::string(caseName(outcome)).c_str());
    return {SettingsEffectProblem::brightnessInterceptionUnavailable(outcome)};
}

// The consent is handed over as it is, and what it means for the registration is decided by the
// manager. A refusal becomes a problem, so in `applyAll` the auto capture step still follows.
SettingsEffects::Problems SettingsEffects::applyLoginWindowService(
    CoreTypes::LoginWindowServiceConsent consent) {
    try {
        loginWindowService_.apply(consent);
        return {};
    } catch (const AutomationError& e) {
        return {SettingsEffectProblem::loginWindowServiceFailed(e)};
    }
}

}  // namespace norvane::Composition
