// Replays the Dock file corpus through the fuzz program's checks, so that
// every build exercises the inputs found so far.

#include <gtest/gtest.h>

#include "CoreTypesTests/FuzzCorpusReplay.hpp"
#include "DockPlistChecks.hpp"

namespace norvane::ExtraDocks::testing {
namespace {

TEST(FuzzCorpus, DockPreferenceFiles) {
    int binary = 0;
    int xml = 0;
    norvane::testing::replayFuzzCorpus("dock_plist", [&](const std::string& bytes) {
        binary += bytes.starts_with("bplist") ? 1 : 0;
        xml += bytes.starts_with("<?xml") ? 1 : 0;
        return checkDockPlistBytes(bytes);
    });
    EXPECT_GT(binary, 0) << "the corpus holds both encodings";
    EXPECT_GT(xml, 0);
}

}  // namespace
}  // namespace norvane::ExtraDocks::testing
