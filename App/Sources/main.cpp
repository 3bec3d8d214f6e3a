// The menu-bar app: the service graph on the simulated machine, its tray
// item, and the Qt event loop that plays the platform's application loop.

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <QtCore/QSocketNotifier>
#include <QtCore/QTimer>
#include <QtCore/QtGlobal>
#include <QtWidgets/QApplication>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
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
#include "CoreTypes/Logging/StderrSink.hpp"
#include "CoreTypes/Support/Clock.hpp"
#include "CoreTypes/Support/TaskPool.hpp"
#include "ExtraDocks/Views/DockPanelController.hpp"
#include "FeatureMenuBar/Views/BrightnessOSDPresenter.hpp"
#include "FeatureMenuBar/Views/MenuBarAlertConfirmer.hpp"
#include "FeatureMenuBar/Views/MenuBarScene.hpp"
#include "Platform/Machine/SimulatedMachine.hpp"
#include "Updates/UpdateProviders.hpp"

namespace {

using namespace norvane;
using CoreTypes::AppIdentity;

/// SIGTERM, SIGINT and SIGHUP write here; the event loop reads it and quits,
/// so the services stop on the main thread as at any other termination.
int signalPipe[2] = {-1, -1};

/// Leaves the event loop for good; the services stop as it ends. Not
/// QCoreApplication::quit(), which in Qt 6 first asks every window to close
/// and gives up when one refuses: ours refuse, as closing only hides them.
void terminateApp() {
    QCoreApplication::exit(0);
}

void onSignal(int) {
    const char byte = 1;
    (void)!::write(signalPipe[1], &byte, 1);
}

void quitOnSignals(QApplication& app) {
    if (::pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        return;
    }
    auto* notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, &app);
    QObject::connect(notifier, &QSocketNotifier::activated, &app, [] {
        char byte = 0;
        while (::read(signalPipe[0], &byte, 1) > 0) {
        }
        terminateApp();
    });
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &action, nullptr);
    // SIGHUP is what closing the terminal that runs the app sends, SIGINT
    // what Ctrl-C there sends. Whoever started the app with either ignored
    // (nohup, a shell's background job) meant it to outlive them: ignored
    // they stay.
    for (const int number : {SIGINT, SIGHUP}) {
        struct sigaction was {};
        if (::sigaction(number, nullptr, &was) == 0 && was.sa_handler == SIG_IGN) {
            continue;
        }
        ::sigaction(number, &action, nullptr);
    }
}

/// Puts SIGTERM back to its default where the parent ignored it (a wrapper's
/// `trap '' TERM`, some supervisors): an ignore is inherited across exec,
/// and a TERM that comes before the app's own handler is in place would be
/// lost. SIGINT and SIGHUP keep theirs (quitOnSignals).
void takeSigtermAtItsDefault() {
    struct sigaction was {};
    if (::sigaction(SIGTERM, nullptr, &was) == 0 && was.sa_handler == SIG_IGN) {
        std::signal(SIGTERM, SIG_DFL);
    }
}

/// Unblocks the signals the app quits on: the mask is inherited across exec,
/// and a launcher may have left them blocked. Before any thread starts, as
/// each takes the mask of the thread that made it.
void unblockQuitSignals() {
    sigset_t quitSignals;
    sigemptyset(&quitSignals);
    for (const int number : {SIGTERM, SIGINT, SIGHUP}) {
        sigaddset(&quitSignals, number);
    }
    ::pthread_sigmask(SIG_UNBLOCK, &quitSignals, nullptr);
}

/// Until Qt's platform is up, its messages are what tells why a start failed
/// ("could not connect to display", and at info level "Could not load the Qt
/// platform plugin"): they are said on standard error too, as Qt said them.
std::atomic<bool> qtStarting{true};

/// True while this thread logs a line that standard error must have: why
/// the app could not start, or a message of Qt's that may end it. Set only
/// through `SaidOnStandardError`. The sink passes such a line on, and notes
/// that Qt's last line was said, so that Qt's own exit does not say it again.
thread_local bool sayOnStandardError = false;

/// Marks the lines this thread logs while it lives for standard error.
class SaidOnStandardError {
public:
    explicit SaidOnStandardError(bool say = true) : was_(std::exchange(sayOnStandardError, say)) {}
    ~SaidOnStandardError() { sayOnStandardError = was_; }
    SaidOnStandardError(const SaidOnStandardError&) = delete;
    SaidOnStandardError& operator=(const SaidOnStandardError&) = delete;

private:
    bool was_;
};

/// Passes on to standard error only the lines marked for it, where the log
/// is not mirrored there as a whole; and keeps Qt's last line, which is
/// said too where Qt ends the app itself (`sayQtsLastLine`).
class MarkedLinesOnStandardError final : public CoreTypes::LogSink {
public:
    /// The stream is made now, not at the first marked line: where it needs
    /// a thread of its own, that thread then runs before a line that ends
    /// the app has to reach it.
    MarkedLinesOnStandardError() : stream_(new CoreTypes::StderrSink()) {}

    void write(const CoreTypes::LogEntry& entry) override {
        if (entry.category == kQtCategory) {
            const std::lock_guard lock(mutex_);
            qtsLastLine_ = entry;
            qtsLastLineSaid_ = sayOnStandardError;
        }
        if (sayOnStandardError) {
            stream_->write(entry);
        }
    }

    /// Says Qt's last line, where it was a warning or worse and is not said
    /// already: what Qt says right before it ends the process itself.
    void sayQtsLastLine() {
        std::optional<CoreTypes::LogEntry> line;
        {
            const std::lock_guard lock(mutex_);
            if (!qtsLastLineSaid_) {
                line = qtsLastLine_;
            }
        }
        if (line && line->level >= CoreTypes::LogLevel::defaultLevel) {
            stream_->write(*line);
        }
    }

