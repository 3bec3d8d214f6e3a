/*
 * Drives the simulated display services through their public calls: staged configurations,
 * injected errors, arrivals and delays on a clock, gamma tables and decoding from JSON. The
 * fixture starts with three 1920x1080 panels side by side, display 1 being main at (0,0), and logs
 * delivered changes through a registered callback. Most tests stage steps on a handle from
 * begin(), complete or cancel it, and then compare bounds, modes, the change log and the recorded
 * configurations. Time is a ManualClock that the tests advance themselves, so delays can be
 * checked on both sides of their limit. The last two tests build their own services without the
 * fixture.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

#include "CoreTypes/Coding/JsonCoding.hpp"
#include "Platform/Display/SimulatedDisplayServices.hpp"

using namespace norvane::Platform;
using norvane::CoreTypes::ManualClock;
using norvane::CoreTypes::Point;
using norvane::CoreTypes::Rect;
using norvane::CoreTypes::seconds;
using norvane::CoreTypes::Size;
using norvane::CoreTypes::Uuid;

namespace {

// Takes the pixel size first, then the point size, then the refresh rate. Callers here pass the
// same numbers for both sizes, so one point is one pixel.
DisplayMode mode(std::int64_t pw, std::int64_t ph, std::int64_t w, std::int64_t h, double hz) {
    return DisplayMode{0, pw, ph, w, h, hz};
}

// The ID doubles as the model number, so panels of the same vendor still differ. An ID of 0 leaves
// the choice to the services when the display is added, as the tests that add a display later rely
// on.
SimulatedDisplay panel(std::uint32_t id, Point origin) {
    SimulatedDisplay d;
    d.displayID = id;
    d.vendorNumber = 610;
    d.modelNumber = id;
    d.origin = origin;
    // Index 0 is the starting mode; index 1 is the smaller one that the mode-change tests switch
    // to.
    d.modes = {mode(1920, 1080, 1920, 1080, 60), mode(1280, 720, 1280, 720, 60)};
    d.currentModeIndex = 0;
    return d;
}

// The callback is a plain function pointer, so record is static and finds its log through the user
// pointer. Changes are kept in the order of delivery, which the tests index into.
struct CallbackLog {
    std::vector<DeliveredChange> changes;
    static void record(std::uint32_t id, std::uint32_t flags, void* user) {
        static_cast<CallbackLog*>(user)->changes.push_back({id, flags});
    }
};

class SimulatedDisplays : public ::testing::Test {
protected:
    // Must stay declared before services: members are initialised in declaration order, and the
    // services are built with this clock.
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    std::shared_ptr<SimulatedDisplayServices> services = std::make_shared<SimulatedDisplayServices>(
        clock, std::vector{panel(1, {0, 0}), panel(2, {1920, 0}), panel(3, {3840, 0})});
    CallbackLog log;

    void SetUp() override {
        ASSERT_EQ(services->registerReconfigurationCallback(&CallbackLog::record, &log), 0);
    }
    // Removal passes the same function and user pointer as SetUp. It has to happen here because
    // log is destroyed before services, which would otherwise still hold a pointer to it.
    void TearDown() override {
        services->removeReconfigurationCallback(&CallbackLog::record, &log);
    }

    // Returns only the first count entries, since the rest of the buffer is zero filling. The
    // buffer holds eight IDs, so a test with more displays would need a larger one.
    std::vector<std::uint32_t> activeIDs() {
        std::array<std::uint32_t, 8> buffer{};
        std::uint32_t count = 0;
        EXPECT_EQ(services->getActiveDisplayList(buffer, count), 0);
        return {buffer.begin(), buffer.begin() + count};
    }

    // Uses EXPECT instead of ASSERT because a fatal assertion cannot be used in a function that
    // returns a value. A handle of 0 means that no configuration was opened.
    ConfigurationHandle begin() {
        ConfigurationHandle h = 0;
        EXPECT_EQ(services->beginConfiguration(h), 0);
        EXPECT_NE(h, 0u);
        return h;
    }
};

// Display 2 goes to (0,0) and so becomes main. Display 1 goes to x = -1280, the width of its new
// mode, so its right edge (-1280 + 1280 = 0) still meets the left edge of display 2.
TEST_F(SimulatedDisplays, CompletedConfigurationAppliesEverythingAndMovesMain) {
    const auto h = begin();
    EXPECT_EQ(services->configureOrigin(h, 2, 0, 0), 0);
    EXPECT_EQ(services->configureOrigin(h, 1, -1280, 0), 0);
    EXPECT_EQ(services->configureMode(h, 1, services->display(1)->modes[1]), 0);
    EXPECT_EQ(services->configureMirror(h, 3, 2), 0);

    // Nothing moves before completion.
    EXPECT_EQ(services->bounds(2), (Rect{{1920, 0}, {1920, 1080}}));
    EXPECT_TRUE(log.changes.empty());

    EXPECT_EQ(services->completeConfiguration(h, ConfigureOption::permanently), 0);
    EXPECT_EQ(services->bounds(1), (Rect{{-1280, 0}, {1280, 720}}));
    EXPECT_EQ(services->bounds(2), (Rect{{0, 0}, {1920, 1080}}));
    EXPECT_EQ(services->bounds(3).origin, (Point{0, 0})) << "a mirror takes its source's origin";
    EXPECT_EQ(services->mirrorsDisplay(3), 2u);
    EXPECT_TRUE(services->isMain(2));
    EXPECT_FALSE(services->isMain(1));
    EXPECT_EQ(services->currentMode(1)->pixelWidth, 1280);

    // One burst: a begin step for every changed display, then the changes.
    ASSERT_EQ(log.changes.size(), 6u);
    // Three displays changed, so entries 0 to 2 are the begin steps and entries 3 to 5 carry the
    // real flags for displays 1, 2 and 3.
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(log.changes[i].flags, DisplayChangeFlag::beginConfiguration);
    }
    // Both sides of a change of main get setMain: display 1, which loses the role, and display 2,
    // which gains it.
    EXPECT_EQ(log.changes[3],
              (DeliveredChange{1, DisplayChangeFlag::moved | DisplayChangeFlag::setMode |
                                      DisplayChangeFlag::setMain}));
    EXPECT_EQ(log.changes[4],
              (DeliveredChange{2, DisplayChangeFlag::moved | DisplayChangeFlag::setMain}));
    // The origin of display 3 went from x = 3840 to 0 as well, but a new mirror is reported by the
    // mirror flag alone, without moved.
    EXPECT_EQ(log.changes[5], (DeliveredChange{3, DisplayChangeFlag::mirror}));

    const auto records = services->configurations();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].outcome, ConfigurationOutcome::completed);
    EXPECT_EQ(records[0].completeOption, ConfigureOption::permanently);
    ASSERT_EQ(records[0].steps.size(), 4u);
    // A recorded step pairs what was asked with the status it was answered with, here 0.
    EXPECT_EQ(records[0].steps[0], (StagedStep{OriginStep{2, 0, 0}, 0}));
}

TEST_F(SimulatedDisplays, FailedCompletionAndCancelApplyNothing) {
    const auto before = services->displays();
    const auto h = begin();
    EXPECT_EQ(services->configureOrigin(h, 1, 100, 100), 0);
    EXPECT_EQ(services->configureMode(h, 2, services->display(2)->modes[1]), 0);
    services->injectError(DisplayCall::completeConfiguration, 1001);
    // A failed completion does not use up the handle, which is why the first cancel below still
    // succeeds.
    EXPECT_EQ(services->completeConfiguration(h, ConfigureOption::permanently), 1001);
    EXPECT_EQ(services->displays(), before);
    EXPECT_EQ(services->cancelConfiguration(h), 0);
    EXPECT_EQ(services->cancelConfiguration(h), DisplayStatusCode::illegalArgument)
        << "a handle is gone once cancelled";
    EXPECT_EQ(services->displays(), before);
    EXPECT_TRUE(log.changes.empty());

    const auto record = services->configurations().at(0);
    // The cancel decides the outcome, while completeResult keeps the 1001 of the earlier failed
    // attempt.
    EXPECT_EQ(record.outcome, ConfigurationOutcome::cancelled);
    EXPECT_EQ(record.completeResult, 1001);
}

TEST_F(SimulatedDisplays, ConfigurationBreaksIfAStagedDisplayLeavesBeforeCompletion) {
    const auto before3 = services->display(3);
    const auto h = begin();
    EXPECT_EQ(services->configureOrigin(h, 3, 0, 1080), 0);
    // This asks for the origin display 2 already has. The step changes nothing by itself, but it
    // ties the configuration to display 2.
    EXPECT_EQ(services->configureOrigin(h, 2, 1920, 0), 0);
    ASSERT_TRUE(services->removeDisplay(2));
    EXPECT_EQ(services->completeConfiguration(h, ConfigureOption::permanently),
              DisplayStatusCode::cannotComplete);
    // The step for display 3 was accepted and its display is still there, yet it is not applied:
    // one missing display voids the whole configuration. Display 2 is not main, so its removal
    // shifts no origins and display 3 can be compared whole.
    EXPECT_EQ(services->display(3), before3);
}

TEST_F(SimulatedDisplays, InjectedStepErrorsAreAnsweredAndNotStaged) {
    // The third argument is how many calls fail, and the fourth limits the fault to one display.
    // Calls for other displays neither fail nor use up the count.
    services->injectError(DisplayCall::configureOrigin, 1004, 1, /*displayID=*/2);
    const auto h = begin();
    EXPECT_EQ(services->configureOrigin(h, 1, 0, 0), 0) << "another display is not affected";
    EXPECT_EQ(services->configureOrigin(h, 2, 5, 5), 1004);
    EXPECT_EQ(services->configureOrigin(h, 2, 7, 7), 0) << "the fault was for one call";
    EXPECT_EQ(services->configureOrigin(h, 99, 0, 0), DisplayStatusCode::illegalArgument);
    EXPECT_EQ(services->configureMode(h, 1, mode(1, 1, 1, 1, 1)),
              DisplayStatusCode::illegalArgument)
        << "a mode the display does not have";
    EXPECT_EQ(services->completeConfiguration(h, ConfigureOption::forSession), 0);
    EXPECT_EQ(services->bounds(2).origin, (Point{7, 7}));

    const auto steps = services->configurations().at(0).steps;
    // Refused calls are recorded too. The five steps are display 1, display 2 with 1004, display 2
    // again, the unknown display 99 and the unknown mode; the second move of display 2 is the one
    // that shows in its bounds.
    ASSERT_EQ(steps.size(), 5u);
    EXPECT_EQ(steps[1].result, 1004);
}

