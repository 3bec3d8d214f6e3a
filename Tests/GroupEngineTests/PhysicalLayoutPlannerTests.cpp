/*
 * Checks how a main display is picked from a topology and how the remaining displays are then laid
 * out in a row beside it. Small builders make built-in displays and displays carrying our vendor
 * number, and the tests feed them to the planner as plain topologies. The first test covers the
 * choice of main on its own; the later ones compare plans, whose placements start with that main
 * display at the origin and whose unmirror list names it.
 */
#include <gtest/gtest.h>

#include "EngineTestSupport.hpp"
#include "GroupEngine/PhysicalLayoutPlanner.hpp"

using namespace norvane::GroupEngine;
using namespace norvane::GroupEngine::testing;

namespace {

LiveDisplay builtinAt(std::uint32_t id, double x) {
    LiveDisplay d = physical(id, x, 1512, 982, "BUILTIN-" + std::to_string(id));
    d.isBuiltin = true;
    return d;
}

// The vendor number alone marks the display as ours here, since its reference comes from the same
// helper as a physical one. The flag lets a case claim built-in status for such a display.
LiveDisplay ours(std::uint32_t id, double x, bool builtin = false) {
    LiveDisplay d = physical(id, x, 1920, 1080, "virtual-" + std::to_string(id));
    d.vendorNumber = AppIdentity::virtualDisplayVendorID;
    d.isBuiltin = builtin;
    return d;
}

}  // namespace

TEST(PhysicalLayoutPlanner, FallbackMainChoice) {
    struct Case {
        const char* what;
        std::vector<LiveDisplay> displays;
        std::optional<std::uint32_t> main;
    };
    const Case cases[] = {
        {"empty topology", {}, std::nullopt},
        {"built-in wins over a display further left",
         {physical(1, 0, 2560, 1440, "EXT"), builtinAt(2, 1920)},
         2},
        {"first of two built-in displays", {builtinAt(3, 500), builtinAt(4, -100)}, 3},
        {"smallest left edge without a built-in display",
         {physical(1, 0, 1920, 1080, "A"), physical(2, -2560, 2560, 1440, "B")},
         2},
        {"equal left edges keep topology order",
         {physical(5, 300, 800, 600, "A"), physical(6, 300, 1024, 768, "B")},
         5},
        {"our displays yield even when further left or claiming built-in",
         {ours(10, -5000, true), physical(1, 0, 1920, 1080, "A")},
         1},
        {"only our displays: the leftmost of them",
         {ours(10, 0, false), ours(11, -1920, false), ours(12, -1920, false)},
         11},
        {"only our displays: a built-in one first", {ours(10, 0, false), ours(11, 1920, true)}, 11},
    };
    for (const auto& c : cases) {
        // Only one of our displays may win when no other display is present, so the table pairs
        // ours with a physical display as well as with each other.
        const auto main = PhysicalLayoutPlanner::fallbackMain(DisplayTopology{c.displays});
        // A mismatch ends the test here, so the expected value dereferenced below exists whenever
        // the planner returned a display.
        ASSERT_EQ(main.has_value(), c.main.has_value()) << c.what;
        if (main) {
            EXPECT_EQ(main->displayID, *c.main) << c.what;
        }
    }
}

TEST(PhysicalLayoutPlanner, BuiltinGoesFirstAndTheExternalFollowsAtItsWidth) {
    const DisplayTopology topology{{physical(1, 0, 2560, 1440, "EXT"), builtinAt(2, 1920)}};
    const auto plan = PhysicalLayoutPlanner::restorePlan(topology);
    ASSERT_TRUE(plan);
    EXPECT_EQ(*plan, (LayoutPlan{{{2, {0, 0}}, {1, {1512, 0}}}, {}, {2}}));
}

TEST(PhysicalLayoutPlanner, RowsEveryOtherDisplayByLeftEdgeAtTopZero) {
    // The display above and left of the main one drops into the row at y 0;
    // our virtual display takes part; 7 and 8 share a left edge and keep
    // their order; 8's rectangle is stored with a negative width and still
    // counts its 1000.5 points.
    LiveDisplay raised = physical(3, -1280, 1280, 1024, "RAISED");
    raised.bounds.origin.y = 600;
    LiveDisplay flipped = physical(8, 3000, 1000, 700, "FLIPPED");
    // The left edge is 4000.5 - 1000.5 = 3000, which ties with display 7.
    flipped.bounds = Rect{{4000.5, 0}, {-1000.5, 700}};
    // The topology order differs from the expected row, so the plan has to sort by left edge. Each
    // x is the sum of the widths before it: 1512, then 1512 + 1280 = 2792, plus 800.25 = 3592.25,
    // plus 1000.5 = 4592.75.
    const DisplayTopology topology{
        {ours(10, 5000), physical(7, 3000, 800.25, 600, "A"), flipped, builtinAt(1, 0), raised}};

    const auto plan = PhysicalLayoutPlanner::restorePlan(topology);
    ASSERT_TRUE(plan);
    EXPECT_EQ(
        plan->placements,
        (std::vector<DisplayPlacement>{
            {1, {0, 0}}, {3, {1512, 0}}, {7, {2792, 0}}, {8, {3592.25, 0}}, {10, {4592.75, 0}}}));
    EXPECT_TRUE(plan->modeChanges.empty());
    EXPECT_EQ(plan->unmirror, (std::vector<std::uint32_t>{1}));
}

TEST(PhysicalLayoutPlanner, NoPlanWithoutDisplaysAndOnePlacementForOne) {
    EXPECT_FALSE(PhysicalLayoutPlanner::restorePlan(DisplayTopology{}));

    // An off-origin start shows that even a single display is moved to (0, 0).
    LiveDisplay lone = physical(4, -800, 1920, 1080, "LONE");
    lone.bounds.origin.y = 300;
    EXPECT_EQ(PhysicalLayoutPlanner::restorePlan(DisplayTopology{{lone}}),
              (LayoutPlan{{{4, {0, 0}}}, {}, {4}}));
}
