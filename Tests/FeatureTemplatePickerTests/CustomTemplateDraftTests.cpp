/*
 * Checks how the text a user types becomes a virtual display description. The number parsers come
 * first, then validation and its order of errors, then the heights and densities derived from
 * shapes and diagonals. The last tests make sure that a description is adjusted or refused before
 * it can reach the display geometry in a form it would reject, with extreme pixel counts included.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <utility>
#include <variant>

#include "CoreTypes/Text/Localization.hpp"
#include "FeatureTemplatePicker/CustomTemplateDraft.hpp"
#include "FeatureTemplatePicker/TemplateFormat.hpp"
#include "VirtualDisplayKit/VirtualDisplayGeometry.hpp"

using namespace norvane::FeatureTemplatePicker;
using norvane::CoreTypes::VirtualDisplaySpec;

namespace {

// Sets only the two sides, so the other fields keep their defaults, which the tests rely on: 60
// Hz, no rotation and a 27 inch diagonal.
CustomTemplateDraft sized(std::string width, std::string height) {
    CustomTemplateDraft draft;
    draft.pixelWidthText = std::move(width);
    draft.pixelHeightText = std::move(height);
    return draft;
}

// For drafts that must pass. If validation gave an error instead, the expectation records it and
// std::get throws, so the test cannot go on with a missing description.
VirtualDisplaySpec valid(const CustomTemplateDraft& draft) {
    auto result = draft.validated();
    EXPECT_TRUE(std::holds_alternative<VirtualDisplaySpec>(result));
    return std::get<VirtualDisplaySpec>(result);
}

}  // namespace

// Spaces and tabs around the number and one leading plus are accepted, but a newline, separators,
// fractions and units are not. The range is 1 to 32768, and a number too long for 64 bits gives
// nothing instead of wrapping round.
TEST(CustomTemplateDraft, ReadsPixelCountsStrictly) {
    const std::pair<const char*, std::optional<std::int64_t>> cases[] = {
        {" 2560\t", 2560}, {"+2560", 2560},  {"32768", 32768}, {"1", 1},
        {"2,560", {}},     {"2560.0", {}},   {"2560px", {}},   {"25 60", {}},
        {"0", {}},         {"-1", {}},       {"2560\n", {}},   {"32769", {}},
        {"", {}},          {"  ", {}},       {"+", {}},        {"99999999999999999999", {}},
    };
    for (const auto& [text, expected] : cases) {
        EXPECT_EQ(CustomTemplateDraft::dimension(text), expected) << '"' << text << '"';
    }
}

// The decimal mark is always a point, and exponents are allowed, so "6e1" is 60. Both ends of the
// range, 1 and 480, are valid; "nan" and "inf" are refused, as is a second sign after the plus.
TEST(CustomTemplateDraft, ReadsRefreshRatesWithoutLocale) {
    const std::pair<const char*, std::optional<double>> cases[] = {
        {"59.94", 59.94}, {"6e1", 60.0}, {" 60\t", 60.0}, {"1", 1.0},   {"480", 480.0},
        {"+75", 75.0},    {"59,94", {}}, {"", {}},        {"0.5", {}},  {"1000.5", {}},
        {"500", {}},      {"nan", {}},   {"inf", {}},     {"60Hz", {}}, {"+-60", {}},
    };
    for (const auto& [text, expected] : cases) {
        EXPECT_EQ(CustomTemplateDraft::rate(text), expected) << '"' << text << '"';
    }
}

TEST(CustomTemplateDraft, ValidatesInOrderAndBuildsTheDescription) {
    CustomTemplateDraft fresh;
    EXPECT_EQ(fresh.validationError(), CustomTemplateError::invalidPixelSize);
    EXPECT_FALSE(fresh.makeSpec());

    // Starts with a bad size, rate and rotation together and repairs them one at a time, which
    // shows that errors are reported in that order.
    auto rotated = sized("", "1080");
    rotated.rotation = 45;
    rotated.refreshRateText = "x";
    EXPECT_EQ(rotated.validationError(), CustomTemplateError::invalidPixelSize);
    rotated.pixelWidthText = "1920";
    EXPECT_EQ(rotated.validationError(), CustomTemplateError::invalidRefreshRate);
    rotated.refreshRateText = "60";
    EXPECT_EQ(rotated.validationError(), CustomTemplateError::invalidRotation);

    const auto spec = valid(sized("1920", "1080"));
    EXPECT_EQ(spec.name, "1920 \u00D7 1080");
    EXPECT_EQ(spec.pixelWidth, 1920);
    EXPECT_EQ(spec.pixelHeight, 1080);
    EXPECT_EQ(spec.refreshRate, 60.0);
    EXPECT_FALSE(spec.hiDPI);
    EXPECT_EQ(spec.rotation, 0);
    EXPECT_EQ(spec.dynamicRange, norvane::CoreTypes::DynamicRange::standard);
    EXPECT_FALSE(spec.catalogEntryID);
    ASSERT_TRUE(spec.targetPPIOverride);
    // The density is the diagonal in pixels over the diagonal in inches: about 2202.9 / 27, or
    // 81.6 pixels per inch.
    EXPECT_DOUBLE_EQ(*spec.targetPPIOverride, std::sqrt(1920.0 * 1920 + 1080.0 * 1080) / 27);

    auto named = sized("2560", "1440");
    named.name = "  Studio \n";
    // A diagonal of zero leaves the density unset, so nothing is divided by it, and the draft is
    // still valid.
    named.diagonalInches = 0;
    const auto first = valid(named);
    EXPECT_EQ(first.name, "Studio");
    EXPECT_FALSE(first.targetPPIOverride);
    EXPECT_FALSE(named.pixelsPerInch());
    EXPECT_NE(first.id, valid(named).id);  // every success is a new display

    // A name of nothing but spaces counts as empty, so the size is used in its place.
    named.name = "   ";
    named.diagonalInches = 27;
    EXPECT_EQ(valid(named).name, "2560 \u00D7 1440");
    EXPECT_NEAR(*named.pixelsPerInch(), 108.79, 0.005);
}

TEST(CustomTemplateDraft, DerivesTheHeightFromTheShape) {
    CustomTemplateDraft draft;
    draft.pixelWidthText = "1920";
    draft.setShape(DisplayShape{16, 9});
    EXPECT_EQ(draft.pixelHeightText, "1080");
    draft.setShape(DisplayShape{21, 9});
    // 1920 × 9 / 21 is 822.86, which rounds to 823 and is then raised to the even 824.
    EXPECT_EQ(draft.pixelHeightText, "824");
    draft.setWidth(3440);
    EXPECT_EQ(draft.pixelWidthText, "3440");
    EXPECT_EQ(draft.pixelHeightText, "1474");
    // The width is beyond 32768, so its text is kept as given but no height is derived from it and
    // the old one stays.
    draft.setWidth(40000);
    EXPECT_EQ(draft.pixelWidthText, "40000");
    EXPECT_EQ(draft.pixelHeightText, "1474");
    draft.setWidth(3440);
    // Without a shape the sides are independent, so clearing it changes neither of them.
    draft.setShape(std::nullopt);
    EXPECT_EQ(draft.pixelWidthText, "3440");
    EXPECT_EQ(draft.pixelHeightText, "1474");
    draft.pixelWidthText = "2560";  // typing derives nothing
    EXPECT_EQ(draft.pixelHeightText, "1474");
}

TEST(DisplayShape, HeightsWidthsAndNearest) {
    EXPECT_EQ((DisplayShape{16, 9}).heightForWidth(2560), 1440);
    EXPECT_EQ((DisplayShape{21, 9}).heightForWidth(2560), 1098);
    // 1474.29 rounds down to 1474, which is already even and is not raised; 1097.14 in the line
    // before rounds to 1097 and becomes 1098.
    EXPECT_EQ((DisplayShape{21, 9}).heightForWidth(3440), 1474);
    EXPECT_EQ((DisplayShape{3, 2}).heightForWidth(1280), 854);
    EXPECT_EQ((DisplayShape{32, 10}).heightForWidth(1440), 450);
    EXPECT_EQ((DisplayShape{16, 9}).label(), "16:9");

    for (const auto& shape : DisplayShape::common()) {
        EXPECT_EQ(shape.offeredWidths().size(), 22u) << shape.label();
    }
    const auto tall = DisplayShape{9, 16}.offeredWidths();
    EXPECT_EQ(tall.size(), 18u);
    EXPECT_EQ(tall.back(), 8192);

    EXPECT_EQ(DisplayShape::nearest(1920, 1200), (DisplayShape{16, 10}));
    // A side of zero has no proportion to compare, so there is no nearest shape.
    EXPECT_EQ(DisplayShape::nearest(0, 1080), std::nullopt);
    // The reverse of the density calculation: about 2937.2 pixels at 108.7855 per inch gives 27
    // inches back.
    EXPECT_NEAR(*DisplayDiagonal::diagonalInches(2560, 1440, 108.7855), 27.0, 1e-4);
    EXPECT_FALSE(DisplayDiagonal::pixelsPerInch(2560, 1440, -1));
}

// Everything the picker hands over must be creatable: a rate the platform
// refuses, an odd HiDPI side or an excessive density would be saved in a
// group that then never switches.
TEST(CustomTemplateDraft, NeverMakesADescriptionThatCannotBeCreated) {
    auto fast = sized("1920", "1080");
    fast.refreshRateText = "500";
    EXPECT_EQ(fast.validationError(), CustomTemplateError::invalidRefreshRate);

    auto odd = sized("2561", "1440");
    odd.hiDPI = true;
    const auto raised = valid(odd);
    // The odd width is raised from 2561 to 2562, and the default name follows the raised size, not
    // the typed one.
    EXPECT_EQ(raised.pixelWidth, 2562);
    EXPECT_EQ(raised.name, "2562 \u00D7 1440");
    EXPECT_NO_THROW(norvane::VirtualDisplayKit::VirtualDisplayGeometry::validate(raised));

    auto dense = sized("16384", "9216");
    dense.diagonalInches = 16;
    const auto capped = valid(dense);
    // The diagonal is about 18798 pixels, and over 16 inches that is roughly 1175 per inch, so the
    // density is cut to 1000.
    EXPECT_EQ(capped.targetPPIOverride, 1000.0);
    EXPECT_NO_THROW(norvane::VirtualDisplayKit::VirtualDisplayGeometry::validate(capped));

    EXPECT_EQ(TemplatePickerStrings::message(CustomTemplateError::invalidRefreshRate).resolved(),
              "Enter a refresh rate between 1 and 480 Hz.");
    EXPECT_EQ(TemplatePickerStrings::message(CustomTemplateError::invalidPixelSize).resolved(),
              "Enter a whole width and height between 1 and 32768.");
}

// A description handed in from elsewhere (a hand-written catalogue, a stored
// group) can carry any count; raising the largest would overflow.
TEST(CustomTemplateDraft, EvenUpNeverOverflows) {
    // The largest 64-bit value is odd and has no even number above it, so it alone goes down by
    // one. Negative counts still go up, -3 to -2.
    constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
    const std::pair<std::int64_t, std::int64_t> table[] = {
        {1, 2}, {2, 2}, {32767, 32768}, {-3, -2}, {kMax - 1, kMax - 1}, {kMax, kMax - 1},
    };
    for (const auto& [pixels, even] : table) {
        EXPECT_EQ(evenUp(pixels), even) << pixels;
    }
    VirtualDisplaySpec vast;
    vast.pixelWidth = kMax;
    vast.pixelHeight = kMax;
    vast.hiDPI = true;
    vast.refreshRate = 60;
    // This description never passed through a draft, so its range was not checked; creatable()
    // must cope with it and still give even sides for HiDPI.
    const auto made = creatable(vast);
    EXPECT_EQ(made.pixelWidth % 2, 0);
    EXPECT_EQ(made.pixelHeight % 2, 0);
}
