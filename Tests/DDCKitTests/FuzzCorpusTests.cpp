// Replays the fuzz corpus through the same checks the fuzz programs make, so
// that every build exercises the inputs found so far.

#include <gtest/gtest.h>

#include "CoreTypesTests/FuzzCorpusReplay.hpp"
#include "InputChecks.hpp"

namespace norvane::DDCKit::testing {
namespace {

using norvane::testing::replayFuzzCorpus;

TEST(FuzzCorpus, CapabilityStrings) {
    replayFuzzCorpus("capability_string",
                     [](const std::string& bytes) { return checkCapabilityText(bytes); });
}

TEST(FuzzCorpus, ReplyBytes) {
    replayFuzzCorpus("ddc_reply", [](const std::string& bytes) {
        return checkReplyBytes(
            std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
    });
}

}  // namespace
}  // namespace norvane::DDCKit::testing
