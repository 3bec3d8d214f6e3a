// The menu-bar app: the service graph on the simulated machine, its tray
// item, and the Qt event loop that plays the platform's application loop.

#include <fcntl.h>
#include <unistd.h>

#include <QtCore/QTimer>
#include <QtWidgets/QApplication>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Automation/Instance/AppInstance.hpp"
#include "Automation/Instance/InstanceHold.hpp"
#include "Automation/Instance/LaunchHandoffServer.hpp"
#include "Automation/URLCommands/URLCommand.hpp"
#include "Automation/Views/PlatformPlugins.hpp"
#include "Composition/AppDelegate.hpp"
#include "Composition/AppServices.hpp"
#include "Composition/ApplicationStateRelay.hpp"
#include "Composition/Views/ApplicationStateFollower.hpp"
#include "Composition/Views/Editor/GroupEditorContent.hpp"
#include "Composition/Views/LaunchOfferAlerts.hpp"
#include "Composition/Views/QtMainQueue.hpp"
#include "Composition/Views/Settings/DirectoryPanel.hpp"
#include "Composition/Views/Settings/SettingsView.hpp"
#include "Composition/Views/WindowPresenter.hpp"
#include "CoreTypes/AppIdentity.hpp"
#include "CoreTypes/Errors/AutomationError.hpp"
#include "CoreTypes/InfoDictionary.hpp"
#include "CoreTypes/Logging/Log.hpp"
#include "CoreTypes/Logging/PersistentLogStore.hpp"
#include "CoreTypes/Support/Clock.hpp"
#include "CoreTypes/Support/TaskPool.hpp"
#include "CoreTypes/Support/TemporaryFolder.hpp"
#include "DesignSystem/Views/NVAccessibility.hpp"
#include "ExtraDocks/Views/DockPanelController.hpp"
#include "FeatureMenuBar/Views/BrightnessOSDPresenter.hpp"
#include "FeatureMenuBar/Views/MenuBarAlertConfirmer.hpp"
#include "FeatureMenuBar/Views/MenuBarScene.hpp"
#include "Platform/Machine/SimulatedMachine.hpp"
#include "QtMessages.hpp"
#include "QuitSignals.hpp"
#include "Updates/UpdateProviders.hpp"

namespace {

using namespace norvane;
using CoreTypes::AppIdentity;

/// Opens each of the standard descriptors that is closed on /dev/null, so
/// that no file opened later takes its number and gets what is written to
/// standard output or error (or is read as standard input).
void openClosedStandardStreams() {
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) {
            continue;
        }
        // The lowest free number: `fd`, as those below it are open by now.
        const int opened = ::open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
        if (opened >= 0 && opened != fd) {
            ::dup2(opened, fd);
            ::close(opened);
        }
    }
}

/// What a launch that found the app running prints once the app took its
/// `count` URLs.
std::string handedOverLine(std::size_t count) {
    const std::string name(AppIdentity::name);
    if (count == 0) {
        return name + " is already running.";
    }
    return name + " is already running and took the " +
           (count == 1 ? std::string("URL.") : std::to_string(count) + " URLs.");
}

/// Says what `useUsableTemporaryFolder` passed over, once the log is set up.
void sayPassedOverTemporaryFolder(const CoreTypes::TemporaryFolder& found) {
    if (found.path && !found.passedOver.empty()) {
        CoreTypes::Log::app().error("temporary files go to %{public}s, passing over %{public}s",
                                    found.path->c_str(), found.passedOver.c_str());
    }
}

}  // namespace

