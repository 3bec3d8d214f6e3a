/*
 * Checks how the native Dock is found from the space that screens leave free at their edges, and
 * when the locator reports a change. The table tests the plain choice among given screens. The rig
 * then takes a locator through its cycle: start takes a snapshot and evaluates at once, a
 * one-second timer posts further evaluations to the main queue, and the change callback runs when
 * the answer differs from the last one. After stop the answer is forgotten and no evaluation
 * happens until the next start.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

#include "CoreTypes/Support/Clock.hpp"
#include "ExtraDocks/Providers/NativeDockLocator.hpp"

namespace norvane::ExtraDocks {
namespace {

using CoreTypes::DisplayRef;
using CoreTypes::Rect;

/// A screen at x whose visible frame leaves `bottom`, `left` and `right`
/// points free on those edges.
DockScreen screen(const char* id, double x, double bottom, double left = 0, double right = 0) {
    // Heights run upward from 0, so bottom is the visible frame's lower edge. With 70 free there,
    // the visible frame goes from 70 to 776, since 24 points at the top are taken on each screen;
    // they count for none of the orientations tested here.
    const Rect frame{{x, 0}, {1000, 800}};
    return DockScreen{.identity = DisplayRef::physical(id),
                      .frame = frame,
                      .visibleFrame = Rect{{x + left, bottom},
                                           {1000 - left - right, 800 - bottom - 24}}};
}

TEST(NativeDockLocator, LocatesTheScreenWithTheLargestInset) {
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* name;
        std::vector<DockScreen> screens;
        DockOrientation orientation;
        std::optional<const char*> expected;
    };
    // Just the inset on the Dock's own edge counts, and it must exceed 2 points: 2 finds nothing
    // while 2.5 is enough. Equal insets go to the earlier screen. Comparing with a value that is
    // not a number gives false, so such an inset, once taken as the best so far, could never be
    // beaten; the last case guards against that.
    const Case cases[] = {
        {"no screens", {}, DockOrientation::bottom, std::nullopt},
        {"one screen, 70 at the bottom", {screen("A", 0, 70)}, DockOrientation::bottom, "A"},
        {"70 and 70: the first", {screen("A", 0, 70), screen("B", 1000, 70)},
         DockOrientation::bottom, "A"},
        {"25 and 70: the second", {screen("A", 0, 25), screen("B", 1000, 70)},
         DockOrientation::bottom, "B"},
        {"0 and 2: none", {screen("A", 0, 0), screen("B", 1000, 2)}, DockOrientation::bottom,
         std::nullopt},
        {"2.5 is enough", {screen("A", 0, 2.5)}, DockOrientation::bottom, "A"},
        {"64 on the left", {screen("A", 0, 0, 64)}, DockOrientation::left, "A"},
        {"left inset, right orientation", {screen("A", 0, 0, 64)}, DockOrientation::right,
         std::nullopt},
        {"64 on the right", {screen("A", 0, 0, 0, 64)}, DockOrientation::right, "A"},
        {"-5 then 0: none", {screen("A", 0, -5), screen("B", 1000, 0)}, DockOrientation::bottom,
         std::nullopt},
        {"-5 then 10: the second", {screen("A", 0, -5), screen("B", 1000, 10)},
         DockOrientation::bottom, "B"},
        {"not a number is skipped", {screen("A", 0, 30), screen("B", 1000, nan)},
         DockOrientation::bottom, "A"},
        {"a first screen of no number loses", {screen("A", 0, nan), screen("B", 1000, 10)},
         DockOrientation::bottom, "B"},
    };
    for (const auto& c : cases) {
        const auto found = NativeDockLocator::locate(c.screens, c.orientation);
        ASSERT_EQ(found.has_value(), c.expected.has_value()) << c.name;
        if (found) {
            EXPECT_EQ(found->identity, DisplayRef::physical(*c.expected)) << c.name;
        }
    }
}

struct LocatorRig {
    std::shared_ptr<CoreTypes::ManualClock> clock = std::make_shared<CoreTypes::ManualClock>();
    std::shared_ptr<CoreTypes::ManualMainQueue> main = std::make_shared<CoreTypes::ManualMainQueue>();
    std::shared_ptr<NativeDockLocator> locator = NativeDockLocator::make(clock, main);
    // The snapshot reads this list anew each time, so a test moves the Dock by replacing an entry.
    std::vector<DockScreen> screens{screen("A", 0, 0), screen("B", 1000, 70)};
    int snapshots = 0;
    std::vector<std::optional<DisplayRef>> changes;

    void start() {
        // Both callbacks hold a bare pointer to the rig, which must therefore stay in place while
        // the locator can still call them.
        locator->start(
            [this] {
                ++snapshots;
                return std::make_pair(screens, DockOrientation::bottom);
            },
            [this](const std::optional<DisplayRef>& ref) { changes.push_back(ref); });
    }
};

TEST(NativeDockLocator, CallsBackOnlyWhenTheAnswerChanges) {
    LocatorRig rig;
    rig.start();
    EXPECT_EQ(rig.snapshots, 1) << "evaluates at start";
    ASSERT_EQ(rig.changes.size(), 1u);
    EXPECT_EQ(rig.changes[0], DisplayRef::physical("B"));
    EXPECT_EQ(rig.locator->currentDisplay(), DisplayRef::physical("B"));

    rig.locator->evaluate();
    EXPECT_EQ(rig.changes.size(), 1u) << "same answer, no call";

    rig.screens[1] = screen("B", 1000, 0);
    rig.locator->evaluate();
    ASSERT_EQ(rig.changes.size(), 2u);
    EXPECT_EQ(rig.changes[1], std::nullopt);

    // A restart forgets the answer: finding a screen reports it again,
    // finding none reports nothing.
    rig.locator->stop();
    EXPECT_EQ(rig.locator->currentDisplay(), std::nullopt);
    rig.start();
    // Finding none equals the forgotten answer, so the count stays at 2.
    EXPECT_EQ(rig.changes.size(), 2u);
    rig.screens[1] = screen("B", 1000, 70);
    rig.locator->stop();
    rig.start();
    EXPECT_EQ(rig.changes.size(), 3u);
}

TEST(NativeDockLocator, EvaluatesOncePerSecondWhileRunning) {
    LocatorRig rig;
    rig.start();
    rig.start();  // replaces the callbacks; still one timer
    // One evaluation for each of the two starts.
    EXPECT_EQ(rig.snapshots, 2);

    rig.clock->advance(CoreTypes::seconds(1));
    EXPECT_EQ(rig.main->drain(), 1u) << "one timer";
    EXPECT_EQ(rig.snapshots, 3);
    rig.clock->advance(CoreTypes::seconds(3.5));
    // The clock goes from 1 to 4.5 seconds, past the firings due at 2, 3 and 4, and each posts its
    // own item.
    EXPECT_EQ(rig.main->drain(), 3u);
    EXPECT_EQ(rig.snapshots, 6);

    rig.clock->advance(CoreTypes::seconds(0.5));  // a firing is due and posted
    rig.locator->stop();
    // The firing posted before stop is still in the queue, but it must not take a snapshot now.
    rig.main->drain();
    rig.clock->advance(CoreTypes::seconds(5));
    EXPECT_EQ(rig.main->drain(), 0u);
    rig.locator->evaluate();
    EXPECT_EQ(rig.snapshots, 6) << "nothing runs once stopped";
    EXPECT_FALSE(rig.locator->isTimerRunning());
}

TEST(NativeDockLocator, TimerDoesNotKeepTheLocatorAlive) {
    LocatorRig rig;
    rig.start();
    std::weak_ptr<NativeDockLocator> weak = rig.locator;
    rig.locator.reset();
    // Neither the timer nor the main queue may own the locator, so dropping the rig's pointer
    // destroys it at once.
    EXPECT_TRUE(weak.expired());
    rig.clock->advance(CoreTypes::seconds(3));
    EXPECT_EQ(rig.main->drain(), 0u) << "its timer went with it";
}

}  // namespace
}  // namespace norvane::ExtraDocks
