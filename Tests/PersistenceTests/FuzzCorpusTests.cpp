// Replays the configuration and backup corpora through the fuzz programs'
// checks, so that every build exercises the inputs found so far.

#include <gtest/gtest.h>

#include "ConfigFileChecks.hpp"
#include "CoreTypesTests/FuzzCorpusReplay.hpp"

namespace norvane::Persistence::testing {
namespace {

TEST(FuzzCorpus, ConfigFiles) {
    norvane::testing::replayFuzzCorpus("config_file", checkConfigFileBytes);
}

TEST(FuzzCorpus, BackupFiles) {
    norvane::testing::replayFuzzCorpus("config_backup", checkBackupFileBytes);
}

}  // namespace
}  // namespace norvane::Persistence::testing
