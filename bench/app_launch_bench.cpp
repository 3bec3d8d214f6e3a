// The app must answer its command socket soon after it is launched, and stay
// small while it idles: building the whole service graph on the default
// simulated machine and starting it until the socket answers should take
// under 300 ms, and the running app should hold under 80 MB once idle.
//
// Floors, measured in the same run: for the start, making a bare Unix-socket
// echo server listen and answering one line through it; for the memory, the
// resident size of this benchmark program, which links the same libraries.
// Run the whole program: each figure is divided by the floor measured just
// before it.

#include <benchmark/benchmark.h>

#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <string>
#include <thread>

#include "Automation/Socket/SocketTransport.hpp"
#include "Composition/AppServices.hpp"
#include "CoreTypes/AppIdentity.hpp"
#include "CoreTypes/Support/Clock.hpp"
#include "CoreTypes/Support/MainQueue.hpp"
#include "CoreTypes/Support/TaskPool.hpp"
#include "ExtraDocks/Protocols/ExtraDockContracts.hpp"
#include "Platform/Machine/SimulatedMachine.hpp"
#include "SocketEcho.hpp"
#include "TestSupport/ChildProcess.hpp"
#include "TestSupport/SocketClient.hpp"

namespace {

using namespace norvane;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

/// Panels nobody sees: the benchmark has no windows.
class NoPanels final : public ExtraDocks::DockPanelBuilding {
public:
    std::shared_ptr<ExtraDocks::DockPanelControlling> makePanel(
        const ExtraDocks::DockConfig&, const std::set<std::string>&,
        const ExtraDocks::DockScreen&) override {
        return nullptr;
    }
};

bool answers(const fs::path& socket) {
    try {
        return !Automation::testing::exchange(socket, "{\"status\":{}}\n").empty();
    } catch (const std::exception&) {
        return false;
    }
}

double seconds(std::chrono::steady_clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

double echoFloor = 0;

void BM_EchoServerReady(benchmark::State& state) {
    double total = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        bench::EchoServer echo;
        const bool ok = answers(echo.path());
        const auto took = std::chrono::steady_clock::now() - start;
        if (!ok) {
            state.SkipWithError("no echo");
            break;
        }
        state.SetIterationTime(seconds(took));
        total += seconds(took);
    }
    echoFloor = total / static_cast<double>(std::max<std::int64_t>(1, state.iterations()));
}

void BM_GraphStartedUntilSocketReady(benchmark::State& state) {
    const fs::path home = bench::freshFolder();
    ::setenv("HOME", home.c_str(), 1);
    auto clock = CoreTypes::SystemClock::shared();
    auto machine = Platform::SimulatedMachine::makeDefault(clock);
    Platform::ScopedPlatform platform(machine->services());
    CoreTypes::TaskPool pool;
    double total = 0;
    for (auto _ : state) {
        auto mainQueue = std::make_shared<CoreTypes::ManualMainQueue>();
        const auto start = std::chrono::steady_clock::now();
        auto services = Composition::AppServices::make(
            Composition::AppEnvironment{.platform = machine->services(),
                                        .clock = clock,
                                        .wallClock = CoreTypes::SystemWallClock::shared(),
                                        .mainQueue = mainQueue,
                                        .pool = &pool,
                                        .supportDirectory =
                                            CoreTypes::AppIdentity::supportDirectoryURL(),
                                        .homeDirectory = home,
                                        .appVersion = "1.0",
                                        .updateFeedURL = std::nullopt},
            Composition::AppUserInterface{.dockPanels = std::make_shared<NoPanels>()});
        services->start();
        const fs::path socket = Automation::CLISocket::defaultURL();
        bool ready = false;
        while (!ready && std::chrono::steady_clock::now() - start < 10s) {
            mainQueue->drain();
            if (fs::exists(socket)) {
                // The main queue keeps running while the reply is awaited, as in the app.
                auto reply = std::async(std::launch::async, [&socket] { return answers(socket); });
                while (reply.wait_for(0s) != std::future_status::ready) {
                    mainQueue->drain();
                    std::this_thread::yield();
                }
                ready = reply.get();
            }
        }
        const auto took = std::chrono::steady_clock::now() - start;
        services->stop();
        pool.waitIdle();
        mainQueue->drain();
        services.reset();
        if (!ready) {
            state.SkipWithError("the socket never answered");
            break;
        }
        state.SetIterationTime(seconds(took));
        total += seconds(took);
    }
    const double mean = total / static_cast<double>(std::max<std::int64_t>(1, state.iterations()));
    state.counters["ms"] = mean * 1000;
    if (echoFloor > 0) {
        state.counters["over_echo"] = mean / echoFloor;
    }
    fs::remove_all(home);
}

/// Resident kilobytes of `pid` ("self" for this program).
double residentKilobytes(const std::string& pid) {
    std::ifstream status("/proc/" + pid + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.starts_with("VmRSS:")) {
            return std::stod(line.substr(6));
        }
    }
    return 0;
}

void BM_IdleAppResidentMemory(benchmark::State& state) {
    const fs::path home = bench::freshFolder();
    const fs::path socket = home / "Library/Application Support/Norvane/nvctl.sock";
    double appKB = 0;
    for (auto _ : state) {
        testing::ChildProcess app({NORVANE_APP_PATH},
                                  {{"HOME", home.string()},
                                   {"QT_QPA_PLATFORM", "offscreen"},
                                   {"NORVANE_SIMULATED_MACHINE", ""},
                                   {"NORVANE_LOG_STDERR", ""}});
        if (!testing::poll([&] { return answers(socket); }, testing::after(20s))) {
            state.SkipWithError("the app never answered");
            break;
        }
        // Idle: the start has ended and nothing else is asked of it.
        (void)testing::poll([] { return false; }, testing::after(1s));
        appKB = residentKilobytes(std::to_string(app.pid()));
        state.SetIterationTime(1);
    }
    const double floorKB = residentKilobytes("self");
    state.counters["app_MB"] = appKB / 1024;
    state.counters["floor_MB"] = floorKB / 1024;
    if (floorKB > 0) {
        state.counters["over_floor"] = appKB / floorKB;
    }
    fs::remove_all(home);
}

BENCHMARK(BM_EchoServerReady)->UseManualTime()->Iterations(50);
BENCHMARK(BM_GraphStartedUntilSocketReady)->UseManualTime()->Iterations(10);
BENCHMARK(BM_IdleAppResidentMemory)->UseManualTime()->Iterations(1);

}  // namespace
