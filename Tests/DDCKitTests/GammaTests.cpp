/*
 * Checks how gamma ramps are built and how they travel to and from a display. The first test
 * examines ramp tables on their own. The others put the gamma access on top of simulated displays,
 * so a table written through it can be read back and compared. Display IDs come from the position
 * in the capacity list, and each test turns on what the access does when a display's capacity
 * differs from the length of the table.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include "CoreTypes/Support/Clock.hpp"
#include "DDCKit/Gamma/CoreGraphicsGammaAccess.hpp"
#include "DDCKit/Gamma/GammaTable.hpp"
#include "Platform/Display/SimulatedDisplayServices.hpp"

using namespace norvane;
using namespace norvane::DDCKit;

namespace {

// Capacity i goes to display i + 1, and the displays sit side by side, 100 units apart. The tests
// rely on that numbering when they address a display.
std::shared_ptr<Platform::SimulatedDisplayServices> displaysWithCapacities(
    const std::vector<std::uint32_t>& capacities) {
    std::vector<Platform::SimulatedDisplay> displays;
    double x = 0;
    for (const auto capacity : capacities) {
        Platform::SimulatedDisplay d;
        d.displayID = static_cast<std::uint32_t>(displays.size() + 1);
        d.origin = {x, 0};
        d.size = {100, 100};
        d.gammaTableCapacity = capacity;
        displays.push_back(d);
        x += 100;
    }
    return std::make_shared<Platform::SimulatedDisplayServices>(
        std::make_shared<CoreTypes::ManualClock>(), displays);
}

}  // namespace

TEST(GammaTable, RampsHaveAtLeastTwoSamplesAndAClampedTop) {
    // Counts below 2 are raised to 2 and the brightness is held within 0 to 1, with NaN treated as
    // full brightness. Sample i is top * i / (count - 1), so five samples at 0.8 rise in steps of
    // 0.2.
    const struct {
        std::int64_t count;
        double brightness;
        std::vector<float> samples;
    } cases[] = {
        {1, 0.5, {0.0f, 0.5f}},
        {0, 0.5, {0.0f, 0.5f}},
        {-3, 0.5, {0.0f, 0.5f}},
        {3, 2.0, {0.0f, 0.5f, 1.0f}},
        {3, -1.0, {0.0f, 0.0f, 0.0f}},
        {5, 0.8, {0.0f, 0.2f, 0.4f, 0.6f, 0.8f}},
        {2, std::numeric_limits<double>::quiet_NaN(), {0.0f, 1.0f}},
    };
    for (const auto& c : cases) {
        const GammaTable t = GammaTable::ramp(c.count, c.brightness);
        ASSERT_EQ(t.red.size(), c.samples.size()) << c.count;
        for (std::size_t i = 0; i < c.samples.size(); ++i) {
            EXPECT_FLOAT_EQ(t.red[i], c.samples[i]) << c.count << " " << c.brightness;
        }
        EXPECT_EQ(t.green, t.red);
        EXPECT_EQ(t.blue, t.red);
        EXPECT_EQ(t.sampleCount(), c.samples.size());
    }
    // Channels of unequal length give a count of 0, the same as an empty table, so one check on
    // the count can reject both.
    GammaTable ragged = GammaTable::ramp(4, 1);
    ragged.blue.pop_back();
    EXPECT_EQ(ragged.sampleCount(), 0u);
}

TEST(CoreGraphicsGammaAccess, SampleCountsFollowTheCapacityWithin2To255) {
    const std::vector<std::uint32_t> capacities{1024, 256, 255, 2, 1, 0};
    // Capacities of 2 and 255 are used as they are. Larger ones give 256, and so does 0, which
    // shares the fallback used below for an unknown display and for missing services.
    const std::vector<std::int64_t> counts{256, 256, 255, 2, 256, 256};
    CoreGraphicsGammaAccess access(displaysWithCapacities(capacities));
    for (std::size_t i = 0; i < capacities.size(); ++i) {
        EXPECT_EQ(access.sampleCount(static_cast<std::uint32_t>(i + 1)), counts[i])
            << capacities[i];
    }
    EXPECT_EQ(access.sampleCount(99), 256);
    EXPECT_EQ(CoreGraphicsGammaAccess(nullptr).sampleCount(1), 256);
}

TEST(CoreGraphicsGammaAccess, AReadDescribesTheWholeRampAndWritesItBack) {
    auto displays = displaysWithCapacities({1024, 255, 0});
    CoreGraphicsGammaAccess access(displays);

    // The panel holds 1024 samples; a 256-sample read spans all of them.
    const auto panel = access.table(1);
    ASSERT_TRUE(panel.has_value());
    ASSERT_EQ(panel->sampleCount(), 256u);
    for (const std::size_t i : {0u, 64u, 128u, 255u}) {
        EXPECT_NEAR(panel->red[i], static_cast<float>(i) / 255.0f, 1e-6f) << i;
    }
    ASSERT_TRUE(access.setTable(*panel, 1));
    EXPECT_EQ(access.table(1), panel);

    // A display of 255 samples reads back exactly what was written.
    const auto dim = GammaTable::ramp(255, 0.5);
    ASSERT_TRUE(access.setTable(dim, 2));
    EXPECT_EQ(access.table(2), dim);

    EXPECT_EQ(access.table(3), std::nullopt);  // no gamma table at all
    EXPECT_EQ(access.table(42), std::nullopt);

    // A malformed table never reaches the platform; a refused one reports false.
    GammaTable ragged = GammaTable::ramp(255, 0.2);
    ragged.green.pop_back();
    EXPECT_FALSE(access.setTable(ragged, 2));
    EXPECT_FALSE(access.setTable(GammaTable{}, 2));
    EXPECT_EQ(access.table(2), dim);
    // The injected failure hits the next platform write, so this table is well formed and still
    // refused. The read after it shows that display 2 kept its earlier ramp.
    displays->injectError(Platform::DisplayCall::setGammaTable,
                          Platform::DisplayStatusCode::failure);
    EXPECT_FALSE(access.setTable(GammaTable::ramp(255, 0.3), 2));
    EXPECT_EQ(access.table(2), dim);
}
