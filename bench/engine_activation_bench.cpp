// A switch between display groups waits for the platform for seconds (mode
// checks, departure of released displays); what the engine adds on top of
// those waits must stay small. On the simulated machine with a clock that
// jumps to every deadline, the waits cost nothing and the CPU time left is
// the engine's own work plus the simulated platform's bookkeeping.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "CoreTypes/Errors/GroupActivationError.hpp"
#include "CoreTypes/Model/DisplayGroup.hpp"
#include "CoreTypes/Support/Clock.hpp"
#include "DisplayKit/DisplayProvider.hpp"
#include "GroupEngine/ActivationTransaction.hpp"
#include "GroupEngine/EngineSession.hpp"
#include "GroupEngine/EngineStateMachine.hpp"
#include "GroupEngine/FailureReason.hpp"
#include "Platform/Machine/SimulatedMachine.hpp"
#include "Platform/VirtualDisplay/ObjectRuntime.hpp"
#include "VirtualDisplayKit/CoreGraphicsDisplayProbe.hpp"
#include "VirtualDisplayKit/PrivateAPI/NativeDisplayBuilder.hpp"
#include "VirtualDisplayKit/PrivateAPI/PrivateAPIResolver.hpp"
#include "VirtualDisplayKit/VirtualDisplayManager.hpp"

using namespace norvane;
using namespace std::chrono_literals;

namespace {

CoreTypes::VirtualDisplaySpec virtualSpec(std::uint8_t n, std::int64_t width, std::int64_t height) {
    CoreTypes::VirtualDisplaySpec s;
    s.id.bytes[6] = 0x40;
    s.id.bytes[8] = 0x80;
    s.id.bytes[15] = n;
    s.name = "Bench " + std::to_string(n);
    s.pixelWidth = width;
    s.pixelHeight = height;
    s.refreshRate = 60;
    return s;
}

/// Three virtual displays side by side, the first one main.
CoreTypes::DisplayGroup threeDisplayGroup(std::uint8_t n) {
    CoreTypes::DisplayGroup g;
    g.id.bytes[6] = 0x40;
    g.id.bytes[8] = 0x80;
    g.id.bytes[15] = n;
    g.name = "Bench group " + std::to_string(n);
    g.displays = {virtualSpec(static_cast<std::uint8_t>(n * 10 + 1), 1920, 1080),
                  virtualSpec(static_cast<std::uint8_t>(n * 10 + 2), 2560, 1440),
                  virtualSpec(static_cast<std::uint8_t>(n * 10 + 3), 1920, 1200)};
    double x = 0;
    for (const auto& s : g.displays) {
        g.layout[CoreTypes::DisplayRef::virtualDisplay(s.id)] = CoreTypes::Point{x, 0};
        x += static_cast<double>(s.pixelWidth);
    }
    g.mainDisplayRef = CoreTypes::DisplayRef::virtualDisplay(g.displays.front().id);
    return g;
}

/// The default simulated machine (built-in panel and one external monitor)
/// with the real display provider and virtual-display manager over it.
struct SimulatedStack {
    std::shared_ptr<CoreTypes::ManualClock> clock =
        std::make_shared<CoreTypes::ManualClock>(/*autoAdvance=*/true);
    std::shared_ptr<Platform::SimulatedMachine> machine =
        Platform::SimulatedMachine::makeDefault(clock);
    DisplayKit::DisplayProvider displays{machine->displays(), clock, 300ms, 5s};
    VirtualDisplayKit::VirtualDisplayManager virtualDisplays{
        VirtualDisplayKit::VirtualDisplayGateOutcome::usable(false),
        std::make_shared<VirtualDisplayKit::NativeDisplayBuilder>(
            *VirtualDisplayKit::PrivateAPIResolver(machine->objectRuntime()).resolve(),
            Platform::DispatchQueue::global(Platform::QualityOfService::userInitiated)),
        std::make_shared<VirtualDisplayKit::CoreGraphicsDisplayProbe>(machine->displays()), clock};
    GroupEngine::EngineStateMachine states;
    GroupEngine::EngineSession session = GroupEngine::EngineSession::none();

    void activate(const CoreTypes::DisplayGroup& group) {
        GroupEngine::ActivationTransaction transaction(
            displays, virtualDisplays, *clock, group, session, true,
            [this](const CoreTypes::GroupEngineState& s) { states.transition(s); }, [] {});
        session = transaction.run();
    }
};

// Each iteration switches to the other group: three displays created,
// verified, arranged and mode-checked, and the other group's three released
// and waited for.
void BM_SwitchBetweenThreeDisplayGroups(benchmark::State& state) {
    SimulatedStack stack;
    const CoreTypes::DisplayGroup groups[] = {threeDisplayGroup(1), threeDisplayGroup(2)};
    std::size_t next = 0;
    try {
        stack.activate(groups[next]);
        next = 1 - next;
        const CoreTypes::Duration clockBefore = stack.clock->elapsed();
        for (auto _ : state) {
            stack.activate(groups[next]);
            next = 1 - next;
        }
        // The platform waits the clock skipped, for comparison with the CPU
        // time the engine spent.
        const auto waited = std::chrono::duration<double>(stack.clock->elapsed() - clockBefore);
        if (stack.virtualDisplays.retainedDisplayIDs().size() != 3) {
            state.SkipWithError("the switches left other than three virtual displays held");
        }
        state.counters["clock_s"] =
            benchmark::Counter(waited.count(), benchmark::Counter::kAvgIterations);
    } catch (const CoreTypes::GroupActivationError& error) {
        state.SkipWithError(GroupEngine::reason(error).c_str());
    }
}
BENCHMARK(BM_SwitchBetweenThreeDisplayGroups)->Unit(benchmark::kMicrosecond);

}  // namespace
