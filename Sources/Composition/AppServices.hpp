#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "Automation/BrightnessKeys/BrightnessKeyInterceptor.hpp"
#include "Automation/Socket/CLISocketServer.hpp"
#include "Automation/URLCommands/URLCommand.hpp"
#include "Catalog/DisplayCatalog.hpp"
#include "Composition/CloudSync/CloudSyncCoordinator.hpp"
#include "Composition/CloudSync/CloudSyncReporter.hpp"
#include "Composition/ExtraDocks/ExtraDockWiring.hpp"
#include "Composition/Hotkeys/HotkeyCoordinator.hpp"
#include "Composition/Launch/LaunchOfferSteps.hpp"
#include "Composition/Launch/LaunchSequencer.hpp"
#include "Composition/Settings/SettingsEffects.hpp"
#include "Composition/Settings/SettingsSnapshot.hpp"
#include "Composition/Settings/SettingsStore.hpp"
#include "Composition/SettingsWindow/SettingsWindowModel.hpp"
#include "Composition/Status/AppStatus.hpp"
#include "Composition/Watchers/ActiveGroupRecorder.hpp"
#include "Composition/Watchers/ConfigWatcher.hpp"
#include "Composition/Watchers/SessionActivityMonitor.hpp"
#include "Composition/WindowPresenting.hpp"
#include "CoreTypes/Date.hpp"
#include "CoreTypes/Protocols/BrightnessOSDPresenting.hpp"
#include "CoreTypes/Protocols/DDCControlling.hpp"
#include "CoreTypes/Protocols/DiagnosticsExporting.hpp"
#include "CoreTypes/Protocols/DisplaySleeping.hpp"
#include "CoreTypes/Protocols/UpdateProviding.hpp"
#include "CoreTypes/Protocols/VirtualDisplayManaging.hpp"
#include "CoreTypes/Support/Clock.hpp"
#include "CoreTypes/Support/MainQueue.hpp"
#include "CoreTypes/Support/TaskPool.hpp"
#include "DisplayKit/DisplayProvider.hpp"
#include "ExtraDocks/Protocols/ExtraDockContracts.hpp"
#include "FeatureGroupDetail/ViewModel/GroupDetailViewModel.hpp"
#include "FeatureMenuBar/ViewModel/MenuBarViewModel.hpp"
#include "GroupEngine/GroupEngine.hpp"
#include "Persistence/ConfigBackupStore.hpp"
#include "Persistence/ConfigStore.hpp"
#include "Platform/PlatformServices.hpp"

namespace norvane::Composition {

/// What the service graph is built over.
struct AppEnvironment {
    /// The machine's facilities; passed to every constructor that takes one.
    Platform::PlatformServices platform;
    std::shared_ptr<CoreTypes::Clock> clock;
    std::shared_ptr<const CoreTypes::WallClock> wallClock;
    std::shared_ptr<CoreTypes::MainQueue> mainQueue;
    /// Runs the blocking work; must outlive the graph.
    CoreTypes::TaskPool* pool = nullptr;
    std::filesystem::path supportDirectory;
    /// The user's home folder, where the native Dock keeps its preferences.
    std::filesystem::path homeDirectory;
    /// The app's short version; none in a build without one.
    std::optional<std::string> appVersion;
    /// The update feed named by the information dictionary, when it names one.
    std::optional<std::string> updateFeedURL;
    /// Told the name of each step of the start as it begins.
    std::function<void(std::string_view step)> traceStart{};
    /// Runs on the command socket's thread before the socket is made again in
    /// a support folder that was removed and is back: claims the folder for
    /// this app again. False while another app holds it; the socket is then
    /// not made. None: the socket is made again at once.
    std::function<bool()> claimFolderAgain{};
};

/// What the graph needs of the user interface. Every member is called on the
/// main thread.
struct AppUserInterface {
    std::shared_ptr<WindowPresenting> windows{};
    LaunchAtLoginPresenter offerLaunchAtLogin{};
    LoginWindowServicePresenter offerLoginWindowService{};
    std::shared_ptr<CoreTypes::BrightnessOSDPresenting> brightnessDisplay{};
    FeatureMenuBar::MenuBarViewModel::ConfirmAction confirmSwitch{};
    /// Asks the application to quit; its termination stops the services.
    std::function<void()> quit{};
    /// Makes the extra dock panels.
    std::shared_ptr<ExtraDocks::DockPanelBuilding> dockPanels{};
    /// Makes the settings window's content over its model.
    std::function<QWidget*(const std::shared_ptr<SettingsWindowModel>&)> settingsView{};
    /// Asks for the folder a support bundle goes into; none: no folder.
    SettingsWindowModel::ChooseDirectory chooseDirectory{};
    /// Makes the group editor's content over its model, the catalogue and the
    /// display provider; none: the presenter's placeholder.
    std::function<QWidget*(const std::shared_ptr<FeatureGroupDetail::GroupDetailViewModel>&,
                           const std::shared_ptr<const CoreTypes::CatalogProviding>&,
                           const std::shared_ptr<CoreTypes::DisplayProviding>&)>
        groupsContent{};
};

/// The automatic capture's handler: saves each captured group through a
/// configuration context without a version; a failure is logged ("auto-capture
/// could not be saved: …") and the next capture is saved normally.
AutoCaptureControlling::CaptureHandler makeCaptureHandler(
    std::shared_ptr<CoreTypes::ConfigStoring> store,
    std::shared_ptr<const CoreTypes::WallClock> wallClock);

/// The composition root: builds every long-lived service of the app once,
/// hands each its collaborators, starts them in a fixed order, reloads them
/// after outside changes of the configuration and stops them at the end.
///
/// Main thread only. Building it opens no socket, changes no display and
/// starts no task. Functions it hands out that reach back into it hold it
/// weakly; those of the menu, the shortcuts and the brightness keys capture
/// only the services they use.
class AppServices : public std::enable_shared_from_this<AppServices> {
public:
    static std::shared_ptr<AppServices> make(AppEnvironment environment, AppUserInterface ui);
    ~AppServices();
    AppServices(const AppServices&) = delete;
    AppServices& operator=(const AppServices&) = delete;

