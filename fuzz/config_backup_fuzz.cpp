// Feeds arbitrary bytes to a restore's reading of a dated backup.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "ConfigFileChecks.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string failure = norvane::Persistence::testing::checkBackupFileBytes(
        std::string_view(reinterpret_cast<const char*>(data), size));
    if (!failure.empty()) {
        std::fprintf(stderr, "%s\n", failure.c_str());
        std::abort();
    }
    return 0;
}
