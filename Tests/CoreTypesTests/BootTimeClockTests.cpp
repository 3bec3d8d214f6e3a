#include <gtest/gtest.h>

#include <memory>

#include "CoreTypes/Support/BootTimeClock.hpp"

using namespace norvane::CoreTypes;

namespace {

// The waits run on a manual clock; `slept` is time the machine spent
// asleep, which the manual clock never sees.
struct SleepingMachine {
    std::shared_ptr<ManualClock> waits = std::make_shared<ManualClock>();
    Duration slept{};
    BootTimeClock clock{waits, [this] { return waits->now() + slept; }, std::chrono::seconds(10)};
};

TEST(BootTimeClock, AWaitSpanningASleepEndsWithinOneSliceOfItsDeadline) {
    SleepingMachine machine;
    int runs = 0;
    machine.clock.scheduleAfter(std::chrono::hours(1), [&] { ++runs; });
    machine.waits->advanceSeconds(100);
    machine.slept = std::chrono::hours(1);
    EXPECT_EQ(runs, 0);
    machine.waits->advanceSeconds(10);
    EXPECT_EQ(runs, 1);

    // Without a sleep it runs at its deadline, not a slice later.
    machine.clock.scheduleAfter(seconds(25), [&] { ++runs; });
    machine.waits->advanceSeconds(24.9);
    EXPECT_EQ(runs, 1);
    machine.waits->advanceSeconds(0.1);
    EXPECT_EQ(runs, 2);
}

TEST(BootTimeClock, ACancelledTaskNeverRuns) {
    SleepingMachine machine;
    int runs = 0;
    auto task = machine.clock.scheduleAfter(std::chrono::minutes(5), [&] { ++runs; });
    machine.waits->advanceSeconds(60);
    task.cancel();
    machine.waits->advanceSeconds(600);
    EXPECT_EQ(runs, 0);
    EXPECT_GT(BootTimeClock::bootTime(), Clock::Instant{});
}

}  // namespace
