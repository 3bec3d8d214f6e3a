// The app must answer its command socket soon after it is launched, and stay
// small while it idles: building the whole service graph on the default
// simulated machine and starting it until the socket answers should take
// under 300 ms, and the running app should hold under 80 MB once idle.
// Answering requests must not grow it: 50,000 `status` requests move its
// resident memory by less than 1 MB. With 10,000 groups a `status` costs
// what a `list` does.
//
// Floors, measured in the same run: for the start, making a bare Unix-socket
// echo server listen and answering one line through it; for the memory, the
// resident size of this benchmark program, which links the same libraries;
// for the growth, the same number of `list` requests, which keep nothing;
// for `status` with 10,000 groups, `list` with as many.
// Run the whole program: each figure is divided by the floor measured just
// before it.

#include <benchmark/benchmark.h>

#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "AppTests/AppTestSupport.hpp"
#include "Automation/Socket/SocketTransport.hpp"
#include "Composition/AppServices.hpp"
#include "CoreTypes/AppIdentity.hpp"
#include "CoreTypes/Support/Clock.hpp"
#include "CoreTypes/Support/MainQueue.hpp"
#include "CoreTypes/Support/TaskPool.hpp"
#include "ExtraDocks/Protocols/ExtraDockContracts.hpp"
#include "Persistence/ConfigStore.hpp"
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

