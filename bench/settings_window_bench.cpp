// What an open settings window adds to one settings change: the store's
// commit, then the window's observers reading every switch, the sleep
// shortcut and the problem list, as a redraw does. The floor is the same
// commit with no window model attached. The configuration is kept in memory,
// so the file system's cost stays out of both.

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "Composition/Settings/SettingsSnapshot.hpp"
#include "Composition/Settings/SettingsStore.hpp"
#include "Composition/SettingsWindow/SettingsWindowModel.hpp"
#include "Composition/Status/AppStatus.hpp"
#include "CoreTypes/Protocols/ConfigStoring.hpp"
#include "CoreTypes/Support/MainQueue.hpp"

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

}  // namespace
