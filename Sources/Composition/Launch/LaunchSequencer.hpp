#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "Composition/Hotkeys/HotkeyCoordinator.hpp"
#include "Composition/Launch/LaunchReport.hpp"
#include "Composition/MainThreadSteps.hpp"
#include "Composition/Settings/SettingsEffects.hpp"
#include "Composition/Settings/SettingsStore.hpp"
#include "CoreTypes/Model/Config.hpp"
#include "CoreTypes/Protocols/CLICommandServing.hpp"
#include "CoreTypes/Protocols/ConfigStoring.hpp"
#include "CoreTypes/Protocols/GroupActivating.hpp"
#include "CoreTypes/Protocols/VirtualDisplayManaging.hpp"
#include "CoreTypes/Support/MainQueue.hpp"
#include "CoreTypes/Support/TaskPool.hpp"

namespace norvane::Composition {

/// Brings the app from a cold start to a working state in one fixed order:
/// settings, orphaned virtual displays, settings effects, configuration,
/// shortcuts, command socket, launch group. No failure stops it: each is
/// logged, reported and the next step runs. Keeps nothing between runs.
///
/// Main thread only. The orphan release and the activation block, so they
/// run on the pool and the sequence goes on on the main thread afterwards.
class LaunchSequencer {
public:
    /// Receives the report on the main thread.
    using Completion = std::function<void(LaunchReport)>;

    LaunchSequencer(std::shared_ptr<SettingsStore> settings,
                    std::shared_ptr<CoreTypes::ConfigStoring> configStore,
                    std::shared_ptr<CoreTypes::VirtualDisplayManaging> virtualDisplays,
                    std::shared_ptr<SettingsEffects> effects,
                    std::shared_ptr<HotkeyCoordinator> hotkeys,
                    std::shared_ptr<CoreTypes::CLICommandServing> cliServer,
                    std::shared_ptr<CoreTypes::GroupActivating> engine,
                    std::shared_ptr<CoreTypes::MainQueue> mainQueue, CoreTypes::TaskPool& pool);
    LaunchSequencer(const LaunchSequencer&) = delete;
    LaunchSequencer& operator=(const LaunchSequencer&) = delete;

    /// Runs the sequence once; never fails.
    void run(Completion done);

    /// Stops the command socket, then releases every shortcut.
    void shutdown();

    /// The group the launch activates: the first group marked to apply at
    /// launch, else the last active one; nothing when neither exists.
    static std::optional<CoreTypes::DisplayGroup> groupToActivate(
        const std::vector<CoreTypes::DisplayGroup>& groups,
        const std::optional<CoreTypes::Uuid>& lastActive);

private:
    /// The stored configuration, or the empty one when it cannot be read.
    CoreTypes::Config loadConfig();
    bool startCLIServer();
    Executor onPool();
    /// Activates the launch group of `config`, if any, and records the
    /// outcome in `report`.
    void activateOnLaunch(const CoreTypes::Config& config,
                          const std::shared_ptr<LaunchReport>& report, MainThreadSteps::Next next);

    std::shared_ptr<SettingsStore> settings_;
    std::shared_ptr<CoreTypes::ConfigStoring> configStore_;
    std::shared_ptr<CoreTypes::VirtualDisplayManaging> virtualDisplays_;
    std::shared_ptr<SettingsEffects> effects_;
    std::shared_ptr<HotkeyCoordinator> hotkeys_;
    std::shared_ptr<CoreTypes::CLICommandServing> cliServer_;
    std::shared_ptr<CoreTypes::GroupActivating> engine_;
    std::shared_ptr<CoreTypes::MainQueue> mainQueue_;
    CoreTypes::TaskPool& pool_;
    /// Continuations that come back after this object is gone are dropped.
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

}  // namespace norvane::Composition
