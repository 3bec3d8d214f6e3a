#pragma once

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "CoreTypes/Model/ExtraDockSettings.hpp"
#include "CoreTypes/Support/MainQueue.hpp"
#include "CoreTypes/Support/MainQueueFollower.hpp"
#include "ExtraDocks/Protocols/ExtraDockContracts.hpp"
#include "ExtraDocks/Providers/NativeDockLocator.hpp"

namespace norvane::ExtraDocks {

/// Decides which screens carry an extra dock and keeps exactly one panel on
/// each: the screens of the current settings, less those a full-screen window
/// covers and (when so chosen) the one that shows the native Dock. It draws
/// nothing itself; panels come from the builder and are updated or closed.
///
/// Main thread only. While active it follows the Dock layout, the running
/// applications, the screens and the full-screen signal, each on a follower
/// that posts to the main queue and holds the coordinator weakly.
class ExtraDockCoordinator final : public std::enable_shared_from_this<ExtraDockCoordinator> {
public:
    /// Starts nothing.
    static std::shared_ptr<ExtraDockCoordinator> make(
        std::shared_ptr<DockConfigProvider> configProvider,
        std::shared_ptr<RunningAppsTracking> runningApps,
        std::shared_ptr<DockScreenProviding> screens,
        std::shared_ptr<FullscreenDetecting> fullscreenDetector,
        std::shared_ptr<NativeDockLocator> nativeDockLocator,
        std::shared_ptr<DockPanelBuilding> panelBuilder,
        std::shared_ptr<CoreTypes::MainQueue> mainQueue);
    ExtraDockCoordinator(const ExtraDockCoordinator&) = delete;
    ExtraDockCoordinator& operator=(const ExtraDockCoordinator&) = delete;

    /// Stores the settings; mode off deactivates, any other mode activates
    /// (once) and reconciles.
    void apply(const CoreTypes::ExtraDockSettings& settings);
    /// Back to the default settings, then deactivates.
    void stop();
    /// Brings the open panels in line with the desired screens and logs them.
    void reconcile();

    /// The displays that have an open panel.
    [[nodiscard]] std::set<CoreTypes::DisplayRef> activePanelDisplays() const;
    [[nodiscard]] const CoreTypes::ExtraDockSettings& settings() const { return settings_; }
    [[nodiscard]] bool observersAreActive() const { return observersAreActive_; }

private:
    ExtraDockCoordinator(std::shared_ptr<DockConfigProvider> configProvider,
                         std::shared_ptr<RunningAppsTracking> runningApps,
                         std::shared_ptr<DockScreenProviding> screens,
                         std::shared_ptr<FullscreenDetecting> fullscreenDetector,
                         std::shared_ptr<NativeDockLocator> nativeDockLocator,
                         std::shared_ptr<DockPanelBuilding> panelBuilder,
                         std::shared_ptr<CoreTypes::MainQueue> mainQueue);

    void activateIfNeeded();
    void deactivate();
    [[nodiscard]] std::vector<DockScreen> desiredScreens() const;
    void removeAllPanels();
    void startObservationTasks();

    /// The four followers of one activation, in the order they subscribe.
    struct ObservationTasks {
        CoreTypes::MainQueueFollower<DockConfig> config;
        CoreTypes::MainQueueFollower<std::set<std::string>> runningApps;
        CoreTypes::MainQueueFollower<std::vector<DockScreen>> screens;
        CoreTypes::MainQueueFollower<FullscreenChange> fullscreen;
    };

    std::shared_ptr<DockConfigProvider> configProvider_;
    std::shared_ptr<RunningAppsTracking> runningApps_;
    std::shared_ptr<DockScreenProviding> screensProvider_;
    std::shared_ptr<FullscreenDetecting> fullscreenDetector_;
    std::shared_ptr<NativeDockLocator> nativeDockLocator_;
    std::shared_ptr<DockPanelBuilding> panelBuilder_;
    std::shared_ptr<CoreTypes::MainQueue> mainQueue_;

    CoreTypes::ExtraDockSettings settings_ = CoreTypes::ExtraDockSettings::defaults();
    DockConfig config_ = DockConfig::empty();
    std::set<std::string> runningBundleIdentifiers_;
    std::vector<DockScreen> screens_;
    std::set<CoreTypes::DisplayRef> fullscreenDisplays_;
    std::map<CoreTypes::DisplayRef, std::shared_ptr<DockPanelControlling>> panels_;
    /// Set when the tasks of the current activation are cancelled; work they
    /// posted earlier checks it before doing anything.
    std::shared_ptr<bool> cancelled_;
    std::optional<ObservationTasks> observationTasks_;
    bool observersAreActive_ = false;
};

}  // namespace norvane::ExtraDocks
