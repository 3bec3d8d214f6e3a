/*
 * Checks which sizes and refresh rates a display is offered and which size counts as selected. The
 * first two tests call ResolutionOption directly. The later ones, apart from the last, fill the
 * catalogue, show a group and ask the view model by display id, so the answer can depend on the
 * draft, the saved group and the catalogue entry together. An edit between two questions must show
 * in the second answer.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "EditorTestSupport.hpp"

using namespace norvane::FeatureGroupDetail;
using namespace norvane::FeatureGroupDetail::testing;

namespace {

// "5120x2880@2 (2560 × 1440)", with " native" for the native option.
std::vector<std::string> texts(const std::vector<ResolutionOption>& options) {
    std::vector<std::string> out;
    for (const auto& o : options) {
        // The native flag is no part of id(), so it is added here; otherwise two options that
        // differ just in that flag would read the same.
        out.push_back(o.id() + " (" + o.dimensions() + ")" + (o.isNative ? " native" : ""));
    }
    return out;
}

DisplayGroup groupWith(std::vector<VirtualDisplaySpec> displays) {
    auto g = group(1, "G");
    g.displays = std::move(displays);
    return g;
}

}  // namespace

// The native size comes at scale 1, then at scale 2, then smaller HiDPI sizes from wide to narrow.
// Heights are rounded in points, not pixels: for 3456 x 2234 the 1440-point option is 1440 * 2234
// / 3456 = 930.8 points high, which rounds to 931, drops to 930 and doubles to 1860 pixels.
// Rounding the pixel height would give 1862. Smaller sizes must lie below half the native width,
// so 2560 does not list 1280 points twice.
TEST(ResolutionOption, VariantsOfANativeSize) {
    const struct {
        std::int64_t width, height;
        bool hiDPI;
        std::vector<std::string> options;
    } table[] = {
        {5120,
         2880,
         true,
         {"5120x2880@1 (5120 \u00D7 2880) native", "5120x2880@2 (2560 \u00D7 1440)",
          "4608x2592@2 (2304 \u00D7 1296)", "4096x2304@2 (2048 \u00D7 1152)",
          "3840x2160@2 (1920 \u00D7 1080)", "3360x1888@2 (1680 \u00D7 944)",
          "2880x1620@2 (1440 \u00D7 810)", "2560x1440@2 (1280 \u00D7 720)",
          "2048x1152@2 (1024 \u00D7 576)"}},
        // Heights are rounded to the nearest, then made even downwards.
        {3456,
         2234,
         true,
         {"3456x2234@1 (3456 \u00D7 2234) native", "3456x2234@2 (1728 \u00D7 1117)",
          "3360x2172@2 (1680 \u00D7 1086)", "2880x1860@2 (1440 \u00D7 930)",
          "2560x1652@2 (1280 \u00D7 826)", "2048x1324@2 (1024 \u00D7 662)"}},
        {2560,
         1440,
         true,
         {"2560x1440@1 (2560 \u00D7 1440) native", "2560x1440@2 (1280 \u00D7 720)",
          "2048x1152@2 (1024 \u00D7 576)"}},
        // 1024 is not below half of 1920.
        {1920,
         1080,
         true,
         {"1920x1080@1 (1920 \u00D7 1080) native", "1920x1080@2 (960 \u00D7 540)"}},
        // The native size in HiDPI keeps its odd point size.
        {2561,
         1441,
         true,
         {"2561x1441@1 (2561 \u00D7 1441) native", "2561x1441@2 (1280 \u00D7 720)",
          "2048x1152@2 (1024 \u00D7 576)"}},
        {5120, 2880, false, {"5120x2880@1 (5120 \u00D7 2880) native"}},
        {0, 2880, true, {"0x2880@1 (0 \u00D7 2880) native"}},
        {5120, 0, true, {"5120x0@1 (5120 \u00D7 0) native"}},
    };
    for (const auto& row : table) {
        EXPECT_EQ(texts(ResolutionOption::variants(row.width, row.height, row.hiDPI)), row.options)
            << row.width << "x" << row.height;
    }
}

// Three kinds of sameness are kept apart here. matches compares pixel width, pixel height and
// HiDPI, so 2878 for 2880 is enough to fail; id() shows those same three; == also looks at
// isNative.
TEST(ResolutionOption, MatchesASpecWhateverItsNativeFlag) {
    const auto spec = virtualSpec(1, 5120, 2880, true);
    EXPECT_TRUE((ResolutionOption{5120, 2880, true, false}).matches(spec));
    EXPECT_TRUE((ResolutionOption{5120, 2880, true, true}).matches(spec));
    EXPECT_FALSE((ResolutionOption{5120, 2880, false, true}).matches(spec));
    EXPECT_FALSE((ResolutionOption{5120, 2878, true, false}).matches(spec));
    EXPECT_EQ((ResolutionOption{5120, 2880, true, true}).id(), "5120x2880@2");
    EXPECT_NE((ResolutionOption{5120, 2880, true, true}),
              (ResolutionOption{5120, 2880, true, false}));
}

TEST(ResolutionChoices, ACatalogueDisplayListsItsModelsSizes) {
    Shown s;
    s.editor.catalog->list = {catalogEntry("5k", 5120, 2880, true)};
    // 3360 x 1888 in HiDPI is one of the nine variants of the entry's 5120 x 2880, so nothing is
    // added to the list and the selection has isNative false.
    const auto spec = virtualSpec(1, 3360, 1888, true, 60, "5k");
    s.show(groupWith({spec}));

    const auto options = s.m().resolutionOptions(spec.id);
    EXPECT_EQ(options, ResolutionOption::variants(5120, 2880, true));
    EXPECT_EQ(s.m().selectedResolution(spec.id), (ResolutionOption{3360, 1888, true, false}));
    EXPECT_FALSE(s.m().isCustomDisplay(spec.id));

    // A size the list does not hold comes last, as it is.
    s.m().setPixelSize(5000, 2800, spec.id);
    const auto widened = s.m().resolutionOptions(spec.id);
    ASSERT_EQ(widened.size(), 10u);
    EXPECT_EQ(widened.back(), (ResolutionOption{5000, 2800, true, false}));
    EXPECT_EQ(s.m().selectedResolution(spec.id), widened.back());
}

// Without a catalogue entry the native size is taken from the saved group, not from the draft.
// After the edit to 1600 x 900 the list still opens with 1920 x 1080 and gains the new size at the
// end.
TEST(ResolutionChoices, ACustomDisplayKeepsItsSavedSizeAsNative) {
    Shown s;
    const auto saved = virtualSpec(1, 1920, 1080);
    s.show(groupWith({saved, virtualSpec(2, 1920, 1080, true)}));
    EXPECT_EQ(texts(s.m().resolutionOptions(saved.id)),
              (std::vector<std::string>{"1920x1080@1 (1920 \u00D7 1080) native"}));
    EXPECT_EQ(s.m().resolutionOptions(uuid(2)).size(), 2u);

    s.m().setPixelSize(1600, 900, saved.id);
    EXPECT_EQ(texts(s.m().resolutionOptions(saved.id)),
              (std::vector<std::string>{"1920x1080@1 (1920 \u00D7 1080) native",
                                        "1600x900@1 (1600 \u00D7 900)"}));
    EXPECT_EQ(s.m().selectedResolution(saved.id), (ResolutionOption{1600, 900, false, false}));

    // Never saved: the draft's own size is native.
    const auto added = virtualSpec(3, 1600, 900);
    s.m().addDisplay(added);
    EXPECT_EQ(texts(s.m().resolutionOptions(added.id)),
              (std::vector<std::string>{"1600x900@1 (1600 \u00D7 900) native"}));
    EXPECT_EQ(s.m().selectedResolution(added.id), (ResolutionOption{1600, 900, false, true}));
}

TEST(ResolutionChoices, WithoutAReadableEntryADisplayIsCustom) {
    const struct {
        const char* what;
        std::optional<std::string> catalogEntryID;
        bool unreadable;
        bool isCustom;
    } table[] = {
        {"listed", "5k", false, false},
        {"no catalogue id", std::nullopt, false, true},
        {"no longer listed", "gone", false, true},
        {"unreadable catalogue", "5k", true, true},
    };
    for (const auto& row : table) {
        Shown s;
        s.editor.catalog->list = {catalogEntry("5k", 5120, 2880, true, {60, 120})};
        if (row.unreadable) {
            // The list stays filled, so the error alone has to make the display custom.
            s.editor.catalog->error = CatalogError::bundledCatalogMissing();
        }
        // This size tells the two sources apart by count: it is one of the entry's nine variants,
        // but taken as a native size of its own it yields three. The rate of 100 does the same,
        // since the entry has just 60 and 120.
        const auto spec = virtualSpec(1, 2560, 1440, true, 100, row.catalogEntryID);
        s.show(groupWith({spec}));
        EXPECT_EQ(s.m().isCustomDisplay(spec.id), row.isCustom) << row.what;
        // A custom display derives its sizes from its own and offers its own rate only.
        EXPECT_EQ(s.m().resolutionOptions(spec.id).size(), row.isCustom ? 3u : 9u) << row.what;
        const auto rates =
            row.isCustom ? std::vector<double>{100} : std::vector<double>{120, 100, 60};
        EXPECT_EQ(s.m().refreshRateOptions(spec.id), rates) << row.what;
        EXPECT_FALSE(s.m().alert()) << row.what;
    }
}

TEST(ResolutionChoices, AnIdTheDraftDoesNotHoldHasNoChoices) {
    Shown s;
    s.editor.catalog->list = {catalogEntry("5k", 5120, 2880, true)};
    s.show(groupWith({virtualSpec(1, 3360, 1888, true, 60, "5k")}));
    EXPECT_TRUE(s.m().resolutionOptions(uuid(9)).empty());
    EXPECT_EQ(s.m().selectedResolution(uuid(9)), std::nullopt);
    EXPECT_FALSE(s.m().isCustomDisplay(uuid(9)));
    EXPECT_TRUE(s.m().refreshRateOptions(uuid(9)).empty());
    EXPECT_EQ(s.m().draftSpec(uuid(9)), std::nullopt);
    // Reading a display the draft does hold shows that the empty answers above come from the
    // unknown id and not from an empty draft.
    EXPECT_EQ(s.m().draftSpec(uuid(1))->pixelWidth, 3360);
}

TEST(RefreshRateChoices, CatalogueRatesWithTheCurrentOneHighestFirst) {
    const struct {
        std::vector<double> catalogue;
        double current;
        std::vector<double> options;
    } table[] = {
        {{60, 120}, 100, {120, 100, 60}},
        {{60, 120}, 60, {120, 60}},
        {{60, 120, 60}, 60, {120, 60, 60}},  // equal catalogue rates stay
        {{59.94, 60}, 59.95, {60, 59.95, 59.94}},
        {{}, 100, {100}},
        // Faster than a virtual display can be created: offered as 480, once.
        {{60, 144, 540}, 60, {480, 144, 60}},
        {{540, 600}, 480, {480}},
        {{480, 540}, 60, {480, 60}},
    };
    // The current rate is added when the catalogue lacks it, and a gap of 0.01 is enough to count
    // as different. Rates above 480 are lowered to 480 and merged, so 540 and 600 with a current
    // 480 give one entry, while a plain repeat of 60 survives.
    for (const auto& row : table) {
        Shown s;
        s.editor.catalog->list = {catalogEntry("m", 3840, 2160, false, row.catalogue)};
        const auto spec = virtualSpec(1, 3840, 2160, false, row.current, "m");
        s.show(groupWith({spec}));
        EXPECT_EQ(s.m().refreshRateOptions(spec.id), row.options) << row.current;
    }
}

TEST(GroupModeChoices, TheProvidersListAsItComesOrNothing) {
    Shown s;
    const std::vector<DisplayModeInfo> modes{
        {1920, 1080, 1920, 1080, 60}, {3840, 2160, 1920, 1080, 60}, {1920, 1080, 1920, 1080, 60}};
    s.editor.displays->modes[5] = modes;
    EXPECT_EQ(s.m().groupModeOptions(5), modes);
    EXPECT_TRUE(s.m().groupModeOptions(6).empty());
    // modes[5] is still filled, so the empty answer comes from the error, which raises no alert.
    s.editor.displays->modesError = DisplayError::modeListUnavailable(5);
    EXPECT_TRUE(s.m().groupModeOptions(5).empty());
    EXPECT_FALSE(s.m().alert());
}