TEST_F(SimulatedDisplays, BeginCanFailOrGiveNoHandle) {
    ConfigurationHandle h = 0;
    services->injectError(DisplayCall::beginConfiguration, 1000);
    EXPECT_EQ(services->beginConfiguration(h), 1000);
    EXPECT_EQ(h, 0u);
    // Here the status is 0 but the handle stays 0, so a caller has to check both. Neither attempt
    // leaves a configuration record.
    services->setBeginReturnsNoHandle(true);
    EXPECT_EQ(services->beginConfiguration(h), 0);
    EXPECT_EQ(h, 0u);
    EXPECT_TRUE(services->configurations().empty());
}

TEST_F(SimulatedDisplays, ActiveDisplayListCallsFailSeparately) {
    std::uint32_t count = 0;
    // An empty buffer asks only for the number of displays. This form and the one that fills a
    // buffer are separate DisplayCall values, so each can be made to fail alone.
    EXPECT_EQ(services->getActiveDisplayList({}, count), 0);
    EXPECT_EQ(count, 3u);

    std::array<std::uint32_t, 2> small{};
    EXPECT_EQ(services->getActiveDisplayList(small, count), 0);
    EXPECT_EQ(count, 2u) << "a short buffer takes the first displays";
    EXPECT_EQ(small, (std::array<std::uint32_t, 2>{1, 2}));

    // With kAlways the fault repeats until clearInjectedErrors. Without a count, as for
    // activeDisplayCount below, it hits one call.
    services->injectError(DisplayCall::activeDisplayList, 1001, SimulatedDisplayServices::kAlways);
    EXPECT_EQ(services->getActiveDisplayList({}, count), 0) << "the count call still works";
    EXPECT_EQ(services->getActiveDisplayList(small, count), 1001);
    EXPECT_EQ(services->getActiveDisplayList(small, count), 1001);
    services->clearInjectedErrors();
    services->injectError(DisplayCall::activeDisplayCount, 1002);
    EXPECT_EQ(services->getActiveDisplayList({}, count), 1002);
    EXPECT_EQ(services->getActiveDisplayList({}, count), 0);
}

