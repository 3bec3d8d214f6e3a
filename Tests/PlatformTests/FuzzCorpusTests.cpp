// Replays the machine description corpus through the fuzz program's checks,
// so that every build exercises the inputs found so far.

#include <gtest/gtest.h>

#include "CoreTypesTests/FuzzCorpusReplay.hpp"
#include "MachineDescriptionChecks.hpp"

namespace norvane::Platform::testing {
namespace {

TEST(FuzzCorpus, MachineDescriptions) {
    norvane::testing::replayFuzzCorpus("machine_description", checkMachineDescription);
}

}  // namespace
}  // namespace norvane::Platform::testing
