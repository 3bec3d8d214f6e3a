/*
 * Checks how ActivationPlanner::plan turns a group and the live topology into a plan of
 * placements, mode changes and displays to unmirror. Displays the group manages keep their stored
 * layout, shifted so that the main display lands on 0, 0, or the first participant when the main
 * one has no usable position. The others follow in a row to the right, sorted by their live left
 * edge. A plan that can't be made is thrown as a GroupActivationError, and oddities that don't
 * stop it are logged under "engine".
 */
#include <gtest/gtest.h>

#include "CoreTypes/Logging/CaptureSink.hpp"
#include "EngineTestSupport.hpp"
#include "GroupEngine/ActivationPlanner.hpp"

using namespace norvane::GroupEngine;
using namespace norvane::GroupEngine::testing;

namespace {

// Builds the live display that a description would produce, already in its wanted mode, so it
// causes no mode change unless a test alters it. The serial comes from the description's id, so
// two displays made from one description share it. Bounds are in points: a HiDPI width of 3840
// pixels gives 1920.
LiveDisplay virtualOf(const VirtualDisplaySpec& s, std::uint32_t id, double x) {
    const DisplayModeInfo m = specMode(s);
    LiveDisplay d;
    d.displayID = id;
    d.ref = DisplayRef::virtualDisplay(s.id);
    d.vendorNumber = AppIdentity::virtualDisplayVendorID;
    d.serialNumber = VirtualDisplaySerial::serialNumber(s.id);
    d.bounds =
        Rect{{x, 0}, {static_cast<double>(m.pointWidth), static_cast<double>(m.pointHeight)}};
    d.currentMode = m;
    return d;
}

std::vector<std::uint32_t> placedIDs(const LayoutPlan& plan) {
    std::vector<std::uint32_t> ids;
    for (const auto& p : plan.placements) {
        ids.push_back(p.displayID);
    }
    return ids;
}

// Virtual A (HiDPI 3840 x 2160, so 1920 points wide) and B (1920 x 1080),
// a built-in display at x 0 and an external one at x -1920.
struct TwoVirtualsTwoPhysicals : ::testing::Test {
    VirtualDisplaySpec a = spec(1, "A", 3840, 2160, true);
    VirtualDisplaySpec b = spec(2, "B");
    LiveDisplay builtin = physical(1, 0, 1512, 982, "BUILTIN");
    LiveDisplay external = physical(2, -1920, 2560, 1440, "EXTERNAL");
    // Listed neither by id nor by left edge, so the order in a plan has to come from the planner.
    DisplayTopology topology{{builtin, virtualOf(a, 10, 1512), external, virtualOf(b, 11, 3432)}};
    // Uses a, b and external, so it must stay declared after them: members are initialised in
    // declaration order.
    DisplayGroup g = [&] {
        DisplayGroup g = group(9, {a, b});
        g.layout = {{DisplayRef::virtualDisplay(a.id), Point{100, 50}},
                    {DisplayRef::virtualDisplay(b.id), Point{2020, 50}},
                    {external.ref, Point{-5000, 0}}};
        return g;
    }();
};

}  // namespace

TEST_F(TwoVirtualsTwoPhysicals, PlacesTheGroupThenRowsTheOthersByLeftEdge) {
    // The external display leads the row because its left edge, -1920, is less than the built-in's
    // 0. It is 2560 wide, which puts the built-in at 3840 + 2560 = 6400.
    const LayoutPlan plan = ActivationPlanner::plan(g, topology);

    // Without includePhysicalDisplays the external display's stored point is
    // ignored; the row starts at max(0, 1920, 1920 + 1920) and each display
    // follows at the previous one's live width.
    EXPECT_EQ(plan.placements, (std::vector<DisplayPlacement>{
                                   {10, {0, 0}}, {11, {1920, 0}}, {2, {3840, 0}}, {1, {6400, 0}}}));
    EXPECT_EQ(plan.unmirror, (std::vector<std::uint32_t>{10, 11}));
    EXPECT_TRUE(plan.modeChanges.empty());
}