TEST_F(SimulatedDisplays, ModeLagKeepsTheOldModeForNChecks) {
    services->setModeLag(1, 2);
    const auto newMode = services->display(1)->modes[1];
    const auto h = begin();
    ASSERT_EQ(services->configureMode(h, 1, newMode), 0);
    ASSERT_EQ(services->completeConfiguration(h, ConfigureOption::permanently), 0);

    // A lag of 2 means two currentMode calls still answer 1920 and the third gives the new mode.
    // The bounds call in between shows the old size too but uses up no check; if it did, the
    // second currentMode call would already answer 1280.
    EXPECT_EQ(services->currentMode(1)->pixelWidth, 1920);
    EXPECT_EQ(services->bounds(1).size, (Size{1920, 1080}));
    EXPECT_EQ(services->currentMode(1)->pixelWidth, 1920);
    EXPECT_EQ(services->currentMode(1), newMode);
    EXPECT_EQ(services->bounds(1).size, (Size{1280, 720}));
}

TEST_F(SimulatedDisplays, DisplaysComeAndGoOnTheClock) {
    auto extra = panel(0, {5760, 0});
    extra.name = "Late";
    services->addDisplayAfter(seconds(1), extra);
    services->removeDisplayAfter(seconds(2), 1);

    clock->advanceSeconds(0.9);
    EXPECT_EQ(activeIDs(), (std::vector<std::uint32_t>{1, 2, 3}));
    // 0.9 s + 0.1 s reaches the 1 s mark, so the addition falls due exactly now. The ID of 0
    // becomes 4, the next one after the three panels.
    clock->advanceSeconds(0.1);
    EXPECT_EQ(activeIDs(), (std::vector<std::uint32_t>{1, 2, 3, 4}));
    EXPECT_EQ(services->display(4)->name, "Late");
    EXPECT_EQ(log.changes.back(),
              (DeliveredChange{4, DisplayChangeFlag::added | DisplayChangeFlag::enabled}));

    // The main display leaves: the next one is main and the desktop moves to it.
    clock->advanceSeconds(1);
    EXPECT_EQ(activeIDs(), (std::vector<std::uint32_t>{2, 3, 4}));
    EXPECT_TRUE(services->isMain(2));
    EXPECT_EQ(services->bounds(2).origin, (Point{0, 0}));
    // The whole desktop shifts by -1920 so that display 2 lands on (0,0): display 4 goes from x =
    // 5760 to 3840.
    EXPECT_EQ(services->bounds(4).origin, (Point{3840, 0}));
    EXPECT_EQ(log.changes.back(),
              (DeliveredChange{1, DisplayChangeFlag::removed | DisplayChangeFlag::disabled}));
}

