// The command socket serves one connection at a time, each with a fresh
// connect, one request line and one reply: scripts that poll `status` must
// see a round trip well under a millisecond, and one client looping must be
// able to sustain thousands of requests per second.

#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <string>

#include "Automation/Socket/CLISocketServer.hpp"
#include "CommandFakes.hpp"
#include "SocketClient.hpp"

using namespace norvane::Automation;
using namespace norvane::Automation::testing;

namespace {

/// A listening server over the real command handler and small fakes.
class Served {
public:
    Served() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "norvane-bench-XXXXXX").string();
        folder_ = ::mkdtemp(pattern.data());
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

// One client looping: the time per iteration is the round trip, the items
// per second the sustained rate.
void BM_StatusRoundTrip(benchmark::State& state) {
    Served served;
    const std::filesystem::path path = served.path();
    for (auto _ : state) {
        const std::string reply = exchange(path, "{\"status\":{}}\n");
        if (reply.empty()) {
            state.SkipWithError("no reply");
            break;
        }
        benchmark::DoNotOptimize(reply.data());
    }
    state.SetItemsProcessed(state.iterations());
}

BENCHMARK(BM_StatusRoundTrip)->UseRealTime()->MinTime(2.0);

}  // namespace
