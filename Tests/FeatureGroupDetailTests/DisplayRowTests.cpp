/*
 * Checks the rows the group editor lists for its displays, and the size and rate text they carry.
 * A test puts a group and a set of live displays behind the model with show and reads back
 * displayRows, which joins the group's own virtual displays, the topology's live displays and the
 * framework's screens. Virtual displays come first, live or not; connected ones follow only if the
 * group includes physical displays. The group is copied into the store, so a change to it needs
 * another show.
 */
#include <gtest/gtest.h>

#include "CoreTypes/AppIdentity.hpp"
#include "EditorTestSupport.hpp"

using namespace norvane::FeatureGroupDetail;
using namespace norvane::FeatureGroupDetail::testing;
using TileKind = norvane::DesignSystem::NVDisplayTile::Kind;

namespace {

VirtualDisplaySpec rowSpec(std::uint8_t n, std::string name, std::int64_t width,
                           std::int64_t height, bool hiDPI, double rate) {
    auto s = virtualSpec(n, width, height, hiDPI, rate);
    s.name = std::move(name);
    return s;
}

// The live display the system made for `s`.
LiveDisplay liveOf(const VirtualDisplaySpec& s, std::uint32_t id) {
    // The ref is a physical one that says nothing of s, so a row can find its live display only by
    // the vendor number and the serial number derived from the spec's id.
    LiveDisplay d;
    d.displayID = id;
    d.ref = DisplayRef::physical("LIVE-" + std::to_string(id));
    d.vendorNumber = norvane::CoreTypes::AppIdentity::virtualDisplayVendorID;
    d.serialNumber = VirtualDisplaySerial::serialNumber(s.id);
    return d;
}

norvane::Platform::Screen screen(std::optional<std::uint32_t> number, double headroom,
                                 std::string name = "Screen") {
    norvane::Platform::Screen s;
    s.number = number;
    s.name = std::move(name);
    s.edrHeadroom = headroom;
    return s;
}

struct Rows {
    std::shared_ptr<FakeStore> store = std::make_shared<FakeStore>();
    Editor editor{store};
    GroupDetailViewModel& m() { return *editor.model; }

    void show(DisplayGroup g, std::vector<LiveDisplay> live) {
        store->config.groups = {std::move(g)};
        editor.displays->topology.displays = std::move(live);
        m().load();
    }
};

}  // namespace

TEST(DisplayDetail, Texts) {
    // HiDPI sizes are halved and cut down to whole points: 3457 by 2235 pixels reads as 1728 by
    // 1117. Rates keep at most two decimals, so 47.952 becomes 47.95 and 60 has no decimal part.
    const struct {
        VirtualDisplaySpec spec;
        std::string text;
    } table[] = {
        {rowSpec(1, "", 5120, 2880, true, 60), "2560 \u00D7 1440 Retina \u00B7 60 Hz"},
        {rowSpec(1, "", 1920, 1080, false, 59.94), "1920 \u00D7 1080 \u00B7 59.94 Hz"},
        {rowSpec(1, "", 3457, 2235, true, 47.952), "1728 \u00D7 1117 Retina \u00B7 47.95 Hz"},
        {rowSpec(1, "", 2561, 1440, true, 0), "1280 \u00D7 720 Retina \u00B7 0 Hz"},
        {rowSpec(1, "", 12000, 1000, false, 120),
         "12000 \u00D7 1000 \u00B7 120 Hz"},  // no grouping
    };
    for (const auto& row : table) {
        EXPECT_EQ(DisplayDetail::text(row.spec), row.text);
    }
    EXPECT_EQ(DisplayDetail::hertz(59.94, NumberFormatter(NumberLocale{",", "."})), "59,94 Hz");
    // A mode reads in points; a rate of 0 is left out.
    EXPECT_EQ(DisplayDetail::mode({3840, 2160, 1920, 1080, 60}), "1920 \u00D7 1080 \u00B7 60 Hz");
    EXPECT_EQ(DisplayDetail::mode({1920, 1080, 1920, 1080, 0}), "1920 \u00D7 1080");
}

