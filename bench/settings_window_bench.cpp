// The settings window, offscreen. Each figure stands beside a floor measured
// in the same run:
// - what an open settings window adds to one settings change: the store's
//   commit, then the window's observers reading every switch, the sleep
//   shortcut and the problem list, as a redraw does. The floor is the same
//   commit with no window model attached. The configuration is kept in
//   memory, so the file system's cost stays out of both;
// - opening the window on the Advanced tab with 100 backups in the folder,
//   from making it to its first paint event: under 100 ms; floor: the
//   placeholder window the app showed before, to its first paint event. The
//   backups were listed before (an earlier opening); settings_backups_bench
//   measures the window over backups still being read.

#include <benchmark/benchmark.h>

#include <QtCore/QTemporaryDir>
#include <QtWidgets/QApplication>
#include <memory>
#include <vector>

#include "Composition/Settings/SettingsSnapshot.hpp"
#include "Composition/Settings/SettingsStore.hpp"
#include "Composition/SettingsWindow/SettingsWindowModel.hpp"
#include "Composition/Status/AppStatus.hpp"
#include "Composition/Views/PlaceholderWindow.hpp"
#include "Composition/Views/Settings/SettingsView.hpp"
#include "Composition/Views/WindowPresenter.hpp"
#include "Composition/WindowPresenting.hpp"
#include "CoreTypes/Protocols/ConfigStoring.hpp"
#include "CoreTypes/Support/MainQueue.hpp"
#include "DesignSystem/Tokens/NVIcons.hpp"
#include "Persistence/ConfigBackupStore.hpp"
#include "QtBenchmarkMain.hpp"

using namespace norvane;
using namespace norvane::Composition;
using namespace norvane::CoreTypes;

namespace {

class MemoryConfigStore final : public ConfigStoring {
public:
    ConfigLoadOutcome load() override { return {stored, std::nullopt, false}; }
    void save(const Config& config) override { stored = config; }

    Config stored{};
};

class NoExports final : public DiagnosticsExporting {
public:
    std::filesystem::path exportBundle(const std::filesystem::path& folder) override {
        return folder;
    }
};

class NoUpdates final : public UpdateProviding {
public:
    [[nodiscard]] bool canCheckForUpdates() const override { return false; }
    void checkForUpdates() override {}
};

constexpr bool AppSettings::*kSwitches[] = {
    &AppSettings::launchAtLogin,       &AppSettings::virtualDisplaysEnabled,
    &AppSettings::autoCaptureLayout,   &AppSettings::showMenuBarLabel,
    &AppSettings::confirmBeforeSwitch, &AppSettings::interceptBrightnessKeys,
    &AppSettings::syncGroupsToICloud,  &AppSettings::automaticUpdateChecks,
};

struct Commits {
    Commits() {
        files->stored.groups.resize(20);
        settings->reload();
    }

    /// Flips one switch through the store, as the window's binding does once
    /// its task runs.
    void flip() {
        on = !on;
        settings->set(&AppSettings::showMenuBarLabel, on);
    }

