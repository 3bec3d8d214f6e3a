/*
 * Tests the values that describe a display mode and a layout plan. A DisplayModeInfo is put
 * through its HiDPI rule, its JSON form and its refusals in both directions: malformed text on
 * reading, a rate that is not finite on writing. The last test builds LayoutPlan values in place
 * and shows that the order of their lists counts when two plans are compared.
 */
#include <gtest/gtest.h>

#include <functional>

#include "CoreTypes/Model/DisplayModeInfo.hpp"
#include "CoreTypes/Model/LayoutPlan.hpp"
#include "ModelTestSupport.hpp"

using namespace norvane::CoreTypes;
using namespace norvane::CoreTypes::testing;
using Kind = DecodingError::Kind;

TEST(DisplayModeInfo, HiDPIWhenEitherPointSideIsSmaller) {
    struct Case {
        DisplayModeInfo mode;
        bool hiDPI;
    };
    // One smaller side is enough: 2880 by 1800 pixels count as HiDPI both at 1440 by 1800 and at
    // 2880 by 900 points. Equal sides do not count, nor do points that outnumber the pixels, as in
    // the last row.
    const Case cases[] = {
        {{3840, 2160, 1920, 1080, 60}, true}, {{2560, 1440, 2560, 1440, 60}, false},
        {{2880, 1800, 1440, 1800, 60}, true}, {{2880, 1800, 2880, 900, 60}, true},
        {{1280, 720, 2560, 1440, 60}, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.mode.isHiDPI(), c.hiDPI)
            << c.mode.pixelWidth << "x" << c.mode.pixelHeight << " as " << c.mode.pointWidth << "x"
            << c.mode.pointHeight;
    }
}

TEST(DisplayModeInfo, WritesKeysInOrderAndRoundTrips) {
    const DisplayModeInfo mode{3840, 2160, 1920, 1080, 59.94};
    EXPECT_EQ(
        encodedText(mode),
        R"({"pixelWidth":3840,"pixelHeight":2160,"pointWidth":1920,"pointHeight":1080,"refreshRate":59.94})");
    expectEncodeRoundTrip(mode);

    // An integral rate is accepted where a float is expected.
    const auto decoded = decodeRoundTrip<DisplayModeInfo>(
        R"({"refreshRate":60,"pointHeight":1080,"pointWidth":1920,"pixelHeight":2160,"pixelWidth":3840,"extra":1})");
    EXPECT_EQ(decoded, (DisplayModeInfo{3840, 2160, 1920, 1080, 60.0}));
}

TEST(DisplayModeInfo, ZeroRateIsAnOrdinaryValue) {
    const auto zero = decodeJsonText<DisplayModeInfo>(
        R"({"pixelWidth":1920,"pixelHeight":1080,"pointWidth":1920,"pointHeight":1080,"refreshRate":0})");
    EXPECT_EQ(zero, (DisplayModeInfo{1920, 1080, 1920, 1080, 0}));
    EXPECT_NE(zero, (DisplayModeInfo{1920, 1080, 1920, 1080, 60}));
    // -0.0 == 0.0 holds for doubles although their bits differ, so these equal modes must hash
    // alike too; a hash over the raw bits would break lookups in unordered containers.
    EXPECT_EQ(std::hash<DisplayModeInfo>{}(zero),
              std::hash<DisplayModeInfo>{}(DisplayModeInfo{1920, 1080, 1920, 1080, -0.0}));
}

TEST(DisplayModeInfo, RejectsMalformedObjects) {
    // A missing key and a null are told apart, keyNotFound against valueNotFound. 1920.5 is a
    // number, so it fails as dataCorrupted, while "1920" in quotes has the wrong type.
    const MalformedCase cases[] = {
        {R"({"pixelWidth":1920,"pixelHeight":1080,"pointWidth":1920,"pointHeight":1080})",
         Kind::keyNotFound},
        {R"({"pixelHeight":1080,"pointWidth":1920,"pointHeight":1080,"refreshRate":60})",
         Kind::keyNotFound},
        {R"({"pixelWidth":1920.5,"pixelHeight":1080,"pointWidth":1920,"pointHeight":1080,"refreshRate":60})",
         Kind::dataCorrupted},
        {R"({"pixelWidth":"1920","pixelHeight":1080,"pointWidth":1920,"pointHeight":1080,"refreshRate":60})",
         Kind::typeMismatch},
        {R"({"pixelWidth":1920,"pixelHeight":1080,"pointWidth":1920,"pointHeight":1080,"refreshRate":"60"})",
         Kind::typeMismatch},
        {R"({"pixelWidth":1920,"pixelHeight":1080,"pointWidth":1920,"pointHeight":1080,"refreshRate":null})",
         Kind::valueNotFound},
        {R"([1920,1080,1920,1080,60])", Kind::typeMismatch},
    };
    for (const auto& c : cases) {
        expectDecodingFails<DisplayModeInfo>(c);
    }
}

TEST(DisplayModeInfo, RefusesToWriteANonFiniteRate) {
    // JSON has no literal for infinity, so the encoder throws instead of writing it.
    EXPECT_THROW(
        (void)encodeJson(DisplayModeInfo{1, 1, 1, 1, std::numeric_limits<double>::infinity()}),
        EncodingError);
}

TEST(LayoutPlan, ListsCompareInOrder) {
    const DisplayPlacement a{1, {0, 0}};
    const DisplayPlacement b{2, {1920, 0}};
    EXPECT_NE((LayoutPlan{{a, b}, {}, {}}), (LayoutPlan{{b, a}, {}, {}}));
    EXPECT_NE((LayoutPlan{{}, {}, {1, 2}}), (LayoutPlan{{}, {}, {2, 1}}));
    EXPECT_EQ(std::hash<DisplayPlacement>{}(a),
              std::hash<DisplayPlacement>{}(DisplayPlacement{1, {0, 0}}));
}