    /// Runs the start; `done` is called on the main thread once the second
    /// offer was answered or passed over, and `launched` before it, as soon
    /// as the launch sequence has ended, its group's activation with it.
    /// Call once.
    void start(std::function<void()> done = {}, std::function<void()> launched = {});
    /// Ends the observers, the docks, the menu, the socket and the shortcuts;
    /// deactivates nothing. Runs once; later calls do nothing.
    void stop();
    /// Reloads everything that follows the configuration file after it
    /// changed; what the file now records as the active group is noted, not
    /// written over. A file that cannot be read skips the whole reload.
    void groupsDidChange();

    void startExtraDocks();
    void applyExtraDocksForCurrentLocation(const std::optional<CoreTypes::Config>& config,
                                           const std::optional<CoreTypes::GroupEngineState>& state);
    /// Registers the action shortcuts of `settings` again.
    void syncActionHotkeys(const CoreTypes::AppSettings& settings);

    /// The pointer in global coordinates with y down from the top of the
    /// first screen; with no screen, the platform's y negated.
    static CoreTypes::Point pointerLocation(const Platform::PointerLocating& pointer,
                                            const Platform::ScreenServices* screens);

    // The services, for the app's views and for tests.
    [[nodiscard]] const std::shared_ptr<DisplayKit::DisplayProvider>& displays() const {
        return displays_;
    }
    [[nodiscard]] const std::shared_ptr<CoreTypes::VirtualDisplayManaging>& virtualDisplays()
        const {
        return virtualDisplays_;
    }
    [[nodiscard]] const std::shared_ptr<CoreTypes::DDCControlling>& ddc() const { return ddc_; }
    [[nodiscard]] const std::shared_ptr<Persistence::ConfigStore>& configStore() const {
        return configStore_;
    }
    [[nodiscard]] const std::shared_ptr<GroupEngine::GroupEngine>& engine() const {
        return engine_;
    }
    [[nodiscard]] const std::shared_ptr<SettingsStore>& settings() const { return settings_; }
    [[nodiscard]] const std::shared_ptr<AppStatus>& status() const { return status_; }
    [[nodiscard]] const std::shared_ptr<CoreTypes::DiagnosticsExporting>& diagnostics() const {
        return diagnostics_;
    }
    [[nodiscard]] const std::shared_ptr<CoreTypes::UpdateProviding>& updates() const {
        return updates_;
    }
    [[nodiscard]] const std::shared_ptr<FeatureMenuBar::MenuBarViewModel>& menuBar() const {
        return menuBar_;
    }
    /// The group editor's model; the editor window shows this one.
    [[nodiscard]] const std::shared_ptr<FeatureGroupDetail::GroupDetailViewModel>& groupDetail()
        const {
        return groupDetail_;
    }
    [[nodiscard]] const std::shared_ptr<SettingsWindowModel>& settingsWindow() const {
        return settingsWindow_;
    }
    [[nodiscard]] const std::shared_ptr<WindowPresenting>& windows() const { return windows_; }
    [[nodiscard]] const ConfigWatcher* configWatcher() const { return configWatcher_.get(); }
    [[nodiscard]] const std::shared_ptr<CloudSyncCoordinator>& cloudSync() const {
        return cloudSync_;
    }
    [[nodiscard]] const Persistence::ConfigBackupStore& backups() const { return backups_; }
    [[nodiscard]] const std::shared_ptr<HotkeyCoordinator>& hotkeys() const { return hotkeys_; }
    [[nodiscard]] const std::shared_ptr<Automation::CLISocketServer>& cliServer() const {
        return cliServer_;
    }
    [[nodiscard]] const Automation::URLCommandRouter& urlRouter() const { return *urlRouter_; }
    [[nodiscard]] const std::shared_ptr<ExtraDocks::ExtraDockCoordinator>& extraDocks() const {
        return extraDocks_;
    }
    [[nodiscard]] const std::shared_ptr<LaunchSequencer>& launch() const { return launch_; }

private:
    AppServices(AppEnvironment environment, AppUserInterface ui);
    void build();

