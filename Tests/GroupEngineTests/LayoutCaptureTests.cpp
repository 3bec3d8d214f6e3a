#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <stdexcept>

#include "CoreTypes/Logging/CaptureSink.hpp"
#include "EngineTestSupport.hpp"
#include "GroupEngine/ActivationPlanner.hpp"
#include "GroupEngine/LayoutCapture.hpp"

using namespace norvane::GroupEngine;
using namespace norvane::GroupEngine::testing;

namespace {

/// Our virtual display of `s` at (x, y) in its asked-for mode, named by a
/// physical reference as the display provider names every display.
LiveDisplay ours(const VirtualDisplaySpec& s, std::uint32_t id, double x, double y = 0) {
    const DisplayModeInfo m = specMode(s);
    LiveDisplay d;
    d.displayID = id;
    d.ref = DisplayRef::physical("virtual-" + std::to_string(id));
    d.vendorNumber = AppIdentity::virtualDisplayVendorID;
    d.serialNumber = VirtualDisplaySerial::serialNumber(s.id);
    d.bounds =
        Rect{{x, y}, {static_cast<double>(m.pointWidth), static_cast<double>(m.pointHeight)}};
    d.currentMode = m;
    return d;
}

DisplayRef refOf(const VirtualDisplaySpec& s) {
    return DisplayRef::virtualDisplay(s.id);
}

const std::string kSkipLine = "capture is skipping an unrecognised virtual display";

// A built-in main display at the origin and the known virtual display A up
// and to its right; the stored group has stale contents in every field the
// capture rewrites and settings in every field it keeps.
struct FullCapture : ::testing::Test {
    VirtualDisplaySpec a = spec(1, "A", 3840, 2160, true);
    VirtualDisplaySpec b = spec(2, "B");
    KnownSpecs known{{a.id, a}, {b.id, b}};
    LiveDisplay builtin = [] {
        LiveDisplay d = physical(1, 0, 1512, 982, "BUILTIN");
        d.isBuiltin = true;
        d.isMain = true;
        return d;
    }();
    DisplayTopology topology{{ours(a, 10, 1512, -200), builtin}};
    DisplayGroup stored = [&] {
        DisplayGroup g = group(9, {b});
        g.layout[DisplayRef::physical("GONE")] = Point{5, 5};
        g.modes[DisplayRef::physical("GONE")] = mode(800, 600, 800, 600);
        g.modes[builtin.ref] = mode(3024, 1964, 1512, 982);
        g.protectedDisplays = {builtin.ref};
        g.hotkey = KeyCombo{12, 0x100};
        g.activateOnLaunch = true;
        g.modifiedAt = Date{1234};
        return g;
    }();
};

}  // namespace

TEST(DisplayResolverSpecID, AttributesOnlyOurDisplaysByTheirSerial) {
    const VirtualDisplaySpec a = spec(1, "A");
    const VirtualDisplaySpec b = spec(2, "B");
    const std::vector<Uuid> ids{a.id, b.id};

    EXPECT_EQ(DisplayResolver::specID(ours(b, 10, 0), ids), b.id);
    EXPECT_EQ(DisplayResolver::specID(ours(spec(3, "C"), 10, 0), ids), std::nullopt);
    EXPECT_EQ(DisplayResolver::specID(ours(a, 10, 0), std::vector<Uuid>{}), std::nullopt);

    // The right serial without our vendor number is someone else's display.
    LiveDisplay foreign = ours(a, 10, 0);
    foreign.vendorNumber = 1552;
    EXPECT_EQ(DisplayResolver::specID(foreign, ids), std::nullopt);

    // Any sequence works, such as a set of ids.
    EXPECT_EQ(DisplayResolver::specID(ours(a, 10, 0), std::set<Uuid>{b.id, a.id}), a.id);
}

TEST_F(FullCapture, RewritesDisplaysLayoutModesAndMainAndKeepsTheRest) {
    ScopedLogCapture capture;
    const DisplayGroup result = LayoutCapture::capture(topology, stored, known);

    DisplayGroup expected = stored;
    expected.mainDisplayRef = builtin.ref;
    expected.layout = {{builtin.ref, Point{0, 0}}, {refOf(a), Point{1512, -200}}};
    expected.displays = {a};
    expected.includePhysicalDisplays = true;
    expected.modes = {{builtin.ref, *builtin.currentMode}};
    EXPECT_EQ(result, expected);
    EXPECT_EQ(
        capture->lines("engine"),
        (std::vector<CapturedLine>{
            {"engine", LogLevel::info, "captured 2 display(s) into group " + stored.id.string()}}));
}