    std::shared_ptr<MemoryConfigStore> files = std::make_shared<MemoryConfigStore>();
    std::shared_ptr<SettingsStore> settings =
        std::make_shared<SettingsStore>(files, std::make_shared<SettingsSnapshot>());
    std::shared_ptr<AppStatus> status = std::make_shared<AppStatus>();
    bool on = false;
};

void BM_CommitWithoutWindow(benchmark::State& state) {
    Commits commits;
    for (auto _ : state) {
        commits.flip();
    }
    benchmark::DoNotOptimize(commits.files->stored);
}
BENCHMARK(BM_CommitWithoutWindow)->Unit(benchmark::kMicrosecond);

void BM_CommitReadByTheWindow(benchmark::State& state) {
    Commits commits;
    const auto model =
        SettingsWindowModel::make({.settings = commits.settings,
                                   .status = commits.status,
                                   .diagnostics = std::make_shared<NoExports>(),
                                   .updates = std::make_shared<NoUpdates>(),
                                   .version = "1.0",
                                   .backups = std::nullopt,
                                   .sync = nullptr,
                                   .configStore = commits.files,
                                   .chooseDirectory = {}},
                                  {.mainQueue = std::make_shared<ManualMainQueue>(),
                                   .executor = [](std::function<void()>) {},
                                   .wallClock = std::make_shared<ManualWallClock>()});
    // The window keeps its controls' bindings and reads them when it redraws.
    std::vector<SettingsWindowModel::Binding<bool>> switches;
    for (const auto field : kSwitches) {
        switches.push_back(model->binding(field));
    }
    switches.push_back(model->loginWindowServiceBinding());
    const auto shortcut = model->sleepDisplaysHotkeyBinding();
    std::int64_t redraws = 0;
    const auto seen = model->observe([&] {
        for (const auto& binding : switches) {
            benchmark::DoNotOptimize(binding.get());
        }
        benchmark::DoNotOptimize(shortcut.get());
        benchmark::DoNotOptimize(model->problems());
        ++redraws;
    });
    for (auto _ : state) {
        commits.flip();
    }
    state.counters["redrawsPerCommit"] =
        static_cast<double>(redraws) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_CommitReadByTheWindow)->Unit(benchmark::kMicrosecond);

/// Makes a window with `content`, shows it and waits for its first paint
/// event, each iteration; tearing it down is left out.
void openUntilFirstPaint(benchmark::State& state,
                         const Composition::Views::WindowPresenter::RootWidgetFactory& content) {
    for (auto _ : state) {
        auto window = Composition::Views::WindowPresenter::makeWindow(
            WindowPresenting::settingsTitle().resolved(), WindowPresenting::kSettingsSize, false,
            content);
        bench::FirstPaint painted(
            [shown = window.get()](const QWidget* painting) { return painting == shown; });
        window->show();
        if (!painted.wait(std::chrono::seconds(5))) {
            state.SkipWithError("the window was never painted");
            break;
        }
        state.PauseTiming();
        window.reset();
        QApplication::processEvents();
        state.ResumeTiming();
    }
}

/// The window's model as the app keeps it, over a folder of `count` backups
/// a day apart, with the Advanced tab chosen.
struct AdvancedTab {
    explicit AdvancedTab(int count) {
        const Date first = Date::fromUnixSeconds(1765615496);
        Persistence::ConfigBackupStore backups(
            std::filesystem::path(folder.path().toStdString()) / "Backups",
            [first] { return first; });
        Config config;
        config.groups.resize(3);
        // The store keeps only its newest backups; older ones come from
        // copies, as a folder restored from elsewhere holds them.
        const auto taken = backups.take(config);
        for (int i = 1; i < count; ++i) {
            std::filesystem::copy_file(
                taken, backups.directory() /
                           Persistence::ConfigBackupStore::fileName(first.adding(-86400.0 * i)));
        }
        model = SettingsWindowModel::make({.settings = commits.settings,
                                           .status = commits.status,
                                           .diagnostics = std::make_shared<NoExports>(),
                                           .updates = std::make_shared<NoUpdates>(),
                                           .version = "1.0",
                                           .backups = backups,
                                           .sync = nullptr,
                                           .configStore = commits.files,
                                           .chooseDirectory = {}},
                                          {.mainQueue = mainQueue,
                                           .executor =
                                               [listing = listing](std::function<void()> work) {
                                                   if (*listing) {
                                                       work();
                                                   }
                                               },
                                           .wallClock = std::make_shared<ManualWallClock>(),
                                           .utcOffsetSeconds = 0});
        model->selectedTab.set(SettingsTab::advanced);
        // Listed once, as by an earlier opening; the openings measured ask
        // for listings that never run, so only the drawing is timed.
        model->refreshBackups();
        mainQueue->drain();
        *listing = false;
    }

    QTemporaryDir folder;
    Commits commits;
    std::shared_ptr<ManualMainQueue> mainQueue = std::make_shared<ManualMainQueue>();
    std::shared_ptr<bool> listing = std::make_shared<bool>(true);
    std::shared_ptr<SettingsWindowModel> model;
};

void BM_OpenOnAdvancedTab(benchmark::State& state) {
    const AdvancedTab tab(100);
    if (tab.model->backupList().size() != 100) {
        state.SkipWithError("the folder does not list 100 backups");
        return;
    }
    openUntilFirstPaint(state, [&] { return new Composition::Views::SettingsView(tab.model); });
    state.SetLabel("100 backups, from making the window to its first paint");
}
BENCHMARK(BM_OpenOnAdvancedTab)->Unit(benchmark::kMillisecond);

void BM_OpenPlaceholder(benchmark::State& state) {
    openUntilFirstPaint(state, [] {
        return Composition::Views::placeholderContent(WindowPresenting::settingsTitle(),
                                                      std::string(DesignSystem::NVIcons::settings));
    });
    state.SetLabel("floor of BM_OpenOnAdvancedTab");
}
BENCHMARK(BM_OpenPlaceholder)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    return norvane::bench::runQtBenchmarks(argc, argv);
}