    void makeCore();
    void makeBrightnessInterceptor();
    std::shared_ptr<Automation::CLICommandHandling> makeCLIHandler();
    void makeGroupDetail();
    void makeSettingsWindow();
    void makeMenuBar();
    void makeExtraDocks();
    std::shared_ptr<SettingsEffects> makeEffects();
    void wireSettingsEffects(std::shared_ptr<SettingsEffects> effects);
    void wireGroupChanges();

    void startWatchingConfig();
    void startCloudSync();
    void wireUpdates();

    AppEnvironment env_;
    AppUserInterface ui_;
    CoreTypes::TaskPool& pool_;

    std::shared_ptr<AppStatus> status_ = std::make_shared<AppStatus>();
    std::shared_ptr<WindowPresenting> windows_;
    std::unique_ptr<ConfigWatcher> configWatcher_;
    std::shared_ptr<CloudSyncCoordinator> cloudSync_;
    std::shared_ptr<CloudSyncReporter> cloudSyncReporter_ = std::make_shared<CloudSyncReporter>();
    Persistence::ConfigBackupStore backups_;

    // The core.
    std::shared_ptr<DisplayKit::DisplayProvider> displays_;
    std::shared_ptr<CoreTypes::VirtualDisplayManaging> virtualDisplays_;
    std::shared_ptr<SettingsSnapshot> snapshot_;
    std::shared_ptr<CoreTypes::DDCControlling> ddc_;
    std::shared_ptr<Persistence::ConfigStore> configStore_;
    std::shared_ptr<Catalog::DisplayCatalog> catalog_;
    std::shared_ptr<GroupEngine::GroupEngine> engine_;

    std::unique_ptr<SessionActivityMonitor> sessionActivity_;
    std::shared_ptr<CoreTypes::UpdateProviding> updates_;
    std::shared_ptr<SettingsStore> settings_;
    std::shared_ptr<CoreTypes::DiagnosticsExporting> diagnostics_;
    std::shared_ptr<Automation::BrightnessKeyInterceptor> brightnessInterceptor_;
    std::shared_ptr<Automation::CLISocketServer> cliServer_;
    std::optional<Automation::URLCommandRouter> urlRouter_;
    std::shared_ptr<FeatureGroupDetail::GroupDetailViewModel> groupDetail_;
    std::shared_ptr<SettingsWindowModel> settingsWindow_;
    std::shared_ptr<FeatureMenuBar::MenuBarViewModel> menuBar_;
    std::shared_ptr<CoreTypes::DisplaySleeping> displaySleeper_;
    std::shared_ptr<HotkeyCoordinator> hotkeys_;
    std::unique_ptr<ActiveGroupRecorder> activeGroupRecorder_;
    std::shared_ptr<ExtraDocks::ExtraDockCoordinator> extraDocks_;
    std::unique_ptr<ExtraDockWiring> extraDockWiring_;
    std::shared_ptr<LaunchSequencer> launch_;

    bool stopped_ = false;
};

}  // namespace norvane::Composition