TEST(DisplayRows, WithoutADraftThereIsNothing) {
    Rows r;
    // The store is empty, so the load finds no group to make a draft of.
    r.m().load();
    EXPECT_TRUE(r.m().displayRows().empty());
    EXPECT_TRUE(r.m().hasNothingToArrange());
}

TEST(DisplayRows, VirtualDisplaysFirstThenConnectedOnes) {
    const auto studio = rowSpec(0xAB, "Studio", 5120, 2880, true, 60);
    const auto idle = rowSpec(2, "Idle", 1920, 1080, false, 30);
    const auto builtin = connectedMonitor(1, "BUILTIN", true);
    auto external = connectedMonitor(2, "EXTERNAL");
    external.isAsleep = true;
    // Differs from the group's 60 Hz mode below, to tell the row's detail, taken from the current
    // mode, from its mode, taken from the group.
    external.currentMode = DisplayModeInfo{3840, 2160, 1920, 1080, 59.94};
    auto studioLive = liveOf(studio, 7);
    studioLive.isAsleep = true;
    // Bears the app's vendor number but the serial number of a display not in this group, so it
    // must get no row.
    const auto strangers = liveOf(rowSpec(3, "Another group's", 800, 600, false, 60), 8);
    auto theirs = connectedMonitor(9, "OTHER MAKER");  // a virtual display of another maker
    theirs.vendorNumber = 1234;
    theirs.currentMode = DisplayModeInfo{1920, 1080, 1920, 1080, 0};

    DisplayGroup g = group(1, "G");
    g.displays = {studio, idle};
    g.mainDisplayRef = external.ref;
    g.modes[external.ref] = DisplayModeInfo{3840, 2160, 1920, 1080, 60};
    g.protectedDisplays = {external.ref, DisplayRef::virtualDisplay(idle.id)};
    Rows r;
    // Only the screen numbered 7 gives a headroom: the one without a number must be passed over,
    // and a value of 1.0 counts as none.
    r.editor.screens->list = {screen(std::nullopt, 9), screen(7, 2.5), screen(1, 1.0)};
    r.show(g, {builtin, studioLive, strangers, external, theirs});

    // The three connected displays drop out and the group's own two stay, live or not.
    g.includePhysicalDisplays = false;
    r.show(g, {builtin, studioLive, strangers, external, theirs});
    EXPECT_EQ(r.m().displayRows().size(), 2u);
    g.includePhysicalDisplays = true;
    r.show(g, {builtin, studioLive, strangers, external, theirs});
    const auto rows = r.m().displayRows();
    // Two specs and three connected displays: of the five live ones, studioLive fills in the row
    // of its spec and strangers is dropped. The rows are indexed below, so a wrong count has to
    // end the test here.
    ASSERT_EQ(rows.size(), 5u);
    EXPECT_FALSE(r.m().hasNothingToArrange());

    const auto& live = rows[0];
    EXPECT_EQ(live.id, "virtual:" + studio.id.string());
    // uuid puts 0x40 in byte 6 and the number in byte 15, hence the 4000 and the AB at the end.
    EXPECT_EQ(live.id, "virtual:00000000-0000-4000-0000-0000000000AB");
    EXPECT_EQ(live.ref, DisplayRef::virtualDisplay(studio.id));
    EXPECT_EQ(live.name, "Studio");
    EXPECT_EQ(live.kind, TileKind::virtualDisplay);
    EXPECT_EQ(live.spec, studio);
    EXPECT_EQ(live.liveDisplayID, 7u);
    EXPECT_EQ(live.headroom, 2.5);
    EXPECT_TRUE(live.isAsleep);
    EXPECT_TRUE(live.isConnected());
    EXPECT_EQ(live.detail, "2560 \u00D7 1440 Retina \u00B7 60 Hz");
    EXPECT_EQ(live.symbolName(), "rectangle.on.rectangle");

    const auto& notLive = rows[1];
    EXPECT_EQ(notLive.liveDisplayID, std::nullopt);
    EXPECT_EQ(notLive.headroom, std::nullopt);
    EXPECT_FALSE(notLive.isAsleep);
    EXPECT_FALSE(notLive.isConnected());
    EXPECT_TRUE(notLive.isEditable());
    EXPECT_FALSE(notLive.offersAGroupMode());
    EXPECT_TRUE(notLive.isProtected);
    EXPECT_EQ(notLive.detail, "1920 \u00D7 1080 \u00B7 30 Hz");

    // Connected rows keep the topology's order; the app's own displays are left out.
    const auto& panel = rows[2];
    EXPECT_EQ(panel.id, "physical:BUILTIN");
    EXPECT_EQ(panel.name, "Built-in display");
    EXPECT_EQ(panel.kind, TileKind::builtin);
    EXPECT_EQ(panel.detail, "");              // no current mode
    EXPECT_EQ(panel.headroom, std::nullopt);  // 1.0 is no headroom, and none is read here
    EXPECT_TRUE(panel.offersAGroupMode());
    EXPECT_FALSE(panel.isEditable());
    EXPECT_EQ(panel.spokenKind().resolved(), "Built-in display");
    const auto& ext = rows[3];
    EXPECT_EQ(ext.name, "External display");
    EXPECT_EQ(ext.kind, TileKind::external);
    EXPECT_EQ(ext.mode, g.modes[external.ref]);
    EXPECT_TRUE(ext.isMain);
    EXPECT_TRUE(ext.isProtected);
    EXPECT_TRUE(ext.isAsleep);
    EXPECT_EQ(ext.detail, "1920 \u00D7 1080 \u00B7 59.94 Hz");
    EXPECT_EQ(rows[4].detail, "1920 \u00D7 1080");  // 0 Hz: no rate
    EXPECT_EQ(rows[4].mode, std::nullopt);
}

