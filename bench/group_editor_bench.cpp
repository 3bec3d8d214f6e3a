// The group editor window, offscreen. Each goal stands beside a floor
// measured in the same run:
// - opening the window (construct, show, load, first picture of the pane)
//   with 200 groups of 8 displays each: under 150 ms; floor: a bare window of
//   the same size shown and pictured;
// - selecting another group until the pane is repainted: under 16 ms; floor:
//   the same selection on a model without views;
// - a type-ahead keystroke in the sidebar over 1,000 groups: under 2 ms;
//   floor: the same keystroke in a plain list over a string list model.

#include <benchmark/benchmark.h>

#include <QtCore/QStringListModel>
#include <QtGui/QKeyEvent>
#include <QtGui/QPixmap>
#include <QtWidgets/QApplication>
#include <QtWidgets/QListView>
#include <memory>
#include <string>
#include <vector>

#include "FeatureGroupDetail/Views/GroupDetailPane.hpp"
#include "FeatureGroupDetail/Views/GroupDetailView.hpp"
#include "FeatureGroupDetail/Views/GroupSidebar.hpp"
#include "FeatureGroupDetail/Views/Scenes/SceneEditor.hpp"
#include "QtBenchmarkMain.hpp"

using namespace norvane;
using namespace norvane::CoreTypes;
using FeatureGroupDetail::Views::GroupDetailView;
using FeatureGroupDetail::Views::GroupSidebar;
using FeatureGroupDetail::Views::Scenes::SceneEditor;
using FeatureGroupDetail::Views::Scenes::SceneMachine;

