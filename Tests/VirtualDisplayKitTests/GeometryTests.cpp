/*
 * Checks two pure parts of the virtual display code through tables of inputs and expected answers:
 * the gate that decides whether the system can be used, and the geometry that turns a display
 * description into a build recipe. The geometry tests follow the order a description takes, from
 * validation through the PPI ladder and the mode list to the finished recipe. Each description
 * starts from one valid base and changes only what its case is about. Where rules overlap, the
 * tables also pin down which one answers first.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "CoreTypes/Errors/VirtualDisplayError.hpp"
#include "CoreTypes/Model/DisplayRef.hpp"
#include "VirtualDisplayKit/VirtualDisplayAvailabilityGate.hpp"
#include "VirtualDisplayKit/VirtualDisplayGeometry.hpp"

using namespace norvane::VirtualDisplayKit;
using norvane::CoreTypes::DynamicRange;
using norvane::CoreTypes::Uuid;
using norvane::CoreTypes::VirtualDisplayError;
using norvane::CoreTypes::VirtualDisplaySerial;
using norvane::CoreTypes::VirtualDisplaySpec;

namespace {

const std::string kOldSystem = "Virtual displays need macOS 14 or later.";
const std::string kNoGeometryInterface =
    "This version of macOS does not expose the interface used to create virtual displays.";

// The defaults pass validation, so a case fails only for the value it changes. The id is the same
// for every description, and the recipe's serial number is derived from it.
VirtualDisplaySpec spec(std::int64_t w, std::int64_t h, double hz = 60, bool hiDPI = false) {
    VirtualDisplaySpec s;
    s.id = *Uuid::parse("0F1E2D3C-4B5A-4968-8776-A5B4C3D2E1F0");
    s.name = "Test";
    s.pixelWidth = w;
    s.pixelHeight = h;
    s.refreshRate = hz;
    s.hiDPI = hiDPI;
    return s;
}

VirtualDisplaySpec withOverride(double ppi) {
    auto s = spec(1920, 1080);
    s.targetPPIOverride = ppi;
    return s;
}

VirtualDisplaySpec rotated(std::int64_t degrees) {
    auto s = spec(1920, 1080);
    s.rotation = degrees;
    return s;
}

// The reason of the first broken rule, or nothing when the description passes.
std::optional<std::string> rejection(const VirtualDisplaySpec& s) {
    // An error of another kind becomes a text starting with "unexpected", which matches no
    // expected reason, so the case fails and shows what was thrown.
    try {
        VirtualDisplayGeometry::validate(s);
        return std::nullopt;
    } catch (const VirtualDisplayError& e) {
        const auto* invalid = e.as<VirtualDisplayError::InvalidSpec>();
        return invalid ? invalid->reason : "unexpected " + e.description();
    }
}

}  // namespace

TEST(VirtualDisplayGate, OldSystemsComeFirstThenTheInterface) {
    struct Case {
        bool resolved;
        std::int64_t major;
        VirtualDisplayGateOutcome expected;
    };
    const auto oldSystem =
        VirtualDisplayGateOutcome::blocked(VirtualDisplayError::unsupportedOSVersion(kOldSystem));
    const auto noInterface = VirtualDisplayGateOutcome::blocked(
        VirtualDisplayError::apiUnavailable(kNoGeometryInterface));
    // The first row breaks both rules and must report the old system, which fixes the order of the
    // two checks. The last two rows place the step in the usable flag between major versions 26
    // and 27.
    const std::vector<Case> cases{
        {false, 13, oldSystem},
        {true, 13, oldSystem},
        {false, 14, noInterface},
        {true, 14, VirtualDisplayGateOutcome::usable(false)},
        {true, 26, VirtualDisplayGateOutcome::usable(false)},
        {true, 27, VirtualDisplayGateOutcome::usable(true)},
    };
    for (const auto& c : cases) {
        // Minor and patch are 9 throughout to show that only the major version counts: 13.9.9 is
        // still too old, and 26.9.9 is not yet past 26.
        EXPECT_EQ(VirtualDisplayAvailabilityGate::evaluate(c.resolved, {c.major, 9, 9}), c.expected)
            << c.major << (c.resolved ? " resolved" : " missing");
    }
}

TEST(VirtualDisplayGeometry, ValidationReportsTheFirstBrokenRule) {
    const std::string size = "a display must have a positive pixel size";
    const std::string tooBig = "pixel size exceeds 32768 in one dimension";
    const std::string odd = "a HiDPI display needs an even pixel size to halve";
    const std::string rate = "refresh rate must be between 0 and 480.0 Hz";
    const std::string rotation = "rotation must be 0, 90, 180 or 270 degrees";
    const std::string ppi = "target PPI must be between 0 and 1000.0";
    const double nan = std::numeric_limits<double>::quiet_NaN();

    // Rows sit on both sides of each limit: 32768 passes and 32769 does not, 480 Hz passes and
    // 480.01 does not. {0, 40000} breaks two rules and must name the positive size first. An odd
    // width such as 3841 matters only with HiDPI, where it would be halved. NaN has its own rows
    // because every ordered comparison with it is false, so a check that only looks for values out
    // of range would let it pass.
    const std::vector<std::pair<VirtualDisplaySpec, std::optional<std::string>>> cases{
        {spec(0, 40000), size},
        {spec(40000, 0), size},
        {spec(-5, 10), size},
        {spec(32768, 32768), std::nullopt},
        {spec(32769, 1), tooBig},
        {spec(1, 32769), tooBig},
        {spec(3841, 2160, 0, true), odd},
        {spec(3840, 2161, 60, true), odd},
        {spec(3841, 2160, 60, false), std::nullopt},
        {spec(1920, 1080, 480), std::nullopt},
        {spec(1920, 1080, 0.5), std::nullopt},
        {spec(1920, 1080, 0), rate},
        {spec(1920, 1080, -60), rate},
        {spec(1920, 1080, 480.01), rate},
        {spec(1920, 1080, nan), rate},
        {rotated(270), std::nullopt},
        {rotated(45), rotation},
        {rotated(-90), rotation},
        {withOverride(1000), std::nullopt},
        {withOverride(0), ppi},
        {withOverride(1000.5), ppi},
        {withOverride(nan), ppi},
    };
    for (const auto& [s, expected] : cases) {
        EXPECT_EQ(rejection(s), expected)
            << s.pixelWidth << "x" << s.pixelHeight << " @" << s.refreshRate << " rot "
            << s.rotation << " ppi " << s.targetPPIOverride.value_or(-1);
    }
}

TEST(VirtualDisplayGeometry, LadderStartsAtTheOverrideAndOnlyGoesDown) {
    // The first rung is the override, or 150 without one, and only those of 120, 100 and 80 that
    // lie strictly below it follow. So 110 gives 110, 100, 80, while 120 is not listed twice and
    // 72 stands alone.
    const std::vector<std::pair<std::optional<double>, std::vector<double>>> cases{
        {std::nullopt, {150, 120, 100, 80}},
        {1000, {1000, 120, 100, 80}},
        {200, {200, 120, 100, 80}},
        {120, {120, 100, 80}},
        {110, {110, 100, 80}},
        {80, {80}},
        {72, {72}},
    };
    for (const auto& [override, ladder] : cases) {
        auto s = spec(1920, 1080);
        s.targetPPIOverride = override;
        EXPECT_EQ(VirtualDisplayGeometry::ppiLadder(s), ladder) << override.value_or(-1);
    }
}

TEST(VirtualDisplayGeometry, ModesOfferTheCommonSizeOnlyWhenItFitsAndDiffers) {
    using Modes = std::vector<VirtualDisplayModeSpec>;
    // The first mode is the pixel size, halved for HiDPI, at the requested rate; 1920x1080 at 60
    // Hz follows only if it fits inside that size and is not the same size. 3840x2400 HiDPI halves
    // to 1920x1200, so the common size is added. 3840x2160 HiDPI halves to exactly 1920x1080 and
    // keeps its single 30 Hz mode. One row or column short, as in 2560x1079 or 1919x1200, rules it
    // out.
    const std::vector<std::pair<VirtualDisplaySpec, Modes>> cases{
        {spec(1920, 1080), {{1920, 1080, 60}}},
        {spec(3840, 2160, 30, true), {{1920, 1080, 30}}},
        {spec(3840, 2400, 120, true), {{1920, 1200, 120}, {1920, 1080, 60}}},
        {spec(2560, 1080, 75), {{2560, 1080, 75}, {1920, 1080, 60}}},
        {spec(2560, 1079), {{2560, 1079, 60}}},
        {spec(1919, 1200), {{1919, 1200, 60}}},
        {spec(5120, 1440), {{5120, 1440, 60}, {1920, 1080, 60}}},
    };
    for (const auto& [s, modes] : cases) {
        EXPECT_EQ(VirtualDisplayGeometry::modes(s), modes) << s.pixelWidth << "x" << s.pixelHeight;
    }
}

TEST(VirtualDisplayGeometry, RecipeKeepsFullPixelsAndTheIdentityOfTheDisplay) {
    auto s = spec(3840, 2160, 60, true);
    s.rotation = 90;
    s.dynamicRange = DynamicRange::reference;
    const auto r = VirtualDisplayGeometry::recipe(s, 150);
    EXPECT_EQ(r.name, "Test");
    // The maximum stays in full pixels although the HiDPI mode below is halved, and the rotation
    // of 90 does not swap width and height.
    EXPECT_EQ(r.maxPixelsWide, 3840u);
    EXPECT_EQ(r.maxPixelsHigh, 2160u);
    // Millimetres are pixels / PPI * 25.4: 3840 / 150 * 25.4 = 650.24.
    EXPECT_NEAR(r.sizeInMillimeters.width, 650.24, 1e-9);
    EXPECT_NEAR(r.sizeInMillimeters.height, 365.76, 1e-9);
    EXPECT_EQ(r.modes, (std::vector<VirtualDisplayModeSpec>{{1920, 1080, 60}}));
    EXPECT_EQ(r.serialNumber, VirtualDisplaySerial::serialNumber(s.id));
    EXPECT_EQ(r.vendorID, 20054u);
    EXPECT_EQ(r.productID, 1u);
    EXPECT_TRUE(r.hiDPI);
    EXPECT_EQ(r.rotation, 90u);
    EXPECT_EQ(r.dynamicRange, DynamicRange::reference);
    EXPECT_EQ(r.ppi, 150);

    const auto wide = VirtualDisplayGeometry::sizeInMillimeters(spec(5120, 1440), 150);
    // The exact value is 866.98666..., so the tolerance covers the rounding of the expected number
    // to two places.
    EXPECT_NEAR(wide.width, 866.99, 0.005);
    EXPECT_NEAR(wide.height, 243.84, 1e-9);

    // Every field takes part in equality and hashing.
    const auto other = VirtualDisplayGeometry::recipe(s, 120);
    EXPECT_NE(r, other);
    // Equal recipes must also hash alike: r goes in twice and counts once, leaving two entries.
    const std::unordered_set<VirtualDisplayRecipe> set{r, r, other};
    EXPECT_EQ(set.size(), 2u);
}
