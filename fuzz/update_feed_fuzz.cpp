// Feeds arbitrary bytes to the update feed as the site's reply.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "ReleaseManifestChecks.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string failure = norvane::Updates::testing::checkUpdateFeedReply(
        std::string_view(reinterpret_cast<const char*>(data), size));
    if (!failure.empty()) {
        std::fprintf(stderr, "%s\n", failure.c_str());
        std::abort();
    }
    return 0;
}
