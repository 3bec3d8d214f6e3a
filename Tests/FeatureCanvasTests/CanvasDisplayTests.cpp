/*
 * Checks the values the canvas shows and stores: displays built from a description or from a live
 * display, their detail text, arrangements applied to a group, and the canvas texts. Two helpers
 * build the inputs, with arguments for what the cases vary. Sizes come in pairs, pixels and
 * points, and the cases follow how rotation, pixel doubling and a missing display mode change each
 * of them.
 */
#include <gtest/gtest.h>

#include "FeatureCanvas/CanvasDisplay.hpp"
#include "FeatureCanvas/CanvasStrings.hpp"

using namespace norvane::FeatureCanvas;
using namespace norvane::CoreTypes;
using Kind = norvane::DesignSystem::NVDisplayTile::Kind;

namespace {

// Draws a new random id on each call, so a reference can only be compared against the very
// description it was built from.
VirtualDisplaySpec spec(std::int64_t w, std::int64_t h, bool hiDPI, int rotation) {
    VirtualDisplaySpec s;
    s.id = Uuid::random();
    s.name = "V";
    s.pixelWidth = w;
    s.pixelHeight = h;
    s.hiDPI = hiDPI;
    s.rotation = rotation;
    s.refreshRate = 60;
    return s;
}

LiveDisplay live(std::optional<std::string> name, bool builtin, std::uint32_t vendor,
                 std::optional<DisplayModeInfo> mode) {
    LiveDisplay d;
    d.ref = DisplayRef::physical("P");
    d.name = std::move(name);
    d.isBuiltin = builtin;
    d.vendorNumber = vendor;
    // Used as the size only when there is no mode; the origin plays no part in the sizes compared.
    d.bounds = Rect{{10, 20}, {1512, 982}};
    d.currentMode = mode;
    return d;
}

}  // namespace

// A quarter turn swaps width and height, and hiDPI then halves the points only: 2560 × 1440 at 90
// gives 1440 × 2560 pixels and 720 × 1280 points. -90 must swap just as 270 does. An odd width
// keeps its half: 2561 gives 1280.5.
TEST(CanvasDisplay, FromADescriptionTurnsAndHalves) {
    const struct {
        std::int64_t w, h;
        bool hiDPI;
        int rotation;
        Size pixels, points;
    } cases[] = {
        {2560, 1440, true, 90, {1440, 2560}, {720, 1280}},
        {2560, 1440, true, 180, {2560, 1440}, {1280, 720}},
        {2560, 1440, true, -90, {1440, 2560}, {720, 1280}},
        {2560, 1440, false, 270, {1440, 2560}, {1440, 2560}},
        {2561, 1440, true, 0, {2561, 1440}, {1280.5, 720}},
    };
    for (const auto& c : cases) {
        const auto s = spec(c.w, c.h, c.hiDPI, c.rotation);
        const CanvasDisplay d(s);
        EXPECT_EQ(d.pixelSize, c.pixels) << c.rotation;
        EXPECT_EQ(d.pointSize, c.points) << c.rotation;
        EXPECT_EQ(d.kind, Kind::virtualDisplay);
        EXPECT_EQ(d.ref, DisplayRef::virtualDisplay(s.id));
        EXPECT_EQ(d.id(), d.ref);
    }
}

TEST(CanvasDisplay, FromALiveDisplay) {
    // Without a mode both sizes come from the bounds, and the rate is 0, which leaves the Hz part
    // out of the detail text.
    const CanvasDisplay noMode(live("Panel", false, 1, std::nullopt));
    EXPECT_EQ(noMode.pixelSize, (Size{1512, 982}));
    EXPECT_EQ(noMode.pointSize, (Size{1512, 982}));
    EXPECT_EQ(noMode.refreshRate, 0);
    EXPECT_EQ(noMode.detail(), "1512 \u00D7 982");
    EXPECT_EQ(noMode.kind, Kind::external);

    // With a mode the pixel and point sizes are taken from it separately, 3024 × 1964 over 1512 ×
    // 982.
    const CanvasDisplay moded(live("Panel", false, 1, DisplayModeInfo{3024, 1964, 1512, 982, 120}));
    EXPECT_EQ(moded.pixelSize, (Size{3024, 1964}));
    EXPECT_EQ(moded.pointSize, (Size{1512, 982}));
    EXPECT_EQ(moded.refreshRate, 120);

    // The same vendor number gives two kinds: the built-in flag is decisive, and only without it
    // does the number make the display virtual.
    EXPECT_EQ(CanvasDisplay(live("B", true, 20054, std::nullopt)).kind, Kind::builtin);
    EXPECT_EQ(CanvasDisplay(live("V", false, 20054, std::nullopt)).kind, Kind::virtualDisplay);
    EXPECT_EQ(CanvasDisplay(live(std::nullopt, false, 1, std::nullopt)).name, "Display");
    EXPECT_EQ(CanvasDisplay(live("", false, 1, std::nullopt)).name, "");
}