bool answers(const fs::path& socket, const std::string& request = "{\"status\":{}}\n") {
    try {
        return !Automation::testing::exchange(socket, request).empty();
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

/// The app's environment as its tests give it (`home` and its runtime
/// folder there, the default machine), offscreen and with no log on
/// standard error.
std::map<std::string, std::string> offscreenAppEnvironment(const fs::path& home) {
    auto environment = testing::appEnvironment(home);
    environment["QT_QPA_PLATFORM"] = "offscreen";
    environment["NORVANE_LOG_STDERR"] = "";
    return environment;
}

void BM_IdleAppResidentMemory(benchmark::State& state) {
    const fs::path home = bench::freshFolder();
    const fs::path socket = home / "Library/Application Support/Norvane/nvctl.sock";
    double appKB = 0;
    for (auto _ : state) {
        testing::ChildProcess app({NORVANE_APP_PATH}, offscreenAppEnvironment(home));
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

/// The built app, offscreen in a fresh home whose configuration holds
/// `groups` groups of the machine's own displays; ended and its home removed
/// when this goes.
class LaunchedApp {
public:
    explicit LaunchedApp(int groups = 0) : home_(bench::freshFolder()) {
        if (groups > 0) {
            CoreTypes::Config config = CoreTypes::Config::empty();
            for (int i = 0; i < groups; ++i) {
                CoreTypes::DisplayGroup group;
                group.id = CoreTypes::Uuid::random();
                group.name = "Group " + std::to_string(i);
                group.includePhysicalDisplays = true;
                config.groups.push_back(std::move(group));
            }
            Persistence::ConfigStore(home_ / "Library/Application Support/Norvane").save(config);
        }
        app_.emplace(std::vector<std::string>{NORVANE_APP_PATH}, offscreenAppEnvironment(home_));
    }
    ~LaunchedApp() {
        app_.reset();
        fs::remove_all(home_);
    }
    LaunchedApp(const LaunchedApp&) = delete;
    LaunchedApp& operator=(const LaunchedApp&) = delete;

    [[nodiscard]] fs::path socket() const {
        return home_ / "Library/Application Support/Norvane/nvctl.sock";
    }
    /// True once the app answers, within a minute.
    [[nodiscard]] bool answering() const {
        return testing::poll([&] { return answers(socket()); }, testing::after(60s));
    }
    [[nodiscard]] double residentKiB() const {
        return residentKilobytes(std::to_string(app_->pid()));
    }

private:
    fs::path home_;
    std::optional<testing::ChildProcess> app_;
};

/// The resident growth of a running app over `requests` of `request`, in
/// KiB, after a tenth as many have warmed it up; negative when it never
/// answered.
double residentGrowthKiB(const std::string& request, int requests) {
    const LaunchedApp app;
    const auto ask = [&](int count) {
        for (int i = 0; i < count; ++i) {
            if (!answers(app.socket(), request)) {
                return false;
            }
        }
        return true;
    };
    if (!app.answering() || !ask(requests / 10)) {
        return -1;
    }
    const double before = app.residentKiB();
    return ask(requests) ? app.residentKiB() - before : -1;
}

// A hundredth as many in the single run under CTest, which only checks that
// the benchmark still works.
const int growthRequests = std::getenv("NORVANE_BENCH_SMOKE") != nullptr ? 500 : 50'000;
double listGrowthKiB = 0;

/// The growth over `growthRequests` of `request`, as the benchmark's figure.
double growthBenchmark(benchmark::State& state, const std::string& request) {
    double growth = 0;
    for (auto _ : state) {
        growth = residentGrowthKiB(request, growthRequests);
        if (growth < 0) {
            state.SkipWithError("the app never answered");
            break;
        }
        state.SetIterationTime(1);
    }
    state.counters["growth_KiB"] = growth;
    return growth;
}

void BM_ListRequestsResidentGrowth(benchmark::State& state) {
    listGrowthKiB = growthBenchmark(state, "{\"list\":{}}\n");
}

void BM_StatusRequestsResidentGrowth(benchmark::State& state) {
    const double growth = growthBenchmark(state, "{\"status\":{}}\n");
    state.counters["bytes_per_request"] = growth * 1024 / growthRequests;
    state.counters["over_list_KiB"] = growth - listGrowthKiB;
}

// A status costs what a list costs, however many groups there are: both
// read the configuration once. The list is the floor.
const int manyGroups = std::getenv("NORVANE_BENCH_SMOKE") != nullptr ? 100 : 10'000;
double listWithManyGroups = 0;

/// Times each reply to `request` from an app holding `manyGroups` groups;
/// returns the mean in seconds, or a negative number when it never answered.
double replyWithManyGroups(benchmark::State& state, const std::string& request) {
    const LaunchedApp app(manyGroups);
    if (!app.answering()) {
        state.SkipWithError("the app never answered");
        return -1;
    }
    double total = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const bool ok = answers(app.socket(), request);
        const auto took = std::chrono::steady_clock::now() - start;
        if (!ok) {
            state.SkipWithError("no reply");
            return -1;
        }
        state.SetIterationTime(seconds(took));
        total += seconds(took);
    }
    const double mean = total / static_cast<double>(std::max<std::int64_t>(1, state.iterations()));
    state.counters["ms"] = mean * 1000;
    state.counters["groups"] = manyGroups;
    return mean;
}

void BM_ListWithManyGroups(benchmark::State& state) {
    listWithManyGroups = replyWithManyGroups(state, "{\"list\":{}}\n");
}

void BM_StatusWithManyGroups(benchmark::State& state) {
    const double mean = replyWithManyGroups(state, "{\"status\":{}}\n");
    if (mean > 0 && listWithManyGroups > 0) {
        state.counters["over_list"] = mean / listWithManyGroups;
    }
}

BENCHMARK(BM_EchoServerReady)->UseManualTime()->Iterations(50);
BENCHMARK(BM_GraphStartedUntilSocketReady)->UseManualTime()->Iterations(10);
BENCHMARK(BM_IdleAppResidentMemory)->UseManualTime()->Iterations(1);
BENCHMARK(BM_ListRequestsResidentGrowth)->UseManualTime()->Iterations(1);
BENCHMARK(BM_StatusRequestsResidentGrowth)->UseManualTime()->Iterations(1);
BENCHMARK(BM_ListWithManyGroups)->UseManualTime()->Iterations(20);
BENCHMARK(BM_StatusWithManyGroups)->UseManualTime()->Iterations(20);

}  // namespace
