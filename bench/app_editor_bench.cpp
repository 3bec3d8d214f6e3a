// The group editor in the app, offscreen, on the default simulated machine,
// composed as the app composes it (the root, the window presenter, the
// editor's content with the arrangement canvas and the template picker).
// Each goal stands beside a floor measured in the same run:
// - from the menu's "Display Groups…" to the editor window's first paint
//   event: under 150 ms; floor: the placeholder window of the same size,
//   shown by a window presenter until its first paint event;
// - resident memory, idle, with the editor open on 200 groups: under
//   120 MB; floor: the same process idle before the editor was opened.
// The memory runs first, so that what the timings leave behind is not
// counted. First paints are seen by an event filter on the application.

#include <benchmark/benchmark.h>

#include <QtCore/QElapsedTimer>
#include <QtCore/QEvent>
#include <QtWidgets/QApplication>
#include <QtWidgets/QWidget>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "Composition/AppServices.hpp"
#include "Composition/Views/Editor/GroupEditorContent.hpp"
#include "Composition/Views/PlaceholderWindow.hpp"
#include "Composition/Views/QtMainQueue.hpp"
#include "Composition/Views/WindowPresenter.hpp"
#include "CoreTypes/AppIdentity.hpp"
#include "CoreTypes/Support/Clock.hpp"
#include "CoreTypes/Support/TaskPool.hpp"
#include "DesignSystem/Tokens/NVIcons.hpp"
#include "ExtraDocks/Views/DockPanelController.hpp"
#include "FeatureMenuBar/ViewModel/MenuBarViewModel.hpp"
#include "Persistence/ConfigStore.hpp"
#include "Platform/Machine/SimulatedMachine.hpp"
#include "QtBenchmarkMain.hpp"
#include "SocketEcho.hpp"

namespace {

using namespace norvane;
using bench::FirstPaint;
using bench::runUntil;
using Composition::WindowPresenting;
namespace fs = std::filesystem;

const bool kSmoke = std::getenv("NORVANE_BENCH_SMOKE") != nullptr;

/// Lets the process idle: the event loop runs, nothing is asked of it.
void idle(std::chrono::milliseconds length) {
    (void)runUntil([] { return false; }, length);
}

/// Resident kilobytes of this process.
double residentKilobytes() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.starts_with("VmRSS:")) {
            return std::stod(line.substr(6));
        }
    }
    return 0;
}

/// A group of the machine's displays with one virtual display of its own.
CoreTypes::DisplayGroup group(int n) {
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
    explicit App(int groups) : home_(bench::freshFolder()) {
        ::setenv("HOME", home_.c_str(), 1);
        CoreTypes::Config config = CoreTypes::Config::empty();
        config.settings.loginWindowService = CoreTypes::LoginWindowServiceConsent::declined;
        for (int i = 0; i < groups; ++i) {
            config.groups.push_back(group(i));
        }
        Persistence::ConfigStore(CoreTypes::AppIdentity::supportDirectoryURL()).save(config);

        auto clock = CoreTypes::SystemClock::shared();
        machine_ = Platform::SimulatedMachine::makeDefault(clock);
        platform_.emplace(machine_->services());
        auto mainQueue = std::make_shared<Composition::Views::QtMainQueue>(qApp);
        windows_ = std::make_shared<Composition::Views::WindowPresenter>(
            QString::fromStdString((home_ / "window-frames.ini").string()));
        services_ = Composition::AppServices::make(
            Composition::AppEnvironment{
                .platform = machine_->services(),
                .clock = clock,
                .wallClock = CoreTypes::SystemWallClock::shared(),
                .mainQueue = mainQueue,
                .pool = &pool_,
                .supportDirectory = CoreTypes::AppIdentity::supportDirectoryURL(),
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
                .groupsContent = Composition::Views::groupEditorContent});
        bool started = false;
        services_->start([&started] { started = true; });
        started_ = runUntil([&started] { return started; }, std::chrono::seconds(30));
    }
    ~App() {
        windows_->close(WindowPresenting::Identifier::groups);
        services_->stop();
        services_.reset();
        windows_.reset();
        // Work the editor started (its monitor probes) goes back and forth
        // between the pool and the main queue; the event loop runs on after
        // this, so let it end while the pool is still here, as the app's
        // own loop has ended before its pool goes.
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < 300) {
            pool_.waitIdle();
            QApplication::processEvents(QEventLoop::AllEvents, 5);
        }
        pool_.waitIdle();
        QCoreApplication::removePostedEvents(qApp, QEvent::MetaCall);
        platform_.reset();
        fs::remove_all(home_);
    }
    App(const App&) = delete;
    App& operator=(const App&) = delete;

    [[nodiscard]] bool started() const { return started_; }
    /// The menu's "Display Groups…", as a click on it runs it.
    void openGroups() { services_->menuBar()->openGroups(); }
    void closeGroups() { windows_->close(WindowPresenting::Identifier::groups); }
    [[nodiscard]] QWidget* groupsWindow() const {
        return windows_->window(WindowPresenting::Identifier::groups);
    }

