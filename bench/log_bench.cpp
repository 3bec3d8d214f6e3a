// Logging sits on hot paths (display callbacks, DDC retries): a line with no
// sink installed must cost next to nothing, and a persisted line must stay
// well below a millisecond.

#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <string>

#include "CoreTypes/Logging/Log.hpp"
#include "CoreTypes/Logging/PersistentLogStore.hpp"
#include "TestSupport/FreshFolder.hpp"

using namespace norvane::CoreTypes;

namespace {

void BM_LogLineWithoutSinks(benchmark::State& state) {
    const Logger& log = Log::display();
    for (auto _ : state) {
        log.info("mode %{public}s at %{public}d Hz", "3840x2160", 60);
    }
}
BENCHMARK(BM_LogLineWithoutSinks);

void BM_LogLineToPersistentStore(benchmark::State& state) {
    const auto folder = norvane::testing::makeFreshFolder("norvane-log-bench-");
    auto store = std::make_shared<PersistentLogStore>(folder / "norvane.jsonl");
    ScopedLogSink installed(store);
    const Logger& log = Log::display();
    for (auto _ : state) {
        log.info("mode %{public}s at %{public}d Hz", "3840x2160", 60);
    }
    std::filesystem::remove_all(folder);
}
BENCHMARK(BM_LogLineToPersistentStore);

}  // namespace
