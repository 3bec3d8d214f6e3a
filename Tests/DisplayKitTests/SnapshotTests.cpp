/*
 * Pins what the provider reads from the platform: the topology of active displays, the reference
 * each display gets, the errors for failed calls and the order of available modes. Each fixture
 * test changes the simulated displays first and then asks the provider, since the answers reflect
 * the services at the time of the call. The mode list rules are also tested directly, without a
 * provider, where ties between modes matter.
 */
#include <gtest/gtest.h>

#include "DisplayFixture.hpp"
#include "DisplayKit/ModeList.hpp"

using namespace norvane::DisplayKit;
using namespace norvane::DisplayKit::testing;
using norvane::CoreTypes::DisplayModeInfo;
using norvane::CoreTypes::DisplayRef;
using norvane::CoreTypes::Rect;
using norvane::Platform::DisplayCall;

namespace {

TEST_F(DisplayFixture, SnapshotDescribesEachActiveDisplayInPlatformOrder) {
    services->setAllAsleep(true);
    services->updateDisplay(2, [](SimulatedDisplay& d) { d.isBuiltin = true; });
    const auto topology = provider->snapshot();
    ASSERT_EQ(topology.displays.size(), 3u);

    const auto& second = topology.displays[1];
    EXPECT_EQ(second.displayID, 2u);
    EXPECT_EQ(second.ref, DisplayRef::physical("00000000-0000-4000-8000-000000000002"));
    EXPECT_FALSE(second.name.has_value());
    EXPECT_EQ(second.vendorNumber, 1002u);
    EXPECT_EQ(second.modelNumber, 7u);
    EXPECT_EQ(second.serialNumber, 2u);
    EXPECT_TRUE(second.isBuiltin);
    EXPECT_FALSE(second.isMain);
    EXPECT_TRUE(second.isAsleep);
    EXPECT_EQ(second.bounds, (Rect{{1920, 0}, {1920, 1080}}));
    // The fixture's current mode has twice as many pixels as points in each direction, so 1920 ×
    // 1080 points come with 3840 × 2160 pixels, while the bounds above stay in points.
    EXPECT_EQ(second.currentMode, (DisplayModeInfo{3840, 2160, 1920, 1080, 60}));

    EXPECT_TRUE(topology.displays[0].isMain);
    for (const auto& d : topology.displays) {
        EXPECT_FALSE(d.name.has_value());
    }
    // Every display here has a UUID, so the fallback that logs an error is never taken.
    EXPECT_TRUE(log->entries().empty());
}

TEST_F(DisplayFixture, EmptyDisplayListIsAnEmptyTopology) {
    for (std::uint32_t id : {1u, 2u, 3u}) {
        services->removeDisplay(id);
    }
    EXPECT_TRUE(provider->snapshot().displays.empty());
}

TEST_F(DisplayFixture, EitherDisplayListCallFailingIsAnEnumerationFailure) {
    for (const auto call : {DisplayCall::activeDisplayCount, DisplayCall::activeDisplayList}) {
        // An injected error is used up by the snapshot that meets it: nothing clears it, yet the
        // snapshot after the loop sees all three displays again.
        services->injectError(call, 1001);
        const auto error = displayErrorOf([&] { (void)provider->snapshot(); });
        EXPECT_EQ(error, DisplayError::enumerationFailed());
    }
    EXPECT_TRUE(log->entries().empty()) << "nothing is logged";
    EXPECT_EQ(provider->snapshot().displays.size(), 3u);
}

TEST_F(DisplayFixture, DisplayWithoutUsableUUIDGetsItsDecimalIdentifierEverySnapshot) {
    // Without a UUID the reference is built as vendor-model-serial in decimal, zeros included:
    // 610, 7 and 0 give 610-7-0. Display 3 uses the largest 32-bit value to show that the numbers
    // are printed unsigned.
    services->updateDisplay(2, [](SimulatedDisplay& d) {
        d.uuid.reset();
        d.vendorNumber = 610;
        d.modelNumber = 7;
        d.serialNumber = 0;
    });
    services->updateDisplay(3, [](SimulatedDisplay& d) {
        d.uuidTextAvailable = false;  // a UUID, but no text for it
        d.vendorNumber = 4294967295u;
        d.modelNumber = 0;
        d.serialNumber = 12;
    });
    // Two snapshots of two such displays must log four lines: the fallback is reported each time,
    // not once per display.
    for (int i = 0; i < 2; ++i) {
        const auto topology = provider->snapshot();
        EXPECT_EQ(topology.displays[1].ref, DisplayRef::physical("610-7-0"));
        EXPECT_EQ(topology.displays[2].ref, DisplayRef::physical("4294967295-0-12"));
    }
    const std::vector<std::string> expected = {
        "No ColorSync UUID for display 2; using 610-7-0",
        "No ColorSync UUID for display 3; using 4294967295-0-12",
        "No ColorSync UUID for display 2; using 610-7-0",
        "No ColorSync UUID for display 3; using 4294967295-0-12",
    };
    EXPECT_EQ(displayLog(LogLevel::error), expected);
}

TEST_F(DisplayFixture, MissingCurrentModeIsAbsent) {
    services->updateDisplay(3, [](SimulatedDisplay& d) { d.reportsCurrentMode = false; });
    const auto topology = provider->snapshot();
    EXPECT_FALSE(topology.displays[2].currentMode.has_value());
    // The bounds are still reported, so they do not depend on the current mode being known.
    EXPECT_EQ(topology.displays[2].bounds, (Rect{{3840, 0}, {1920, 1080}}));
}

TEST_F(DisplayFixture, AvailableModesDropDuplicatesAndSortBestFirst) {
    // Five modes go in and four come out, as 1920 × 1080 at 60 Hz is listed twice. More pixels
    // come first, then the higher refresh rate, then the larger point size.
    services->updateDisplay(1, [](SimulatedDisplay& d) {
        d.modes = {mode(1920, 1080, 1920, 1080, 60), mode(3840, 2160, 1920, 1080, 30),
                   mode(3840, 2160, 1920, 1080, 60), mode(1920, 1080, 1920, 1080, 60),
                   mode(3840, 2160, 3840, 2160, 60)};
    });
    const std::vector<DisplayModeInfo> expected = {
        {3840, 2160, 3840, 2160, 60},
        {3840, 2160, 1920, 1080, 60},
        {3840, 2160, 1920, 1080, 30},
        {1920, 1080, 1920, 1080, 60},
    };
    EXPECT_EQ(provider->availableModes(1), expected);

    // An empty mode list, an unavailable one and an unknown ID (99) all end in the same error,
    // which carries the ID asked for.
    services->updateDisplay(2, [](SimulatedDisplay& d) { d.modes.clear(); });
    services->updateDisplay(3, [](SimulatedDisplay& d) { d.modeListAvailable = false; });
    for (std::uint32_t id : {2u, 3u, 99u}) {
        EXPECT_EQ(displayErrorOf([&] { (void)provider->availableModes(id); }),
                  DisplayError::modeListUnavailable(id));
    }
}

TEST(ModeList, KeepsInputOrderForModesEqualOnEverySortKey) {
    // Same area, rate and point size: the sort must be stable.
    const DisplayModeInfo landscape{1920, 1080, 1280, 720, 60};
    // Both modes have 1920 × 1080 = 2,073,600 pixels, but their widths and heights differ, so
    // neither is dropped as a duplicate of the other.
    const DisplayModeInfo portrait{1080, 1920, 1280, 720, 60};
    EXPECT_EQ(ModeList::normalized({landscape, portrait}),
              (std::vector<DisplayModeInfo>{landscape, portrait}));
    EXPECT_EQ(ModeList::normalized({portrait, landscape}),
              (std::vector<DisplayModeInfo>{portrait, landscape}));

    // Same pixels, different point sizes: the refresh rate decides first.
    const DisplayModeInfo looseFast{2880, 1800, 1440, 900, 120};
    // Its larger point size beats looseSlow at the same 60 Hz but not looseFast at 120 Hz.
    const DisplayModeInfo denseSlow{2880, 1800, 1680, 1050, 60};
    const DisplayModeInfo looseSlow{2880, 1800, 1440, 900, 60};
    EXPECT_EQ(ModeList::normalized({looseSlow, denseSlow, looseFast}),
              (std::vector<DisplayModeInfo>{looseFast, denseSlow, looseSlow}));
}

}  // namespace
