/*
 * Carries a launch through as one chain of MainThreadSteps, in which a step starts only after the
 * one before it has called its `next`. Blocking work hops to the pool and leaves its result in a
 * small shared holder, while the report itself is written on the main thread alone. Errors of the
 * configuration store, the socket and the engine are caught where they arise and become log lines
 * or report fields, so the chain goes on. The settings must be reloaded before later steps read
 * them, and the configuration loaded before shortcuts and activation use it.
 */
#include "Composition/Launch/LaunchSequencer.hpp"

#include <string>
#include <utility>

#include "CoreTypes/Logging/Log.hpp"

namespace norvane::Composition {

using CoreTypes::Config;
using CoreTypes::DisplayGroup;
using CoreTypes::GroupActivationError;
using CoreTypes::Log;
using CoreTypes::Uuid;

LaunchSequencer::LaunchSequencer(std::shared_ptr<SettingsStore> settings,
                                 std::shared_ptr<CoreTypes::ConfigStoring> configStore,
                                 std::shared_ptr<CoreTypes::VirtualDisplayManaging> virtualDisplays,
                                 std::shared_ptr<SettingsEffects> effects,
                                 std::shared_ptr<HotkeyCoordinator> hotkeys,
                                 std::shared_ptr<CoreTypes::CLICommandServing> cliServer,
                                 std::shared_ptr<CoreTypes::GroupActivating> engine,
                                 std::shared_ptr<CoreTypes::MainQueue> mainQueue,
                                 CoreTypes::TaskPool& pool)
    : settings_(std::move(settings)),
      configStore_(std::move(configStore)),
      virtualDisplays_(std::move(virtualDisplays)),
      effects_(std::move(effects)),
      hotkeys_(std::move(hotkeys)),
      cliServer_(std::move(cliServer)),
      engine_(std::move(engine)),
      mainQueue_(std::move(mainQueue)),
      pool_(pool) {}

void LaunchSequencer::run(Completion done) {
    // Shared, because `run` can return while steps still wait for the pool; the closures keep the
    // report and the configuration alive until the last step.
    auto report = std::make_shared<LaunchReport>();
    auto config = std::make_shared<Config>();
    MainThreadSteps steps;
    // Comes first, since `settings()` and `didFailToRead()` below must describe this load.
    steps.thenDo([this] { settings_->reload(); });
    steps.then([this, report](MainThreadSteps::Next next) {
        // Written on the pool, read on the main thread after the hop back.
        auto released = std::make_shared<std::int64_t>(0);
        // If the sequencer is destroyed during this wait, the continuation is dropped, and with it
        // the later steps and `done`.
        offMain(
            onPool(), mainQueue_, alive_,
            [virtualDisplays = virtualDisplays_, released] {
                *released = virtualDisplays->releaseOrphans();
            },
            [report, released, next = std::move(next)] {
                report->orphansReleased = *released;
                if (*released > 0) {
                    Log::app().log("released %ld orphaned virtual displays at launch",
                                   static_cast<long>(*released));
                }
                next();
            });
    });
    steps.then([this, report](MainThreadSteps::Next next) {
        // Defaults standing in for unreadable settings must not undo the
        // user's registrations.
        const auto origin =
            settings_->didFailToRead() ? SettingsOrigin::fallback : SettingsOrigin::stored;
        // With `fallback`, the login item and login window service steps are left out and the
        // others still run. The completion tests `alive_` itself because the effects are shared
        // and may outlive this object.
        effects_->applyAll(
            settings_->settings(),
            [report, alive = std::weak_ptr<int>(alive_),
             next = std::move(next)](SettingsEffects::Problems problems) {
                if (alive.lock()) {
                    report->effectProblems = std::move(problems);
                    next();
                }
            },
            origin);
    });
    steps.thenDo([this, report, config] {
        *config = loadConfig();
        report->hotkeyConflicts = hotkeys_->sync(config->groups);
        // Reads the settings again instead of reusing those given to `applyAll`, so a change made
        // while that step waited counts here.
        const auto actionConflicts = hotkeys_->sync(ActionHotkey::all(settings_->settings()));
        report->hotkeyConflicts.insert(report->hotkeyConflicts.end(), actionConflicts.begin(),
                                       actionConflicts.end());
        // Started before the activation, so a slow or failed activation does not hold the socket
        // back.
        report->cliServerStarted = startCLIServer();
    });
    steps.then([this, report, config](MainThreadSteps::Next next) {
        activateOnLaunch(*config, report, std::move(next));
    });
    steps.run([report, done = std::move(done)] {
        Log::app().log("launch sequence complete");
        done(*report);
    });
}

// Captures the pool by reference and not `this`; the pool must outlive the work posted to it.
Executor LaunchSequencer::onPool() {
    return [&pool = pool_](std::function<void()> task) { pool.post(std::move(task)); };
}

void LaunchSequencer::shutdown() {
    cliServer_->stop();
    hotkeys_->unregisterAll();
}

// A recovered configuration is used like any other and its note only logged; an unreadable one is
// replaced by the empty one, so shortcuts and activation still get a valid value.
Config LaunchSequencer::loadConfig() {
    try {
        auto outcome = configStore_->load();
        if (outcome.recoveryNote) {
            Log::app().error("config recovered at launch: %{public}s",
                             outcome.recoveryNote->c_str());
        }
        // The explicit move is needed: a returned member, unlike a returned local, would be
        // copied.
        return std::move(outcome.config);
    } catch (const CoreTypes::PersistenceError& e) {
        Log::app().error("config unreadable at launch: %{public}s", e.description().c_str());
        return Config::empty();
    }
}

bool LaunchSequencer::startCLIServer() {
    try {
        cliServer_->start();
        return true;
    } catch (const CoreTypes::AutomationError& e) {
        Log::app().error("CLI socket unavailable: %{public}s", e.description().c_str());
        return false;
    }
}

// Calls `next` once on either path: at once when there is no group, leaving both outcome fields of
// the report empty, or on the main thread after the activation.
void LaunchSequencer::activateOnLaunch(const Config& config,
                                       const std::shared_ptr<LaunchReport>& report,
                                       MainThreadSteps::Next next) {
    auto group = groupToActivate(config.groups, config.activeGroupID);
    if (!group) {
        next();
        return;
    }
    // Written on the pool and read after the hop back; an empty optional means the activation
    // succeeded.
    auto failure = std::make_shared<std::optional<GroupActivationError>>();
    offMain(
        onPool(), mainQueue_, alive_,
        [engine = engine_, group = *group, failure] {
            // Caught here because `offMain` posts the continuation only after the work returns; an
            // escaping error would leave the sequence without its next step.
            try {
                engine->activate(group);
            } catch (const GroupActivationError& e) {
                *failure = e;
            }
        },
        [report, group = *group, failure, next = std::move(next)] {
            if (*failure) {
                Log::app().error("launch activation of %{public}s failed: %{public}s",
                                 group.name.c_str(), (*failure)->description().c_str());
                report->activationFailure = std::move(*failure);
            } else {
                report->activatedGroupID = group.id;
                Log::app().log("activated %{public}s at launch", group.name.c_str());
            }
            next();
        });
}

// A marked group wins over the last active one. With A unmarked, B and C marked and A last active,
// the result is B and C is logged as ignored; with none marked it is A.
std::optional<DisplayGroup> LaunchSequencer::groupToActivate(
    const std::vector<DisplayGroup>& groups, const std::optional<Uuid>& lastActive) {
    // Pointers into `groups`, valid for this call only; the result is a copy.
    std::vector<const DisplayGroup*> candidates;
    for (const auto& group : groups) {
        if (group.activateOnLaunch) {
            candidates.push_back(&group);
        }
    }
    if (!candidates.empty()) {
        if (candidates.size() > 1) {
            Log::app().log("several groups activate at launch; using %{public}s",
                           candidates.front()->name.c_str());
            std::string ignored;
            // Starts at 1 to leave out the chosen group: for B, C and D marked, the text is "C,
            // D".
            for (std::size_t i = 1; i < candidates.size(); ++i) {
                ignored += (i > 1 ? ", " : "") + candidates[i]->name;
            }
            Log::app().log("ignoring %{public}s", ignored.c_str());
        }
        return *candidates.front();
    }
    if (!lastActive) {
        return std::nullopt;
    }
    // The remembered ID may match no group in the list, in which case nothing is activated.
    for (const auto& group : groups) {
        if (group.id == *lastActive) {
            Log::app().log("restoring the last active group %{public}s at launch",
                           group.name.c_str());
            return group;
        }
    }
    return std::nullopt;
}

}  // namespace norvane::Composition
