/*
 * Compares the sentence that reason() gives for a GroupActivationError with the expected wording,
 * one table row per error.
 */
#include <gtest/gtest.h>

#include "EngineTestSupport.hpp"
#include "GroupEngine/FailureReason.hpp"

using namespace norvane::GroupEngine;
using namespace norvane::CoreTypes;

TEST(FailureReason, WordsEveryCase) {
    using E = GroupActivationError;
    // Parsed from lower case on purpose: the sentence for a missing group prints the identifier in
    // upper case whatever the input looked like.
    const Uuid id = *Uuid::parse("0a1b2c3d-0000-4000-8000-00000000000a");
    // Details are appended word for word after the fixed part. An empty detail therefore leaves
    // "committed: " with its colon and trailing space, and nested quotes stay as they are.
    const std::pair<E, std::string> cases[] = {
        {E::virtualDisplayFailed("A: gone"), "a virtual display could not be brought up: A: gone"},
        {E::arrangementFailed(""), "the arrangement could not be committed: "},
        {E::arrangementFailed("the live topology could not be read: enumerationFailed"),
         "the arrangement could not be committed: the live topology could not be read: "
         "enumerationFailed"},
        {E::rollbackFailed("configurationFailed(reason: \"x\")"),
         "rollback failed and the machine was restored to its built-in display: "
         "configurationFailed(reason: \"x\")"},
        {E::groupNotFound(id), "the group 0A1B2C3D-0000-4000-8000-00000000000A no longer exists"},
        {E::wouldLeaveZeroDisplays(), "the switch would have left the machine with no display"},
        {E::virtualDisplaysDisabled(),
         "this group needs virtual displays, which are switched off in settings"},
        {E::cancelled(), "a newer activation superseded this one"},
        {E::engineBusy(), "another activation is already in flight"},
    };
    for (const auto& [error, text] : cases) {
        EXPECT_EQ(reason(error), text);
    }
}