    static constexpr std::string_view kQtCategory = "qt";

private:
    // Never destroyed: a line may still come as statics are torn down.
    CoreTypes::StderrSink* const stream_;
    std::mutex mutex_;
    std::optional<CoreTypes::LogEntry> qtsLastLine_;
    bool qtsLastLineSaid_ = false;
};

/// The sink above, where it is added; never destroyed, as it is used at exit.
MarkedLinesOnStandardError* markedLines = nullptr;

/// True while Qt runs the process: from the application object on, until
/// main leaves. An exit then comes from Qt itself (its X server gone), not
/// from the app's own quit.
std::atomic<bool> qtRunsTheProcess{false};

/// At exit: where Qt ended the app itself, its reason is said on standard
/// error, where it would otherwise be in the log alone.
void sayWhyQtEndedTheApp() {
    if (!qtRunsTheProcess.load()) {
        return;
    }
    if (markedLines != nullptr) {
        markedLines->sayQtsLastLine();
    }
    CoreTypes::StderrSink::flushAll();
}

/// Holds `qtRunsTheProcess` while it lives; made once the application
/// object is.
class QtRunsTheProcess {
public:
    QtRunsTheProcess() {
        static const bool registered = std::atexit(sayWhyQtEndedTheApp) == 0;
        (void)registered;
        qtRunsTheProcess = true;
    }
    ~QtRunsTheProcess() { qtRunsTheProcess = false; }
    QtRunsTheProcess(const QtRunsTheProcess&) = delete;
    QtRunsTheProcess& operator=(const QtRunsTheProcess&) = delete;
};

/// Whether QT_FATAL_WARNINGS or QT_FATAL_CRITICALS makes Qt end the app on
/// one of its messages of that kind, read as Qt reads it: a count in any
/// base, text that is no number counting as 1; 0 or less never ends it.
bool endsOnSome(const char* variable) {
    const QByteArray value = qgetenv(variable);
    if (value.isEmpty()) {
        return false;
    }
    bool number = false;
    const int count = value.toInt(&number, 0);
    return !number || count > 0;
}

/// True for a message Qt may end the app on once the handler returns. With
/// QT_FATAL_WARNINGS or QT_FATAL_CRITICALS set, that is every message of
/// the kind it counts: Qt counts them after the handler returns, and those
/// its logging rules hide as well, so the one it ends on cannot be told.
bool mayEndTheApp(QtMsgType type) {
    static const bool warnings = endsOnSome("QT_FATAL_WARNINGS");
    static const bool criticals = endsOnSome("QT_FATAL_CRITICALS");
    switch (type) {
        case QtFatalMsg:
            return true;
        case QtWarningMsg:
            return warnings;
        case QtCriticalMsg:
            return criticals;
        case QtDebugMsg:
        case QtInfoMsg:
            break;
    }
    return false;
}

/// Qt's own messages go to the log like every other line, in a category of
/// their own: Qt would write them to standard error itself, and wait there
/// while nobody reads it. Those that tell why the app could not start, or
/// why it may end, also go to standard error; one that may end the app gets
/// a short moment to reach it.
void logQtMessage(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    // Never destroyed: Qt may still say something as statics are torn down.
    static const auto* const logger =
        new CoreTypes::Logger(std::string(AppIdentity::logSubsystem),
                              std::string(MarkedLinesOnStandardError::kQtCategory));
    CoreTypes::LogLevel level = CoreTypes::LogLevel::defaultLevel;
    switch (type) {
        case QtDebugMsg:
            level = CoreTypes::LogLevel::debug;
            break;
        case QtInfoMsg:
            level = CoreTypes::LogLevel::info;
            break;
        case QtWarningMsg:
            level = CoreTypes::LogLevel::defaultLevel;
            break;
        case QtCriticalMsg:
            level = CoreTypes::LogLevel::error;
            break;
        case QtFatalMsg:
            level = CoreTypes::LogLevel::fault;
            break;
    }
    const bool mayEnd = mayEndTheApp(type);
    std::string line = text.toStdString();
    while (!line.empty() && line.back() == '\n') {
        line.pop_back();
    }
    if (context.category != nullptr && std::strcmp(context.category, "default") != 0) {
        line = std::string(context.category) + ": " + line;
    }
    {
        const SaidOnStandardError say(mayEnd ||
                                      (level >= CoreTypes::LogLevel::info && qtStarting.load()));
        logger->message(level, line);
    }
    if (mayEnd) {
        // Qt may abort once this returns, and an abort runs no exit
        // handler: what is queued for standard error gets its moment now.
        CoreTypes::StderrSink::flushAll();
    }
}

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

}  // namespace

int main(int argc, char** argv) {
    // First of all, in a launch as in the app: whatever opens a file comes
    // after it.
    openClosedStandardStreams();
    takeSigtermAtItsDefault();
    unblockQuitSignals();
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
    if (!CoreTypes::StderrSink::requestedByEnvironment()) {
        // Never destroyed: it says Qt's last line at exit.
        markedLines = new MarkedLinesOnStandardError();
        CoreTypes::Log::addSink(std::shared_ptr<MarkedLinesOnStandardError>(
            markedLines, [](MarkedLinesOnStandardError*) {}));
    }
    qInstallMessageHandler(logQtMessage);
    QApplication app(argc, argv);
    qtStarting = false;
    const QtRunsTheProcess qtRuns;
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
        const SaidOnStandardError say;
        CoreTypes::Log::app().error("cannot start: %{public}s", e.description().c_str());
        return 1;
    }
    Platform::install(machine->services());
    quitOnSignals(app);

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
        .quit = terminateApp,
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