TEST_F(TwoVirtualsTwoPhysicals, ManagesPositionedPhysicalDisplaysWhenAsked) {
    g.includePhysicalDisplays = true;
    g.modes[external.ref] = mode(1920, 1080, 1920, 1080);
    const LayoutPlan plan = ActivationPlanner::plan(g, topology);

    // Every stored point is shifted by A's 100, 50, so the external display goes from -5000, 0 to
    // -5100, -50. The built-in has no stored point and still joins the row, at B's right edge of
    // 3840.
    EXPECT_EQ(plan.placements,
              (std::vector<DisplayPlacement>{
                  {10, {0, 0}}, {11, {1920, 0}}, {2, {-5100, -50}}, {1, {3840, 0}}}));
    EXPECT_EQ(plan.modeChanges, (std::vector<ModeChange>{{2, mode(1920, 1080, 1920, 1080)}}));
}

TEST_F(TwoVirtualsTwoPhysicals, MissingVirtualDisplayIsNamedAndTheFirstOneDecides) {
    topology.displays = {builtin};
    // Caught by hand because the error's value is compared, not just its type. Both A and B are
    // missing, and the one listed first in the group is named.
    try {
        (void)ActivationPlanner::plan(g, topology);
        FAIL() << "planned without its virtual displays";
    } catch (const GroupActivationError& e) {
        EXPECT_EQ(e,
                  GroupActivationError::virtualDisplayFailed("\"A\" is not in the live topology"));
    }
}

TEST_F(TwoVirtualsTwoPhysicals, HandlesPinTheirOwnDisplayAmongTwoWithOneSerial) {
    // An older display made from A's id is listed first; the handle names
    // the newer one, which must be the one placed and configured.
    LiveDisplay older = virtualOf(a, 7, -4000);
    // Differs from A's wanted mode, so picking this display by mistake would show up as a mode
    // change.
    older.currentMode = mode(1280, 720, 1280, 720);
    topology.displays.insert(topology.displays.begin(), older);
    // B has no handle and is still found by its reference.
    HandleMap handles{{a.id, VirtualDisplayHandle{a, 10, 110}}};

    const LayoutPlan plan = ActivationPlanner::plan(g, topology, handles);
    EXPECT_EQ(plan.unmirror, (std::vector<std::uint32_t>{10, 11}));
    // The older display isn't dropped: it joins the row like any display outside the group, first
    // because its left edge is -4000.
    EXPECT_EQ(placedIDs(plan), (std::vector<std::uint32_t>{10, 11, 7, 2, 1}));
    EXPECT_TRUE(plan.modeChanges.empty());

    // By reference alone the first listed display is taken.
    EXPECT_EQ(ActivationPlanner::plan(g, topology).unmirror, (std::vector<std::uint32_t>{7, 11}));
}

TEST(ActivationPlanner, WantedModesOfVirtualDisplays) {
    struct Case {
        VirtualDisplaySpec spec;
        std::optional<DisplayModeInfo> live;
        std::optional<DisplayModeInfo> change;
    };
    const VirtualDisplaySpec hidpi = spec(1, "A", 3840, 2160, true);
    const VirtualDisplaySpec odd = spec(1, "A", 2561, 1441, true);
    // A switch is due when points or refresh rate differ, even if the pixels match: the first case
    // has the right pixels but twice the wanted points, the fourth is off only by its 59.94 rate.
    // An unknown live mode also asks for a switch. Odd sizes are halved downwards, 2561 x 1441 to
    // 1280 x 720.
    const Case cases[] = {
        {hidpi, mode(3840, 2160, 3840, 2160), mode(3840, 2160, 1920, 1080)},
        {hidpi, mode(3840, 2160, 1920, 1080), std::nullopt},
        {hidpi, std::nullopt, mode(3840, 2160, 1920, 1080)},
        {hidpi, mode(3840, 2160, 1920, 1080, 59.94), mode(3840, 2160, 1920, 1080)},
        {odd, mode(2561, 1441, 2561, 1441), mode(2561, 1441, 1280, 720)},
    };
    for (const auto& c : cases) {
        LiveDisplay d = virtualOf(c.spec, 10, 0);
        d.currentMode = c.live;
        const LayoutPlan plan = ActivationPlanner::plan(group(9, {c.spec}), {{d}});
        std::vector<ModeChange> expected;
        if (c.change) {
            expected.push_back({10, *c.change});
        }
        EXPECT_EQ(plan.modeChanges, expected);
    }
}

