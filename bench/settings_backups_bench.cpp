// The settings window in the app, offscreen, opened from the menu on the
// Advanced tab with 10 dated backups of 50 MB each in the support folder (10
// small ones in the smoke run). Each figure stands beside a floor measured in
// the same run: the same app and window with no backups.
// - from the menu's "Settings…" to the window's first paint event: under
//   100 ms;
// - a click on one of the tab's switches, sent right after that first paint
//   while the backups are still being read, to the switch's next paint in
//   its new state: under 100 ms;
// - from the menu to the rows of the five newest backups ("No backups yet"
//   for the floor): a few seconds;
// - resident memory, idle, once the rows are in: within 50 MB of the app's
//   idle figure before the window was opened.
// Every iteration is a new app in a new home, so nothing read before is
// known to it. First paints are seen by an event filter on the application.

#include <benchmark/benchmark.h>
#include <malloc.h>

#include <QtGui/QMouseEvent>
#include <QtWidgets/QApplication>
#include <QtWidgets/QTabWidget>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "AppBench.hpp"
#include "Composition/Views/Settings/AdvancedSettingsTab.hpp"
#include "Composition/Views/Settings/SettingsRows.hpp"
#include "Composition/Views/Settings/SettingsView.hpp"
#include "DesignSystem/Views/NVLabel.hpp"
#include "Persistence/ConfigBackupStore.hpp"
#include "Persistence/WireConfig.hpp"
#include "QtBenchmarkMain.hpp"
#include "SocketEcho.hpp"

