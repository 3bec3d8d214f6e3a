/*
 * Builds the app's services over the supplied environment and user interface, then starts, reloads
 * and stops them. The build follows one dependency order, because closures and parameter structs
 * copy shared pointers as they are made, and a service created later would be copied as null. The
 * start is a chain of steps in which each one hands on to the next, with blocking work sent to the
 * pool. The editor, the folder watcher and cloud merges all report to groupsDidChange, which loads
 * the configuration and passes it on to the services that follow it. Settings changes take another
 * road, through SettingsEffects to the status, the update controller and the shortcuts.
 */
#include "Composition/AppServices.hpp"

#include <utility>

#include "Automation/BrightnessKeys/BrightnessKeyResponder.hpp"
#include "Automation/Commands/CLICommandHandler.hpp"
#include "Automation/Hotkeys/HotkeyRegistrar.hpp"
#include "Automation/LoginItems/ServiceRegistration.hpp"
#include "Automation/Socket/SocketTransport.hpp"
#include "Composition/AppConfigContext.hpp"
#include "Composition/Brightness/CursorDisplayBrightnessStepper.hpp"
#include "Composition/CompositionSeams.hpp"
#include "Composition/MainThreadSteps.hpp"
#include "CoreTypes/AppIdentity.hpp"
#include "CoreTypes/Logging/Log.hpp"
#include "CoreTypes/Support/TemporaryFolder.hpp"
#include "DDCKit/DDCController.hpp"
#include "DDCKit/Registry/IORegistryEDIDReader.hpp"
#include "Diagnostics/DiagnosticsEnvironment.hpp"
#include "Diagnostics/DiagnosticsExporter.hpp"
#include "Diagnostics/LogSnapshotReading.hpp"
#include "DisplayKit/DisplaySleeper.hpp"
#include "ExtraDocks/Preferences/PlistDockConfigProvider.hpp"
#include "ExtraDocks/Providers/DisplayIdentity.hpp"
#include "ExtraDocks/Providers/FullscreenDetector.hpp"
#include "ExtraDocks/Providers/NativeDockLocator.hpp"
#include "ExtraDocks/Providers/RunningAppsTracker.hpp"
#include "Persistence/Cloud/CloudConfigStore.hpp"
#include "Persistence/Cloud/UbiquitousStore.hpp"
#include "Platform/FileWatch/InotifyFileWatching.hpp"
#include "Platform/Workspace/Workspace.hpp"
#include "Updates/UpdateProviders.hpp"
#include "VirtualDisplayKit/CoreGraphicsDisplayProbe.hpp"
#include "VirtualDisplayKit/VirtualDisplayManagerFactory.hpp"

