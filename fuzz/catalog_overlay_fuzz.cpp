// Feeds arbitrary bytes to the catalogue as the user's overlay file.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "OverlayChecks.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string failure = norvane::Catalog::testing::checkOverlayBytes(
        std::string_view(reinterpret_cast<const char*>(data), size));
    if (!failure.empty()) {
        std::fprintf(stderr, "%s\n", failure.c_str());
        std::abort();
    }
    return 0;
}