TEST(CanvasDisplay, Detail) {
    const auto detail = [](Size points, double rate) {
        CanvasDisplay d;
        d.pointSize = points;
        d.refreshRate = rate;
        return d.detail();
    };
    // The rate is rounded to whole Hz, 59.94 to 60 and 60.5 to 61, while a size of 1280.5 shows as
    // 1280, so the two do not share one rounding.
    EXPECT_EQ(detail({1920, 1080}, 59.94), "1920 \u00D7 1080 \u00B7 60 Hz");
    EXPECT_EQ(detail({1920, 1080}, 0), "1920 \u00D7 1080");
    EXPECT_EQ(detail({1280.5, 720}, 0), "1280 \u00D7 720");
    EXPECT_EQ(detail({1920, 1080}, 60.5), "1920 \u00D7 1080 \u00B7 61 Hz");
    // Only the first digits are compared, because the double nearest to 1e300 has other digits
    // than zeros further on.
    EXPECT_EQ(detail({1e300, 1080}, 0).substr(0, 4), "1000");  // no fixed-width cast
}

TEST(CanvasArrangement, EqualityAndApplying) {
    const auto a = DisplayRef::physical("A");
    const auto b = DisplayRef::physical("B");
    const CanvasArrangement withMain({{a, {0, 0}}}, a);
    const CanvasArrangement without({{a, {0, 0}}});
    EXPECT_NE(withMain, without);

    DisplayGroup group;
    group.mainDisplayRef = b;
    group.layout = {{b, {5, 5}}};
    // Applying returns a new group and leaves its argument alone: the same group still reads back
    // as B at (5, 5) below. B also stays main here although the new layout no longer holds it.
    const auto kept = without.applied(group);
    EXPECT_EQ(kept.mainDisplayRef, b);
    EXPECT_EQ(kept.layout, without.origins);
    EXPECT_EQ(withMain.applied(group).mainDisplayRef, a);
    EXPECT_EQ(CanvasArrangement(group), CanvasArrangement({{b, {5, 5}}}, b));
}

TEST(CanvasStrings, KeysAndPosition) {
    // The order must match allKeys, since the texts are compared by index.
    const char* expected[] = {
        "Display arrangement",
        "Drag a display to move it. Press the arrow keys to nudge the selected display.",
        "Display",
        "Fit to Window",
        "Redo",
        "Set as Main Display",
        "Undo",
        "Add a display to this group to arrange it here.",
        "Nothing to arrange",
        "Displays must touch. Move them together into one connected block.",
        "Displays must not overlap.",
        "x %1$@, y %2$@",
    };
    ASSERT_EQ(CanvasStrings::allKeys.size(), std::size(expected));
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        EXPECT_EQ(CanvasStrings::rawValue(CanvasStrings::allKeys[i]), expected[i]);
    }
    // Halves go away from zero here, 0.5 to 1 and 2.5 to 3, and -0.4 must print as 0, not as -0.
    EXPECT_EQ(CanvasStrings::position({-1280.4, 0.5}), "x -1280, y 1");
    EXPECT_EQ(CanvasStrings::position({-0.4, 2.5}), "x 0, y 3");
    EXPECT_EQ(CanvasStrings::message(CanvasArrangementIssue::overlapping).resolved(),
              "Displays must not overlap.");
}
