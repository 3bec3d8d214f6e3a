/*
 * Checks how the display probe reads and reconfigures a simulated machine of three displays, the
 * third mirroring the first. Reads are compared as whole snapshots; changes are judged by the
 * state and the configuration log that the services keep. An injected error hits the next matching
 * call and is then used up, so a test injects it right before the call it should break.
 */
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "Platform/Display/SimulatedDisplayServices.hpp"
#include "VirtualDisplayKit/CoreGraphicsDisplayProbe.hpp"

using namespace norvane::VirtualDisplayKit;
using namespace norvane::Platform;
using norvane::CoreTypes::ManualClock;

namespace {

SimulatedDisplay display(std::uint32_t id, std::uint32_t vendor, std::uint32_t mirrorOf = 0) {
    SimulatedDisplay d;
    d.displayID = id;
    d.vendorNumber = vendor;
    d.serialNumber = id * 100;
    d.mirrorOf = mirrorOf;
    d.origin = {1000.0 * id, 0};
    // The two 1920x1080 modes differ only in refresh rate, 60 before 30, so a test can tell which
    // one was picked.
    d.modes = {DisplayMode{0, 2560, 1440, 2560, 1440, 60},
               DisplayMode{0, 1920, 1080, 1920, 1080, 60},
               DisplayMode{0, 1920, 1080, 1920, 1080, 30}};
    d.currentModeIndex = 0;
    return d;
}

class Probe : public ::testing::Test {
protected:
    // Members are initialized in this order, and each one needs the one before it.
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    std::shared_ptr<SimulatedDisplayServices> services = std::make_shared<SimulatedDisplayServices>(
        clock, std::vector{display(1, 610), display(2, 20054), display(3, 4268, 1)});
    CoreGraphicsDisplayProbe probe{services};
};

}  // namespace

TEST_F(Probe, SnapshotsFollowThePlatformOrder) {
    const std::vector<LiveDisplaySnapshot> expected{
        {1, 610, 100, std::nullopt, 2560, 1440},
        {2, 20054, 200, std::nullopt, 2560, 1440},
        {3, 4268, 300, 1u, 2560, 1440},
    };
    EXPECT_EQ(probe.activeDisplays(), expected);

    // A machine without displays gives an empty list, which differs from the nullopt of a failed
    // read.
    const auto empty = std::make_shared<SimulatedDisplayServices>(clock);
    EXPECT_EQ(CoreGraphicsDisplayProbe(empty).activeDisplays(), std::vector<LiveDisplaySnapshot>{});
}

TEST_F(Probe, AFailedListReadIsNotAnEmptyList) {
    // Reading the list takes two platform calls, and a failure of either must give nullopt.
    for (const auto call : {DisplayCall::activeDisplayCount, DisplayCall::activeDisplayList}) {
        services->injectError(call, DisplayStatusCode::failure);
        EXPECT_EQ(probe.activeDisplays(), std::nullopt);
        EXPECT_EQ(probe.activeDisplays()->size(), 3u) << "the next read works again";
    }
    EXPECT_EQ(CoreGraphicsDisplayProbe(nullptr).activeDisplays(), std::nullopt);
}

TEST_F(Probe, SelectModeTakesTheFirstModeOfThatPixelSize) {
    EXPECT_FALSE(probe.selectMode(2, 1280, 720));
    EXPECT_TRUE(services->configurations().empty()) << "no size match changes nothing";

    EXPECT_TRUE(probe.selectMode(2, 1920, 1080));
    // Index 1 is the 60 Hz entry; the 30 Hz one of the same size sits at index 2.
    EXPECT_EQ(services->display(2)->currentModeIndex, 1u);
    EXPECT_EQ(services->currentMode(2)->refreshRate, 60.0);

    services->injectError(DisplayCall::configureMode, DisplayStatusCode::illegalArgument);
    // This size does exist, so the failure comes from the injected error, after a configuration
    // was begun.
    EXPECT_FALSE(probe.selectMode(2, 2560, 1440));
    EXPECT_EQ(services->configurations().back().outcome, ConfigurationOutcome::cancelled);
}

TEST_F(Probe, BreakMirroringCompletesForTheSessionOrCancels) {
    EXPECT_TRUE(probe.breakMirroring(3));
    EXPECT_EQ(services->mirrorsDisplay(3), kNullDisplayID);
    EXPECT_EQ(services->configurations().back().completeOption, ConfigureOption::forSession);

    services->injectError(DisplayCall::beginConfiguration, DisplayStatusCode::failure);
    EXPECT_FALSE(probe.breakMirroring(3));
    services->injectError(DisplayCall::configureMirror, DisplayStatusCode::failure);
    // Here the configuration has already begun, so it must end as cancelled.
    EXPECT_FALSE(probe.breakMirroring(3));
    EXPECT_EQ(services->configurations().back().outcome, ConfigurationOutcome::cancelled);
}