TEST_F(SimulatedDisplays, ASlowDisplayHoldsEveryCompletionOnTheClock) {
    // The delay is set on display 3 although only display 2 is moved: a completion waits for the
    // slowest display, whether or not it has a staged step.
    services->updateDisplay(3, [](SimulatedDisplay& d) { d.configurationDelay = seconds(2); });
    const auto h = begin();
    EXPECT_EQ(services->configureOrigin(h, 2, 0, 1080), 0);
    // Completion blocks until the clock is advanced, so it needs a thread of its own while the
    // test moves the time.
    std::thread completing(
        [&] { EXPECT_EQ(services->completeConfiguration(h, ConfigureOption::permanently), 0); });
    // The clock may move only once the other thread is asleep on it. Advancing earlier would let
    // the 2 s start late, and join would then wait for time that never comes.
    ASSERT_TRUE(clock->waitForSleepers(1));
    clock->advanceSeconds(1.9);
    EXPECT_EQ(services->bounds(2).origin, (Point{1920, 0}))
        << "not before the slowest display has taken it";
    clock->advanceSeconds(0.1);
    // Joining first makes sure the configuration has been applied before the bounds are read.
    completing.join();
    EXPECT_EQ(services->bounds(2).origin, (Point{0, 1080}));
}

TEST_F(SimulatedDisplays, PerDisplayFaults) {
    services->updateDisplay(1, [](SimulatedDisplay& d) {
        d.uuid = Uuid::parse("11111111-2222-3333-4444-555555555555");
        d.uuidTextAvailable = false;
        d.reportsCurrentMode = false;
        d.modeListAvailable = false;
    });
    // The UUID and its text form fail separately: the display still has a UUID when the text is
    // unavailable. Display 2 has none because panel() sets none.
    ASSERT_TRUE(services->displayUUID(1).has_value());
    EXPECT_FALSE(services->uuidText(*services->displayUUID(1)).has_value());
    EXPECT_FALSE(services->currentMode(1).has_value());
    EXPECT_FALSE(services->allModes(1, true).has_value());
    EXPECT_FALSE(services->displayUUID(2).has_value());
}