TEST_F(FullCapture, NormalisesAroundTheMainDisplayElseTheLeftmost) {
    // Main at (-1920, 0) with A at (0, 0): main ends at the origin.
    LiveDisplay left = physical(2, -1920, 1920, 1080, "LEFT");
    left.isMain = true;
    builtin.isMain = false;
    topology.displays = {ours(a, 10, 0), left};
    DisplayGroup result = LayoutCapture::capture(topology, stored, known);
    EXPECT_EQ(result.mainDisplayRef, left.ref);
    EXPECT_EQ(result.layout,
              (std::map<DisplayRef, Point>{{left.ref, Point{0, 0}}, {refOf(a), Point{1920, 0}}}));

    // Nobody claims main: the leftmost captured display is the reference.
    left.isMain = false;
    topology.displays = {builtin, ours(a, 10, 1512, 100), left};
    topology.displays[2].bounds.origin.y = 50.5;
    result = LayoutCapture::capture(topology, stored, known);
    EXPECT_EQ(result.mainDisplayRef, left.ref);
    EXPECT_EQ(result.layout, (std::map<DisplayRef, Point>{{left.ref, Point{0, 0}},
                                                          {builtin.ref, Point{1920, -50.5}},
                                                          {refOf(a), Point{3432, 49.5}}}));
}

TEST_F(FullCapture, ListsVirtualDisplaysByLeftEdgeAndSkipsUnknownOnes) {
    const VirtualDisplaySpec stranger = spec(3, "Stranger");
    topology.displays = {ours(a, 10, 3000), ours(stranger, 11, -1920), builtin, ours(b, 12, 1512)};
    ScopedLogCapture capture;
    const DisplayGroup result = LayoutCapture::capture(topology, stored, known);

    EXPECT_EQ(result.displays, (std::vector<VirtualDisplaySpec>{b, a}));
    EXPECT_EQ(result.layout.size(), 3U);
    EXPECT_EQ(capture->messages("engine", LogLevel::defaultLevel),
              (std::vector<std::string>{kSkipLine}));
    EXPECT_TRUE(capture->contains("engine", LogLevel::info,
                                  "captured 3 display(s) into group " + stored.id.string()));
}

TEST_F(FullCapture, NothingReferenceableLeavesTheGroupAlone) {
    topology.displays = {ours(spec(3, "X"), 10, 0), ours(spec(4, "Y"), 11, 1920)};
    ScopedLogCapture capture;
    try {
        (void)LayoutCapture::capture(topology, stored, known);
        FAIL() << "captured a group with no displays";
    } catch (const GroupActivationError& e) {
        EXPECT_EQ(e, GroupActivationError::wouldLeaveZeroDisplays());
    }
    EXPECT_EQ(
        capture->lines("engine"),
        (std::vector<CapturedLine>{{"engine", LogLevel::defaultLevel, kSkipLine},
                                   {"engine", LogLevel::defaultLevel, kSkipLine},
                                   {"engine", LogLevel::error,
                                    "capture found no displays it can reference; leaving group " +
                                        stored.id.string() + " alone"}}));

    EXPECT_THROW((void)LayoutCapture::capture(DisplayTopology{}, stored, known),
                 GroupActivationError);
}

TEST_F(FullCapture, ModesComeOnlyFromPhysicalDisplaysThatReportOne) {
    // Only virtual displays: no physical flag and no modes, old ones dropped.
    topology.displays = {ours(a, 10, 0)};
    DisplayGroup result = LayoutCapture::capture(topology, stored, known);
    EXPECT_FALSE(result.includePhysicalDisplays);
    EXPECT_TRUE(result.modes.empty());
    EXPECT_EQ(result.mainDisplayRef, refOf(a));

    // A physical display that reports no mode loses its stored entry but is
    // still captured.
    builtin.currentMode.reset();
    topology.displays = {builtin, ours(a, 10, 1512)};
    result = LayoutCapture::capture(topology, stored, known);
    EXPECT_TRUE(result.includePhysicalDisplays);
    EXPECT_TRUE(result.modes.empty());
    EXPECT_TRUE(result.layout.contains(builtin.ref));
}

