// Replays the manifest and feed corpora through the fuzz programs' checks, so
// that every build exercises the inputs found so far.

#include <gtest/gtest.h>

#include "CoreTypesTests/FuzzCorpusReplay.hpp"
#include "ReleaseManifestChecks.hpp"

namespace norvane::Updates::testing {
namespace {

TEST(FuzzCorpus, ReleaseManifests) {
    norvane::testing::replayFuzzCorpus("release_manifest", checkReleaseManifestText);
}

TEST(FuzzCorpus, UpdateFeedReplies) {
    norvane::testing::replayFuzzCorpus("update_feed", checkUpdateFeedReply);
}

}  // namespace
}  // namespace norvane::Updates::testing
