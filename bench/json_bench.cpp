// Writing and reading a configuration-sized document: every save and load
// goes through these two calls.

#include <benchmark/benchmark.h>

#include <string>

#include "CoreTypes/Coding/JsonCoding.hpp"

using namespace norvane::CoreTypes;

namespace {

// Builds 50 groups of four displays, 200 displays in all, mixing strings, whole numbers, fractions
// and booleans as well as nested objects.
Json sampleDocument() {
    Json groups = Json::array();
    for (int g = 0; g < 50; ++g) {
        Json displays = Json::array();
        Json layout = Json::object();
        for (int d = 0; d < 4; ++d) {
            // The single digit completes the UUID's last block of twelve, so d must stay below 10.
            // The same four keys recur in every group, which is harmless as each group has its own
            // layout object.
            const std::string key =
                "virtual:5E1F7E57-0000-4000-8000-00000000000" + std::to_string(d);
            displays.push_back({{"name", "Display " + std::to_string(d)},
                                {"pixelWidth", 3840},
                                {"pixelHeight", 2160},
                                {"refreshRate", 59.94},
                                {"hiDPI", true}});
            // Yields fractions as well as whole values: 1512.5 for d = 1, 3025 for d = 2.
            layout[key] = {{"x", 1512.5 * d}, {"y", 0}};
        }
        groups.push_back({{"name", "Group/" + std::to_string(g)},
                          {"displays", displays},
                          {"layout", layout},
                          {"modifiedAt", 818843696.0}});
    }
    return {{"schemaVersion", 4}, {"groups", groups}, {"settings", Json::object()}};
}

void BM_WritePrettySorted(benchmark::State& state) {
    const Json doc = sampleDocument();
    const JsonWriteOptions options{.pretty = true, .sortedKeys = true};
    for (auto _ : state) {
        benchmark::DoNotOptimize(writeJson(doc, options));
    }
}
BENCHMARK(BM_WritePrettySorted);

void BM_WriteCompact(benchmark::State& state) {
    // The same document as above under the default options, so the two write figures differ only
    // by formatting.
    const Json doc = sampleDocument();
    for (auto _ : state) {
        benchmark::DoNotOptimize(writeJson(doc));
    }
}
BENCHMARK(BM_WriteCompact);

void BM_Parse(benchmark::State& state) {
    // Written once before the loop in the indented, sorted form, so the parser also has whitespace
    // to skip.
    const std::string text = writeJson(sampleDocument(), {.pretty = true, .sortedKeys = true});
    for (auto _ : state) {
        benchmark::DoNotOptimize(parseJson(text));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_Parse);

}  // namespace