namespace {

using namespace norvane;
using bench::App;
using bench::FirstPaint;
using bench::idle;
using bench::residentKilobytes;
using bench::runUntil;
using Composition::Views::SettingsView;
namespace fs = std::filesystem;

const bool kSmoke = std::getenv("NORVANE_BENCH_SMOKE") != nullptr;
constexpr int kBackups = 10;
const std::size_t kBackupBytes = kSmoke ? 50'000 : 50'000'000;
const auto kIdle = kSmoke ? std::chrono::milliseconds(100) : std::chrono::milliseconds(1500);

double seconds(std::chrono::steady_clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

/// The folder of the backup text below, once made.
fs::path madeFolder;

/// One backup's text of about `bytes`, made once for the run; the backups
/// of every app are links to it under their dated names.
const fs::path& backupText(std::size_t bytes) {
    static const fs::path made = [bytes] {
        madeFolder = bench::freshFolder();
        CoreTypes::Config one = CoreTypes::Config::empty();
        one.groups.push_back(bench::benchGroup(0));
        const std::size_t groupBytes =
            Persistence::WireConfig::encodeFile(one).size() -
            Persistence::WireConfig::encodeFile(CoreTypes::Config::empty()).size();
        CoreTypes::Config config = CoreTypes::Config::empty();
        for (std::size_t i = 0; i * groupBytes < bytes; ++i) {
            config.groups.push_back(bench::benchGroup(static_cast<int>(i)));
        }
        const fs::path file = madeFolder / "backup.json";
        std::ofstream(file, std::ios::binary) << Persistence::WireConfig::encodeFile(config);
        config = {};
        // What making it took goes back, so that no app below finds it free.
        ::malloc_trim(0);
        return file;
    }();
    return made;
}

/// Puts `count` backups, a day apart, into the support folder.
void putBackups(const fs::path& support, int count) {
    const fs::path folder = support / std::string(Persistence::ConfigBackupStore::folderName);
    fs::create_directories(folder);
    const CoreTypes::Date newest = CoreTypes::Date::fromUnixSeconds(1765615496);
    for (int i = 0; i < count; ++i) {
        fs::create_hard_link(
            backupText(kBackupBytes),
            folder / Persistence::ConfigBackupStore::fileName(newest.adding(-86400.0 * i)));
    }
}

/// Notes the first paint of `watched` after `since` that shows `done`.
class PaintWatch final : public QObject {
public:
    PaintWatch(QWidget* watched, std::function<bool()> done)
        : watched_(watched), done_(std::move(done)) {
        watched_->installEventFilter(this);
    }
    ~PaintWatch() override { watched_->removeEventFilter(this); }
    PaintWatch(const PaintWatch&) = delete;
    PaintWatch& operator=(const PaintWatch&) = delete;

    [[nodiscard]] const std::optional<std::chrono::steady_clock::time_point>& painted() const {
        return painted_;
    }

protected:
    bool eventFilter(QObject* object, QEvent* event) override {
        if (object == watched_ && event->type() == QEvent::Paint && !painted_ && done_()) {
            painted_ = std::chrono::steady_clock::now();
        }
        return false;
    }

private:
    QWidget* watched_;
    std::function<bool()> done_;
    std::optional<std::chrono::steady_clock::time_point> painted_;
};

/// A click as the window system delivers one: queued, then handled by the
/// event loop in turn.
void postClick(QWidget* widget) {
    const QPointF at = QRectF(widget->rect()).center();
    const QPointF global = widget->mapToGlobal(at);
    QCoreApplication::postEvent(
        widget, new QMouseEvent(QEvent::MouseButtonPress, at, global, Qt::LeftButton,
                                Qt::LeftButton, Qt::NoModifier));
    QCoreApplication::postEvent(
        widget, new QMouseEvent(QEvent::MouseButtonRelease, at, global, Qt::LeftButton,
                                Qt::NoButton, Qt::NoModifier));
}

struct Figures {
    double firstPaint = 0;
    double input = 0;
    double rows = 0;
    double idleMB = 0;
    double listedMB = 0;
};

Figures floorFigures;

/// Opens the window once in an app of its own, untimed, so that what Qt
/// makes on the first window of a process is not put on either figure.
void warmUp() {
    static const bool done = [] {
        App app(3);
        FirstPaint paint([](const QWidget*) { return true; });
        app.openSettings();
        (void)paint.wait(std::chrono::seconds(10));
        idle(std::chrono::milliseconds(50));
        return true;
    }();
    (void)done;
}

/// Opens the settings window on the Advanced tab of an app whose support
/// folder holds `backups` backups, `state`'s iterations times.
Figures openOverBackups(benchmark::State& state, int backups) {
    warmUp();
    Figures sum;
    Figures last;
    for (auto _ : state) {
        App app(3, [backups](const fs::path& support) { putBackups(support, backups); });
        if (!app.started()) {
            state.SkipWithError("the app never started");
            return {};
        }
        app.services().settingsWindow()->selectedTab.set(Composition::SettingsTab::advanced);
        idle(kIdle);
        const double idleKB = residentKilobytes();

        FirstPaint paint([](const QWidget* window) {
            return window->windowTitle().toStdString() ==
                   Composition::WindowPresenting::settingsTitle().resolved();
        });
        const auto opened = std::chrono::steady_clock::now();
        app.openSettings();
        if (!paint.wait(std::chrono::seconds(10))) {
            state.SkipWithError("the window was never painted");
            return {};
        }
        auto* view = dynamic_cast<SettingsView*>(app.settingsWindow()->findChild<QTabWidget*>());
        if (view == nullptr || view->currentWidget() != view->advanced()) {
            state.SkipWithError("the window does not show the Advanced tab");
            return {};
        }
        const auto& library = *view->advanced()->library();
        const auto listed = [&library, backups] {
            return backups == 0 ? library.emptyLabel()->isVisible()
                                : library.backupRows().size() ==
                                      std::min<std::size_t>(5, static_cast<std::size_t>(backups));
        };

        // "Save arrangement changes automatically": its effect is light.
        QCheckBox* control = view->advanced()->switches().at(1);
        const bool before = control->isChecked();
        PaintWatch answered(control, [control, before] { return control->isChecked() != before; });
        const auto clicked = std::chrono::steady_clock::now();
        postClick(control);
        if (!runUntil([&] { return answered.painted().has_value(); }, std::chrono::seconds(30))) {
            state.SkipWithError("the switch never showed the click");
            return {};
        }
        if (!runUntil(listed, std::chrono::seconds(60))) {
            state.SkipWithError("the backups were never listed");
            return {};
        }
        const auto rowsIn = std::chrono::steady_clock::now();
        idle(kIdle);

        last = Figures{.firstPaint = seconds(*paint.painted() - opened),
                       .input = seconds(*answered.painted() - clicked),
                       .rows = seconds(rowsIn - opened),
                       .idleMB = idleKB / 1024,
                       .listedMB = residentKilobytes() / 1024};
        state.SetIterationTime(last.firstPaint);
        sum.firstPaint += last.firstPaint;
        sum.input += last.input;
        sum.rows += last.rows;
        sum.idleMB += last.idleMB;
        sum.listedMB += last.listedMB;
    }
    const auto n = static_cast<double>(std::max<std::int64_t>(1, state.iterations()));
    const Figures mean{sum.firstPaint / n, sum.input / n, sum.rows / n, sum.idleMB / n,
                       sum.listedMB / n};
    state.counters["first_paint_ms"] = mean.firstPaint * 1000;
    state.counters["input_ms"] = mean.input * 1000;
    state.counters["rows_s"] = mean.rows;
    state.counters["idle_MB"] = mean.idleMB;
    state.counters["listed_MB"] = mean.listedMB;
    state.counters["growth_MB"] = mean.listedMB - mean.idleMB;
    return mean;
}

void BM_FloorAdvancedTabWithoutBackups(benchmark::State& state) {
    floorFigures = openOverBackups(state, 0);
    state.SetLabel("floor of BM_AdvancedTabOverLargeBackups");
}

void BM_AdvancedTabOverLargeBackups(benchmark::State& state) {
    // Made before the clock runs.
    (void)backupText(kBackupBytes);
    const Figures figures = openOverBackups(state, kBackups);
    state.counters["backup_MB"] =
        static_cast<double>(fs::file_size(backupText(kBackupBytes))) / 1e6;
    if (floorFigures.firstPaint > 0 && floorFigures.input > 0 && floorFigures.idleMB > 0) {
        state.counters["paint_over_floor"] = figures.firstPaint / floorFigures.firstPaint;
        state.counters["input_over_floor"] = figures.input / floorFigures.input;
        state.counters["rows_over_floor"] = figures.rows / floorFigures.rows;
        state.counters["growth_over_floor_MB"] =
            (figures.listedMB - figures.idleMB) - (floorFigures.listedMB - floorFigures.idleMB);
    }
}

BENCHMARK(BM_FloorAdvancedTabWithoutBackups)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(kSmoke ? 1 : 3);
BENCHMARK(BM_AdvancedTabOverLargeBackups)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(kSmoke ? 1 : 3);

}  // namespace

int main(int argc, char** argv) {
    const int result = norvane::bench::runQtBenchmarks(argc, argv);
    if (!madeFolder.empty()) {
        std::error_code ignored;
        fs::remove_all(madeFolder, ignored);
    }
    return result;
}
