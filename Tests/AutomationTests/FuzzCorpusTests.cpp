// Replays the fuzz corpus through the same checks the fuzz programs make, so
// that every build exercises the inputs found so far.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "InputChecks.hpp"

namespace norvane::Automation::testing {
namespace {

namespace fs = std::filesystem;

void replay(const std::string& name, std::string (*check)(std::string_view)) {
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

TEST(FuzzCorpus, RequestBytes) {
    replay("cli_request", checkRequestBytes);
}

TEST(FuzzCorpus, URLTexts) {
    replay("url_command", checkURLText);
}

}  // namespace
}  // namespace norvane::Automation::testing
