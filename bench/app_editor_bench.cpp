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

#include <QtWidgets/QApplication>
#include <QtWidgets/QWidget>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

#include "AppBench.hpp"
#include "Composition/Views/PlaceholderWindow.hpp"
#include "Composition/Views/WindowPresenter.hpp"
#include "DesignSystem/Tokens/NVIcons.hpp"
#include "QtBenchmarkMain.hpp"
#include "SocketEcho.hpp"

namespace {

using namespace norvane;
using bench::App;
using bench::FirstPaint;
using bench::idle;
using bench::residentKilobytes;
using bench::runUntil;
using Composition::WindowPresenting;
namespace fs = std::filesystem;

const bool kSmoke = std::getenv("NORVANE_BENCH_SMOKE") != nullptr;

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
    {
        // Gone before its folder: it keeps the frames it saw as it goes.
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
    }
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
