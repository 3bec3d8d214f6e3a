// Replays the overlay corpus through the fuzz program's checks, so that every
// build exercises the inputs found so far.

#include <gtest/gtest.h>

#include "CoreTypesTests/FuzzCorpusReplay.hpp"
#include "OverlayChecks.hpp"

namespace norvane::Catalog::testing {
namespace {

TEST(FuzzCorpus, OverlayFiles) {
    norvane::testing::replayFuzzCorpus("catalog_overlay", checkOverlayBytes);
}

}  // namespace
}  // namespace norvane::Catalog::testing
