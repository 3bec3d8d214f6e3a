// Snapshots are taken on every settled reconfiguration and by every reader of
// the topology; planning and validation run before every commit and on every
// captured arrangement. Both should stay far below a frame's time.

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "CoreTypes/Support/Clock.hpp"
#include "DisplayKit/ArrangementPlanner.hpp"
#include "DisplayKit/DisplayProvider.hpp"
#include "DisplayKit/LayoutValidator.hpp"
#include "Platform/Display/SimulatedDisplayServices.hpp"

using namespace norvane;

namespace {

std::shared_ptr<Platform::SimulatedDisplayServices> machineWith(int displays) {
    std::vector<Platform::SimulatedDisplay> list;
    for (int i = 0; i < displays; ++i) {
        Platform::SimulatedDisplay d;
        d.displayID = static_cast<std::uint32_t>(i + 1);
        d.vendorNumber = 4268;
        d.modelNumber = 41290;
        d.serialNumber = static_cast<std::uint32_t>(1000 + i);
        d.uuid = CoreTypes::Uuid::random();
        d.origin = {1920.0 * i, 0};
        d.modes = {{0, 3840, 2160, 1920, 1080, 60}, {0, 1920, 1080, 1920, 1080, 60}};
        d.currentModeIndex = 0;
        list.push_back(d);
    }
    return std::make_shared<Platform::SimulatedDisplayServices>(
        std::make_shared<CoreTypes::ManualClock>(), std::move(list));
}

void BM_Snapshot(benchmark::State& state) {
    auto services = machineWith(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        benchmark::DoNotOptimize(DisplayKit::DisplayProvider::takeSnapshot(*services));
    }
}
BENCHMARK(BM_Snapshot)->Arg(2)->Arg(6);

// Six displays rearranged into a 3 × 2 grid with one mode change: the
// engine's largest realistic plan.
void BM_PlanAndValidateSixDisplays(benchmark::State& state) {
    auto services = machineWith(6);
    const auto topology = DisplayKit::DisplayProvider::takeSnapshot(*services);
    CoreTypes::LayoutPlan plan;
    for (std::uint32_t i = 0; i < 6; ++i) {
        plan.placements.push_back({i + 1, {1920.0 * (i % 3), 1080.0 * (i / 3)}});
    }
    plan.modeChanges.push_back({6, {1920, 1080, 1920, 1080, 60}});
    const auto unknown = [](std::uint32_t id) {
        return CoreTypes::DisplayRef::physical(std::to_string(id));
    };
    for (auto _ : state) {
        auto frames = DisplayKit::ArrangementPlanner::plannedFrames(plan, topology, unknown);
        DisplayKit::LayoutValidator::validate(frames);
        benchmark::DoNotOptimize(frames);
    }
}
BENCHMARK(BM_PlanAndValidateSixDisplays);

}  // namespace
