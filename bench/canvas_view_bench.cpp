// The arrangement canvas on screen, over sixteen displays (4 × 4 of
// 1920 × 1080). A drag step is a pointer move on the pressed tile: the snap,
// the guides and the synchronous repaint of what it damaged; each step is
// timed on its own and the counters p50_us and p99_us give its spread. Its
// floor repaints the same regions with nothing but a fillRect. A whole paint
// renders the canvas into an image; its floor renders a plain widget of the
// same size. Motion is reduced, so that each step draws where it lands.
// Qt's raster engine hands large fills to its thread pool: on a busy machine
// the wait for those threads swamps the paint, so run it pinned to one core
// (taskset -c N) there to see the canvas's own cost.

#include <benchmark/benchmark.h>

#include <QtGui/QImage>
#include <QtGui/QMouseEvent>
#include <QtGui/QPaintEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QApplication>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "DesignSystem/Tokens/NVMotion.hpp"
#include "FeatureCanvas/Views/ArrangementCanvas.hpp"
#include "QtBenchmarkMain.hpp"

using namespace norvane;
using FeatureCanvas::CanvasArrangement;
using FeatureCanvas::CanvasDisplay;
using FeatureCanvas::Views::ArrangementCanvas;

namespace {

constexpr QSize kCanvasSize(1000, 640);
constexpr int kPathSteps = 240;

struct Sixteen {
    std::vector<CanvasDisplay> displays;
    CanvasArrangement arrangement;
};

Sixteen sixteen() {
    Sixteen out;
    for (int i = 0; i < 16; ++i) {
        CanvasDisplay d(CoreTypes::DisplayRef::physical("display-" + std::to_string(i)),
                        "Studio Display " + std::to_string(i + 1), {3840, 2160}, {1920, 1080},
                        DesignSystem::NVDisplayTile::Kind::external, 60, false);
        out.arrangement.origins.emplace(d.ref,
                                        CoreTypes::Point{(i % 4) * 1920.0, (i / 4) * 1080.0});
        out.displays.push_back(std::move(d));
    }
    out.arrangement.mainDisplay = out.displays.front().ref;
    return out;
}

/// A canvas over the sixteen, shown, with a value of its own behind it.
struct ShownCanvas {
    CanvasArrangement stored;
    ArrangementCanvas canvas;

    explicit ShownCanvas(const Sixteen& content)
        : stored(content.arrangement),
          canvas(content.displays,
                 {[this] { return stored; }, [this](CanvasArrangement value) { stored = value; }}) {
        canvas.setFixedSize(kCanvasSize);
        canvas.show();
        QApplication::processEvents();
    }
};

void mouse(QWidget* widget, QEvent::Type type, QPointF at, Qt::MouseButtons buttons) {
    QMouseEvent event(type, at, widget->mapToGlobal(at), Qt::LeftButton, buttons, Qt::NoModifier);
    QApplication::sendEvent(widget, &event);
}

/// Where the pointer goes on step `i`: round a circle of 120 view points,
/// so that the tile keeps crossing its neighbours' edges and snapping.
QPointF pathPoint(QPointF centre, int i) {
    const double angle = 2 * M_PI * (i % kPathSteps) / kPathSteps;
    return centre + QPointF(120 * std::cos(angle), 120 * std::sin(angle));
}

/// Gathers the regions a widget repaints.
class Damage : public QObject {
public:
    std::vector<QRegion> regions;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            regions.push_back(static_cast<QPaintEvent*>(event)->region());
        }
        return false;
    }
};

void reportSpread(benchmark::State& state, std::vector<double>& seconds) {
    if (seconds.empty()) {
        return;
    }
    std::sort(seconds.begin(), seconds.end());
    const auto at = [&](double q) {
        return seconds[std::min(seconds.size() - 1, static_cast<std::size_t>(q * seconds.size()))];
    };
    state.counters["p50_us"] = at(0.50) * 1e6;
    state.counters["p99_us"] = at(0.99) * 1e6;
}