namespace {

// Shared by the editor and the bare window, so that the subject and its floor cover the same
// number of pixels.
const QSize kWindowSize(1080, 760);

// One word for each letter of the alphabet, so every typed letter finds a match. Over 1,000 names
// each letter starts 38 or 39 of them.
const char* const kWords[] = {
    "Alpha",  "Bravo", "Charlie", "Delta",  "Echo",     "Foxtrot", "Golf",   "Hotel",  "India",
    "Juliet", "Kilo",  "Lima",    "Mike",   "November", "Oscar",   "Papa",   "Quebec", "Romeo",
    "Sierra", "Tango", "Uniform", "Victor", "Whiskey",  "Xray",    "Yankee", "Zulu"};

// Spreads n over the last four bytes, highest first, so n = 258 ends in 1, 2. The kind in byte 0
// keeps groups (1) and displays (2) apart when their numbers coincide, and byte 6 carries the UUID
// version, 4.
Uuid numbered(std::uint32_t n, std::uint8_t kind) {
    std::array<std::uint8_t, 16> bytes{};
    bytes[0] = kind;
    bytes[12] = static_cast<std::uint8_t>(n >> 24);
    bytes[13] = static_cast<std::uint8_t>(n >> 16);
    bytes[14] = static_cast<std::uint8_t>(n >> 8);
    bytes[15] = static_cast<std::uint8_t>(n);
    bytes[6] = 0x40;
    return Uuid{bytes};
}

// The word repeats every 26 names and the number keeps them distinct: 1 gives "Bravo 1" and 27
// gives "Bravo 27".
std::string nameOf(std::uint32_t n) {
    return std::string(kWords[n % 26]) + " " + std::to_string(n);
}

/// `count` groups of `displays` virtual displays each, laid out in a row.
SceneMachine machine(std::uint32_t count, std::uint32_t displays) {
    SceneMachine m;
    // Runs on across groups, so no two displays share an id. With eight displays each, group 0
    // takes 0 to 7 and group 1 takes 8 to 15.
    std::uint32_t next = 0;
    for (std::uint32_t g = 0; g < count; ++g) {
        DisplayGroup group;
        group.id = numbered(g, 1);
        group.name = nameOf(g);
        group.symbol = "display";
        for (std::uint32_t d = 0; d < displays; ++d) {
            VirtualDisplaySpec spec;
            spec.id = numbered(next++, 2);
            spec.name = "Display " + std::to_string(d + 1);
            spec.pixelWidth = 1920;
            spec.pixelHeight = 1080;
            spec.refreshRate = 60;
            // Must come before the move on the next line, since the key is made from the spec's
            // id. The display with d = 3 starts at x = 5760.
            group.layout[DisplayRef::virtualDisplay(spec.id)] = Point{1920.0 * d, 0};
            group.displays.push_back(std::move(spec));
        }
        // front() on an empty list is undefined, so a machine asked for zero displays leaves the
        // main display unset.
        if (!group.displays.empty()) {
            group.mainDisplayRef = DisplayRef::virtualDisplay(group.displays.front().id);
        }
        m.groups.push_back(std::move(group));
    }
    return m;
}

void BM_OpenWindow(benchmark::State& state) {
    // The model with its 200 groups is built once, outside the timing, and every window opened
    // below shares it.
    const SceneEditor editor(machine(200, 8));
    for (auto _ : state) {
        // On the heap, so that the window can be destroyed while the timer is paused; a local
        // would be torn down inside the timed part.
        auto* view = new GroupDetailView(editor.model);
        view->resize(kWindowSize);
        view->show();
        // grab() lays out and renders the pane at once, without waiting for the window system to
        // ask for a paint.
        benchmark::DoNotOptimize(view->pane()->grab());
        state.PauseTiming();
        delete view;
        // Lets the model and the event queue run dry after the window is gone, so that leftover
        // work is not charged to the next opening.
        editor.settle();
        QApplication::processEvents();
        state.ResumeTiming();
    }
    state.SetLabel("construct, show, load, first picture of the pane");
}
BENCHMARK(BM_OpenWindow)->Unit(benchmark::kMillisecond);

// Follows the steps of BM_OpenWindow with an empty widget, leaving the cost of showing and
// picturing any window of this size.
void BM_BareWindow(benchmark::State& state) {
    for (auto _ : state) {
        auto* window = new QWidget;
        window->resize(kWindowSize);
        window->show();
        benchmark::DoNotOptimize(window->grab());
        state.PauseTiming();
        delete window;
        QApplication::processEvents();
        state.ResumeTiming();
    }
    state.SetLabel("floor of BM_OpenWindow");
}
BENCHMARK(BM_BareWindow)->Unit(benchmark::kMillisecond);

void BM_SelectGroup(benchmark::State& state) {
    const SceneEditor editor(machine(200, 8));
    GroupDetailView view(editor.model);
    view.resize(kWindowSize);
    view.show();
    // Finishes the work of the first showing before timing starts, so that the loop sees only
    // selection changes.
    editor.settle();
    QApplication::processEvents();
    const auto groups = editor.model->groups();
    std::size_t next = 0;
    for (auto _ : state) {
        // Advances before selecting, so the first choice is index 1 and index 199 is followed by
        // 0. Consecutive iterations thus never pick the same group, which could leave nothing to
        // repaint.
        next = (next + 1) % groups.size();
        editor.model->selectGroup(groups[next].id);
        // Delivers pending layout requests to all widgets, so the pane is painted with its new
        // geometry. repaint() then paints immediately, where update() would only queue a paint
        // outside the timed part.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        view.pane()->repaint();
        state.PauseTiming();
        QApplication::processEvents();
        state.ResumeTiming();
    }
    state.SetLabel("selection until the pane is repainted");
}
BENCHMARK(BM_SelectGroup)->Unit(benchmark::kMillisecond);

void BM_SelectGroupWithoutViews(benchmark::State& state) {
    const SceneEditor editor(machine(200, 8));
    const auto groups = editor.model->groups();
    std::size_t next = 0;
    for (auto _ : state) {
        next = (next + 1) % groups.size();
        editor.model->selectGroup(groups[next].id);
    }
    state.SetLabel("floor of BM_SelectGroup");
}
BENCHMARK(BM_SelectGroupWithoutViews)->Unit(benchmark::kMillisecond);

/// One letter typed into `list`, a new search each time, cycling through
/// the alphabet.
void typeAhead(benchmark::State& state, QWidget* list) {
    // With no interval, a letter does not join the one before it into a longer search text. The
    // setting holds for the whole application and is not put back.
    QApplication::setKeyboardInputInterval(0);
    list->setFocus();
    int letter = 0;
    for (auto _ : state) {
        const QString text(QChar('a' + (letter++ % 26)));
        QKeyEvent press(QEvent::KeyPress, Qt::Key_A + (letter % 26), Qt::NoModifier, text);
        // sendEvent() handles the key before it returns, so the search falls inside the timing. It
        // does not take ownership, which lets the event live on the stack.
        QApplication::sendEvent(list, &press);
        state.PauseTiming();
        QApplication::processEvents();
        state.ResumeTiming();
    }
    state.SetLabel("per keystroke");
}

void BM_TypeAhead(benchmark::State& state) {
    const SceneEditor editor(machine(1000, 1));
    GroupSidebar sidebar(editor.model, [](auto) {});
    sidebar.resize(260, 700);
    sidebar.show();
    QApplication::processEvents();
    // The key goes to the list itself, because an event sent to the sidebar would not be passed
    // down to its child.
    typeAhead(state, sidebar.list());
}
BENCHMARK(BM_TypeAhead)->Unit(benchmark::kMicrosecond);

void BM_TypeAheadStringList(benchmark::State& state) {
    QStringList names;
    for (std::uint32_t n = 0; n < 1000; ++n) {
        // The same names as the 1,000 groups of BM_TypeAhead, so both lists search the same text.
        names << QString::fromStdString(nameOf(n));
    }
    // Declared before the view, which does not own its model, so that the model is destroyed after
    // it.
    QStringListModel model(names);
    QListView list;
    list.setModel(&model);
    list.resize(260, 700);
    list.show();
    QApplication::processEvents();
    typeAhead(state, &list);
}
BENCHMARK(BM_TypeAheadStringList)->Unit(benchmark::kMicrosecond);

}  // namespace

// Widgets can be made only once a QApplication exists, so the Qt runner takes the place of the
// benchmark library's own main.
int main(int argc, char** argv) {
    return norvane::bench::runQtBenchmarks(argc, argv);
}
