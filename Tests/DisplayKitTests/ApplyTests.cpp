/*
 * Runs layout plans through the display provider against simulated display services and a manual
 * clock, then checks the returned error, the recorded configurations, the displays and the log. A
 * plan goes through a wait for the displays to settle, a snapshot, validation, and a configuration
 * whose steps are staged and then completed or cancelled. Plans that need no wait are applied on
 * the test thread. For the others, apply runs on a second thread, and the test must see it
 * sleeping before it moves the clock.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <limits>

#include "DisplayFixture.hpp"

using namespace norvane::DisplayKit;
using namespace norvane::DisplayKit::testing;
using norvane::CoreTypes::DisplayModeInfo;
using norvane::CoreTypes::DisplayRef;
using norvane::CoreTypes::LayoutPlan;
using norvane::CoreTypes::Point;
using norvane::CoreTypes::seconds;
using norvane::Platform::ConfigurationOutcome;
using norvane::Platform::ConfigureOption;
using norvane::Platform::DisplayCall;
using norvane::Platform::MirrorStep;
using norvane::Platform::ModeStep;
using norvane::Platform::OriginStep;
using norvane::Platform::StagedStep;

namespace {

// Gives the tests two ways to call apply, both turning a thrown display error into an optional
// that is empty on success.
class Apply : public DisplayFixture {
protected:
    /// Runs `apply` on another thread, as the engine does, so the test can
    /// move the clock while it waits.
    std::future<std::optional<DisplayError>> applyAsync(LayoutPlan plan) {
        // The async policy is needed because a deferred task would not start before get(), so the
        // test would wait for a sleeper that never comes. The plan is moved into the task, which
        // may outlive this call's parameter.
        return std::async(std::launch::async, [this, plan = std::move(plan)] {
            return displayErrorOf([&] { provider->apply(plan); });
        });
    }

    std::optional<DisplayError> applyNow(const LayoutPlan& plan) {
        // Suits plans that do not wait: the manual clock is moved by the test thread, which is
        // blocked here until apply returns.
        return displayErrorOf([&] { provider->apply(plan); });
    }

    /// Fails when something changed any display.
    void expectUntouched(const std::vector<SimulatedDisplay>& before) {
        // The comparison covers the whole display list, so the copy has to be taken after the
        // test's own changes to the displays.
        EXPECT_EQ(services->displays(), before);
    }
};

TEST_F(Apply, LivePlanCommitsAtOnceAsOnePermanentConfiguration) {
    services->updateDisplay(3, [](SimulatedDisplay& d) { d.mirrorOf = 2; });
    LayoutPlan plan;
    plan.unmirror = {3};
    plan.modeChanges = {{2, DisplayModeInfo{2560, 1440, 2560, 1440, 60}}};
    // Display 2 becomes 2560 points wide, so display 1 starts at x = 2560, and display 3 follows
    // after display 1's 1920 points at 4480.
    plan.placements = {{2, {0, 0}}, {1, {2560, 0}}, {3, {4480, 0}}};

    EXPECT_EQ(applyNow(plan), std::nullopt);
    EXPECT_EQ(clock->elapsed(), seconds(0)) << "no wait when the displays are live and settled";

    const auto configurations = services->configurations();
    ASSERT_EQ(configurations.size(), 1u);
    const auto& c = configurations[0];
    EXPECT_EQ(c.outcome, ConfigurationOutcome::completed);
    EXPECT_EQ(c.completeOption, ConfigureOption::permanently);
    const auto mode2560 = services->display(2)->modes[2];
    // Steps are staged in a fixed order: un-mirroring, then modes, then origins in the order of
    // the plan's placements (2, 1, 3). Mirroring display 3 to display 0 is how Quartz ends a
    // mirror.
    const std::vector<StagedStep> expectedSteps = {
        {MirrorStep{3, 0}, 0},       {ModeStep{2, mode2560}, 0},  {OriginStep{2, 0, 0}, 0},
        {OriginStep{1, 2560, 0}, 0}, {OriginStep{3, 4480, 0}, 0},
    };
    EXPECT_EQ(c.steps, expectedSteps);
    EXPECT_TRUE(services->isMain(2)) << "the display placed at (0,0) is main";
    EXPECT_EQ(displayLog(LogLevel::defaultLevel),
              std::vector<std::string>{
                  "Committed arrangement: 3 placements, 1 mode changes, 1 un-mirrored"});
}

// An empty plan is not short-cut: a configuration is still begun and completed, and the commit is
// logged with zero counts.
TEST_F(Apply, EmptyPlanCompletesAnEmptyConfiguration) {
    EXPECT_EQ(applyNow(LayoutPlan{}), std::nullopt);
    const auto configurations = services->configurations();
    ASSERT_EQ(configurations.size(), 1u);
    EXPECT_TRUE(configurations[0].steps.empty());
    EXPECT_EQ(configurations[0].outcome, ConfigurationOutcome::completed);
    EXPECT_EQ(displayLog(LogLevel::defaultLevel),
              std::vector<std::string>{
                  "Committed arrangement: 0 placements, 0 mode changes, 0 un-mirrored"});
}

TEST_F(Apply, FailedCompletionIsCancelledAndChangesNothing) {
    const auto before = services->displays();
    services->injectError(DisplayCall::completeConfiguration, 1001);
    // The three brace lists are, in order, placements, mode changes and displays to un-mirror.
    const LayoutPlan plan{{{2, {0, 0}}, {1, {-1920, 0}}, {3, {1920, 0}}}, {}, {}};

    EXPECT_EQ(applyNow(plan), DisplayError::configurationFailed(
                                  "CGCompleteDisplayConfiguration failed (CGError 1001)"));
    const auto c = services->configurations().at(0);
    // The failing result is recorded and the configuration is then cancelled, so a failed
    // completion does not leave it open.
    EXPECT_EQ(c.completeResult, 1001);
    EXPECT_EQ(c.outcome, ConfigurationOutcome::cancelled);
    expectUntouched(before);
    EXPECT_TRUE(displayLog(LogLevel::defaultLevel).empty());
}

TEST_F(Apply, RefreshRateMustMatchExactly) {
    const auto before = services->displays();
    // No nearest rate is chosen. The mode is looked up after the configuration has begun, which is
    // why a cancelled configuration is recorded below, unlike for a plan that fails validation.
    const LayoutPlan plan{{}, {{2, DisplayModeInfo{3840, 2160, 1920, 1080, 59.94}}}, {}};
    EXPECT_EQ(applyNow(plan),
              DisplayError::configurationFailed(
                  "no mode matching DisplayModeInfo(pixelWidth: 3840, pixelHeight: 2160, "
                  "pointWidth: 1920, pointHeight: 1080, refreshRate: 59.94) on display 2"));
    EXPECT_EQ(services->configurations().at(0).outcome, ConfigurationOutcome::cancelled);
    expectUntouched(before);
}

TEST_F(Apply, DuplicateModesSelectThePlatformsFirstCopy) {
    // The two 1280x720 entries agree in all the values a plan can ask for, so the modeID checked
    // below is what tells the copies apart.
    services->updateDisplay(2, [](SimulatedDisplay& d) {
        d.modes = {mode(1920, 1080, 1920, 1080, 60), mode(1280, 720, 1280, 720, 60),
                   mode(1280, 720, 1280, 720, 60)};
        d.currentModeIndex = 0;
    });
    // Display 2 stays at x = 1920 and shrinks to 1280 points, so display 3 moves to 1920 + 1280 =
    // 3200 to stay adjacent.
    const LayoutPlan plan{{{3, {3200, 0}}}, {{2, DisplayModeInfo{1280, 720, 1280, 720, 60}}}, {}};
    EXPECT_EQ(applyNow(plan), std::nullopt);
    // The mode change is step 0 although the plan also has a placement, since modes are staged
    // before origins. std::get throws if another kind of step is there.
    const auto step = std::get<ModeStep>(services->configurations().at(0).steps.at(0).step);
    EXPECT_EQ(step.mode.modeID, 2);
}

// One row of the failure table: a fault to inject into new services, the plan to apply, the error
// expected, and whether a configuration is begun before the failure.
struct StageFailure {
    const char* name;
    std::function<void(norvane::Platform::SimulatedDisplayServices&)> inject;
    LayoutPlan plan;
    DisplayError error;
    // When false, no configuration may be recorded at all. When true, exactly one must be,
    // cancelled without an attempt to complete it.
    bool begun;
};

TEST_F(Apply, EveryFailingStepCancelsTheWholeConfiguration) {
    const LayoutPlan three{{{1, {0, 0}}, {2, {1920, 0}}, {3, {3840, 0}}}, {}, {}};
    // In injectError the third argument is how many times the call fails and the fourth is the
    // display it fails for. The un-mirror and origin rows let display 1 succeed first, so they
    // show that steps already staged are dropped as well.
    const std::vector<StageFailure> cases = {
        {"begin fails", [](auto& s) { s.injectError(DisplayCall::beginConfiguration, 1000); },
         three, DisplayError::configurationFailed("CGBeginDisplayConfiguration failed"), false},
        {"begin gives no configuration", [](auto& s) { s.setBeginReturnsNoHandle(true); }, three,
         DisplayError::configurationFailed("CGBeginDisplayConfiguration failed"), false},
        {"un-mirror", [](auto& s) { s.injectError(DisplayCall::configureMirror, 1001, 1, 3); },
         LayoutPlan{three.placements, {}, {1, 3}},
         DisplayError::configurationFailed("un-mirror of display 3 failed (CGError 1001)"), true},
        {"mode change", [](auto& s) { s.injectError(DisplayCall::configureMode, -1); },
         LayoutPlan{three.placements, {{1, DisplayModeInfo{1920, 1080, 1920, 1080, 60}}}, {}},
         DisplayError::configurationFailed("mode change of display 1 failed (CGError -1)"), true},
        {"mode list gone",
         [](auto& s) {
             // The display stays live and loses just its mode list, which must give its own error
             // and not the "no mode matching" one.
             s.updateDisplay(1, [](SimulatedDisplay& d) { d.modeListAvailable = false; });
         },
         LayoutPlan{three.placements, {{1, DisplayModeInfo{1920, 1080, 1920, 1080, 60}}}, {}},
         DisplayError::modeListUnavailable(1), true},
        {"second of three placements",
         [](auto& s) { s.injectError(DisplayCall::configureOrigin, 1004, 1, 2); }, three,
         DisplayError::configurationFailed("origin change of display 2 failed (CGError 1004)"),
         true},
        // The frames take the last placement of a display; every placement is
        // still staged, so an earlier unusable one fails at commit.
        {"earlier placement not expressible", [](auto&) {},
         LayoutPlan{
             {{2, {std::numeric_limits<double>::quiet_NaN(), 0}}, {2, {1920, 0}}, {3, {3840, 0}}},
             {},
             {}},
         DisplayError::configurationFailed(
             "origin (nan, 0.0) of display 2 is not expressible in display coordinates"),
         true},
    };
    for (const auto& c : cases) {
        // New services for each row keep an injected error or a recorded configuration from
        // reaching the next row.
        auto fresh = std::make_shared<norvane::Platform::SimulatedDisplayServices>(
            clock, std::vector{display(1, {0, 0}), display(2, {1920, 0}), display(3, {3840, 0})});
        fresh->updateDisplay(3, [](SimulatedDisplay& d) { d.mirrorOf = 1; });
        c.inject(*fresh);
        // Taken after the injection, because the row with the missing mode list changes a display
        // itself.
        const auto before = fresh->displays();
        DisplayProvider p(fresh, clock, seconds(0.3), seconds(5));

        EXPECT_EQ(displayErrorOf([&] { p.apply(c.plan); }), c.error) << c.name;
        EXPECT_EQ(fresh->displays(), before) << c.name;
        const auto configurations = fresh->configurations();
        if (c.begun) {
            ASSERT_EQ(configurations.size(), 1u) << c.name;
            EXPECT_EQ(configurations[0].outcome, ConfigurationOutcome::cancelled) << c.name;
            // No option means that completion was not attempted after the failed step.
            EXPECT_FALSE(configurations[0].completeOption.has_value()) << c.name;
        } else {
            EXPECT_TRUE(configurations.empty()) << c.name;
        }
    }
    EXPECT_TRUE(displayLog(LogLevel::defaultLevel).empty());
}

TEST_F(Apply, RejectedPlanIsLoggedAndNothingIsBegun) {
    // Display 1 is not in the plan and keeps its live origin (0,0), so moving display 2 there
    // makes two displays claim the main position. Validation therefore has to look at the merged
    // layout, not at the plan alone.
    const LayoutPlan plan{{{2, {0, 0}}}, {}, {}};
    EXPECT_EQ(applyNow(plan),
              DisplayError::invalidLayout("displays [1, 2] share (0,0); exactly one may"));
    EXPECT_TRUE(services->configurations().empty());
    EXPECT_EQ(displayLog(LogLevel::error),
              std::vector<std::string>{"Rejected layout plan: invalidLayout(reason: \"displays "
                                       "[1, 2] share (0,0); exactly one may\")"});
}

TEST_F(Apply, WaitsForADisplayThatIsStillBeingCreated) {
    auto extra = display(4, {5760, 0});
    // The display appears at 1 s and its callback starts a burst, which ends after 0.3 s of quiet.
    // Apply therefore goes on at 1.3 s: still waiting at 1.29, done 0.01 later.
    services->addDisplayAfter(seconds(1), extra);
    auto result = applyAsync(LayoutPlan{{{4, {5760, 0}}}, {}, {}});
    // Time may move only once apply is sleeping on the clock. Otherwise its timeout would start
    // from an already advanced time and the steps below would not match.
    ASSERT_TRUE(clock->waitForSleepers(1));

    clock->advanceSeconds(1.29);
    EXPECT_EQ(result.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);
    EXPECT_TRUE(services->configurations().empty());
    clock->advanceSeconds(0.01);  // the burst's trailing edge
    EXPECT_EQ(result.get(), std::nullopt);
    EXPECT_EQ(services->configurations().size(), 1u);
    EXPECT_TRUE(displayLog(LogLevel::error).empty());
    EXPECT_EQ(provider->debouncer().broadcaster().subscriberCount(), 0u)
        << "the wait's subscription ends with it";
}

TEST_F(Apply, DisplayThatNeverArrivesTimesOutIntoDisplayNotFound) {
    auto result = applyAsync(LayoutPlan{{{9, {5760, 0}}}, {}, {}});
    ASSERT_TRUE(clock->waitForSleepers(1));
    // The timeout is 5 s, so at 4.9 s apply must still be waiting and the next 0.1 s ends it.
    clock->advanceSeconds(4.9);
    EXPECT_EQ(result.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);
    clock->advanceSeconds(0.1);
    // A display that never existed has no ColorSync UUID, so the error carries the fallback
    // reference 0-0-0, and the log names display 9.
    EXPECT_EQ(result.get(), DisplayError::displayNotFound(DisplayRef::physical("0-0-0")));
    EXPECT_EQ(displayLog(LogLevel::error),
              (std::vector<std::string>{
                  "Displays did not settle before the timeout; using a live snapshot",
                  "No ColorSync UUID for display 9; using 0-0-0"}));
    EXPECT_TRUE(services->configurations().empty());
}

TEST_F(Apply, BurstInFlightIsWaitedOutEvenWhenTheDisplaysAreLive) {
    services->removeDisplay(3);  // a reconfiguration the plan does not care about
    auto result = applyAsync(LayoutPlan{{{2, {1920, 0}}}, {}, {}});
    ASSERT_TRUE(clock->waitForSleepers(1));
    EXPECT_TRUE(services->configurations().empty());
    clock->advanceSeconds(0.3);
    EXPECT_EQ(result.get(), std::nullopt);
    // The wait ends at the burst's trailing edge, not at the 5 s timeout.
    EXPECT_EQ(clock->elapsed(), seconds(0.3));
}

TEST_F(Apply, StopEndsTheWaitAndGoesOnWithALiveSnapshot) {
    std::stop_source stop;
    auto result = std::async(std::launch::async, [&] {
        return displayErrorOf([&] {
            // Display 9 is asked to take (0,0), where display 1 already is, yet the error expected
            // is the missing display: presence is checked before the layout.
            provider->apply(LayoutPlan{{{9, {0, 0}}}, {}, {}}, stop.get_token());
        });
    });
    ASSERT_TRUE(clock->waitForSleepers(1));
    stop.request_stop();
    // A stop request cuts the wait short but is not an error of its own. Apply takes a snapshot as
    // after a timeout, and the clock has not moved.
    EXPECT_EQ(result.get(), DisplayError::displayNotFound(DisplayRef::physical("0-0-0")));
    EXPECT_EQ(clock->elapsed(), seconds(0));
}

TEST_F(Apply, SnapshotFailureAfterTheTimeoutIsTheFailure) {
    // The failure must persist: a single one would be used up by an early snapshot, and the one
    // taken after the timeout would succeed. The empty plan waits here because no snapshot can
    // show that the displays are settled.
    services->injectError(DisplayCall::activeDisplayCount, 1001,
                          norvane::Platform::SimulatedDisplayServices::kAlways);
    auto result = applyAsync(LayoutPlan{});
    ASSERT_TRUE(clock->waitForSleepers(1));
    clock->advanceSeconds(5);
    EXPECT_EQ(result.get(), DisplayError::enumerationFailed());
}

}  // namespace
