#pragma once

// Replays a committed fuzz corpus (Tests/Fixtures/FuzzCorpus/<name>) through
// a check that returns "" for a sound input and a reason otherwise.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include "TestSupport/Paths.hpp"

namespace norvane::testing {

template <class Check>
void replayFuzzCorpus(const std::string& name, const Check& check) {
    const std::filesystem::path folder = norvane::testing::fixturesDir() / "FuzzCorpus" / name;
    ASSERT_TRUE(std::filesystem::is_directory(folder)) << folder;
    bool any = false;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        std::ifstream in(entry.path(), std::ios::binary);
        const std::string bytes{std::istreambuf_iterator<char>(in), {}};
        EXPECT_EQ(check(bytes), "") << entry.path().filename();
        any = true;
    }
    EXPECT_TRUE(any) << "empty corpus " << folder;
}

}  // namespace norvane::testing
