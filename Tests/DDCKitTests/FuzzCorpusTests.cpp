// Replays the fuzz corpus through the same checks the fuzz programs make, so
// that every build exercises the inputs found so far.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "InputChecks.hpp"

namespace norvane::DDCKit::testing {
namespace {

namespace fs = std::filesystem;

template <class Check>
void replay(const std::string& name, const Check& check) {
    const fs::path folder = fs::path(NORVANE_FIXTURES_DIR) / "FuzzCorpus" / name;
    ASSERT_TRUE(fs::is_directory(folder)) << folder;
    bool any = false;
    for (const auto& entry : fs::directory_iterator(folder)) {
        std::ifstream in(entry.path(), std::ios::binary);
        const std::string bytes{std::istreambuf_iterator<char>(in), {}};
        EXPECT_EQ(check(bytes), "") << entry.path().filename();
        any = true;
    }
    EXPECT_TRUE(any) << "empty corpus " << folder;
}

TEST(FuzzCorpus, CapabilityStrings) {
    replay("capability_string", [](const std::string& bytes) { return checkCapabilityText(bytes); });
}

TEST(FuzzCorpus, ReplyBytes) {
    replay("ddc_reply", [](const std::string& bytes) {
        return checkReplyBytes(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()),
                                         bytes.size()));
    });
}

}  // namespace
}  // namespace norvane::DDCKit::testing
