#pragma once

// What the picker's benchmarks share: the shipped catalogue, the query they
// type into it one character at a time, and the floor both measure against,
// the catalogue's bare search of the same prefixes.

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "Catalog/DisplayCatalog.hpp"

namespace norvane::bench {

inline const std::string kPickerQuery = "studio display 27";

inline std::shared_ptr<Catalog::DisplayCatalog> shippedCatalog() {
    // Found beside the program, as the app finds it.
    static const auto catalog = std::make_shared<Catalog::DisplayCatalog>(
        Catalog::CatalogSources{.bundledURL = Catalog::CatalogSources::defaults().bundledURL});
    return catalog;
}

/// The next keystroke's text: one more character of the query, starting
/// over after the last.
inline std::string nextPrefix(std::size_t& typed) {
    typed = typed % kPickerQuery.size() + 1;
    return kPickerQuery.substr(0, typed);
}

inline void bareSearch(benchmark::State& state) {
    const auto catalog = shippedCatalog();
    std::size_t typed = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(catalog->search(nextPrefix(typed)));
    }
}

}  // namespace norvane::bench