TEST(ActivationPlanner, ManagedPhysicalWithoutModeIsPlacedButNotSwitched) {
    // With no virtual displays, the physical one is the only participant and the main display. Its
    // stored 40, 40 becomes the origin, and with no entry in the group's modes its current mode is
    // left alone.
    DisplayGroup g = group(9, {});
    const LiveDisplay p = physical(1, 300, 1512, 982, "P");
    g.includePhysicalDisplays = true;
    g.mainDisplayRef = p.ref;
    g.layout[p.ref] = Point{40, 40};
    const LayoutPlan plan = ActivationPlanner::plan(g, {{p}});
    EXPECT_EQ(plan.placements, (std::vector<DisplayPlacement>{{1, {0, 0}}}));
    EXPECT_TRUE(plan.modeChanges.empty());
    EXPECT_TRUE(plan.unmirror.empty());
}

TEST(ActivationPlanner, RowOrderAndStartOfTheRow) {
    // Equal left edges keep topology order; positioned displays wholly left
    // of 0 still start the row at 0.
    const VirtualDisplaySpec a = spec(1, "A");
    DisplayGroup g = group(9, {a});
    g.layout[DisplayRef::virtualDisplay(a.id)] = Point{-3000, 0};
    // The main display has a stored point but isn't in the topology, so that point can't serve as
    // the origin.
    g.mainDisplayRef = DisplayRef::physical("nowhere");
    g.layout[DisplayRef::physical("nowhere")] = Point{0, 0};
    g.layout[DisplayRef::physical("GONE")] = Point{5, 5};
    const DisplayTopology topology{{physical(3, 500, 800, 600, "X"),
                                    physical(4, 500, 1024, 768, "Y"), virtualOf(a, 10, 9000)}};
    ScopedLogCapture capture;
    const LayoutPlan plan = ActivationPlanner::plan(g, topology);

    // Normalised on the first participant (A at -3000), so A lands at 0 and
    // the row starts at its right edge.
    EXPECT_EQ(plan.placements,
              (std::vector<DisplayPlacement>{{10, {0, 0}}, {3, {1920, 0}}, {4, {2720, 0}}}));
    // "nowhere" was stored before "GONE" but is logged after it, so the order of these messages
    // doesn't follow insertion.
    EXPECT_EQ(capture->messages("engine", LogLevel::defaultLevel),
              (std::vector<std::string>{
                  "skipping absent physical display CoreTypes.DisplayRef.physical(colorSyncUUID: "
                  "\"GONE\")",
                  "skipping absent physical display CoreTypes.DisplayRef.physical(colorSyncUUID: "
                  "\"nowhere\")",
                  "group " + g.id.string() +
                      " has no positioned main display; normalising on the first participant"}));

    // Main is an unmanaged physical display at the stored origin and A lies
    // wholly left of it: the row still starts at x 0.
    g.layout = {{DisplayRef::virtualDisplay(a.id), Point{-5000, 0}},
                {topology.displays[0].ref, Point{0, 0}}};
    // The stored origin is 0, 0, so nothing shifts. A ends at -5000 + 1920 = -3080, left of 0, and
    // the second display follows the first one's width of 800.
    g.mainDisplayRef = topology.displays[0].ref;
    EXPECT_EQ(ActivationPlanner::plan(g, topology).placements,
              (std::vector<DisplayPlacement>{{10, {-5000, 0}}, {3, {0, 0}}, {4, {800, 0}}}));
}

TEST(ActivationPlanner, UnpositionedMainAndFirstParticipantNormaliseOnZero) {
    const VirtualDisplaySpec a = spec(1, "A");
    DisplayGroup g = group(9, {a});
    // Neither the main display nor the first participant has a point left to normalise on. A goes
    // to 0, 0 and not to its live x of 700.
    g.layout.clear();
    ScopedLogCapture capture;
    const LayoutPlan plan = ActivationPlanner::plan(g, {{virtualOf(a, 10, 700)}});
    EXPECT_EQ(plan.placements, (std::vector<DisplayPlacement>{{10, {0, 0}}}));
    EXPECT_EQ(capture->lines("engine"),
              (std::vector<CapturedLine>{
                  {"engine", LogLevel::defaultLevel,
                   "group " + g.id.string() +
                       " has no positioned main display; normalising on the first participant"}}));
}

TEST(ActivationPlanner, NothingToPlaceIsAnInvariantBreach) {
    ScopedLogCapture capture;
    const DisplayGroup g = group(9, {});
    // The group and the topology are both empty, so there is nothing even for the row. The breach
    // is logged as a fault as well as thrown.
    EXPECT_THROW((void)ActivationPlanner::plan(g, {}), GroupActivationError);
    EXPECT_EQ(capture->messages("engine", LogLevel::fault),
              (std::vector<std::string>{"invariant: the plan for group " + g.id.string() +
                                        " places no displays"}));
}