namespace norvane::Composition {

using CoreTypes::AppSettings;
using CoreTypes::Config;
using CoreTypes::DisplayGroup;
using CoreTypes::Log;
using CoreTypes::PersistenceError;
using CoreTypes::Uuid;

namespace {

/// The stored group with `id`, or nothing once it is gone or unreadable.
std::optional<DisplayGroup> storedGroup(CoreTypes::ConfigStoring& store, const Uuid& id) {
    try {
        for (auto& group : store.load().config.groups) {
            if (group.id == id) {
                return std::move(group);
            }
        }
    } catch (const PersistenceError&) {
    }
    // Reached when no group matches and also when the load throws a PersistenceError, so callers
    // cannot tell the two apart. Any other exception passes through.
    return std::nullopt;
}

}  // namespace

// Construction has two phases because build() calls weak_from_this, which yields a usable pointer
// only once a shared_ptr owns the object. Called from the constructor, it would give closures an
// expired pointer, and they would silently do nothing.
std::shared_ptr<AppServices> AppServices::make(AppEnvironment environment, AppUserInterface ui) {
    // The constructor is private, which rules out std::make_shared here.
    std::shared_ptr<AppServices> services(new AppServices(std::move(environment), std::move(ui)));
    services->build();
    return services;
}

// Members are initialised in declaration order, so env_ and ui_ are already filled when pool_,
// windows_ and backups_ read from them, and the parameters have been moved from by then. A null
// pool in the environment selects the shared one.
AppServices::AppServices(AppEnvironment environment, AppUserInterface ui)
    : env_(std::move(environment)),
      ui_(std::move(ui)),
      pool_(env_.pool != nullptr ? *env_.pool : CoreTypes::TaskPool::shared()),
      windows_(ui_.windows),
      backups_(env_.supportDirectory / std::string(Persistence::ConfigBackupStore::folderName),
               [wallClock = env_.wallClock] { return wallClock->now(); }) {}

AppServices::~AppServices() {
    // The observers go before the services they call back into.
    extraDockWiring_.reset();
    // Members are destroyed in reverse order of declaration, and the watcher is declared near the
    // top. Without this reset it would outlive nearly all the services below it.
    configWatcher_.reset();
    sessionActivity_.reset();
}

// The order of the calls is a dependency order. The recorder comes before the command handler that
// takes its notifier, the editor and settings models before the menu that captures them, and the
// menu, shortcuts and socket before the launch sequencer. When adding a service, create it above
// its first user.
void AppServices::build() {
    makeCore();
    sessionActivity_ = std::make_unique<SessionActivityMonitor>(
        env_.platform.workspaceNotifications,
        std::string(Platform::WorkspaceNotification::sessionDidResignActive),
        std::string(Platform::WorkspaceNotification::sessionDidBecomeActive),
        // Handed over on the main thread as reported, so a quick resign and
        // return reach the engine in that order; the call only sets a flag.
        [engine = std::weak_ptr(engine_)](bool isActive) {
            if (auto e = engine.lock()) {
                e->setUserSessionActive(isActive);
            }
        },
        env_.mainQueue);
    updates_ = Updates::makeUpdateProvider(env_.appVersion, env_.updateFeedURL,
                                           Updates::FrameworkUpdateProvider::Environment{
                                               .framework = env_.platform.updateFramework,
                                               .application = env_.platform.application,
                                               .notifications = env_.platform.userNotifications,
                                               .mainQueue = env_.mainQueue,
                                               .clock = env_.clock});
    settings_ = std::make_shared<SettingsStore>(configStore_, snapshot_);
    diagnostics_ = std::make_shared<Diagnostics::DiagnosticsExporter>(
        displays_, configStore_,
        std::make_shared<Diagnostics::OSLogSnapshotReader>(
            std::string(CoreTypes::AppIdentity::logSubsystem)),
        env_.supportDirectory, Diagnostics::DiagnosticsEnvironment::current(), 86400.0,
        // Found at each export: a TMPDIR that names no folder fails an
        // export at most, never the start.
        [] { return CoreTypes::findTemporaryFolder(); }, env_.wallClock);
    makeBrightnessInterceptor();
    activeGroupRecorder_ =
        std::make_unique<ActiveGroupRecorder>(engine_, configStore_, env_.mainQueue, env_.clock);
    auto handler = makeCLIHandler();
    Automation::CLISocketServer::Options cliOptions;
    cliOptions.beforeListeningAgain = env_.claimFolderAgain;
    cliServer_ = std::make_shared<Automation::CLISocketServer>(
        handler, Automation::CLISocket::defaultURL(), std::move(cliOptions));
    // The socket and the URL router share one handler, so a command gets the same context
    // whichever way it arrives.
    urlRouter_.emplace(handler);
    makeGroupDetail();
    makeSettingsWindow();
    makeMenuBar();
    displaySleeper_ = std::make_shared<DisplayKit::DisplaySleeper>();
    // The sleeper is held by shared pointer but the pool only by reference, which relies on the
    // pool outliving the graph.
    menuBar_->attachSleepDisplays(
        [sleeper = displaySleeper_, &pool = pool_] { sleepDisplays(sleeper, pool); });
    // The menu is captured weakly, so the shortcuts do not keep it alive, and a shortcut that
    // fires after the menu is gone does nothing.
    hotkeys_ = Composition::makeHotkeys(
        env_.platform.hotKeys, env_.mainQueue,
        // A group's shortcut takes the menu's road, confirmation included.
        [menu = std::weak_ptr(menuBar_)](const Uuid& id) {
            if (auto m = menu.lock()) {
                m->activate(id);
            }
        },
        displaySleeper_, pool_);
    makeExtraDocks();
    auto effects = makeEffects();
    // The sequencer receives its own copies of these pointers, so settings_, hotkeys_ and
    // cliServer_ must all be set by now.
    launch_ =
        std::make_shared<LaunchSequencer>(settings_, configStore_, virtualDisplays_, effects,
                                          hotkeys_, cliServer_, engine_, env_.mainQueue, pool_);
    // The launch sequencer already has its copy, so both work with the same SettingsEffects.
    // Moving the pointer before launch_ is made would hand the sequencer a null one.
    wireSettingsEffects(std::move(effects));
    wireGroupChanges();
}

// Makes the services that the rest of build() depends on; nothing here uses a member created
// outside this method except env_.
void AppServices::makeCore() {
    displays_ = std::make_shared<DisplayKit::DisplayProvider>(env_.platform.displays, env_.clock,
                                                              std::chrono::milliseconds(300),
                                                              std::chrono::seconds(5));
    virtualDisplays_ = VirtualDisplayKit::VirtualDisplayManagerFactory::make(
        std::make_shared<VirtualDisplayKit::CoreGraphicsDisplayProbe>(env_.platform.displays));
    // One snapshot is shared by the engine's settings reader, the SettingsStore and the command
    // handler's login window description, so it must exist before any of them.
    snapshot_ = std::make_shared<SettingsSnapshot>();
    ddc_ = std::make_shared<DDCKit::DDCController>(env_.platform);
    configStore_ = std::make_shared<Persistence::ConfigStore>(env_.supportDirectory);
    catalog_ = std::make_shared<Catalog::DisplayCatalog>(Catalog::CatalogSources::defaults());
    // The engine holds its collaborators by reference: its owner keeps them.
    auto displays = displays_;
    auto virtualDisplays = virtualDisplays_;
    auto clock = env_.clock;
    // The deleter's captures are what keep the three referenced collaborators alive. Tasks on the
    // pool may hold the last engine pointer after AppServices is gone, and the engine's destructor
    // must still find its collaborators. Any further collaborator passed by reference needs a
    // capture here too.
    engine_ = std::shared_ptr<GroupEngine::GroupEngine>(
        new GroupEngine::GroupEngine(*displays, *virtualDisplays, snapshot_->read(), *clock),
        [displays, virtualDisplays, clock](GroupEngine::GroupEngine* engine) { delete engine; });
}

// Flips y about the height of the first screen and leaves x alone. With a first screen 1080 high,
// (200, 1000) becomes (200, 80), and a pointer above that screen at y 1200 gets -120, so negative
// results are valid.
CoreTypes::Point AppServices::pointerLocation(const Platform::PointerLocating& pointer,
                                              const Platform::ScreenServices* screens) {
    const CoreTypes::Point p = pointer.location();
    const auto all = screens != nullptr ? screens->screens() : std::vector<Platform::Screen>{};
    // A null screen service and an empty list end up here alike, which also guards the front()
    // call below. The point (200, 1000) then becomes (200, -1000).
    if (all.empty()) {
        return {p.x, -p.y};
    }
    return {p.x, all.front().frame.height() - p.y};
}

// A key press travels from the interceptor to the responder, which uses the stepper to change the
// display under the pointer. Only the interceptor is kept as a member; its callback owns the
// responder, which in turn was given the stepper.
void AppServices::makeBrightnessInterceptor() {
    auto stepper = std::make_shared<CursorDisplayBrightnessStepper>(
        displays_, ddc_,
        [pointer = env_.platform.pointer, screens = env_.platform.screens]() -> CoreTypes::Point {
            // Without a pointer service the stepper is given a default Point instead of a null
            // dereference.
            if (!pointer) {
                return {};
            }
            return pointerLocation(*pointer, screens.get());
        });
    // Steps wait for the monitor on a lane of their own, never on the
    // shared pool, and the event tap never waits for them.
    auto responder = std::make_shared<Automation::BrightnessKeyResponder>(
        stepper, ui_.brightnessDisplay, env_.mainQueue,
        std::make_shared<CoreTypes::SerialQueue>("brightness.keys"));
    brightnessInterceptor_ = std::make_shared<Automation::BrightnessKeyInterceptor>(
        env_.platform.eventTaps,
        [responder](const Automation::BrightnessKeyPress& press) { responder->respond(press); });
}

// Needs activeGroupRecorder_ to exist, since its notifier is taken while the context is being
// built.
std::shared_ptr<Automation::CLICommandHandling> AppServices::makeCLIHandler() {
    auto serviceManager = env_.platform.serviceManager;
    auto snapshot = snapshot_;
    // A closure instead of a finished string: the service status and the stored consent are looked
    // up each time the description is asked for, so an answer reflects the state at that moment
    // and not at launch.
    AppConfigContext::Description loginWindowService = [serviceManager,
                                                        snapshot]() -> std::optional<std::string> {
        const auto consent = snapshot->current().loginWindowService;
        const Automation::LoginWindowServiceManager manager(
            std::make_shared<Automation::SMAppServiceDaemon>(
                serviceManager, CoreTypes::AppIdentity::daemonPlistName()));
        return LoginWindowServiceReport::describe(manager.status(), consent);
    };
    // A capture without a name writes the record beside the recorder, which
    // must know of it to keep the record in step with the engine.
    auto context = std::make_shared<AppConfigContext>(
        configStore_, env_.appVersion, CloudSyncReporter::statusDescription(cloudSyncReporter_),
        std::move(loginWindowService), env_.wallClock,
        activeGroupRecorder_->appRecordNotifier());
    return std::make_shared<Automation::CLICommandHandler>(
        engine_, std::move(context), displays_,
        std::make_shared<DDCKit::IORegistryEDIDReader>(env_.platform.ioRegistry,
                                                       env_.platform.displays));
}

// The change callback stays null here and is set by wireGroupChanges as the last act of build(),
// when everything a reload touches exists.
void AppServices::makeGroupDetail() {
    groupDetail_ = FeatureGroupDetail::GroupDetailViewModel::make(
        {.engine = engine_,
         .store = configStore_,
         .catalog = catalog_,
         .ddc = ddc_,
         .displays = displays_,
         .screens = env_.platform.screens,
         .mainQueue = env_.mainQueue,
         .executor = [&pool = pool_](std::function<void()> work) { pool.post(std::move(work)); },
         .wallClock = env_.wallClock,
         .onGroupsChanged = nullptr});
}

void AppServices::makeSettingsWindow() {
    auto chooseDirectory = ui_.chooseDirectory;
    // The model is given a callable in every case; with no chooser supplied, the replacement
    // answers that no folder was picked.
    if (!chooseDirectory) {
        chooseDirectory = [] { return std::optional<std::filesystem::path>(); };
    }
    // No coordinator exists yet, so sync is null until startCloudSync attaches one. The other
    // pointers are copied now and must already be set.
    settingsWindow_ = SettingsWindowModel::make(
        {.settings = settings_,
         .status = status_,
         .diagnostics = diagnostics_,
         .updates = updates_,
         .version = env_.appVersion,
         .backups = backups_,
         .sync = nullptr,
         .configStore = configStore_,
         .chooseDirectory = std::move(chooseDirectory)},
        {.mainQueue = env_.mainQueue,
         .executor = [&pool = pool_](std::function<void()> work) { pool.post(std::move(work)); },
         .wallClock = env_.wallClock});
}

// The window callbacks copy settingsWindow_, groupDetail_ and the display services at this moment,
// so both models have to be made first.
void AppServices::makeMenuBar() {
    FeatureMenuBar::MenuBarViewModel::Callbacks callbacks;
    callbacks.confirm = ui_.confirmSwitch;
    callbacks.openSettings = [windows = windows_, view = ui_.settingsView,
                              model = settingsWindow_] {
        // Without a window presenter the menu action does nothing.
        if (!windows) {
            return;
        }
        WindowPresenting::RootWidgetFactory content;
        // The factory stays empty when no view was supplied, and the presenter is called with it
        // all the same. When there is one, the view is built only if the presenter runs the
        // factory.
        if (view) {
            content = [view, model] { return view(model); };
        }
        windows->showSettings(std::move(content));
    };
    // A missing quit action is replaced by one that does nothing, whereas confirm is passed on as
    // it is, even when empty.
    callbacks.quit = ui_.quit ? ui_.quit : [] {};
    callbacks.openGroups = [windows = windows_, view = ui_.groupsContent, model = groupDetail_,
                            catalog = catalog_, displays = displays_] {
        if (!windows) {
            return;
        }
        WindowPresenting::RootWidgetFactory content;
        if (view) {
            content = [view, model, catalog, displays] { return view(model, catalog, displays); };
        }
        windows->showGroups(std::move(content));
    };
    menuBar_ = FeatureMenuBar::MenuBarViewModel::make(
        {.engine = engine_,
         .configStore = configStore_,
         .mainQueue = env_.mainQueue,
         .executor = [&pool = pool_](std::function<void()> work) { pool.post(std::move(work)); },
         .wallClock = env_.wallClock},
        std::move(callbacks));
}

// The coordinator is made first because the wiring drives it through an adapter. Making the wiring
// does not start it; startExtraDocks does that during the start.
void AppServices::makeExtraDocks() {
    const auto& platform = env_.platform;
    extraDocks_ = ExtraDocks::ExtraDockCoordinator::make(
        ExtraDocks::PlistDockConfigProvider::make(
            env_.homeDirectory / "Library/Preferences/com.apple.dock.plist",
            std::make_shared<Platform::InotifyFileWatching>(), env_.clock),
        ExtraDocks::RunningAppsTracker::make(platform.workspace, env_.mainQueue),
        ExtraDocks::DisplayIdentity::make(displays_, platform.screens, platform.notifications,
                                          env_.mainQueue),
        ExtraDocks::FullscreenDetector::make(platform.workspace, env_.mainQueue),
        ExtraDocks::NativeDockLocator::make(env_.clock, env_.mainQueue), ui_.dockPanels,
        env_.mainQueue);
    extraDockWiring_ = std::make_unique<ExtraDockWiring>(
        std::make_shared<ExtraDockCoordinatorAdapter>(extraDocks_), engine_, configStore_,
        env_.mainQueue);
}

AutoCaptureControlling::CaptureHandler makeCaptureHandler(
    std::shared_ptr<CoreTypes::ConfigStoring> store,
    std::shared_ptr<const CoreTypes::WallClock> wallClock) {
    // One context is shared by all calls of the returned handler and keeps the store and clock
    // alive for it. Only save is used, so the version and both descriptions are left empty.
    auto context = std::make_shared<AppConfigContext>(
        std::move(store), std::nullopt, AppConfigContext::Description{},
        AppConfigContext::Description{}, std::move(wallClock));
    return [context](const DisplayGroup& group) {
        try {
            // Only a PersistenceError is absorbed; anything else thrown by the save reaches
            // whoever called the handler.
            context->save(group);
        } catch (const PersistenceError& e) {
            Log::app().error("auto-capture could not be saved: %{public}s",
                             e.description().c_str());
        }
    };
}

// Must run after the engine and the brightness interceptor are made, as the seams take both
// pointers. The same GroupEngineSeams object fills the first two roles. Groups are looked up in
// the store at each request, so an edited group is found in its stored form and a deleted one
// yields nothing.
std::shared_ptr<SettingsEffects> AppServices::makeEffects() {
    auto engineSeams = std::make_shared<GroupEngineSeams>(engine_);
    return std::make_shared<SettingsEffects>(
        engineSeams, engineSeams,
        std::make_shared<BrightnessInterceptorSeam>(brightnessInterceptor_),
        std::make_shared<Automation::LaunchAtLoginManager>(
            std::make_shared<Automation::SMAppServiceLoginItem>(env_.platform.serviceManager)),
        Automation::LoginWindowServiceManager(std::make_shared<Automation::SMAppServiceDaemon>(
            env_.platform.serviceManager, CoreTypes::AppIdentity::daemonPlistName())),
        [store = configStore_](const Uuid& id) { return storedGroup(*store, id); },
        makeCaptureHandler(configStore_, env_.wallClock), env_.mainQueue, pool_);
}

// Each settings change runs through the effects first. Their problems then go to the status, after
// which the update controller and the action shortcuts follow, and done comes last.
void AppServices::wireSettingsEffects(std::shared_ptr<SettingsEffects> effects) {
    settings_->setEffects([effects = std::move(effects), status = status_, self = weak_from_this()](
                              const SettingsChange& change, SettingsStore::Done done) {
        // The change is captured by value because the effects report back through a callback, by
        // which time the reference passed to the outer function may no longer be valid.
        effects->apply(change, [status, self, change,
                                done = std::move(done)](SettingsEffects::Problems problems) {
            status->apply(problems, change);
            // The status and done are handled with or without the root; only this part needs the
            // root's services. It compares old and new values, so switching update checks from on
            // to off reaches the controller but leaves the shortcuts alone.
            if (auto root = self.lock()) {
                if (change.oldValue.automaticUpdateChecks !=
                    change.newValue.automaticUpdateChecks) {
                    // Gives null for any other kind of provider, which has no controller to tell.
                    if (auto* framework =
                            dynamic_cast<Updates::FrameworkUpdateProvider*>(root->updates_.get())) {
                        framework->controller().setAutomaticallyChecksForUpdates(
                            change.newValue.automaticUpdateChecks);
                    }
                }
                if (change.oldValue.sleepDisplaysHotkey != change.newValue.sleepDisplaysHotkey) {
                    root->syncActionHotkeys(change.newValue);
                }
            }
            if (done) {
                done();
            }
        });
    });
}

// The editor model belongs to this object, so a strong capture would form a cycle and neither
// would be freed. A change made in the editor thereby takes the same reload as an outside one.
void AppServices::wireGroupChanges() {
    groupDetail_->onGroupsChanged = [self = weak_from_this()] {
        if (auto root = self.lock()) {
            root->groupsDidChange();
        }
    };
}

void AppServices::syncActionHotkeys(const AppSettings& settings) {
    // The qualifier is required: inside the class the plain name finds this one-parameter member
    // and hides the free function.
    Composition::syncActionHotkeys(*hotkeys_, *status_, settings);
}

// MARK: Start and stop

void AppServices::start(std::function<void()> done, std::function<void()> launched) {
    // What a backup cut short left goes now, not when the settings window
    // first lists the backups; a sweep touches the disk, so off the main
    // thread. The store's copies share it: a take meanwhile waits for it.
    pool_.post([backups = backups_] { backups.sweepLeftovers(); });
    auto self = weak_from_this();
    const auto trace = [trace = env_.traceStart](std::string_view step) {
        if (trace) {
            trace(step);
        }
    };
    // Each step runs only while the root exists.
    const auto step = [self](std::function<void(AppServices&)> work) {
        // Wraps synchronous work as a step: the work runs to its end and next is called straight
        // after, so nothing given to this helper may still be pending when it returns.
        return [self, work = std::move(work)](const MainThreadSteps::Next& next) {
            // If the root is gone, next is not called either. The chain ends at this step and the
            // caller's done is never run.
            if (auto root = self.lock()) {
                work(*root);
                next();
            }
        };
    };
    MainThreadSteps steps;
    steps.then([self, trace, launched = std::move(launched)](MainThreadSteps::Next next) {
        auto root = self.lock();
        if (!root) {
            return;
        }
        trace("launch");
        root->launch_->run([self, trace, launched, next = std::move(next)](LaunchReport report) {
            // Called before the root is checked, so the caller hears that the launch sequence has
            // ended even if the root went away meanwhile.
            if (launched) {
                launched();
            }
            if (auto root = self.lock()) {
                trace("status");
                root->status_->apply(report);
                root->status_->virtualDisplayAvailability.set(
                    root->virtualDisplays_->availability());
                // Releases the remaining steps, so the menu, recorder and docks start only after
                // the launch report has reached the status.
                next();
            }
        });
    });
    steps.then(step([trace](AppServices& root) {
        trace("menu");
        root.menuBar_->start();
        trace("recorder");
        root.activeGroupRecorder_->start();
        trace("docks");
        root.startExtraDocks();
        trace("session");
        root.sessionActivity_->start();
        // Names the following step, which has no trace of its own; "offers" below is announced the
        // same way.
        trace("modeProtection");
    }));
    steps.then([self](MainThreadSteps::Next next) {
        auto root = self.lock();
        if (!root) {
            return;
        }
        // The engine work runs on the pool, and next goes along with the main queue, so the
        // watcher and cloud sync wait for it without blocking the main thread. The task owns the
        // engine pointer and can therefore finish even if the root is released.
        offMain([&pool = root->pool_](std::function<void()> work) { pool.post(std::move(work)); },
                root->env_.mainQueue, self,
                [engine = root->engine_] { engine->startModeProtection(); }, std::move(next));
    });
    steps.then(step([trace](AppServices& root) {
        trace("watcher");
        root.startWatchingConfig();
        trace("cloudSync");
        root.startCloudSync();
        trace("updates");
        root.wireUpdates();
        trace("offers");
    }));
    // The two offers are separate steps, each passing next to its offer, so the second is not made
    // until the first has been dealt with.
    steps.then([self](MainThreadSteps::Next next) {
        if (auto root = self.lock()) {
            LaunchOfferSteps::offerLaunchAtLogin(root->settings_, root->ui_.offerLaunchAtLogin,
                                                 std::move(next));
        }
    });
    steps.then([self](MainThreadSteps::Next next) {
        if (auto root = self.lock()) {
            LaunchOfferSteps::offerLoginWindowService(
                root->settings_, root->ui_.offerLoginWindowService, std::move(next));
        }
    });
    steps.run([done = std::move(done)] {
        if (done) {
            done();
        }
    });
}

// Watches the support folder, not a single file, and sends each report to groupsDidChange. Until
// this runs configWatcher_ is null, which is why stop and groupsDidChange test it.
void AppServices::startWatchingConfig() {
    configWatcher_ = std::make_unique<ConfigWatcher>(
        env_.supportDirectory,
        [self = weak_from_this()] {
            if (auto root = self.lock()) {
                root->groupsDidChange();
            }
        },
        std::make_shared<Platform::InotifyDirectoryWatching>(), env_.mainQueue, env_.clock);
    // A folder that cannot be watched yet is tried again at every reload.
    (void)configWatcher_->start();
}

void AppServices::startCloudSync() {
    auto self = weak_from_this();
    cloudSync_ = std::make_shared<CloudSyncCoordinator>(CloudSyncCoordinator::Collaborators{
        .local = configStore_,
        .cloud = std::make_shared<Persistence::CloudConfigStore>(
            std::make_shared<Persistence::SystemUbiquitousStore>(), env_.platform.notifications),
        .backups = backups_,
        // Defaults standing in for settings that could not be read say
        // nothing of the user's choice.
        .isEnabled =
            [self] {
                // All three conditions must hold. If the settings could not be read, sync stays
                // off even where the default value would switch it on.
                auto root = self.lock();
                return root && !root->settings_->didFailToRead() &&
                       root->settings_->settings().syncGroupsToICloud;
            },
        .didMerge =
            [self] {
                // The reload ends by calling syncNow, so a merge is followed by another sync
                // request.
                if (auto root = self.lock()) {
                    root->groupsDidChange();
                }
            },
        .mainQueue = env_.mainQueue,
        .notifications = env_.platform.notifications,
        .wallClock = env_.wallClock,
        .clock = env_.clock});
    if (windows_) {
        // The presenter comes from outside and may outlive this object, so it holds the
        // coordinator weakly and simply skips the sync once that is gone.
        windows_->setBeforeShowingGroups([sync = std::weak_ptr(cloudSync_)] {
            if (auto coordinator = sync.lock()) {
                coordinator->syncNow();
            }
        });
    }
    // The command handler's status description was built over this reporter, long before a
    // coordinator existed. From here on the reporter has one to draw on.
    cloudSyncReporter_->setCoordinator(cloudSync_);
    settingsWindow_->attach(cloudSync_);
    cloudSync_->start();
}

// Applies the stored choice once at the start; later changes reach the controller through
// wireSettingsEffects.
void AppServices::wireUpdates() {
    if (auto* framework = dynamic_cast<Updates::FrameworkUpdateProvider*>(updates_.get())) {
        framework->controller().setAutomaticallyChecksForUpdates(
            settings_->settings().automaticUpdateChecks);
    }
    // The menu gets an update entry only when the provider can check. Its version is always empty,
    // so the entry opens a check without naming an available release.
    if (updates_->canCheckForUpdates()) {
        menuBar_->attachUpdate(FeatureMenuBar::MenuBarUpdateOffer{
            .availableVersion = [] { return std::optional<std::string>(); },
            .open = [updates = updates_] { updates->checkForUpdates(); }});
    }
}

void AppServices::stop() {
    if (stopped_) {
        return;
    }
    // Set before anything is stopped, so a call that comes back in from one of the services below
    // returns at once.
    stopped_ = true;
    sessionActivity_->stop();
    // Null when stop comes before the start has reached its watcher step. The services stopped
    // without a test were all made in build().
    if (configWatcher_) {
        configWatcher_->stop();
    }
    extraDockWiring_->stopObserving();
    extraDocks_->stop();
    menuBar_->stop();
    // The sequencer was given the socket and the shortcuts, and both are ended through it.
    launch_->shutdown();
    // After the socket's last request, so that a switch it finished is
    // recorded too.
    activeGroupRecorder_->stop();
}

// MARK: Outside changes

void AppServices::groupsDidChange() {
    CoreTypes::ConfigLoadOutcome outcome;
    try {
        outcome = configStore_->load();
    } catch (const PersistenceError&) {
        // Returning here leaves the shortcuts, menu, editor and docks on the last configuration
        // that could be read.
        activeGroupRecorder_->fileUnread();
        return;
    }
    const Config& config = outcome.config;
    // Only noted: an outside write is never answered with a write. A file
    // the store fell back from, or found gone, records nothing known.
    if (outcome.recoveryNote || outcome.isFirstLaunch) {
        activeGroupRecorder_->fileUnread();
    } else {
        activeGroupRecorder_->fileRecords(config.activeGroupID);
    }
    // Group and action shortcuts are synced separately but reported in one call, so neither list
    // hides the other: two group conflicts and one action conflict reach the status as three
    // entries.
    auto conflicts = hotkeys_->sync(config.groups);
    const auto actionConflicts = hotkeys_->sync(ActionHotkey::all(config.settings));
    conflicts.insert(conflicts.end(), actionConflicts.begin(), actionConflicts.end());
    status_->apply(conflicts);
    menuBar_->reload();
    // A reload would throw the user's unsaved edits away.
    if (!groupDetail_->isDirty()) {
        groupDetail_->load();
    }
    applyExtraDocksForCurrentLocation(config, std::nullopt);
    // An identifier that matches no group leaves the protection untouched. The task takes a copy
    // of the group, because config is local to this call and may be gone before the pool runs it.
    if (config.activeGroupID) {
        for (const auto& group : config.groups) {
            if (group.id == *config.activeGroupID) {
                pool_.post([engine = engine_, group] { engine->refreshProtection(group); });
                break;
            }
        }
    }
    // Null until startCloudSync has run, and a reload can come earlier, for example from the
    // editor.
    if (cloudSync_) {
        cloudSync_->syncNow();
    }
    if (configWatcher_) {
        (void)configWatcher_->start();
    }
}

void AppServices::startExtraDocks() {
    extraDockWiring_->start();
}

// Either argument may be empty. A reload passes the fresh configuration without an engine state,
// as it has none at hand.
void AppServices::applyExtraDocksForCurrentLocation(
    const std::optional<Config>& config, const std::optional<CoreTypes::GroupEngineState>& state) {
    extraDockWiring_->apply(config, state);
}

}  // namespace norvane::Composition
