// The command socket serves one connection at a time, each with a fresh
// connect, one request line and one reply: scripts that poll `status` must
// see a round trip well under a millisecond, and one client looping must be
// able to sustain thousands of requests per second.
//
// The floor is the same exchange with a bare Unix-socket echo server (accept,
// read one line, write it back, close) measured in the same run, so that the
// figures can be read as ratios on a machine whose speed varies. Run the
// whole program: the status benchmark divides by the echo floor measured
// just before it.

#include <benchmark/benchmark.h>

#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Automation/Socket/CLISocketServer.hpp"
#include "Automation/Socket/SocketTransport.hpp"
#include "SocketEcho.hpp"
#include "TestSupport/CommandFakes.hpp"
#include "TestSupport/SocketClient.hpp"

using namespace norvane::Automation;
using namespace norvane::Automation::testing;
using norvane::bench::EchoServer;
using norvane::bench::freshFolder;

namespace {

/// A listening server over the real command handler and small fakes.
class Served {
public:
    Served() : folder_(freshFolder()) {
        rig_.setGroups({makeGroup(1, "Work"), makeGroup(2, "Home")}, uuid(1));
        rig_.engine->current.set(GroupEngineState::active(uuid(1)));
        server_ = std::make_unique<CLISocketServer>(rig_.handler, folder_ / "nvctl.sock");
        server_->start();
    }
    ~Served() {
        server_.reset();
        std::filesystem::remove_all(folder_);
    }
    [[nodiscard]] std::filesystem::path path() const { return server_->socketURL(); }

private:
    std::filesystem::path folder_;
    HandlerRig rig_;
    std::unique_ptr<CLISocketServer> server_;
};

/// Times each round trip and reports the median and the 99th percentile in
/// microseconds; returns the median.
template <class Exchange>
double measure(benchmark::State& state, Exchange&& once) {
    std::vector<double> micros;
    micros.reserve(1 << 16);
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const std::string reply = once();
        const auto took = std::chrono::steady_clock::now() - start;
        if (reply.empty()) {
            state.SkipWithError("no reply");
            break;
        }
        state.SetIterationTime(std::chrono::duration<double>(took).count());
        micros.push_back(std::chrono::duration<double, std::micro>(took).count());
    }
    state.SetItemsProcessed(state.iterations());
    if (micros.empty()) {
        return 0;
    }
    std::sort(micros.begin(), micros.end());
    const auto at = [&](double q) {
        return micros[std::min(micros.size() - 1, static_cast<std::size_t>(q * micros.size()))];
    };
    state.counters["p50_us"] = at(0.50);
    state.counters["p99_us"] = at(0.99);
    state.counters["samples"] = static_cast<double>(micros.size());
    return at(0.50);
}

/// The echo floor's median, for the ratio of the benchmark that follows.
double echoMedian = 0;

void BM_EchoRoundTrip(benchmark::State& state) {
    EchoServer echo;
    const std::filesystem::path path = echo.path();
    echoMedian = measure(state, [&] { return exchange(path, "{\"status\":{}}\n"); });
}

// One client looping: the time per iteration is the round trip, the items
// per second the sustained rate.
void BM_StatusRoundTrip(benchmark::State& state) {
    Served served;
    const std::filesystem::path path = served.path();
    const double median = measure(state, [&] { return exchange(path, "{\"status\":{}}\n"); });
    if (echoMedian > 0) {
        state.counters["p50_over_echo"] = median / echoMedian;
    }
}

BENCHMARK(BM_EchoRoundTrip)->UseManualTime()->MinTime(2.0);
BENCHMARK(BM_StatusRoundTrip)->UseManualTime()->MinTime(2.0);

}  // namespace
