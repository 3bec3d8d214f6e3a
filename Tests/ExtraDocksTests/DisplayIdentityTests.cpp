/*
 * Tests the joining of the system's screens with the provider's live displays into one list, and
 * its publication when the screen setup changes. A rig wires a simulated machine to a real display
 * provider and a main queue that runs only when drained, so each test decides when queued work
 * happens. Lists are either read on demand or received through a subscription after a drain.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <vector>

#include "CoreTypes/Support/Clock.hpp"
#include "DisplayKit/DisplayProvider.hpp"
#include "ExtraDocks/Providers/DisplayIdentity.hpp"
#include "Platform/Machine/SimulatedMachine.hpp"

namespace norvane::ExtraDocks {
namespace {

using namespace std::chrono_literals;
using CoreTypes::DisplayRef;
using CoreTypes::Rect;

// Members are initialized in the order they are declared, and the later ones use the earlier: the
// machine needs the clock, and the identity needs the machine, the clock and the queue. Reordering
// them would pass on pointers that are not yet set.
struct IdentityRig {
    std::shared_ptr<CoreTypes::ManualClock> clock = std::make_shared<CoreTypes::ManualClock>();
    std::shared_ptr<Platform::SimulatedMachine> machine =
        Platform::SimulatedMachine::makeDefault(clock);
    std::shared_ptr<CoreTypes::ManualMainQueue> main = std::make_shared<CoreTypes::ManualMainQueue>();
    std::shared_ptr<DisplayIdentity> identity = DisplayIdentity::make(
        std::make_shared<DisplayKit::DisplayProvider>(machine->displays(), clock, 300ms, 5s),
        machine->screens(), machine->notifications(), main);
};

TEST(DisplayIdentity, JoinsScreensToLiveDisplays) {
    IdentityRig rig;
    const auto screens = rig.identity->current();
    ASSERT_EQ(screens.size(), 2u);
    EXPECT_EQ(screens[0], (DockScreen{
                              .identity = DisplayRef::physical("4A1B6C2E-8F3D-4E57-9A61-0C2B7D9E3F10"),
                              .displayID = 1,
                              .name = "Built-in Retina Display",
                              .frame = Rect{{0, 0}, {1512, 982}},
                              .visibleFrame = Rect{{0, 70}, {1512, 888}},
                              .coreGraphicsBounds = Rect{{0, 0}, {1512, 982}},
                              .isBuiltin = true,
                          }));
    // Each coordinate system comes from its own source.
    EXPECT_EQ(screens[1].identity, DisplayRef::physical("9C3E5A71-2B4D-4F68-8E19-6D0A3B5C7E21"));
    // Both lines describe the same place. Screen frames measure y upward from the bottom of the
    // main display and Core Graphics bounds measure it downward from the top, so a top edge at 0
    // on a 982-point-high main display gives 982 - 1080 = -98.
    EXPECT_EQ(screens[1].frame, (Rect{{1512, -98}, {1920, 1080}}));
    EXPECT_EQ(screens[1].coreGraphicsBounds, (Rect{{1512, 0}, {1920, 1080}}));
    EXPECT_FALSE(screens[1].isBuiltin);

    // Equality has to include the Core Graphics bounds, or a change in them alone would go
    // unnoticed.
    auto differentBounds = screens[1];
    differentBounds.coreGraphicsBounds.origin.y = 1;
    EXPECT_NE(differentBounds, screens[1]);
}

TEST(DisplayIdentity, LeavesOutWhatCannotBeJoined) {
    IdentityRig rig;
    // A screen that reports no display number has nothing to be joined on, so it is left out while
    // the other one stays.
    rig.machine->screens()->setNumberOverride(1, std::nullopt);
    auto screens = rig.identity->current();
    ASSERT_EQ(screens.size(), 1u);
    EXPECT_EQ(screens[0].displayID, 2u);

    rig.machine->screens()->setNumberOverride(1, 42u);  // no live display carries 42
    screens = rig.identity->current();
    ASSERT_EQ(screens.size(), 1u);
    EXPECT_EQ(screens[0].displayID, 2u);

    // Undone first, so that the empty list below can only come from the failed snapshot. The error
    // lasts for one call, and the next list has both screens again.
    rig.machine->screens()->clearNumberOverride(1);
    rig.machine->displays()->injectError(Platform::DisplayCall::activeDisplayCount,
                                         Platform::DisplayStatusCode::failure);
    EXPECT_TRUE(rig.identity->current().empty()) << "a failed snapshot lists no screen";
    EXPECT_EQ(rig.identity->current().size(), 2u);
}

TEST(DisplayIdentity, PublishesOneListPerNotification) {
    IdentityRig rig;
    auto updates = rig.identity->updates();
    for (int i = 0; i < 3; ++i) {
        rig.machine->screens()->postParametersChanged();
    }
    EXPECT_EQ(updates.tryReceive(), std::nullopt) << "published from the main queue";
    auto late = rig.identity->updates();
    // Three notifications queue three tasks and are not merged, so the subscriber then receives
    // exactly three lists.
    EXPECT_EQ(rig.main->drain(), 3u);
    for (int i = 0; i < 3; ++i) {
        const auto list = updates.tryReceive();
        ASSERT_TRUE(list.has_value());
        EXPECT_EQ(list->size(), 2u);
    }
    EXPECT_EQ(updates.tryReceive(), std::nullopt);

    // A display change is one notification, whatever its callbacks.
    late.reset();
    // A new subscription does not start with the current list; the first value comes with the next
    // change after it.
    auto fresh = rig.identity->updates();
    EXPECT_EQ(fresh.tryReceive(), std::nullopt) << "nothing until the next change";
    ASSERT_TRUE(rig.machine->displays()->removeDisplay(2));
    rig.main->drain();
    const auto list = fresh.tryReceive();
    ASSERT_TRUE(list.has_value());
    EXPECT_EQ(list->size(), 1u);
    EXPECT_EQ(fresh.tryReceive(), std::nullopt);
}

TEST(DisplayIdentity, ObservesForItsLifeOnly) {
    IdentityRig rig;
    const auto name = Platform::ScreenNotification::didChangeParameters;
    EXPECT_EQ(rig.machine->notifications()->observerCount(name), 1u);
    rig.machine->screens()->postParametersChanged();  // queued before the release
    // Drops the rig's reference while a task is still queued. The observer count falls to 0 at
    // once, so the queued task does not keep the identity alive; it still runs on the drain and is
    // counted there.
    rig.identity.reset();
    EXPECT_EQ(rig.machine->notifications()->observerCount(name), 0u);
    EXPECT_EQ(rig.main->drain(), 1u) << "the queued task finds nothing to publish";
}

}  // namespace
}  // namespace norvane::ExtraDocks