TEST_F(SimulatedDisplays, ModeListWithAndWithoutDuplicates) {
    services->updateDisplay(1, [](SimulatedDisplay& d) {
        // The third mode repeats the first in size and rate and differs only in its modeID, so it
        // counts in the full list of 3 and is dropped from the list of 2.
        d.modes = {mode(10, 10, 10, 10, 60), mode(20, 20, 20, 20, 60), mode(10, 10, 10, 10, 60)};
        d.modes[2].modeID = 7;
    });
    EXPECT_EQ(services->allModes(1, true)->size(), 3u);
    EXPECT_EQ(services->allModes(1, false)->size(), 2u);
}

TEST_F(SimulatedDisplays, SleepAndGamma) {
    services->setAllAsleep(true);
    EXPECT_TRUE(services->isAsleep(1));
    EXPECT_TRUE(services->isAsleep(3));

    const auto capacity = services->gammaTableCapacity(1);
    ASSERT_GT(capacity, 1u);
    const auto identity = services->gammaTable(1);
    ASSERT_TRUE(identity.has_value());
    EXPECT_EQ(identity->red.front(), 0.0f);
    EXPECT_EQ(identity->red.back(), 1.0f);

    // Two entries per channel are accepted and read back as written, not stretched to the
    // capacity.
    const GammaTable half{{0.0f, 0.5f}, {0.0f, 0.5f}, {0.0f, 0.5f}};
    EXPECT_EQ(services->setGammaTable(1, half), 0);
    EXPECT_EQ(services->gammaTable(1), half);
    // The channels must match in length; here red has one entry and the others have none.
    EXPECT_EQ(services->setGammaTable(1, GammaTable{{0.0f}, {}, {}}),
              DisplayStatusCode::rangeCheck);

    // Faults: a write that fails once, and writes that are taken and lost.
    const GammaTable dim{{0.0f, 0.2f}, {0.0f, 0.2f}, {0.0f, 0.2f}};
    services->injectError(DisplayCall::setGammaTable, DisplayStatusCode::failure, 1, 1);
    // The fault is bound to display 1, so this write to display 3 succeeds and leaves the fault
    // waiting for the next line.
    EXPECT_EQ(services->setGammaTable(3, dim), 0);
    EXPECT_EQ(services->setGammaTable(1, dim), DisplayStatusCode::failure);
    EXPECT_EQ(services->gammaTable(1), half);
    services->setGammaWritesIgnored(1, true);
    // An ignored write still answers 0, so only reading the table back shows that it was lost.
    EXPECT_EQ(services->setGammaTable(1, dim), 0);
    EXPECT_EQ(services->gammaTable(1), half);
    services->setGammaWritesIgnored(1, false);
    EXPECT_EQ(services->setGammaTable(1, dim), 0);
    EXPECT_EQ(services->gammaTable(1), dim);
}

