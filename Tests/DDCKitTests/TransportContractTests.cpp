#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <vector>

#include "CoreTypes/Support/Clock.hpp"
#include "CoreTypes/Support/SerialQueue.hpp"
#include "DDCKit/Transport/BoundedCall.hpp"
#include "DDCKit/Transport/I2CTransport.hpp"
#include "DDCKit/Transport/PlatformFacts.hpp"
#include "Platform/Machine/SimulatedMachine.hpp"

using namespace norvane::DDCKit;
using norvane::CoreTypes::ManualClock;
using norvane::CoreTypes::SerialQueue;
using namespace std::chrono_literals;

namespace {

TEST(OSVersion, ComparesMajorThenMinorThenPatch) {
    const OSVersion gate{26, 3, 0};
    struct Case {
        OSVersion version;
        bool atLeastGate;
    };
    for (const auto& c : std::vector<Case>{{{26, 3, 0}, true},
                                           {{26, 2, 9}, false},
                                           {{27, 0, 0}, true},
                                           {{25, 9, 9}, false},
                                           {{26, 3, 1}, true}}) {
        EXPECT_EQ(c.version >= gate, c.atLeastGate)
            << c.version.major << "." << c.version.minor << "." << c.version.patch;
        EXPECT_EQ(c.version < gate, !c.atLeastGate);
    }
    EXPECT_EQ((OSVersion{26, 3, 0}), gate);
    EXPECT_GT((OSVersion{26, 3, 0}), (OSVersion{26, 2, 99}));
    EXPECT_LE((OSVersion{26, 3, 0}), gate);
}

TEST(BoundedCall, ReturnsTheValueThatComesBeforeTheDeadline) {
    ManualClock clock;
    SerialQueue queue("ddc.test");
    EXPECT_EQ(BoundedCall::run(80ms, queue, clock, [] { return 42; }), 42);
    // The deadline that came later changes nothing.
    clock.advance(1s);
}

TEST(BoundedCall, GivesNothingAtTheDeadlineAndLaterWorkWaitsForTheStuckOne) {
    ManualClock clock;
    SerialQueue queue("ddc.test");
    std::atomic<bool> firstReturned{false};

    auto first = std::async(std::launch::async, [&] {
        return BoundedCall::run(80ms, queue, clock, [&] {
            clock.sleepFor(1s);
            firstReturned = true;
            return 1;
        });
    });
    ASSERT_TRUE(clock.waitForSleepers(1));
    clock.advance(80ms);
    EXPECT_EQ(first.get(), std::nullopt) << "the late value is dropped";
    EXPECT_FALSE(firstReturned);

    auto second = std::async(std::launch::async, [&] {
        return BoundedCall::run(10s, queue, clock, [&] { return firstReturned.load(); });
    });
    EXPECT_EQ(second.wait_for(0ms), std::future_status::timeout);
    clock.advance(1s);
    EXPECT_EQ(second.get(), true) << "the second work ran only after the first returned";
}

TEST(BoundedCall, ZeroTimeoutGivesNothingButStillRunsTheWorkOnce) {
    ManualClock clock;
    SerialQueue queue("ddc.test");
    std::atomic<int> runs{0};
    EXPECT_EQ(BoundedCall::run(0ms, queue, clock, [&] { return ++runs; }), std::nullopt);
    queue.sync([] {});
    EXPECT_EQ(runs, 1);
}

TEST(UnavailableI2CTransport, FailsEveryOperationWithServiceUnavailable) {
    UnavailableI2CTransport transport;
    const std::vector<std::uint8_t> frame{0x82, 0x01, 0x10, 0xAC};
    const std::vector<std::function<void()>> operations{
        [&] { transport.probeChannel(2); },
        [&] { transport.write(frame, 2); },
        [&] { (void)transport.read(12, 2); },
    };
    for (const auto& operation : operations) {
        try {
            operation();
            ADD_FAILURE() << "did not throw";
        } catch (const I2CError& e) {
            EXPECT_EQ(e, I2CError::serviceUnavailable());
            EXPECT_EQ(e.description(), "serviceUnavailable");
        }
    }
}

TEST(PlatformFacts, ReadsTheInstalledMachine) {
    auto clock = std::make_shared<ManualClock>();
    {
        norvane::Platform::ScopedPlatform installed(
            norvane::Platform::SimulatedMachine::makeDefault(clock)->services());
        EXPECT_EQ(PlatformFacts::current(), (PlatformFacts{true, OSVersion{15, 5, 0}}));
    }
    norvane::Platform::ScopedPlatform installed(
        norvane::Platform::SimulatedMachine::fromDescription(
            R"({"system": {"osVersion": [26, 3, 1]}})", clock)
            ->services());
    EXPECT_EQ(PlatformFacts::current(), (PlatformFacts{false, OSVersion{26, 3, 1}}));
}

}  // namespace
