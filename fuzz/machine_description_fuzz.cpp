// Feeds arbitrary text to the simulated machine as its description file.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "MachineDescriptionChecks.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string failure = norvane::Platform::testing::checkMachineDescription(
        std::string_view(reinterpret_cast<const char*>(data), size));
    if (!failure.empty()) {
        std::fprintf(stderr, "%s\n", failure.c_str());
        std::abort();
    }
    return 0;
}
