/*
 * Checks how a simulated machine presents its displays as screens, with their frames, numbers,
 * Dock and change notifications. Display positions count downwards from the top of the main
 * display while screen frames count upwards from its bottom, so a frame is a flipped display
 * rectangle. The visible frame is what the menu bar and the Dock leave of it. All tests but the
 * last use a rig that counts the notifications posted.
 */
#include <gtest/gtest.h>

#include <memory>

#include "CoreTypes/Support/Clock.hpp"
#include "Platform/Machine/SimulatedMachine.hpp"

using namespace norvane::Platform;
using norvane::CoreTypes::ManualClock;
using norvane::CoreTypes::Rect;

namespace {

// The callback captures this, so a rig must stay where it was built and not be copied or moved.
// The registration is declared after the machine, because it needs the machine's notifications,
// and is destroyed before it.
struct ScreensRig {
    std::shared_ptr<SimulatedMachine> machine =
        SimulatedMachine::makeDefault(std::make_shared<ManualClock>());
    int posts = 0;
    ObserverRegistration observation{machine->notifications()};

    ScreensRig() {
        observation.add(std::string(ScreenNotification::didChangeParameters), [this] { ++posts; });
    }
};

TEST(SimulatedScreens, DefaultMachineFlipsBoundsAndLeavesOutMenuBarAndDock) {
    ScreensRig rig;
    const auto screens = rig.machine->screens()->screens();
    ASSERT_EQ(screens.size(), 2u);

    // The built-in panel is main (1512 × 982) and carries the Dock at its bottom.
    EXPECT_EQ(screens[0].number, 1u);
    EXPECT_EQ(screens[0].name, "Built-in Retina Display");
    EXPECT_EQ(screens[0].frame, (Rect{{0, 0}, {1512, 982}}));
    // The 24-point menu bar is at the top and only shortens the height. The 70-point Dock at the
    // bottom also raises the origin, which leaves y = 70 and a height of 888.
    EXPECT_EQ(screens[0].visibleFrame, (Rect{{0, 70}, {1512, 982 - 24 - 70}}));

    // The monitor's 1080-point height hangs 98 points below the main screen's bottom.
    EXPECT_EQ(screens[1].number, 2u);
    EXPECT_EQ(screens[1].name, "U27 4K Monitor");
    EXPECT_EQ(screens[1].frame, (Rect{{1512, -98}, {1920, 1080}}));
    EXPECT_EQ(screens[1].visibleFrame, (Rect{{1512, -98}, {1920, 1080 - 24}}));
}

TEST(SimulatedScreens, DockTakesItsEdgeOfItsScreen) {
    struct Case {
        DockEdge edge;
        Rect visible;
    };
    // A bottom Dock raises y to -34 and leaves a height of 992. A left one moves x to 1576 and a
    // right one leaves x at 1512; both cut the width to 1856.
    const Case cases[] = {
        {DockEdge::bottom, Rect{{1512, -98 + 64}, {1920, 1080 - 24 - 64}}},
        {DockEdge::left, Rect{{1512 + 64, -98}, {1920 - 64, 1080 - 24}}},
        {DockEdge::right, Rect{{1512, -98}, {1920 - 64, 1080 - 24}}},
    };
    for (const auto& c : cases) {
        ScreensRig rig;
        rig.machine->screens()->setDock(DockPlacement{2, c.edge, 64});
        const auto screens = rig.machine->screens()->screens();
        EXPECT_EQ(screens[1].visibleFrame, c.visible) << static_cast<int>(c.edge);
        // The Dock has left the main screen, which gets its 70 points back and loses only the menu
        // bar, 982 - 24 = 958.
        EXPECT_EQ(screens[0].visibleFrame, (Rect{{0, 0}, {1512, 982 - 24}}));
        EXPECT_EQ(rig.posts, 1);
    }
}

TEST(SimulatedScreens, PostsOncePerCompletedChange) {
    ScreensRig rig;
    auto& displays = *rig.machine->displays();

    // One commit that moves both displays is one burst of four callbacks.
    ConfigurationHandle handle = 0;
    ASSERT_EQ(displays.beginConfiguration(handle), DisplayStatusCode::success);
    ASSERT_EQ(displays.configureOrigin(handle, 2, -1920, 0), DisplayStatusCode::success);
    ASSERT_EQ(displays.completeConfiguration(handle, ConfigureOption::permanently),
              DisplayStatusCode::success);
    // Completing the configuration posts one notification for the whole commit, not one for each
    // callback.
    EXPECT_EQ(rig.posts, 1);

    SimulatedDisplay projector;
    projector.name = "Projector";
    projector.size = {1280, 720};
    const auto added = displays.addDisplay(projector);
    EXPECT_EQ(rig.posts, 2);
    EXPECT_EQ(rig.machine->screens()->screens().back().number, added);
    ASSERT_TRUE(displays.removeDisplay(added));
    EXPECT_EQ(rig.posts, 3);
    EXPECT_EQ(rig.machine->screens()->screens().size(), 2u);
}

TEST(SimulatedScreens, NumberFaults) {
    ScreensRig rig;
    auto& screens = *rig.machine->screens();
    // Overrides are keyed by display ID, and nullopt makes a screen report no number at all.
    screens.setNumberOverride(1, std::nullopt);
    screens.setNumberOverride(2, 77u);
    auto list = screens.screens();
    EXPECT_EQ(list[0].number, std::nullopt);
    EXPECT_EQ(list[1].number, 77u);

    screens.clearNumberOverride(1);
    // The list is a snapshot, so it has to be fetched again to show the change.
    list = screens.screens();
    EXPECT_EQ(list[0].number, 1u);
    // Overrides alter what is reported and not the arrangement, so nothing is posted.
    EXPECT_EQ(rig.posts, 0);
}

TEST(SimulatedScreens, DescriptionPlacesTheDock) {
    auto machine = SimulatedMachine::fromDescription(
        R"({"displays": [{"displayID": 5, "size": [800, 600]}],
            "screens": {"dock": {"displayID": 5, "edge": "left", "size": 50}}})",
        std::make_shared<ManualClock>());
    EXPECT_EQ(machine->screens()->dock(), (DockPlacement{5, DockEdge::left, 50}));
    EXPECT_THROW((void)SimulatedMachine::fromDescription(
                     R"({"screens": {"dock": {"displayID": 1, "edge": "top"}}})",
                     std::make_shared<ManualClock>()),
                 MachineDescriptionError);
}

}  // namespace