TEST(DisplayRows, HeadroomComesFromTheNumberedScreen) {
    Rows r;
    // Two screens share number 5 to show that the first in the list wins: 1.5, not 6. Display 4
    // has a screen without headroom and display 6 has no screen, and both give nothing.
    r.editor.screens->list = {screen(std::nullopt, 3), screen(4, 1.0), screen(5, 1.5),
                              screen(5, 6)};
    const struct {
        std::uint32_t displayID;
        std::optional<double> headroom;
    } table[] = {{4, std::nullopt}, {5, 1.5}, {6, std::nullopt}};
    for (const auto& row : table) {
        EXPECT_EQ(r.m().headroom(row.displayID), row.headroom) << row.displayID;
    }
}

TEST(DisplayRows, OneVirtualDisplayHasNothingToArrange) {
    DisplayGroup g = group(1, "G");
    g.displays = {rowSpec(1, "Only", 1920, 1080, false, 60)};
    // Connected monitors don't count while physical displays are excluded, which leaves a single
    // row and nothing to place it against.
    g.includePhysicalDisplays = false;
    Rows r;
    r.show(g, {connectedMonitor(1, "A"), connectedMonitor(2, "B")});
    EXPECT_EQ(r.m().displayRows().size(), 1u);
    EXPECT_TRUE(r.m().hasNothingToArrange());
    g.includePhysicalDisplays = true;
    // The same two monitors now add to the one spec, 1 + 2 = 3 rows, with the virtual one still
    // first.
    r.show(g, {connectedMonitor(1, "A"), connectedMonitor(2, "B")});
    ASSERT_EQ(r.m().displayRows().size(), 3u);
    EXPECT_EQ(r.m().displayRows()[0].name, "Only");
}