/// Holds a tile of the canvas and moves it one step of the path per call.
class Drag {
public:
    explicit Drag(ArrangementCanvas& canvas)
        : canvas_(canvas), centre_(canvas.tileRect(kDragged).center()) {
        mouse(&canvas_, QEvent::MouseButtonPress, centre_, Qt::LeftButton);
        step();
        QApplication::processEvents();
    }
    ~Drag() {
        mouse(&canvas_, QEvent::MouseButtonRelease, pathPoint(centre_, next_), Qt::NoButton);
    }
    Drag(const Drag&) = delete;
    Drag& operator=(const Drag&) = delete;

    /// Moves the pointer on and paints what that damaged.
    void step() {
        mouse(&canvas_, QEvent::MouseMove, pathPoint(centre_, next_++), Qt::LeftButton);
        QApplication::processEvents();
    }

private:
    static inline const auto kDragged = CoreTypes::DisplayRef::physical("display-5");
    ArrangementCanvas& canvas_;
    QPointF centre_;
    int next_ = 0;
};

void BM_CanvasDragStep(benchmark::State& state) {
    ShownCanvas shown(sixteen());
    Drag drag(shown.canvas);
    std::vector<double> seconds;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        drag.step();
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        state.SetIterationTime(took.count());
        seconds.push_back(took.count());
    }
    reportSpread(state, seconds);
}
BENCHMARK(BM_CanvasDragStep)->UseManualTime()->Unit(benchmark::kMicrosecond);

/// Fills whatever it is asked to repaint, and nothing more.
class FillOnly : public QWidget {
protected:
    void paintEvent(QPaintEvent* event) override {
        QPainter painter(this);
        painter.fillRect(event->rect(), palette().color(QPalette::Window));
    }
};

/// What one lap of the drag path repaints, step by step.
std::vector<QRegion> lapDamage() {
    ShownCanvas shown(sixteen());
    Drag drag(shown.canvas);
    Damage damage;
    shown.canvas.installEventFilter(&damage);
    for (int i = 0; i < kPathSteps; ++i) {
        drag.step();
    }
    shown.canvas.removeEventFilter(&damage);
    return damage.regions;
}

void BM_FloorFillDragDamage(benchmark::State& state) {
    const std::vector<QRegion> regions = lapDamage();
    if (regions.empty()) {
        state.SkipWithError("the drag repainted nothing");
        return;
    }
    FillOnly plain;
    plain.setFixedSize(kCanvasSize);
    plain.show();
    QApplication::processEvents();
    std::vector<double> seconds;
    std::size_t step = 0;
    for (auto _ : state) {
        const QRegion& region = regions[step++ % regions.size()];
        const auto start = std::chrono::steady_clock::now();
        plain.update(region);
        QApplication::processEvents();
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        state.SetIterationTime(took.count());
        seconds.push_back(took.count());
    }
    reportSpread(state, seconds);
    state.SetLabel("floor of BM_CanvasDragStep");
}
BENCHMARK(BM_FloorFillDragDamage)->UseManualTime()->Unit(benchmark::kMicrosecond);

void BM_CanvasWholePaint(benchmark::State& state) {
    ShownCanvas shown(sixteen());
    QImage image(kCanvasSize, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        shown.canvas.render(&image);
        benchmark::DoNotOptimize(image.constBits());
    }
}
BENCHMARK(BM_CanvasWholePaint)->Unit(benchmark::kMicrosecond);

void BM_FloorPlainWidgetPaint(benchmark::State& state) {
    QWidget plain;
    plain.setFixedSize(kCanvasSize);
    plain.show();
    QApplication::processEvents();
    QImage image(kCanvasSize, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        plain.render(&image);
        benchmark::DoNotOptimize(image.constBits());
    }
    state.SetLabel("floor of BM_CanvasWholePaint");
}
BENCHMARK(BM_FloorPlainWidgetPaint)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    return norvane::bench::runQtBenchmarks(argc, argv,
                                           [] { DesignSystem::NVMotion::setReduceMotion(true); });
}
