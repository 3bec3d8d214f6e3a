// Snapping runs on every step of a drag, so it must leave almost all of a
// 60 Hz frame (16 ms) to drawing. The counter frame_share is the time of one
// snap as a share of that frame. The canvas model's drag step does the snap
// and publishes the moved scene and its guides; the bare snap is its floor.

#include <benchmark/benchmark.h>

#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "FeatureCanvas/CanvasModel.hpp"
#include "FeatureCanvas/Engine/CanvasLayoutEngine.hpp"

using namespace norvane;

namespace {

constexpr double kFrame = 0.016;
constexpr double kScale = 0.19;

/// Fifteen displays in a 5 × 3 grid of 1920 × 1080.
std::vector<CoreTypes::Rect> gridOfFifteen() {
    std::vector<CoreTypes::Rect> others;
    for (int row = 0; row < 3; ++row) {
        for (int column = 0; column < 5; ++column) {
            others.push_back({{column * 1920.0, row * 1080.0}, {1920, 1080}});
        }
    }
    return others;
}

void reportFrameShare(benchmark::State& state) {
    state.counters["frame_share"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * kFrame,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_SnapAgainstFifteen(benchmark::State& state) {
    // One display of 2560 × 1440 dragged among the fifteen.
    const auto others = gridOfFifteen();
    double x = 0;
    for (auto _ : state) {
        x = x > 9600 ? 0 : x + 37;  // a different proposed position each step
        benchmark::DoNotOptimize(
            FeatureCanvas::CanvasLayoutEngine::snap({{x, 1075}, {2560, 1440}}, others, 8 / kScale));
    }
    reportFrameShare(state);
}
BENCHMARK(BM_SnapAgainstFifteen);

void BM_ModelDragStepAmongSixteen(benchmark::State& state) {
    // The same sixteen displays on a canvas whose fit gives the same scale,
    // so each step proposes the same frames as the bare snap above.
    using namespace FeatureCanvas;
    std::vector<CanvasDisplay> displays;
    std::map<CoreTypes::DisplayRef, CoreTypes::Point> origins;
    int index = 0;
    for (const auto& frame : gridOfFifteen()) {
        CanvasDisplay d;
        d.ref = CoreTypes::DisplayRef::physical("display-" + std::to_string(index++));
        d.name = "Studio Display";
        d.pointSize = frame.size;
        d.pixelSize = {frame.size.width * 2, frame.size.height * 2};
        d.refreshRate = 60;
        origins.emplace(d.ref, frame.origin);
        displays.push_back(d);
    }
    CanvasDisplay dragged;
    dragged.ref = CoreTypes::DisplayRef::physical("dragged");
    dragged.name = "Dragged";
    dragged.pointSize = {2560, 1440};
    origins.emplace(dragged.ref, CoreTypes::Point{0, 1075});
    displays.push_back(dragged);

    CanvasModel model;
    model.synchronize(displays, CanvasArrangement(origins, displays.front().ref));
    model.setViewport({9600 * kScale + 2 * CanvasModel::fitPadding, 1000});
    if (std::abs(model.transform().scale - kScale) > 1e-9) {
        state.SkipWithError("the fitted scale is not the one the snap floor uses");
        return;
    }
    model.beginDrag(dragged.ref);
    double x = 0;
    for (auto _ : state) {
        x = x > 9600 ? 0 : x + 37;
        model.drag(dragged.ref, {x * kScale, 0});
        benchmark::DoNotOptimize(model.scene().tiles.data());
    }
    model.endDrag();
    reportFrameShare(state);
}
BENCHMARK(BM_ModelDragStepAmongSixteen);

}  // namespace
