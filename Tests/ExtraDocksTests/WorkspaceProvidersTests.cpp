/*
 * Drives the running-apps tracker and the fullscreen detector against a simulated workspace. A
 * workspace change posts a notification, the observer queues a task on the manual main queue, and
 * subscribers receive a value only when the test calls drain(). The tracker observes between
 * start() and stop() and sends whole sets of bundle identifiers. The detector observes from its
 * creation until it is released and sends bare signals, leaving the caller to ask which displays
 * are covered.
 */
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "ExtraDocks/Providers/FullscreenDetector.hpp"
#include "ExtraDocks/Providers/RunningAppsTracker.hpp"
#include "Platform/Workspace/SimulatedWorkspace.hpp"

namespace norvane::ExtraDocks {
namespace {

using CoreTypes::DisplayRef;
using CoreTypes::Rect;
using Platform::ActivationPolicy;
using Platform::WindowInfo;
namespace Names = Platform::WorkspaceNotification;

// Four launches: two processes share one identifier, one is a background helper and one has no
// identifier. The drain empties the queue so the task counts in the tests start from zero.
struct WorkspaceRig {
    std::shared_ptr<Platform::NotificationCenter> center =
        std::make_shared<Platform::NotificationCenter>();
    std::shared_ptr<Platform::SimulatedWorkspace> workspace =
        std::make_shared<Platform::SimulatedWorkspace>(center);
    std::shared_ptr<CoreTypes::ManualMainQueue> main = std::make_shared<CoreTypes::ManualMainQueue>();

