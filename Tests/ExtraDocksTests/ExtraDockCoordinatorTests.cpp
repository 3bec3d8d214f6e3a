/*
 * Drives the coordinator that keeps an extra Dock panel on each screen the settings ask for, over
 * a simulated machine with a manual clock and main queue. A test applies settings or changes the
 * machine, lets queued work run, and compares the coordinator's table with the panels a fake
 * builder has made and not closed. The native Dock's screen, found by the locator, can be left
 * out, and so is a screen under a full-screen window. Some changes reach the main queue from
 * another thread, so tests wait for the result within a time limit.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "CoordinatorFakes.hpp"
#include "CoreTypes/Logging/CaptureSink.hpp"
#include "CoreTypes/Support/Clock.hpp"
#include "DisplayKit/DisplayProvider.hpp"
#include "ExtraDocks/Coordinator/ExtraDockCoordinator.hpp"
#include "ExtraDocks/Providers/DisplayIdentity.hpp"
#include "ExtraDocks/Providers/FullscreenDetector.hpp"
#include "ExtraDocks/Providers/RunningAppsTracker.hpp"
#include "Platform/Machine/SimulatedMachine.hpp"
#include "TestSupport/ExtraDocksTestSupport.hpp"

namespace norvane::ExtraDocks {
namespace {

using namespace std::chrono_literals;
using CoreTypes::DisplayRef;
using CoreTypes::ExtraDockMode;
using CoreTypes::ExtraDockSettings;
using CoreTypes::Rect;
using testing::drainUntil;
using Refs = std::set<DisplayRef>;

const DisplayRef kBuiltin = DisplayRef::physical("4A1B6C2E-8F3D-4E57-9A61-0C2B7D9E3F10");
const DisplayRef kExternal = DisplayRef::physical("9C3E5A71-2B4D-4F68-8E19-6D0A3B5C7E21");
const std::string kReconcile = "extra docks reconcile screens=[";

ExtraDockSettings settings(ExtraDockMode mode, Refs enabled = {}, bool hideOnNativeDock = true) {
    return ExtraDockSettings{mode, std::move(enabled), hideOnNativeDock};
}

/// The coordinator over the default simulated machine (the native Dock at
/// the bottom of the built-in panel), with a Dock layout and panels by hand.
struct CoordinatorRig {
    // Members are built from top to bottom and later ones take earlier ones as arguments, so their
    // order matters. The log capture stands first, and so records from before the machine exists
    // until the other members are gone.
    CoreTypes::ScopedLogCapture log;
    std::shared_ptr<CoreTypes::ManualClock> clock = std::make_shared<CoreTypes::ManualClock>();
    std::shared_ptr<Platform::SimulatedMachine> machine =
        Platform::SimulatedMachine::makeDefault(clock);
    std::shared_ptr<CoreTypes::ManualMainQueue> main = std::make_shared<CoreTypes::ManualMainQueue>();
    std::shared_ptr<testing::RenamingDisplays> displays = std::make_shared<testing::RenamingDisplays>(
        std::make_shared<DisplayKit::DisplayProvider>(machine->displays(), clock, 300ms, 5s));
    std::shared_ptr<testing::FakeConfigProvider> config =
        std::make_shared<testing::FakeConfigProvider>();
    std::shared_ptr<RunningAppsTracker> apps = RunningAppsTracker::make(machine->workspace(), main);
    std::shared_ptr<NativeDockLocator> locator = NativeDockLocator::make(clock, main);
    std::shared_ptr<testing::FakePanelBuilder> builder = std::make_shared<testing::FakePanelBuilder>();
    std::shared_ptr<ExtraDockCoordinator> coordinator = ExtraDockCoordinator::make(
        config, apps,
        DisplayIdentity::make(displays, machine->screens(), machine->notifications(), main),
        FullscreenDetector::make(machine->workspace(), main), locator, builder, main);

    CoordinatorRig() { builder->owner = coordinator; }
    // Stops the coordinator while the machine, queue and builder it works with still exist.
    ~CoordinatorRig() { coordinator->stop(); }

    // Picks the reconcile lines out of the "ui" log, and on the way requires level info of each
    // "ui" line, other messages included.
    [[nodiscard]] std::vector<std::string> reconcileLines() {
        std::vector<std::string> lines;
        for (const auto& line : log->lines("ui")) {
            EXPECT_EQ(line.level, CoreTypes::LogLevel::info);
            if (line.message.starts_with(kReconcile)) {
                lines.push_back(line.message);
            }
        }
        return lines;
    }
    /// The table's keys, and the panels made and not closed, are `expected`.
    void expectPanels(const Refs& expected, const char* step) const {
        EXPECT_EQ(coordinator->activePanelDisplays(), expected) << step;
        EXPECT_EQ(builder->open(), expected) << step;
        // The list also holds panels already closed, so a second close at an earlier step would
        // still show here.
        for (const auto& panel : builder->made) {
            EXPECT_LE(panel->closes, 1) << step;
            EXPECT_FALSE(panel->closedWhileListed) << step;
        }
    }
    // Runs queued main work until the table matches or ten seconds pass; false means the time ran
    // out.
    bool awaitPanels(const Refs& expected) {
        return drainUntil(*main, [&] { return coordinator->activePanelDisplays() == expected; },
                          10s);
    }
};

TEST(ExtraDockCoordinator, OffWhenNeverActiveStopsHarmlesslyAndLogs) {
    CoordinatorRig rig;
    rig.coordinator->apply(settings(ExtraDockMode::off));
    EXPECT_EQ(rig.config->starts, 0);
    // Turning off goes through stop even though nothing was started, and still logs one reconcile
    // with an empty list.
    EXPECT_EQ(rig.config->stops, 1);
    EXPECT_FALSE(rig.apps->isStarted());
    EXPECT_FALSE(rig.locator->isTimerRunning());
    EXPECT_FALSE(rig.coordinator->observersAreActive());
    EXPECT_EQ(rig.reconcileLines(), std::vector<std::string>{"extra docks reconcile screens=[]"});
    rig.expectPanels({}, "off");
}

TEST(ExtraDockCoordinator, ActivatesOnceAndReconcilesOnEveryApply) {
    CoordinatorRig rig;
    rig.coordinator->apply(settings(ExtraDockMode::allDisplays));
    EXPECT_EQ(rig.config->starts, 1);
    EXPECT_TRUE(rig.apps->isStarted());
    EXPECT_TRUE(rig.locator->isTimerRunning());
    // The locator looks once while it starts, so its answer is there without a drain or a tick of
    // the clock.
    EXPECT_EQ(rig.locator->currentDisplay(), kBuiltin);
    rig.expectPanels({kExternal}, "the native Dock's screen is left out");
    ASSERT_EQ(rig.builder->made.size(), 1u);
    const auto& panel = *rig.builder->made[0];
    EXPECT_EQ(panel.lastScreen.identity, kExternal);
    EXPECT_EQ(panel.lastRunning, (std::set<std::string>{"org.example.Browser", "org.example.Notes"}));

    rig.coordinator->apply(settings(ExtraDockMode::allDisplays));
    EXPECT_EQ(rig.config->starts, 1);
    // A second activation would have registered another observer for launches.
    EXPECT_EQ(rig.machine->workspaceNotifications()->observerCount(
                  Platform::WorkspaceNotification::didLaunchApplication),
              1u);
    rig.expectPanels({kExternal}, "second apply");
    EXPECT_EQ(rig.builder->made.size(), 1u);
    // Made by the locator's first finding, updated by each apply's reconcile.
    EXPECT_EQ(panel.updates, 2) << "a kept panel is updated at every reconcile";

    // The locator's first finding, then each apply.
    const std::string line = kReconcile + "9C3E5A71-2B4D-4F68-8E19-6D0A3B5C7E21]";
    EXPECT_EQ(rig.reconcileLines(), (std::vector<std::string>{line, line, line}));

    rig.coordinator->apply(settings(ExtraDockMode::off));
    EXPECT_FALSE(rig.coordinator->observersAreActive());
    EXPECT_FALSE(rig.apps->isStarted());
    EXPECT_FALSE(rig.locator->isTimerRunning());
    EXPECT_EQ(rig.config->stops, 1);
    rig.expectPanels({}, "off again");
    EXPECT_EQ(panel.closes, 1);
}

TEST(ExtraDockCoordinator, DesiredScreens) {
    struct Case {
        const char* name;
        ExtraDockSettings settings;
        std::function<void(CoordinatorRig&)> setUp;
        Refs expected;
    };
    // The last argument of settings decides whether the native Dock's screen is left out. With
    // both displays chosen and that rule on, the built-in panel drops out; with it off, it stays.
    // A chosen display that is not connected adds nothing. An inset of 2 points is too small for
    // the locator, so no screen counts as the native Dock's and both get a panel. The window in
    // the last case starts at x 1512 and measures 1920 by 1080, which fills the monitor and leaves
    // the built-in panel free.
    const Case cases[] = {
        {"perDisplay with none chosen", settings(ExtraDockMode::perDisplay), nullptr, {}},
        {"perDisplay with both chosen", settings(ExtraDockMode::perDisplay, {kBuiltin, kExternal}),
         nullptr, {kExternal}},
        {"perDisplay naming an absent display",
         settings(ExtraDockMode::perDisplay, {DisplayRef::physical("gone"), kBuiltin}, false),
         nullptr, {kBuiltin}},
        {"the native Dock's screen kept when so chosen",
         settings(ExtraDockMode::allDisplays, {}, false), nullptr, {kBuiltin, kExternal}},
        {"a Dock of 2 points is found nowhere", settings(ExtraDockMode::allDisplays),
         [](CoordinatorRig& rig) {
             rig.machine->screens()->setDock(Platform::DockPlacement{1, Platform::DockEdge::bottom, 2});
             rig.main->drain();
         },
         {kBuiltin, kExternal}},
        {"a full-screen window covers the monitor", settings(ExtraDockMode::allDisplays, {}, false),
         [](CoordinatorRig& rig) {
             rig.machine->workspace()->setWindows({{401, 0, Rect{{1512, 0}, {1920, 1080}}}});
         },
         {kBuiltin}},
    };
    for (const auto& c : cases) {
        CoordinatorRig rig;
        if (c.setUp) {
            // The machine is changed before apply, so that the first reconcile already sees it.
            c.setUp(rig);
        }
        rig.coordinator->apply(c.settings);
        rig.expectPanels(c.expected, c.name);
        if (c.expected.empty()) {
            // A reconcile is logged even when no screen is wanted, so there is a last line to
            // read.
            EXPECT_EQ(rig.reconcileLines().back(), "extra docks reconcile screens=[]") << c.name;
        }
    }
}

TEST(ExtraDockCoordinator, LogListsIdentifiersInTextOrder) {
    CoordinatorRig rig;
    // The built-in panel shows as one of our virtual displays: it comes first
    // on screen and among references, but sorts after the monitor as text.
    const auto virtualID = CoreTypes::Uuid::parse("b0000000-0000-4000-8000-000000000001").value();
    rig.displays->renamed.emplace(1, DisplayRef::virtualDisplay(virtualID));
    rig.coordinator->apply(settings(ExtraDockMode::allDisplays, {}, false));
    rig.expectPanels({DisplayRef::virtualDisplay(virtualID), kExternal}, "mixed");
    // The identifier was parsed from lower case but is logged in capitals, and the digit 9 sorts
    // before the letter B.
    EXPECT_EQ(rig.reconcileLines().back(),
              "extra docks reconcile screens=[9C3E5A71-2B4D-4F68-8E19-6D0A3B5C7E21,"
              "B0000000-0000-4000-8000-000000000001]");
}

TEST(ExtraDockCoordinator, FollowsFullScreenWindows) {
    CoordinatorRig rig;
    rig.coordinator->apply(settings(ExtraDockMode::allDisplays, {}, false));
    rig.expectPanels({kBuiltin, kExternal}, "both");
    // A copy of the pointer, so it stays with this panel when the builder's list grows later.
    const auto monitorPanel = rig.builder->made[1];
    ASSERT_EQ(monitorPanel->displayIdentity(), kExternal);

    // The windows change first and the switch of space follows, so the new look it prompts finds
    // the monitor covered.
    rig.machine->workspace()->setWindows({{401, 0, Rect{{1512, 0}, {1920, 1080}}}});
    rig.machine->workspace()->switchSpace();
    ASSERT_TRUE(rig.awaitPanels({kBuiltin}));
    rig.expectPanels({kBuiltin}, "covered");
    EXPECT_EQ(monitorPanel->closes, 1) << "closed, not hidden";

    rig.machine->workspace()->setWindows({});
    ASSERT_TRUE(rig.machine->workspace()->activate(402));
    ASSERT_TRUE(rig.awaitPanels({kBuiltin, kExternal}));
    rig.expectPanels({kBuiltin, kExternal}, "uncovered");
    // Two panels at the start and one for the monitor's return; the built-in screen kept its first
    // one throughout.
    EXPECT_EQ(rig.builder->made.size(), 3u) << "a new panel";
}

TEST(ExtraDockCoordinator, FollowsDisplaysDockLayoutAndApplications) {
    CoordinatorRig rig;
    rig.coordinator->apply(settings(ExtraDockMode::allDisplays));
    rig.expectPanels({kExternal}, "start");

    const auto monitor = rig.machine->displays()->display(2).value();
    ASSERT_TRUE(rig.machine->displays()->removeDisplay(2));
    ASSERT_TRUE(rig.awaitPanels({}));
    rig.expectPanels({}, "unplugged");
    rig.machine->displays()->addDisplay(monitor);
    ASSERT_TRUE(rig.awaitPanels({kExternal}));
    rig.expectPanels({kExternal}, "plugged in again");
    EXPECT_EQ(rig.builder->made.size(), 2u);

    // A layout with the Dock on the left edge: the locator finds no screen.
    DockConfig left = DockConfig::empty();
    left.orientation = DockOrientation::left;
    left.tileSize = 30;
    rig.config->publish(left);
    ASSERT_TRUE(rig.awaitPanels({kBuiltin, kExternal}));
    // The simulated Dock still sits at the bottom, so no screen has an inset on the left edge that
    // the layout now names.
    EXPECT_EQ(rig.locator->currentDisplay(), std::nullopt);
    for (const auto& panel : rig.builder->made) {
        // A panel closed before the new layout was published still holds an older one, so open
        // panels alone are compared.
        if (panel->closes == 0) {
            EXPECT_EQ(panel->lastConfig, left);
        }
    }

    rig.machine->workspace()->launch({.processIdentifier = 500, .bundleIdentifier = "org.example.Mail"});
    // The newest panel, made for the built-in screen once the locator no longer found the Dock
    // there, is still open and must hear of the launch.
    const auto running = [&rig] {
        return rig.builder->made.back()->lastRunning.contains("org.example.Mail");
    };
    EXPECT_TRUE(drainUntil(*rig.main, running, 10s));
}

TEST(ExtraDockCoordinator, NoWorkAfterStop) {
    CoordinatorRig rig;
    rig.coordinator->apply(settings(ExtraDockMode::allDisplays, {}, false));
    const auto made = rig.builder->made.size();

    // An element is already posted for the follower's handler when stop comes.
    rig.config->publish(DockConfig::empty());
    // The published element reaches the main queue from another thread, so the test waits in real
    // time, without draining, until it is pending.
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (rig.main->pending() == 0 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(1ms);
    }
    ASSERT_GT(rig.main->pending(), 0u);
    rig.coordinator->stop();
    EXPECT_EQ(rig.coordinator->settings(), ExtraDockSettings::defaults());
    rig.expectPanels({}, "stopped");
    // Counted after stop, so that a line logged by stop itself is not mistaken for later work.
    const auto lines = rig.reconcileLines().size();

    // The handler posted before stop runs now and must change nothing. Then the sources the
    // coordinator followed are stirred: screens, spaces and, with three seconds of clock, the
    // locator's once-a-second timer. The second drain runs whatever they may have posted.
    rig.main->drain();
    rig.machine->screens()->postParametersChanged();
    rig.machine->workspace()->switchSpace();
    rig.clock->advance(CoreTypes::seconds(3));
    rig.main->drain();
    rig.expectPanels({}, "after queued work");
    EXPECT_EQ(rig.builder->made.size(), made);
    EXPECT_EQ(rig.reconcileLines().size(), lines);
}

TEST(ExtraDockCoordinator, FailingSnapshotClosesEveryPanel) {
    CoordinatorRig rig;
    rig.coordinator->apply(settings(ExtraDockMode::allDisplays, {}, false));
    rig.expectPanels({kBuiltin, kExternal}, "both");
    // The error is set to last, so that asking again cannot succeed and the old panels have to go.
    rig.machine->displays()->injectError(Platform::DisplayCall::activeDisplayCount,
                                         Platform::DisplayStatusCode::failure,
                                         Platform::SimulatedDisplayServices::kAlways);
    rig.machine->screens()->postParametersChanged();
    ASSERT_TRUE(rig.awaitPanels({}));
    rig.expectPanels({}, "no displays readable");
    EXPECT_EQ(rig.reconcileLines().back(), "extra docks reconcile screens=[]");
}

}  // namespace
}  // namespace norvane::ExtraDocks
