// Replays the fuzz corpus through the same checks the fuzz programs make, so
// that every build exercises the inputs found so far.

#include <gtest/gtest.h>

#include "CoreTypesTests/FuzzCorpusReplay.hpp"
#include "InputChecks.hpp"

namespace norvane::Automation::testing {
namespace {

using norvane::testing::replayFuzzCorpus;

TEST(FuzzCorpus, RequestBytes) {
    replayFuzzCorpus("cli_request", checkRequestBytes);
}

TEST(FuzzCorpus, URLTexts) {
    replayFuzzCorpus("url_command", checkURLText);
}

}  // namespace
}  // namespace norvane::Automation::testing