    WorkspaceRig() {
        workspace->launch({.processIdentifier = 10, .bundleIdentifier = "org.example.Browser"});
        workspace->launch({.processIdentifier = 11,
                           .bundleIdentifier = "org.example.Helper",
                           .activationPolicy = ActivationPolicy::background});
        workspace->launch({.processIdentifier = 12});  // no bundle identifier
        workspace->launch({.processIdentifier = 13, .bundleIdentifier = "org.example.Browser"});
        main->drain();
    }
};

using Apps = std::set<std::string>;

// The set folds processes 10 and 13 into one entry, keeps the background helper and skips process
// 12, which has no identifier to report.
TEST(RunningAppsTracker, CurrentIsEveryBundleIdentifierOnce) {
    WorkspaceRig rig;
    auto tracker = RunningAppsTracker::make(rig.workspace, rig.main);
    EXPECT_EQ(tracker->current(), (Apps{"org.example.Browser", "org.example.Helper"}));
}

TEST(RunningAppsTracker, PublishesTheFullSetPerNotificationWhileStarted) {
    WorkspaceRig rig;
    auto tracker = RunningAppsTracker::make(rig.workspace, rig.main);
    auto first = tracker->updates();
    auto second = tracker->updates();

    // Mail launches before start(), so no task is queued, yet it appears in the later sets because
    // each is read from the workspace in full.
    rig.workspace->launch({.processIdentifier = 20, .bundleIdentifier = "org.example.Mail"});
    EXPECT_EQ(rig.main->drain(), 0u) << "not started: nothing observed";

    tracker->start();
    // A second start() must not add observers, or each change would be published twice.
    tracker->start();
    for (const auto name : {Names::didLaunchApplication, Names::didTerminateApplication,
                            Names::didActivateApplication}) {
        EXPECT_EQ(rig.center->observerCount(name), 1u) << name;
    }

    // Each notification publishes the set as it is when its task runs.
    const Apps all{"org.example.Browser", "org.example.Helper", "org.example.Mail"};
    Apps withNotes = all;
    withNotes.insert("org.example.Notes");
    // Draining after each change is needed: were launch and termination drained together, both
    // tasks would find Notes already gone and both would publish `all`.
    rig.workspace->launch({.processIdentifier = 21, .bundleIdentifier = "org.example.Notes"});
    EXPECT_EQ(rig.main->drain(), 1u);
    ASSERT_TRUE(rig.workspace->terminate(21));
    EXPECT_EQ(rig.main->drain(), 1u);
    ASSERT_TRUE(rig.workspace->activate(10));  // nothing changes, still published
    EXPECT_EQ(rig.main->drain(), 1u);
    for (auto* updates : {&first, &second}) {
        EXPECT_EQ(updates->tryReceive(), withNotes);
        EXPECT_EQ(updates->tryReceive(), all);
        EXPECT_EQ(updates->tryReceive(), all);
        EXPECT_EQ(updates->tryReceive(), std::nullopt);
    }

    tracker->stop();
    tracker->stop();
    EXPECT_EQ(rig.center->observerCount(Names::didLaunchApplication), 0u);
    rig.workspace->launch({.processIdentifier = 22, .bundleIdentifier = "org.example.Calc"});
    EXPECT_EQ(rig.main->drain(), 0u);
    EXPECT_EQ(first.tryReceive(), std::nullopt);
    // current() asks the workspace directly and so works while stopped; Calc is seen here though
    // no update mentions it.
    EXPECT_TRUE(tracker->current().contains("org.example.Calc"));

    tracker->start();  // open subscriptions receive again
    rig.workspace->switchSpace();  // not one of the tracker's notifications
    // Ending Calc brings the set back to `all`; the launch missed while stopped is not replayed.
    ASSERT_TRUE(rig.workspace->terminate(22));
    rig.main->drain();
    EXPECT_EQ(first.tryReceive(), all);
}

DockScreen screen(const char* id, Rect bounds) {
    return DockScreen{.identity = DisplayRef::physical(id), .coreGraphicsBounds = bounds};
}

// A window counts when it belongs to the frontmost process, is on layer 0 and covers the screen's
// bounds to within 2 points: 998 of 1000 wide is accepted, 997 is not. It may be larger than the
// screen, so one 2000-wide window fills both.
TEST(FullscreenDetector, CoversScreensWithFrontmostLayerZeroWindows) {
    const Rect left{{0, 0}, {1000, 800}};
    const Rect right{{1000, 0}, {1000, 800}};
    const std::vector<DockScreen> both{screen("L", left), screen("R", right)};
    using Refs = std::set<DisplayRef>;
    const Refs none;
    const Refs onlyLeft{DisplayRef::physical("L")};
    struct Case {
        const char* name;
        std::vector<WindowInfo> windows;
        std::vector<DockScreen> screens;
        Refs expected;
    };
    const Case cases[] = {
        {"exactly the bounds", {{10, 0, left}}, both, onlyLeft},
        {"2 points short on the right", {{10, 0, Rect{{0, 0}, {998, 800}}}}, both, onlyLeft},
        {"3 points short", {{10, 0, Rect{{0, 0}, {997, 800}}}}, both, none},
        {"2 points in from the top", {{10, 0, Rect{{0, 2}, {1000, 798}}}}, both, onlyLeft},
        {"another application's window", {{11, 0, left}}, both, none},
        {"a floating panel of the app", {{10, 3, left}}, both, none},
        {"spans both screens", {{10, 0, Rect{{0, 0}, {2000, 800}}}}, both,
         Refs{DisplayRef::physical("L"), DisplayRef::physical("R")}},
        {"a screen not asked about", {{10, 0, Rect{{0, 0}, {2000, 800}}}},
         {screen("R", right)}, Refs{DisplayRef::physical("R")}},
        {"descriptions missing a part", {{std::nullopt, 0, left}, {10, std::nullopt, left},
                                         {10, 0, std::nullopt}}, both, none},
        {"a small window first, a covering one later",
         {{10, 0, Rect{{5, 5}, {50, 50}}}, {10, 0, right}}, both, Refs{DisplayRef::physical("R")}},
    };
    for (const auto& c : cases) {
        WorkspaceRig rig;
        rig.workspace->setFrontmost(10);
        rig.workspace->setWindows(c.windows);
        auto detector = FullscreenDetector::make(rig.workspace, rig.main);
        EXPECT_EQ(detector->fullscreenDisplays(c.screens), c.expected) << c.name;

        // Without a window list or a frontmost process the answer is an empty set, not an error.
        // The list is restored before the frontmost process is cleared, so each lack is tested
        // alone.
        rig.workspace->setWindowListAvailable(false);
        EXPECT_EQ(detector->fullscreenDisplays(c.screens), none) << c.name << ", no window list";
        rig.workspace->setWindowListAvailable(true);
        rig.workspace->setFrontmost(std::nullopt);
        EXPECT_EQ(detector->fullscreenDisplays(c.screens), none) << c.name << ", no frontmost app";
    }
}

TEST(FullscreenDetector, SignalsOncePerSpaceChangeOrActivation) {
    WorkspaceRig rig;
    auto detector = FullscreenDetector::make(rig.workspace, rig.main);
    auto first = detector->updates();
    rig.workspace->switchSpace();
    ASSERT_TRUE(rig.workspace->activate(13));
    rig.workspace->launch({.processIdentifier = 30});  // not observed
    // Subscribers are looked up when a task runs, not when the notification is posted, so `late`
    // gets both signals.
    auto late = detector->updates();
    EXPECT_EQ(rig.main->drain(), 2u);
    EXPECT_EQ(first.channel().size(), 2u);
    EXPECT_EQ(late.channel().size(), 2u) << "subscribed before the tasks ran";

    // Signals are not kept for later subscribers: both tasks have already run, so `fresh` starts
    // empty.
    auto fresh = detector->updates();
    EXPECT_EQ(fresh.tryReceive(), std::nullopt);
    rig.workspace->switchSpace();
    rig.main->drain();
    EXPECT_EQ(fresh.tryReceive(), FullscreenChange{});
    EXPECT_EQ(fresh.tryReceive(), std::nullopt);

    // The three subscriptions are still in scope, which shows that they do not keep the observers
    // registered.
    detector.reset();
    EXPECT_EQ(rig.center->observerCount(Names::activeSpaceDidChange), 0u);
    EXPECT_EQ(rig.center->observerCount(Names::didActivateApplication), 0u);
}

}  // namespace
}  // namespace norvane::ExtraDocks
