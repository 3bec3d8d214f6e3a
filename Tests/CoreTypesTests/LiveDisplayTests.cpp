/*
 * Checks on the display model's value types: which display a topology reports as main, and what
 * equality, hashing and the virtual-display test depend on. Each test starts from displays built
 * by one helper, then changes only the fields in question.
 */
#include <gtest/gtest.h>

#include <functional>

#include "CoreTypes/Model/LiveDisplay.hpp"

using namespace norvane::CoreTypes;

namespace {

// Equal arguments give equal displays, so a test can compare a result with a freshly built one;
// only id 1 is built in.
LiveDisplay display(std::uint32_t id, bool isMain, std::uint32_t vendor = 1552) {
    return LiveDisplay{.displayID = id,
                       .ref = DisplayRef::physical("display-" + std::to_string(id)),
                       .vendorNumber = vendor,
                       .modelNumber = 41006,
                       .serialNumber = id,
                       .isBuiltin = id == 1,
                       .isMain = isMain,
                       .bounds = {{0, 0}, {1512, 982}}};
}

}  // namespace

TEST(DisplayTopology, MainIsTheFirstDisplayClaimingIt) {
    EXPECT_FALSE(DisplayTopology{}.main());
    // The extra parentheses keep the macro from splitting its argument at the commas inside the
    // braces.
    EXPECT_FALSE((DisplayTopology{{display(1, false), display(2, false)}}.main()));
    EXPECT_EQ((DisplayTopology{{display(1, false), display(2, true)}}.main()), display(2, true));
    // Both claim to be main; 3 wins by position, although 2 is the lower id.
    EXPECT_EQ((DisplayTopology{{display(3, true), display(2, true)}}.main()), display(3, true));
}

TEST(DisplayTopology, OrderMatters) {
    EXPECT_NE((DisplayTopology{{display(1, true), display(2, false)}}),
              (DisplayTopology{{display(2, false), display(1, true)}}));
}

TEST(LiveDisplay, OursByVendorNumberAlone) {
    auto ours = display(7, false, 20054);
    ours.name = "Anything";
    ours.modelNumber = 0;
    ours.serialNumber = 0xFFFFFFFF;
    EXPECT_TRUE(ours.isOurVirtualDisplay());
    EXPECT_FALSE(display(7, false, 20053).isOurVirtualDisplay());
    EXPECT_FALSE(display(7, false, 1552).isOurVirtualDisplay());
}

TEST(LiveDisplay, BoundsCompareAndHashStandardised) {
    auto a = display(2, false);
    // Negative sizes extend back from the origin: x runs from 100 to 0 and y from 50 to 0, the
    // same area as b's.
    a.bounds = {{100, 50}, {-100, -50}};
    auto b = display(2, false);
    b.bounds = {{0, 0}, {100, 50}};
    EXPECT_EQ(a, b);
    EXPECT_EQ(std::hash<LiveDisplay>{}(a), std::hash<LiveDisplay>{}(b));
    b.currentMode = DisplayModeInfo{200, 100, 100, 50, 60};
    EXPECT_NE(a, b);
}
