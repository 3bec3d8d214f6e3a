// Replays the Dock file corpus through the fuzz program's checks, so that
// every build exercises the inputs found so far.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "DockPlistChecks.hpp"

namespace norvane::ExtraDocks::testing {
namespace {

TEST(FuzzCorpus, DockPreferenceFiles) {
    const auto folder = std::filesystem::path(NORVANE_FIXTURES_DIR) / "FuzzCorpus" / "dock_plist";
    ASSERT_TRUE(std::filesystem::is_directory(folder)) << folder;
    int binary = 0;
    int xml = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        std::ifstream in(entry.path(), std::ios::binary);
        const std::string bytes{std::istreambuf_iterator<char>(in), {}};
        EXPECT_EQ(checkDockPlistBytes(bytes), "") << entry.path().filename();
        binary += bytes.starts_with("bplist") ? 1 : 0;
        xml += bytes.starts_with("<?xml") ? 1 : 0;
    }
    EXPECT_GT(binary, 0) << "the corpus holds both encodings";
    EXPECT_GT(xml, 0);
}

}  // namespace
}  // namespace norvane::ExtraDocks::testing
