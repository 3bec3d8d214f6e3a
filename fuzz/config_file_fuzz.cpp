// Feeds arbitrary bytes to the whole load of config.json: decoding, migration
// of older schema versions and recovery, and both readers of the file.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "ConfigFileChecks.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string failure = norvane::Persistence::testing::checkConfigFileBytes(
        std::string_view(reinterpret_cast<const char*>(data), size));
    if (!failure.empty()) {
        std::fprintf(stderr, "%s\n", failure.c_str());
        std::abort();
    }
    return 0;
}