TEST(SimulatedDisplayDescription, ReadsDisplaysAndRefusesBadOnes) {
    // The first display takes its size from its current mode, while the second has no modes and
    // states its size directly. Leaving out configurationDelay gives 0.
    const auto json = norvane::CoreTypes::parseJson(R"([
        {"displayID": 5, "vendorNumber": 610, "modelNumber": 7, "origin": [0, 0],
         "modes": [{"pixelWidth": 100, "pixelHeight": 50, "pointWidth": 100,
                    "pointHeight": 50, "refreshRate": 60}],
         "currentMode": 0},
        {"displayID": 6, "origin": [100, 0], "size": [300, 200], "uuid": null,
         "reportsCurrentMode": false, "configurationDelay": 1.5}
    ])");
    const auto displays = SimulatedDisplayServices::decodeDescription(json);
    ASSERT_EQ(displays.size(), 2u);
    EXPECT_EQ(displays[0].vendorNumber, 610u);
    EXPECT_EQ(displays[0].currentModeIndex, 0u);
    EXPECT_FALSE(displays[1].uuid.has_value());
    EXPECT_EQ(displays[1].size, (Size{300, 200}));
    EXPECT_EQ(displays[0].configurationDelay, seconds(0));
    EXPECT_EQ(displays[1].configurationDelay, seconds(1.5));

    auto clock = std::make_shared<ManualClock>();
    SimulatedDisplayServices services(clock, displays);
    EXPECT_EQ(services.bounds(5), (Rect{{0, 0}, {100, 50}}));
    EXPECT_EQ(services.currentMode(5)->modeID, 1) << "modes are numbered by position";

    // In order: an object where a list is needed, a current mode with no modes to choose from, an
    // origin that is text, a size with one number, a negative delay and a delay of 1e300 seconds.
    for (const char* bad :
         {R"({"displayID": 1})", R"([{"currentMode": 0}])", R"([{"origin": "left"}])",
          R"([{"size": [1]}])", R"([{"configurationDelay": -1}])",
          R"([{"configurationDelay": 1e300}])"}) {
        EXPECT_THROW(
            SimulatedDisplayServices::decodeDescription(norvane::CoreTypes::parseJson(bad)),
            norvane::CoreTypes::DecodingError)
            << bad;
    }
}

TEST(SimulatedDisplayMain, ListOrderDoesNotDecideMain) {
    auto clock = std::make_shared<ManualClock>();
    // Display 2 is listed first, but display 1 sits at (0,0), and the position decides which one
    // is main.
    SimulatedDisplayServices services(clock, {panel(2, {1920, 0}), panel(1, {0, 0})});
    EXPECT_TRUE(services.isMain(1));
    EXPECT_EQ(services.bounds(2).origin, (Point{1920, 0}));

    SimulatedDisplayServices empty(clock);
    // The origin (300,300) is not kept: with no other display there is no main yet, so this one is
    // moved to (0,0). The ID comes from the return value because 0 asks for a new one.
    const auto id = empty.addDisplay(panel(0, {300, 300}));
    EXPECT_TRUE(empty.isMain(id));
    EXPECT_EQ(empty.bounds(id).origin, (Point{0, 0})) << "the first display sits at (0,0)";
}

}  // namespace
