#pragma once

// The app composed as the app composes it (the root, the window presenter,
// the editor's content and the settings window), offscreen, on the default
// simulated machine, in a fresh home: for the benchmarks that open the app's
// windows. Needs the QApplication of QtBenchmarkMain.hpp.

#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>
#include <QtCore/QEvent>
#include <QtWidgets/QApplication>
#include <QtWidgets/QWidget>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "Composition/AppServices.hpp"
#include "Composition/Views/Editor/GroupEditorContent.hpp"
#include "Composition/Views/QtMainQueue.hpp"
#include "Composition/Views/Settings/SettingsView.hpp"
#include "Composition/Views/WindowPresenter.hpp"
#include "CoreTypes/AppIdentity.hpp"
#include "CoreTypes/Support/Clock.hpp"
#include "CoreTypes/Support/TaskPool.hpp"
#include "ExtraDocks/Views/DockPanelController.hpp"
#include "FeatureMenuBar/ViewModel/MenuBarViewModel.hpp"
#include "Persistence/ConfigStore.hpp"
#include "Platform/Machine/SimulatedMachine.hpp"
#include "QtBenchmarkMain.hpp"
#include "SocketEcho.hpp"

namespace norvane::bench {

/// Lets the process idle: the event loop runs, nothing is asked of it.
inline void idle(std::chrono::milliseconds length) {
    (void)runUntil([] { return false; }, length);
}

/// Resident kilobytes of this process.
inline double residentKilobytes() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.starts_with("VmRSS:")) {
            return std::stod(line.substr(6));
        }
    }
    return 0;
}

/// A group of the machine's displays with one virtual display of its own.
inline CoreTypes::DisplayGroup benchGroup(int n) {
    CoreTypes::DisplayGroup g;
    g.id = CoreTypes::Uuid::random();
    g.name = "Group " + std::to_string(n);
    g.includePhysicalDisplays = true;
    CoreTypes::VirtualDisplaySpec studio;
    studio.id = CoreTypes::Uuid::random();
    studio.name = "Studio " + std::to_string(n);
    studio.pixelWidth = 1920;
    studio.pixelHeight = 1080;
    studio.refreshRate = 60;
    g.displays = {studio};
    g.mainDisplayRef = CoreTypes::DisplayRef::virtualDisplay(studio.id);
    g.layout = {{g.mainDisplayRef, CoreTypes::Point{-1920, 0}}};
    return g;
}

/// The app's composition in a fresh home holding `groups` groups, started;
/// stopped and its home removed when this goes.
class App {
public:
    /// `prepare` gets the support folder before the app is built.
    explicit App(int groups, const std::function<void(const std::filesystem::path&)>& prepare = {})
        : home_(freshFolder()) {
        ::setenv("HOME", home_.c_str(), 1);
        CoreTypes::Config config = CoreTypes::Config::empty();
        config.settings.loginWindowService = CoreTypes::LoginWindowServiceConsent::declined;
        for (int i = 0; i < groups; ++i) {
            config.groups.push_back(benchGroup(i));
        }
        const auto support = CoreTypes::AppIdentity::supportDirectoryURL();
        Persistence::ConfigStore(support).save(config);
        if (prepare) {
            prepare(support);
        }

        auto clock = CoreTypes::SystemClock::shared();
        machine_ = Platform::SimulatedMachine::makeDefault(clock);
        platform_.emplace(machine_->services());
        auto mainQueue = std::make_shared<Composition::Views::QtMainQueue>(qApp);
        windows_ = std::make_shared<Composition::Views::WindowPresenter>(
            QString::fromStdString((home_ / "window-frames.ini").string()));
        services_ = Composition::AppServices::make(
            Composition::AppEnvironment{.platform = machine_->services(),
                                        .clock = clock,
                                        .wallClock = CoreTypes::SystemWallClock::shared(),
                                        .mainQueue = mainQueue,
                                        .pool = &pool_,
                                        .supportDirectory = support,
                                        .homeDirectory = home_,
                                        .appVersion = "1.0",
                                        .updateFeedURL = std::nullopt},
            Composition::AppUserInterface{
                .windows = windows_,
                .dockPanels = std::make_shared<ExtraDocks::Views::DockPanelBuilder>(
                    ExtraDocks::Views::DockPanelEnvironment{
                        .workspace = machine_->workspace(),
                        .screens = machine_->screens(),
                        .notifications = machine_->notifications(),
                        .mainQueue = mainQueue}),
                .settingsView = [](const std::shared_ptr<Composition::SettingsWindowModel>& model)
                    -> QWidget* { return new Composition::Views::SettingsView(model); },
                .groupsContent = Composition::Views::groupEditorContent});
        bool started = false;
        services_->start([&started] { started = true; });
        started_ = runUntil([&started] { return started; }, std::chrono::seconds(30));
    }
    ~App() {
        windows_->close(Composition::WindowPresenting::Identifier::groups);
        windows_->close(Composition::WindowPresenting::Identifier::settings);
        services_->stop();
        services_.reset();
        windows_.reset();
        // Work the windows started (the editor's monitor probes, the settings
        // window's backup listing) goes back and forth between the pool and
        // the main queue; the event loop runs on after this, so let it end
        // while the pool is still here, as the app's own loop has ended
        // before its pool goes.
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < 300) {
            pool_.waitIdle();
            QApplication::processEvents(QEventLoop::AllEvents, 5);
        }
        pool_.waitIdle();
        QCoreApplication::removePostedEvents(qApp, QEvent::MetaCall);
        platform_.reset();
        std::filesystem::remove_all(home_);
    }
    App(const App&) = delete;
    App& operator=(const App&) = delete;

    [[nodiscard]] bool started() const { return started_; }
    [[nodiscard]] Composition::AppServices& services() const { return *services_; }
    /// The menu's "Display Groups…", as a click on it runs it.
    void openGroups() { services_->menuBar()->openGroups(); }
    void closeGroups() { windows_->close(Composition::WindowPresenting::Identifier::groups); }
    [[nodiscard]] QWidget* groupsWindow() const {
        return windows_->window(Composition::WindowPresenting::Identifier::groups);
    }
    /// The menu's "Settings…".
    void openSettings() { services_->menuBar()->openSettings(); }
    [[nodiscard]] QWidget* settingsWindow() const {
        return windows_->window(Composition::WindowPresenting::Identifier::settings);
    }

private:
    std::filesystem::path home_;
    std::shared_ptr<Platform::SimulatedMachine> machine_;
    std::optional<Platform::ScopedPlatform> platform_;
    CoreTypes::TaskPool pool_;
    std::shared_ptr<Composition::Views::WindowPresenter> windows_;
    std::shared_ptr<Composition::AppServices> services_;
    bool started_ = false;
};

}  // namespace norvane::bench
