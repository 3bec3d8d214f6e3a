/*
 * Tests when update checks fall due and what they leave behind, first on the plain UpdateSchedule
 * rules, then on a running UpdateScheduler. Scheduling joins the scheduler to a Coordination, so
 * that a check goes through a coordinator to a feed that counts its fetches. Two clocks move
 * together: one times the looks, the other gives the date stored as the last check. Tests move
 * time through pass, which also drains the queue that results wait on.
 */
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "CoreTypes/Logging/CaptureSink.hpp"
#include "Updates/UpdateScheduler.hpp"
#include "UpdatesCoordination.hpp"

using namespace norvane::Updates;
using norvane::CoreTypes::AppSettings;
using norvane::CoreTypes::Date;
using norvane::CoreTypes::ManualClock;
using norvane::CoreTypes::ManualWallClock;
using norvane::testing::Coordination;

namespace {

// Holds the settings in a public value, so a test can change them behind the scheduler's back and
// read what it stored. A change is applied at once.
struct FakeSettings final : UpdateSettingsStoring {
    AppSettings value;
    [[nodiscard]] AppSettings settings() const override { return value; }
    void update(std::function<void(AppSettings&)> change) override { change(value); }
};

// The scheduler is made last because it takes the coordinator, settings and clocks declared above
// it. Its callback captures this, so a Scheduling must stay where it was built: a copy's scheduler
// would still write to the first object's list.
struct Scheduling {
    Coordination coordination;
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    std::shared_ptr<ManualWallClock> wall = std::make_shared<ManualWallClock>(Date{800000000});
    std::shared_ptr<FakeSettings> settings = std::make_shared<FakeSettings>();
    std::vector<std::string> announced;
    std::shared_ptr<UpdateScheduler> scheduler =
        UpdateScheduler::make(coordination.coordinator, settings,
                              [this](const std::string& v) { announced.push_back(v); },
                              {.mainQueue = coordination.queue, .clock = clock, .now = wall});

    /// Moves both clocks on and runs what became due.
    void pass(double seconds) {
        // The wall clock moves before the drain, so a check that runs there is stored under the
        // new date. Moved afterwards, it would be stored under the old one.
        wall->advance(seconds);
        clock->advanceSeconds(seconds);
        coordination.queue->drain();
    }
};

TEST(UpdateSchedule, ChecksAtMostOnceADay) {
    const Date now{1000000};
    struct Case {
        const char* name;
        bool automatic;
        std::optional<double> lastCheck;
        bool due;
    };
    // A check falls due at exactly 86400 seconds: with now at 1000000, a last check at 913600 is
    // due and one at 913601, 86399 seconds old, is not. A last check 60 seconds in the future is
    // due as well, so setting the clock back cannot hold up checks.
    const std::vector<Case> cases = {
        {"switched off", false, std::nullopt, false},
        {"never checked", true, std::nullopt, true},
        {"clock set back", true, 1000000 + 60, true},
        {"a day ago", true, 1000000 - 86400, true},
        {"a second less", true, 1000000 - 86399, false},
    };
    for (const auto& c : cases) {
        AppSettings settings;
        settings.automaticUpdateChecks = c.automatic;
        if (c.lastCheck) {
            settings.lastUpdateCheckAt = Date{*c.lastCheck};
        }
        EXPECT_EQ(UpdateSchedule::isCheckDue(settings, now), c.due) << c.name;
    }
    // Only an equal second version silences the announcement; an absent or a different one does
    // not.
    EXPECT_TRUE(UpdateSchedule::shouldAnnounce("2.1", std::nullopt));
    EXPECT_TRUE(UpdateSchedule::shouldAnnounce("2.1", "2.0"));
    EXPECT_FALSE(UpdateSchedule::shouldAnnounce("2.1", "2.1"));
}

TEST(UpdateScheduler, LooksAfterTheLaunchDelayThenHourlyAfterEachLook) {
    Scheduling s;
    s.scheduler->start();
    // Starting twice must give the same result as starting once: no fetch at 29.9 seconds and a
    // single one at 30.
    s.scheduler->start();
    s.pass(29.9);
    EXPECT_EQ(s.coordination.fetches, 0);
    s.pass(0.1);
    EXPECT_EQ(s.coordination.fetches, 1);
    EXPECT_EQ(s.settings->value.lastUpdateCheckAt, s.wall->now());

    // Due again only a day after the check, though it looks every hour.
    for (int hour = 1; hour < 24; ++hour) {
        // These 23 looks find the last check between 1 and 23 hours old, so none fetches. The 24th
        // finds it 86400 seconds old, which is due.
        s.pass(3600);
    }
    EXPECT_EQ(s.coordination.fetches, 1);
    s.pass(3600);
    EXPECT_EQ(s.coordination.fetches, 2);

    s.settings->value.automaticUpdateChecks = false;
    // Switched off, the scheduler fetches nothing even though a day passes, but it is not stopped:
    // the fetch after switching on needs no new start.
    s.pass(86400);
    EXPECT_EQ(s.coordination.fetches, 2);
    s.settings->value.automaticUpdateChecks = true;
    s.pass(3600);
    EXPECT_EQ(s.coordination.fetches, 3) << "switching on counts at the next hourly look";
}

TEST(UpdateScheduler, RecordsEveryCheckAndAnnouncesEachVersionOnce) {
    auto sink = std::make_shared<norvane::CoreTypes::CaptureSink>();
    norvane::CoreTypes::ScopedLogSink scoped(sink);
    Scheduling s;
    s.coordination.feedFailure = "offline";
    s.scheduler->start();
    s.pass(30);
    EXPECT_EQ(s.settings->value.lastUpdateCheckAt, s.wall->now())
        << "a failed check is recorded too";
    EXPECT_TRUE(s.announced.empty());

    s.coordination.feedFailure.reset();
    // The first of these two days announces 2.1 and the second finds it already announced. Next
    // day 2.2 is fetched while skipped and stays silent; with the skip cleared, the day after
    // announces it.
    s.pass(86400);
    s.pass(86400);
    s.settings->value.skippedUpdateVersion = "2.2";
    s.coordination.offer("2.2");
    s.pass(86400);
    s.settings->value.skippedUpdateVersion.reset();
    s.pass(86400);
    EXPECT_EQ(s.announced, (std::vector<std::string>{"2.1", "2.2"}));
    // One failed fetch after the launch delay and one on each of the four days that follow.
    EXPECT_EQ(s.coordination.fetches, 5);

    std::vector<std::string> lines;
    for (const auto& e : sink->entries()) {
        // Other log entries are left out by their ending. The two that remain show one line for
        // each announced version, not one for each check.
        if (e.message.ends_with("is available")) {
            lines.push_back(e.category + ": " + e.message);
        }
    }
    EXPECT_EQ(lines, (std::vector<std::string>{"app: update 2.1 is available",
                                               "app: update 2.2 is available"}));
}

TEST(UpdateScheduler, StoppingOrDroppingEndsTheLooks) {
    Scheduling s;
    s.scheduler->start();
    s.pass(10);
    s.scheduler->stop();
    EXPECT_FALSE(s.scheduler->isRunning());
    s.pass(86400);
    EXPECT_EQ(s.coordination.fetches, 0) << "stopped during the launch delay";

    s.scheduler->start();
    s.pass(30);
    EXPECT_EQ(s.coordination.fetches, 1) << "a new start waits its own launch delay";

    // A pending look must not keep working for a dropped scheduler, so two more days bring no
    // further fetch.
    s.scheduler.reset();
    s.pass(86400 * 2);
    EXPECT_EQ(s.coordination.fetches, 1);
}

}  // namespace
