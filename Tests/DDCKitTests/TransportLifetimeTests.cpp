#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <latch>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "DDCKit/Transport/AppleSiliconI2CTransport.hpp"
#include "DDCKit/Transport/IntelI2CTransport.hpp"
#include "MachineSupport.hpp"

using namespace norvane::DDCKit;
using namespace ddctest;
using namespace std::chrono_literals;
using norvane::Platform::MonitorFault;

namespace {

// A Set VCP Feature frame for brightness, checksum included.
std::vector<std::uint8_t> setBrightness(std::uint16_t value) {
    std::vector<std::uint8_t> frame{0x84, 0x03, 0x10, static_cast<std::uint8_t>(value >> 8),
                                    static_cast<std::uint8_t>(value & 0xFF)};
    std::uint8_t checksum = 0x6E ^ 0x51;
    for (auto b : frame) {
        checksum ^= b;
    }
    frame.push_back(checksum);
    return frame;
}

std::optional<I2CError> writeError(I2CTransport& transport, std::uint16_t value,
                                   std::uint32_t displayID) {
    try {
        transport.write(setBrightness(value), displayID);
    } catch (const I2CError& e) {
        return e;
    }
    return std::nullopt;
}

// Each test runs on both paths: the AV services of an arm64 machine and the
// framebuffer interfaces of any other.
class BothPaths : public ::testing::TestWithParam<std::string> {
protected:
    static std::shared_ptr<I2CTransport> makeTransport(const TestMachine& m,
                                                       norvane::CoreTypes::Duration timeout) {
        if (GetParam() == "arm64") {
            return AppleSiliconI2CTransport::make(timeout, m.services());
        }
        return std::make_shared<IntelI2CTransport>(timeout, m.services());
    }
    static std::string lookupClass() {
        return GetParam() == "arm64" ? "DCPAVServiceProxy" : "IODisplayConnect";
    }
    static Json twoMonitors() {
        return machine(GetParam(), Json::array({display(2, 10, 2, 2), display(3, 10, 3, 3)}),
                       Json::array({monitor(2), monitor(3)}));
    }
};

INSTANTIATE_TEST_SUITE_P(DDC, BothPaths, ::testing::Values("arm64", "x86_64"));

TEST_P(BothPaths, AStuckTransferAndTheOneQueuedBehindItKeepTheirHandle) {
    const auto m = makeMachine(defaultDescription(GetParam()), /*autoAdvance=*/false);
    const auto baseline = m.registry().liveReferences();
    {
        auto transport = makeTransport(m, 80ms);
        transport->probeChannel(2);
        m.registry().injectFault(2, MonitorFault::hang);
        auto stuck = std::async(std::launch::async, [&] { return writeError(*transport, 10, 2); });
        ASSERT_TRUE(m.clock->waitForSleepers(1));
        auto queued = std::async(std::launch::async, [&] { return writeError(*transport, 20, 2); });
        ASSERT_TRUE(m.clock->waitForScheduled(2));

        m.clock->advance(80ms);
        EXPECT_EQ(stuck.get(), I2CError::timedOut());
        EXPECT_EQ(queued.get(), I2CError::timedOut());

        // Let the stuck transfer end; the queued one runs after it.
        m.clock->manual().setAutoAdvance(true);
        m.clock->advance(2s);
    }
    const auto transfers = m.registry().transfers();
    ASSERT_EQ(transfers.size(), 2u);
    EXPECT_EQ(transfers[0].status, 0);
    EXPECT_EQ(transfers[1].status, 0) << "the queued transfer still had its handle";
    EXPECT_EQ(m.registry().monitor(2)->feature(0x10)->value, 20);
    EXPECT_TRUE(m.registry().misuses().empty());
    EXPECT_EQ(m.registry().liveReferences(), baseline);
}

TEST_P(BothPaths, TwoRacingFirstLookupsLeakNothing) {
    const auto m = makeMachine(defaultDescription(GetParam()));
    const auto baseline = m.registry().liveReferences();
    {
        auto transport = makeTransport(m, 80ms);
        // Both lookups have missed the cache before either stores its handle.
        std::latch bothLooking(2);
        std::atomic<int> held{0};
        m.registry().setMatchingHook([&](std::string_view className) {
            if (className == lookupClass() && held.fetch_add(1) < 2) {
                bothLooking.arrive_and_wait();
            }
        });
        std::jthread other([&] { transport->probeChannel(2); });
        transport->probeChannel(2);
        other.join();
        m.registry().setMatchingHook(nullptr);
        EXPECT_EQ(m.registry().matchingCalls(lookupClass()), 2u);
        EXPECT_EQ(writeError(*transport, 30, 2), std::nullopt);
    }
    EXPECT_TRUE(m.registry().misuses().empty());
    EXPECT_EQ(m.registry().liveReferences(), baseline);
}

TEST_P(BothPaths, TwoDisplaysTransferInParallel) {
    const auto m = makeMachine(twoMonitors(), /*autoAdvance=*/false);
    auto transport = makeTransport(m, 10s);
    m.registry().injectFault(2, MonitorFault::hang);
    auto slow = std::async(std::launch::async, [&] { return writeError(*transport, 1, 2); });
    ASSERT_TRUE(m.clock->waitForSleepers(1));
    auto fast = std::async(std::launch::async, [&] { return writeError(*transport, 2, 3); });
    ASSERT_TRUE(m.clock->waitForSleepers(2)) << "the other display's transfer is under way too";
    m.clock->manual().setAutoAdvance(true);
    m.clock->advance(2s);
    EXPECT_EQ(slow.get(), std::nullopt);
    EXPECT_EQ(fast.get(), std::nullopt);
}

TEST_P(BothPaths, OneDisplaysTransfersRunOneAtATimeInSubmissionOrder) {
    const auto m = makeMachine(twoMonitors());
    auto transport = makeTransport(m, 10s);
    constexpr int kThreads = 4;
    constexpr int kWrites = 10;
    {
        std::vector<std::jthread> writers;
        for (int t = 0; t < kThreads; ++t) {
            writers.emplace_back([&, t] {
                for (int i = 0; i < kWrites; ++i) {
                    EXPECT_EQ(writeError(*transport, static_cast<std::uint16_t>(t * 16 + i), 2),
                              std::nullopt);
                }
            });
        }
    }
    const auto transfers = m.registry().transfers();
    ASSERT_EQ(transfers.size(), static_cast<std::size_t>(kThreads * kWrites));
    std::map<int, int> lastOfThread;
    for (const auto& t : transfers) {
        EXPECT_FALSE(t.overlapped);
        const auto& sent = t.request ? t.request->sendBytes : t.sent;
        const int value = sent[5];
        const int thread = value / 16;
        EXPECT_GT(value % 16, lastOfThread.contains(thread) ? lastOfThread[thread] : -1);
        lastOfThread[thread] = value % 16;
    }
}

}  // namespace
