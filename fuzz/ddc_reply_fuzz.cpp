// Feeds arbitrary bytes to the DDC/CI reply parsers, as a transport hands
// over what a monitor answered.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "InputChecks.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string failure =
        norvane::DDCKit::testing::checkReplyBytes(std::span<const std::uint8_t>(data, size));
    if (!failure.empty()) {
        std::fprintf(stderr, "%s\n", failure.c_str());
        std::abort();
    }
    return 0;
}
