// One brightness get or set on an external monitor, through the controller,
// the session, the transport and the simulated monitor's bus. The clock jumps
// to every deadline, so the waits DDC/CI mandates cost no real time: the real
// time per operation is our own work, and the clock time per operation must
// be exactly the mandated waits plus the simulated bus time.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "CoreTypes/Coding/Json.hpp"
#include "CoreTypes/Errors/DDCError.hpp"
#include "CoreTypes/Support/Clock.hpp"
#include "DDCKit/DDCController.hpp"
#include "DDCKit/Gamma/CoreGraphicsGammaAccess.hpp"
#include "DDCKit/Protocol/VCPPacket.hpp"
#include "DDCKit/Transport/I2CTransportFactory.hpp"
#include "Platform/Machine/SimulatedMachine.hpp"

using namespace norvane;
using namespace std::chrono_literals;

namespace {

constexpr std::uint32_t kExternal = 2;

enum class Path { avService, framebuffer };

/// The default machine (arm64: AV services), or the same machine on another
/// processor family (framebuffer I2C), with the controller built over it.
struct Rig {
    std::shared_ptr<CoreTypes::ManualClock> clock =
        std::make_shared<CoreTypes::ManualClock>(/*autoAdvance=*/true);
    std::shared_ptr<Platform::SimulatedMachine> machine;
    std::shared_ptr<DDCKit::I2CTransport> transport;
    std::unique_ptr<DDCKit::DDCController> controller;

    explicit Rig(Path path) {
        auto description =
            CoreTypes::Json::parse(std::string(Platform::SimulatedMachine::defaultDescription()));
        description.erase("keyValueStore");  // it would live in the home folder
        if (path == Path::framebuffer) {
            description["system"]["processorFamily"] = "x86_64";
        }
        machine = Platform::SimulatedMachine::fromDescription(description.dump(), clock);
        const auto services = machine->services();
        const auto facts = DDCKit::PlatformFacts::of(services);
        transport = DDCKit::I2CTransportFactory::makeDefault(
            DDCKit::DDCController::kTransferTimeout, facts, services);
        controller = std::make_unique<DDCKit::DDCController>(
            transport,
            std::make_shared<DDCKit::CoreGraphicsGammaAccess>(services.displays), facts,
            DDCKit::RetryPolicy{}, std::make_shared<DDCKit::TaskSleeper>(clock), clock,
            services.displays);
        (void)controller->capabilities(kExternal);
        machine->ioRegistry()->clearTransfers();
    }

    /// Each transfer in the record was one of ours, succeeded, and there are
    /// `perOperation` of them for each operation; also the bus time they took.
    [[nodiscard]] std::string checkRecord(std::int64_t operations, std::size_t perOperation,
                                          CoreTypes::Duration& busTime) const {
        const auto transfers = machine->ioRegistry()->transfers();
        if (transfers.size() != static_cast<std::size_t>(operations) * perOperation) {
            return "expected " + std::to_string(perOperation) + " transfers per operation, got " +
                   std::to_string(transfers.size()) + " for " + std::to_string(operations);
        }
        busTime = CoreTypes::Duration::zero();
        for (const auto& t : transfers) {
            if (t.displayID != kExternal || t.status != Platform::RegistryStatusCode::success) {
                return "a transfer failed or went elsewhere";
            }
            busTime += t.finished - t.started;
        }
        return {};
    }
};

void report(benchmark::State& state, const Rig& rig, CoreTypes::Duration clockTime,
            std::size_t perOperation, CoreTypes::Duration mandatedWaits) {
    const auto operations = static_cast<std::int64_t>(state.iterations());
    CoreTypes::Duration busTime{};
    if (const auto problem = rig.checkRecord(operations, perOperation, busTime);
        !problem.empty()) {
        state.SkipWithError(problem.c_str());
        return;
    }
    // Bus time includes the framebuffer request's own reply delay; nothing
    // else may have advanced the clock (a retry's pause would).
    if (clockTime != mandatedWaits * operations + busTime) {
        state.SkipWithError("the clock moved by more than the mandated waits: a retry or a stall");
        return;
    }
    state.counters["clock_ms"] = benchmark::Counter(
        std::chrono::duration<double, std::milli>(clockTime).count(),
        benchmark::Counter::kAvgIterations);
}

void BM_DDCGet(benchmark::State& state) {
    const auto path = static_cast<Path>(state.range(0));
    Rig rig(path);
    const auto before = rig.clock->elapsed();
    try {
        for (auto _ : state) {
            benchmark::DoNotOptimize(
                rig.controller->read(CoreTypes::DDCControl::brightness, kExternal));
        }
    } catch (const CoreTypes::DDCError& error) {
        state.SkipWithError(error.description().c_str());
        return;
    }
    // AV services: a write and a read; framebuffer: one request carrying both.
    report(state, rig, rig.clock->elapsed() - before, path == Path::avService ? 2 : 1,
           DDCKit::RetryPolicy{}.replyDelay);
}
BENCHMARK(BM_DDCGet)->Arg(static_cast<int>(Path::avService))
    ->Arg(static_cast<int>(Path::framebuffer))->ArgName("framebuffer")
    ->UseRealTime()->Unit(benchmark::kMicrosecond);

void BM_DDCSet(benchmark::State& state) {
    const auto path = static_cast<Path>(state.range(0));
    Rig rig(path);
    const auto before = rig.clock->elapsed();
    std::int64_t value = 0;
    try {
        for (auto _ : state) {
            rig.controller->write(CoreTypes::DDCControl::brightness, value, kExternal);
            value = (value + 7) % 101;
        }
    } catch (const CoreTypes::DDCError& error) {
        state.SkipWithError(error.description().c_str());
        return;
    }
    report(state, rig, rig.clock->elapsed() - before, 1, DDCKit::RetryPolicy{}.replyDelay);
}
BENCHMARK(BM_DDCSet)->Arg(static_cast<int>(Path::avService))
    ->Arg(static_cast<int>(Path::framebuffer))->ArgName("framebuffer")
    ->UseRealTime()->Unit(benchmark::kMicrosecond);

// The floor: the same Get brightness exchange straight on the transport,
// without the session, its waits, the controller's maps or any parsing.
void BM_BareExchange(benchmark::State& state) {
    const auto path = static_cast<Path>(state.range(0));
    Rig rig(path);
    const std::vector<std::uint8_t> getBrightness{0x01, 0x10};
    const auto packet = DDCKit::VCPPacket::frame(getBrightness);
    for (auto _ : state) {
        rig.transport->write(packet, kExternal);
        benchmark::DoNotOptimize(rig.transport->read(11, kExternal));
    }
}
BENCHMARK(BM_BareExchange)->Arg(static_cast<int>(Path::avService))
    ->Arg(static_cast<int>(Path::framebuffer))->ArgName("framebuffer")
    ->UseRealTime()->Unit(benchmark::kMicrosecond);

}  // namespace
