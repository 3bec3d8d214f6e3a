/*
 * Checks the guard that refuses steps which would leave no display. Each test hands a check to one
 * helper, which runs it under a log capture and turns the outcome into an optional: the fault
 * lines on refusal, nothing on a pass. The tests cover a planned activation, the current topology
 * and a release by display ID, and they compare the wording of the fault as well as the refusal.
 */
#include <gtest/gtest.h>

#include "CoreTypes/Logging/CaptureSink.hpp"
#include "EngineTestSupport.hpp"
#include "GroupEngine/ReleaseGuard.hpp"

using namespace norvane::GroupEngine;
using namespace norvane::GroupEngine::testing;

namespace {

LiveDisplay ourVirtual(std::uint32_t id) {
    // The UUID is built from the low byte of the ID, so IDs that differ by a multiple of 256 would
    // share a reference.
    LiveDisplay d = physical(id, 0, 1920, 1080, "");
    d.ref = DisplayRef::virtualDisplay(uuidNumber(static_cast<std::uint8_t>(id)));
    d.vendorNumber = AppIdentity::virtualDisplayVendorID;
    return d;
}

LiveDisplay foreignVirtual(std::uint32_t id) {
    LiveDisplay d = physical(id, 0, 1920, 1080, "other");
    d.vendorNumber = 7;
    return d;
}

// The fault lines the guard wrote, or nothing when it passed.
std::optional<std::vector<std::string>> refusal(const std::function<void()>& check) {
    // The capture has to exist before the check runs, or the fault line would be missed. An
    // exception of another type is not caught and fails the calling test.
    ScopedLogCapture capture;
    try {
        check();
    } catch (const GroupActivationError& e) {
        EXPECT_EQ(e, GroupActivationError::wouldLeaveZeroDisplays());
        return capture->messages("engine", LogLevel::fault);
    }
    // A check that passes must also leave the engine log empty.
    EXPECT_TRUE(capture->messages("engine").empty());
    return std::nullopt;
}

}  // namespace

TEST(ReleaseGuard, ProjectedSurvivorsCountForeignDisplaysAndTheGroupsVirtualDisplays) {
    const DisplayGroup none = group(1, {});
    const DisplayGroup one = group(2, {spec(1, "A")});
    LiveDisplay asleep = physical(1, 0, 1920, 1080, "P1");
    asleep.isAsleep = true;

    struct Case {
        const char* name;
        // Held by reference, so the groups must be declared before the table and outlive it.
        const DisplayGroup& group;
        DisplayTopology topology;
        bool refused;
    };
    // Our live virtual displays count for nothing here, while a planned one counts even with
    // nothing live. A sleeping display still counts as a survivor.
    const Case cases[] = {
        {"only our own virtual displays", none, {{ourVirtual(5), ourVirtual(6)}}, true},
        {"nothing live, nothing planned", none, {}, true},
        {"nothing live, one virtual display", one, {}, false},
        {"one asleep physical display", none, {{asleep}}, false},
        {"another program's virtual display", none, {{foreignVirtual(9)}}, false},
    };
    for (const auto& c : cases) {
        const auto lines =
            refusal([&] { ReleaseGuard::assertProjectedSurvivors(c.group, c.topology); });
        EXPECT_EQ(lines.has_value(), c.refused) << c.name;
        if (lines) {
            EXPECT_EQ(*lines,
                      std::vector<std::string>{"invariant: activating " + c.group.id.string() +
                                               " would leave the machine with zero "
                                               "displays"})
                << c.name;
        }
    }
}

TEST(ReleaseGuard, ActiveNeedsOneListedDisplay) {
    // One of our own virtual displays is enough for this check, unlike the projected one above.
    EXPECT_FALSE(refusal([] { ReleaseGuard::assertActive({{ourVirtual(3)}}); }));
    EXPECT_EQ(
        refusal([] { ReleaseGuard::assertActive({}); }),
        std::vector<std::string>{"invariant: the live topology reports zero active displays"});
}

TEST(ReleaseGuard, SurvivorsOfAReleaseCountDistinctIDs) {
    const DisplayTopology sevenAndNine{{ourVirtual(7), ourVirtual(9)}};
    struct Case {
        const char* name;
        std::vector<std::uint32_t> releasing;
        DisplayTopology topology;
        std::optional<std::string> fault;
    };
    // Survivors are the live IDs left after removing the released ones, not a difference of list
    // lengths: releasing 1 and 2 keeps both 7 and 9. The repeated 7 is counted once, so the fault
    // says 2 rather than 3. An empty release is still refused when nothing is live.
    const Case cases[] = {
        {"every live display, one twice",
         {7, 7, 9},
         sevenAndNine,
         "invariant: releasing 2 display(s) would leave the machine with none"},
        {"one of two", {7}, sevenAndNine, std::nullopt},
        {"ids that are not live", {1, 2}, sevenAndNine, std::nullopt},
        {"nothing, from nothing",
         {},
         {},
         "invariant: releasing 0 display(s) would leave the "
         "machine with none"},
    };
    for (const auto& c : cases) {
        const auto lines = refusal([&] { ReleaseGuard::assertSurvivors(c.releasing, c.topology); });
        if (c.fault) {
            EXPECT_EQ(lines, std::vector<std::string>{*c.fault}) << c.name;
        } else {
            EXPECT_FALSE(lines) << c.name;
        }
    }
}
