// Snapping runs on every step of a drag, so it must leave almost all of a
// 60 Hz frame (16 ms) to drawing. The counter frame_share is the time of one
// snap as a share of that frame.

#include <benchmark/benchmark.h>

#include <vector>

#include "FeatureCanvas/Engine/CanvasLayoutEngine.hpp"

using namespace norvane;

namespace {

void BM_SnapAgainstFifteen(benchmark::State& state) {
    // Fifteen displays in a 5 × 3 grid of 1920 × 1080, and one dragged among them.
    std::vector<CoreTypes::Rect> others;
    for (int row = 0; row < 3; ++row) {
        for (int column = 0; column < 5; ++column) {
            others.push_back({{column * 1920.0, row * 1080.0}, {1920, 1080}});
        }
    }
    double x = 0;
    for (auto _ : state) {
        x = x > 9600 ? 0 : x + 37;  // a different proposed position each step
        benchmark::DoNotOptimize(FeatureCanvas::CanvasLayoutEngine::snap(
            {{x, 1075}, {2560, 1440}}, others, 8 / 0.19));
    }
    constexpr double frame = 0.016;
    state.counters["frame_share"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * frame,
        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_SnapAgainstFifteen);

}  // namespace