private:
    fs::path home_;
    std::shared_ptr<Platform::SimulatedMachine> machine_;
    std::optional<Platform::ScopedPlatform> platform_;
    CoreTypes::TaskPool pool_;
    std::shared_ptr<Composition::Views::WindowPresenter> windows_;
    std::shared_ptr<Composition::AppServices> services_;
    bool started_ = false;
};

QString groupsTitle() {
    return QString::fromStdString(WindowPresenting::groupsTitle().resolved());
}

const auto kIdle = kSmoke ? std::chrono::milliseconds(100) : std::chrono::milliseconds(1500);

void BM_IdleResidentWithEditorOpen(benchmark::State& state) {
    const int groups = kSmoke ? 20 : 200;
    double withoutKB = 0;
    double withKB = 0;
    for (auto _ : state) {
        App app(groups);
        if (!app.started()) {
            state.SkipWithError("the app never started");
            break;
        }
        idle(kIdle);
        withoutKB = residentKilobytes();
        app.openGroups();
        if (app.groupsWindow() == nullptr) {
            state.SkipWithError("no editor window");
            break;
        }
        idle(kIdle);
        withKB = residentKilobytes();
        state.SetIterationTime(1);
    }
    state.counters["groups"] = groups;
    state.counters["idle_MB"] = withoutKB / 1024;
    state.counters["editor_MB"] = withKB / 1024;
    if (withoutKB > 0) {
        state.counters["over_floor"] = withKB / withoutKB;
    }
}

double floorSeconds = 0;

double seconds(std::chrono::steady_clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

/// Times `open` until the first paint of the groups window; `close` runs
/// between iterations, untimed. Returns the mean in seconds.
double timeToFirstPaint(benchmark::State& state, const std::function<void()>& open,
                        const std::function<void()>& close) {
    FirstPaint paint;
    double total = 0;
    double first = -1;
    for (auto _ : state) {
        close();
        idle(std::chrono::milliseconds(kSmoke ? 5 : 50));
        paint.arm([title = groupsTitle()](const QWidget* window) {
            return window->windowTitle() == title;
        });
        const auto start = std::chrono::steady_clock::now();
        open();
        if (!paint.wait(std::chrono::seconds(10))) {
            state.SkipWithError("the window was never painted");
            return 0;
        }
        const auto took = *paint.painted() - start;
        state.SetIterationTime(seconds(took));
        total += seconds(took);
        if (first < 0) {
            first = seconds(took);
        }
    }
    close();
    // The first opening also loads what later ones find cached.
    state.counters["first_ms"] = first * 1000;
    const double mean = total / static_cast<double>(std::max<std::int64_t>(1, state.iterations()));
    state.counters["ms"] = mean * 1000;
    return mean;
}

void BM_FloorPlaceholderWindowFirstPaint(benchmark::State& state) {
    const fs::path folder = bench::freshFolder();
    Composition::Views::WindowPresenter windows(
        QString::fromStdString((folder / "window-frames.ini").string()));
    const auto open = [&windows] {
        windows.show(WindowPresenting::Identifier::groups, WindowPresenting::groupsTitle(),
                     WindowPresenting::kGroupsSize, true, [] {
                         return Composition::Views::placeholderContent(
                             WindowPresenting::groupsTitle(),
                             std::string(DesignSystem::NVIcons::group));
                     });
    };
    const auto close = [&windows] { windows.close(WindowPresenting::Identifier::groups); };
    floorSeconds = timeToFirstPaint(state, open, close);
    state.SetLabel("floor of BM_DisplayGroupsToFirstPaint");
    fs::remove_all(folder);
}

void BM_DisplayGroupsToFirstPaint(benchmark::State& state) {
    App app(3);
    if (!app.started()) {
        state.SkipWithError("the app never started");
        return;
    }
    const double mean = timeToFirstPaint(
        state, [&app] { app.openGroups(); }, [&app] { app.closeGroups(); });
    if (mean > 0 && floorSeconds > 0) {
        state.counters["over_floor"] = mean / floorSeconds;
    }
}

BENCHMARK(BM_IdleResidentWithEditorOpen)->UseManualTime()->Iterations(1);
BENCHMARK(BM_FloorPlaceholderWindowFirstPaint)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(kSmoke ? 2 : 30);
BENCHMARK(BM_DisplayGroupsToFirstPaint)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(kSmoke ? 2 : 30);

}  // namespace

int main(int argc, char** argv) {
    return norvane::bench::runQtBenchmarks(argc, argv);
}