TEST_F(FullCapture, TwoLiveDisplaysOfOneIDListItOnce) {
    // An edited display and its predecessor can be live together;
    // the group must not end up creating the display twice.
    topology.displays = {builtin, ours(a, 10, 1512), ours(a, 11, 3432)};
    ScopedLogCapture capture;
    const DisplayGroup result = LayoutCapture::capture(topology, stored, known);
    EXPECT_EQ(result.displays, (std::vector<VirtualDisplaySpec>{a}));
    EXPECT_EQ(result.layout.at(refOf(a)), (Point{3432, 0}));
    // The line counts the group's displays, not the three live ones.
    EXPECT_EQ(capture->messages("engine", LogLevel::info),
              std::vector<std::string>{"captured 2 display(s) into group " + stored.id.string()});
}

namespace {

// Group 9 places the built-in main display and A to its right, takes the
// physical displays along, wants the built-in display's live mode and keeps
// a point for a display that is not connected. The live topology shows
// exactly that, plus an external display the group does not place.
struct ArrangementScene {
    VirtualDisplaySpec a = spec(1, "A", 3840, 2160, true);
    KnownSpecs known{{a.id, a}};
    LiveDisplay builtin = [] {
        LiveDisplay d = physical(1, 0, 1512, 982, "BUILTIN");
        d.isBuiltin = true;
        d.isMain = true;
        return d;
    }();
    LiveDisplay external = physical(2, -2560, 2560, 1440, "EXTERNAL");
    DisplayTopology topology{{builtin, ours(a, 10, 1512, -200), external}};
    DisplayGroup stored = [&] {
        DisplayGroup g = group(9, {a});
        g.includePhysicalDisplays = true;
        g.mainDisplayRef = builtin.ref;
        g.layout = {{builtin.ref, Point{0, 0}},
                    {refOf(a), Point{1512, -200}},
                    {DisplayRef::physical("GONE"), Point{-900, 982}}};
        g.modes = {{builtin.ref, *builtin.currentMode}};
        return g;
    }();

    LiveDisplay& live(std::uint32_t id) {
        for (auto& d : topology.displays) {
            if (d.displayID == id) {
                return d;
            }
        }
        throw std::out_of_range("no display " + std::to_string(id));
    }
};

struct ArrangementCapture : ::testing::Test, ArrangementScene {};

}  // namespace

TEST_F(ArrangementCapture, NothingMovedLeavesTheGroupAsItIs) {
    EXPECT_EQ(LayoutCapture::captureArrangement(topology, stored, known), std::nullopt);
}

TEST_F(ArrangementCapture, TakesNewPositionsAndMainAndKeepsEverythingElse) {
    // The user dragged A to the left and made it the main display.
    live(1).isMain = false;
    live(10).isMain = true;
    live(10).bounds.origin = Point{-1920, 300};
    ScopedLogCapture capture;
    const auto result = LayoutCapture::captureArrangement(topology, stored, known);

    ASSERT_TRUE(result);
    DisplayGroup expected = stored;
    expected.mainDisplayRef = refOf(a);
    expected.layout = {{refOf(a), Point{0, 0}},
                       {builtin.ref, Point{1920, -300}},
                       {DisplayRef::physical("GONE"), Point{-900, 982}}};
    EXPECT_EQ(*result, expected);
    EXPECT_TRUE(capture->messages("engine", LogLevel::info).empty());
    EXPECT_TRUE(capture->messages("engine", LogLevel::error).empty());
}

TEST_F(ArrangementCapture, RefusesWhatWouldNotApplyCleanly) {
    struct Case {
        const char* what;
        std::function<void(ArrangementScene&)> change;
    };
    const Case cases[] = {
        {"a live mode differs from the group's",
         [](ArrangementScene& t) {
             t.live(10).bounds.origin = Point{1512, 0};
             t.live(1).currentMode = mode(3024, 1964, 1512, 982);
         }},
        {"the group places no live display",
         [](ArrangementScene& t) {
             t.live(10).bounds.origin = Point{1512, 0};
             t.stored.layout.erase(t.builtin.ref);
             t.stored.layout.erase(refOf(t.a));
         }},
        {"the moved arrangement leaves a gap",
         [](ArrangementScene& t) {
             t.live(10).bounds.origin = Point{1600, 0};
         }},
        {"the group's virtual display is not live",
         [](ArrangementScene& t) {
             t.stored.displays.push_back(spec(5, "Elsewhere"));
             t.live(10).bounds.origin = Point{1512, 0};
         }},
    };
    for (const auto& c : cases) {
        ArrangementScene t;
        c.change(t);
        EXPECT_EQ(LayoutCapture::captureArrangement(t.topology, t.stored, t.known), std::nullopt)
            << c.what;
    }
}
