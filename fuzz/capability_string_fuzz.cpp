// Feeds arbitrary bytes to the capability string parser, as a monitor may
// send them.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "InputChecks.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string failure = norvane::DDCKit::testing::checkCapabilityText(
        std::string_view(reinterpret_cast<const char*>(data), size));
    if (!failure.empty()) {
        std::fprintf(stderr, "%s\n", failure.c_str());
        std::abort();
    }
    return 0;
}
