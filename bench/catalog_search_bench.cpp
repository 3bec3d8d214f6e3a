// The template picker searches at every keystroke, recomputing every entry's
// search fields each time: a query over the shipped catalogue has to stay
// well under a millisecond. The 10,000-entry runs show how that scales with a
// large user overlay.

#include <benchmark/benchmark.h>

#include <array>
#include <cstdio>
#include <string>
#include <vector>

#include "Catalog/CatalogSearch.hpp"
#include "Catalog/DisplayCatalog.hpp"

using namespace norvane::Catalog;
using norvane::CoreTypes::CatalogEntry;
using norvane::CoreTypes::CatalogFamily;

namespace {

// Loads the catalogue on the first call and hands every later call the same vector by reference.
// The google-benchmark library may enter a benchmark function several times while it settles on an
// iteration count, and the load isn't repeated for those.
const std::vector<CatalogEntry>& shipped() {
    static const std::vector<CatalogEntry> entries = [] {
        // Found beside this program, as the app finds it.
        const DisplayCatalog catalog(
            CatalogSources{.bundledURL = CatalogSources::defaults().bundledURL});
        // The static vector is filled before the local catalog is destroyed, so the entries
        // outlive it.
        return catalog.entries();
    }();
    return entries;
}

/// Entries shaped like real ones: makers, model numbers, the common sizes,
/// years and diagonals, some with notes.
const std::vector<CatalogEntry>& synthetic() {
    // Every field follows from the index i alone, with no randomness, so each run ranks the same
    // 10,000 entries and timings stay comparable.
    static const std::vector<CatalogEntry> entries = [] {
        constexpr std::array<const char*, 12> vendors{"Dell",      "LG",      "Samsung", "ASUS",
                                                      "BenQ",      "EIZO",    "HP",      "Lenovo",
                                                      "ViewSonic", "Philips", "MSI",     "Acer"};
        constexpr std::array<const char*, 6> lines{"UltraSharp", "UltraFine",   "Odyssey",
                                                   "ProArt",     "ThinkVision", "Brilliance"};
        constexpr std::array<std::array<int, 2>, 10> sizes{{{1920, 1080},
                                                            {1920, 1200},
                                                            {2560, 1440},
                                                            {2560, 1600},
                                                            {3440, 1440},
                                                            {3840, 1600},
                                                            {3840, 2160},
                                                            {5120, 1440},
                                                            {5120, 2160},
                                                            {5120, 2880}}};
        constexpr std::array<double, 8> diagonals{23.8, 24.1, 27, 31.5, 34, 37.5, 40, 49};
        std::vector<CatalogEntry> out;
        out.reserve(10000);
        for (int i = 0; i < 10000; ++i) {
            const auto& size = sizes[static_cast<std::size_t>(i) % sizes.size()];
            char model[32];
            // Both numbers stay within two digits (20 to 49, then 0 to 96), so the text is six
            // characters and fits the buffer. For i = 100 it is "U3003Q".
            std::snprintf(model, sizeof model, "U%02d%02dQ", 20 + i % 30, i % 97);
            CatalogEntry e;
            e.id = "synthetic-" + std::to_string(i);
            e.vendor = vendors[static_cast<std::size_t>(i) % vendors.size()];
            e.family = static_cast<CatalogFamily>(i % 5);
            // Dividing by 7 keeps one line name for seven entries in a row, so it doesn't change
            // in step with the vendor. The cast drops the fraction of the diagonal, so 23.8 reads
            // 23. For i = 100 the name is "Odyssey U3003Q 34".
            e.name = std::string(lines[static_cast<std::size_t>(i / 7) % lines.size()]) + " " +
                     model + " " +
                     std::to_string(static_cast<int>(
                         diagonals[static_cast<std::size_t>(i) % diagonals.size()]));
            e.year = 2010 + i % 16;
            e.diagonalInches = diagonals[static_cast<std::size_t>(i) % diagonals.size()];
            e.pixelWidth = size[0];
            e.pixelHeight = size[1];
            e.refreshRates = {60, 144};
            // Width alone decides: 3840 × 1600 counts as HiDPI, 3440 × 1440 does not.
            e.hiDPI = size[0] >= 3840;
            if (i % 3 == 0) {
                e.notes = "Curved ultrawide, USB-C hub";
            }
            out.push_back(std::move(e));
        }
        return out;
    }();
    return entries;
}

// Times the ranking of one fixed query. The result is built and destroyed inside the loop, so its
// allocation and release are part of the measured time.
void search(benchmark::State& state, const std::vector<CatalogEntry>& entries, const char* query) {
    std::size_t matches = 0;
    for (auto _ : state) {
        const auto result = CatalogSearch::rank(entries, query);
        // Entries and query never change between passes, so keeping the last count is enough for
        // the counter.
        matches = result.size();
        benchmark::DoNotOptimize(result.data());
    }
    state.counters["entries"] = static_cast<double>(entries.size());
    state.counters["matches"] = static_cast<double>(matches);
}

void BM_Shipped(benchmark::State& state, const char* query) {
    // The argument shipped() is evaluated before search enters its timed loop, so even the first
    // load stays out of the figures.
    search(state, shipped(), query);
}

void BM_Synthetic10k(benchmark::State& state, const char* query) {
    search(state, synthetic(), query);
}

// Registers the same five queries for whichever function is given, so that the two data sets can
// be compared query by query. The second argument becomes the name's suffix, as in
// BM_Shipped/one_word, and the string is passed on as query. The last line carries its own
// semicolon, so uses need none.
#define NORVANE_SEARCH_QUERIES(bench)                                                           \
    BENCHMARK_CAPTURE(bench, one_word, "dell")->Unit(benchmark::kMicrosecond);                  \
    BENCHMARK_CAPTURE(bench, three_words, "dell ultrasharp 27")->Unit(benchmark::kMicrosecond); \
    BENCHMARK_CAPTURE(bench, resolution, "3440x1440")->Unit(benchmark::kMicrosecond);           \
    BENCHMARK_CAPTURE(bench, aspect_ratio, "16:10")->Unit(benchmark::kMicrosecond);             \
    BENCHMARK_CAPTURE(bench, nickname, "4k")->Unit(benchmark::kMicrosecond);

NORVANE_SEARCH_QUERIES(BM_Shipped)
NORVANE_SEARCH_QUERIES(BM_Synthetic10k)

}  // namespace