int main(int argc, char** argv) {
    // First of all, in a launch as in the app: whatever opens a file comes
    // after it.
    openClosedStandardStreams();
    // A TMPDIR left over from another login, or since removed, is passed
    // over for the process while it has one thread: changing the environment
    // races with any other thread that reads it.
    const auto temporaryFolder = CoreTypes::useUsableTemporaryFolder();
    App::takeSigtermAtItsDefault();
    App::unblockQuitSignals();
    // A write to a stream nobody reads (the log on standard error, a
    // launch's line on standard output) fails and is dropped; it must not
    // end the app, nor make a launch whose URLs were taken look failed.
    std::signal(SIGPIPE, SIG_IGN);
    // Taken before Qt reads its options, which would swallow a URL that
    // follows one of them.
    const std::vector<std::string> urlArguments = Automation::takeURLArguments(argc, argv);
    // URL arguments stand in for the platform's open-URLs event; the other
    // arguments, but for Qt's own options, are refused as no URL.
    std::vector<std::string> urls = urlArguments;
    const auto platform = Automation::ToolkitPlatformEnvironment::ofThisProcess(
        Automation::Views::isPlatformPluginInstalled);
    for (auto& argument : Automation::argumentsBesideToolkitOptions(argc, argv, platform)) {
        urls.push_back(std::move(argument));
    }

    // One app per support folder: a later launch hands its URLs to the app
    // that runs and ends, having touched nothing of the app's. It makes no
    // application object: one needs a display, and a launch from cron or
    // ssh has none.
    auto clock = CoreTypes::SystemClock::shared();
    const auto supportFolder = AppIdentity::supportDirectoryURL();
    std::optional<Automation::InstanceClaim> claim;
    try {
        claim = Automation::claimOrHandOver(supportFolder, urls, *clock);
    } catch (const CoreTypes::AutomationError& e) {
        const auto* reason = e.as<CoreTypes::AutomationError::SocketUnavailable>();
        std::fprintf(stderr, "%s: %s\n", std::string(AppIdentity::name).c_str(),
                     reason != nullptr ? reason->reason.c_str() : e.description().c_str());
        return 1;
    }
    if (!claim) {
        std::printf("%s\n", handedOverLine(urls.size()).c_str());
        return 0;
    }

    CoreTypes::Log::addSink(std::make_shared<CoreTypes::PersistentLogStore>(
        CoreTypes::PersistentLogStore::defaultFile()));
    App::sayMarkedLinesOnStandardError();
    App::logQtMessages();
    sayPassedOverTemporaryFolder(temporaryFolder);
    QApplication app(argc, argv);
    // Before anything makes an accessible interface: a screen reader that
    // reads a closing window must not find Qt's own for a scroll area.
    DesignSystem::Views::installScrollAreaAccessibility();
    const App::QtRunsTheProcess qtRuns;
    QApplication::setQuitOnLastWindowClosed(false);
    QApplication::setApplicationName(
        QString::fromUtf8(AppIdentity::name.data(), static_cast<int>(AppIdentity::name.size())));
    // Qt has read its options now: what it left of the other arguments is
    // refused as no URL.
    urls = urlArguments;
    for (const auto& argument : QCoreApplication::arguments().mid(1)) {
        urls.push_back(argument.toStdString());
    }
    // Said once the log is on disk, so that it reaches the support bundle.
    if (claim->isLocked() && !claim->localLockFile().empty()) {
        CoreTypes::Log::app().error(
            "cannot lock the support folder (%{public}s): locked on %{public}s instead, which "
            "keeps out only the apps of this machine",
            claim->unlockedReason().c_str(), claim->localLockFile().c_str());
    } else if (!claim->isLocked()) {
        CoreTypes::Log::app().error(
            "cannot lock the support folder (%{public}s) nor a local file (%{public}s): running "
            "without the lock; a later launch finds this app only through its hand-over socket",
            claim->unlockedReason().c_str(), claim->localUnlockedReason().c_str());
    }
    std::shared_ptr<Platform::SimulatedMachine> machine;
    try {
        machine = Platform::SimulatedMachine::fromEnvironment(clock);
    } catch (const Platform::MachineDescriptionError& e) {
        const App::SaidOnStandardError say;
        CoreTypes::Log::app().error("cannot start: %{public}s", e.description().c_str());
        return 1;
    }
    Platform::install(machine->services());
    App::quitOnSignals(app);

    auto mainQueue = std::make_shared<Composition::Views::QtMainQueue>(&app);
    auto pool = std::make_unique<CoreTypes::TaskPool>();
    const auto& info = CoreTypes::InfoDictionary::main();

    // Later launches' URLs are opened as this launch's own are, after them.
    std::unique_ptr<Composition::AppDelegate> delegate;
    const auto hold = std::make_shared<Automation::InstanceHold>(
        supportFolder, std::move(*claim),
        Automation::deliverOnMainQueue(mainQueue, clock,
                                       [&delegate](const std::vector<std::string>& handed) {
                                           if (delegate) {
                                               delegate->open(handed);
                                           }
                                       }));

    Composition::AppEnvironment environment{
        .platform = machine->services(),
        .clock = clock,
        .wallClock = CoreTypes::SystemWallClock::shared(),
        .mainQueue = mainQueue,
        .pool = pool.get(),
        .supportDirectory = AppIdentity::supportDirectoryURL(),
        .homeDirectory = AppIdentity::homeDirectoryURL(),
        .appVersion = info.string(CoreTypes::InfoDictionary::shortVersionKey),
        .updateFeedURL = info.string(Updates::kUpdateFeedURLKey),
        // The folder's claim and hand-off go with its command socket: made
        // again together when the folder was removed and is back.
        .claimFolderAgain = [weak = std::weak_ptr(hold)] {
            const auto held = weak.lock();
            return held && held->renew();
        }};
    Composition::AppUserInterface ui{
        .windows = std::make_shared<Composition::Views::WindowPresenter>(),
        .offerLaunchAtLogin =
            [](std::function<void(Composition::LaunchAtLoginAnswer)> answered) {
                Composition::Views::LaunchOfferAlerts::presentLaunchAtLogin(std::move(answered));
            },
        .offerLoginWindowService =
            [](std::function<void(Composition::LoginWindowServiceAnswer)> answered) {
                Composition::Views::LaunchOfferAlerts::presentLoginWindowService(
                    std::move(answered));
            },
        .brightnessDisplay =
            std::make_shared<FeatureMenuBar::Views::BrightnessOSDPresenter>(clock, mainQueue),
        .confirmSwitch =
            [](const FeatureMenuBar::MenuBarConfirmation& confirmation,
               std::function<void(bool)> completion) {
                FeatureMenuBar::Views::MenuBarAlertConfirmer::present(confirmation,
                                                                      std::move(completion));
            },
        .quit = App::terminateApp,
        .dockPanels = std::make_shared<ExtraDocks::Views::DockPanelBuilder>(
            ExtraDocks::Views::DockPanelEnvironment{.workspace = machine->workspace(),
                                                    .screens = machine->screens(),
                                                    .notifications = machine->notifications(),
                                                    .mainQueue = mainQueue}),
        .settingsView = [](const std::shared_ptr<Composition::SettingsWindowModel>& model)
            -> QWidget* { return new Composition::Views::SettingsView(model); },
        .chooseDirectory = Composition::Views::presentDirectoryPanel,
        .groupsContent = Composition::Views::groupEditorContent};

    auto services = Composition::AppServices::make(std::move(environment), std::move(ui));
    delegate = std::make_unique<Composition::AppDelegate>(
        services, mainQueue,
        [&pool = *pool](std::function<void()> task) { pool.post(std::move(task)); });
    auto scene = std::make_unique<FeatureMenuBar::Views::MenuBarScene>(services->menuBar());

    // Qt stands in for the application object's did-become-active
    // notification, on which cloud sync runs a pass.
    Composition::Views::followApplicationState(
        app, std::make_shared<Composition::ApplicationStateRelay>(machine->notifications()));

    QObject::connect(&app, &QCoreApplication::aboutToQuit, [&delegate, &hold] {
        hold->stop();
        delegate->applicationWillTerminate();
    });
    QTimer::singleShot(0, &app, [&delegate, urls] {
        delegate->applicationDidFinishLaunching();
        delegate->open(urls);
    });
    try {
        hold->start();
    } catch (const CoreTypes::AutomationError& e) {
        CoreTypes::Log::automation().error("launch hand-off unavailable: %{public}s",
                                           e.description().c_str());
    }

    const int status = QApplication::exec();
    // The graph goes first; the pool then runs what is left, and whatever
    // that posts is dropped with the application object.
    scene.reset();
    delegate.reset();
    services.reset();
    pool.reset();
    return status;
}
