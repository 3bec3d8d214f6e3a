/*
 * Runs the Intel I2C transport against a simulated machine and checks which requests reach a
 * monitor, when they go out and how a display is paired with an interface. A write that expects a
 * reply is held until its read, and the two travel as one request; other writes go out at once.
 * The machine's registry is the shared record: it lists transfers, counts lookups of connect
 * objects, injects faults and tracks live references. References are counted after the transport
 * is destroyed, so that whatever it held has been given back.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "DDCKit/Transport/IntelI2CTransport.hpp"
#include "MachineSupport.hpp"
#include "TestSupport/ThrownError.hpp"

using norvane::testing::thrownError;

using namespace norvane::DDCKit;
using namespace ddctest;
using namespace std::chrono_literals;
using norvane::Platform::I2CRequest;
using norvane::Platform::MonitorFault;

namespace {

const std::vector<std::uint8_t> kGetContrast{0x82, 0x01, 0x12, 0xAE};
// 0x32 is the value 50, and the checksum is 0x6E ^ 0x51 ^ 0x84 ^ 0x03 ^ 0x10 ^ 0x00 ^ 0x32 = 0x9A.
const std::vector<std::uint8_t> kSetBrightness50{0x84, 0x03, 0x10, 0x00, 0x32, 0x9A};

// Frames passed to the transport lack the host address 0x51, but the bytes of a request start with
// it. The copy taken by value keeps the shared constants unchanged.
std::vector<std::uint8_t> withHost(std::vector<std::uint8_t> frame) {
    frame.insert(frame.begin(), 0x51);
    return frame;
}

TEST(IntelI2CTransport, AGetAndItsReadMakeOneRequestWithTheReplyInIt) {
    const auto m = makeMachine(defaultDescription("x86_64"));
    IntelI2CTransport transport(80ms, m.services());
    transport.write(kGetBrightness, 2);
    EXPECT_TRUE(m.registry().transfers().empty()) << "the request waits for its read";

    // The maximum is 0x0064 = 100 and the current value 0x0046 = 70. The message ends with its
    // checksum 0x86 after 11 bytes; the twelfth byte is filler.
    EXPECT_EQ(transport.read(12, 2), (std::vector<std::uint8_t>{0x6E, 0x88, 0x02, 0x00, 0x10, 0x00,
                                                               0x00, 0x64, 0x00, 0x46, 0x86, 0x00}));
    const auto transfers = m.registry().transfers();
    // Stops the test before index 0 of an empty list could be read.
    ASSERT_EQ(transfers.size(), 1u);
    // 0x6E and 0x6F are the write and read forms of the same 7-bit address, 0x37. The delay of
    // 40'000'000 is in nanoseconds and equals the 40 ms in the duration below.
    EXPECT_EQ(transfers[0].request, (I2CRequest{.sendTransactionType = 1,
                                                .replyTransactionType = 2,
                                                .sendAddress = 0x6E,
                                                .replyAddress = 0x6F,
                                                .minReplyDelay = 40'000'000,
                                                .sendBytes = withHost(kGetBrightness),
                                                .replyLength = 12,
                                                .replyBuffer = std::vector<std::uint8_t>(12, 0)}));
    // The send, the request's own reply delay, then the reply, at 90 µs a byte.
    EXPECT_EQ(transfers[0].finished - transfers[0].started, 40ms + 19 * 90us);
}

TEST(IntelI2CTransport, OnlyRequestsThatExpectAReplyWaitForTheRead) {
    const auto m = makeMachine(defaultDescription("x86_64"));
    IntelI2CTransport transport(80ms, m.services());

    transport.write(kSetBrightness50, 2);
    auto transfers = m.registry().transfers();
    ASSERT_EQ(transfers.size(), 1u);
    EXPECT_EQ(transfers[0].request->sendBytes, withHost(kSetBrightness50));
    // A zero type and a zero length mark a request that has no reply part.
    EXPECT_EQ(transfers[0].request->replyTransactionType, 0u);
    EXPECT_EQ(transfers[0].request->replyLength, 0u);
    EXPECT_EQ(m.registry().monitor(2)->feature(0x10)->value, 50);
    // The set left no request waiting, so a read has nothing to send and fails.
    EXPECT_EQ(thrownError<I2CError>([&] { (void)transport.read(12, 2); }),
              I2CError::transferFailed());

    // The byte equals the get opcode, but it stands where a frame has its length, so it must not
    // be taken for a get.
    transport.write(std::vector<std::uint8_t>{0x01}, 2);
    // The variable holds a copy of the list, so it has to be fetched again after new transfers.
    transfers = m.registry().transfers();
    ASSERT_EQ(transfers.size(), 2u) << "a single byte goes out at once";
    EXPECT_EQ(transfers[1].request->sendBytes, (std::vector<std::uint8_t>{0x51, 0x01}));

    // Only one request can wait at a time. The two gets and one read therefore add a single
    // transfer, bringing the total to 3, not 4.
    transport.write(kGetBrightness, 2);
    transport.write(kGetContrast, 2);
    (void)transport.read(12, 2);
    transfers = m.registry().transfers();
    ASSERT_EQ(transfers.size(), 3u) << "the second request replaced the first";
    EXPECT_EQ(transfers[2].request->sendBytes, withHost(kGetContrast));
}

TEST(IntelI2CTransport, ATimedOutReadUsesUpItsRequestAndDropsTheInterface) {
    const auto m = makeMachine(defaultDescription("x86_64"));
    IntelI2CTransport transport(80ms, m.services());
    // Counts searches for connect objects, which shows whether the transport reused an interface
    // or looked it up again.
    const auto walks = [&] { return m.registry().matchingCalls("IODisplayConnect"); };
    transport.write(kGetBrightness, 2);
    // The write has sent nothing yet, so the fault strikes the combined request made by the read.
    m.registry().injectFault(2, MonitorFault::hang);
    EXPECT_EQ(thrownError<I2CError>([&] { (void)transport.read(12, 2); }), I2CError::timedOut());
    // The timed-out request is gone, so this read fails for want of one instead of sending it
    // again.
    EXPECT_EQ(thrownError<I2CError>([&] { (void)transport.read(12, 2); }),
              I2CError::transferFailed());
    EXPECT_EQ(walks(), 2u) << "the second read looked the interface up again";
}

TEST(IntelI2CTransport, AnInterfaceThatWillNotOpenFailsTheTransferAndIsDropped) {
    const auto m = makeMachine(defaultDescription("x86_64"));
    // Taken before the transport exists, so the comparison after the inner block shows whether it
    // released all it acquired.
    const auto baseline = m.registry().liveReferences();
    {
        IntelI2CTransport transport(80ms, m.services());
        m.registry().injectFault(2, MonitorFault::openFails);
        EXPECT_EQ(thrownError<I2CError>([&] { transport.write(kSetBrightness50, 2); }),
                  I2CError::transferFailed());
        // The fault affected just the first attempt. This one succeeds after a second lookup, so
        // the failed interface was not kept.
        EXPECT_EQ(thrownError<I2CError>([&] { transport.write(kSetBrightness50, 2); }),
                  std::nullopt);
        EXPECT_EQ(m.registry().matchingCalls("IODisplayConnect"), 2u);
    }
    EXPECT_EQ(m.registry().liveReferences(), baseline);
    EXPECT_TRUE(m.registry().misuses().empty());
}

TEST(IntelI2CTransport, MatchesDisplayConnectObjectsByIdentity) {
    struct Case {
        std::string name;
        Json displays;
        Json monitors;
        std::uint32_t displayID;
        // The display whose monitor the transfer reaches; nothing: unreachable.
        std::optional<std::uint32_t> reaches;
    };
    // A serial of 0 counts as unknown on either side and matches any serial, whereas two known
    // serials must be equal. In the second case monitor 1 has no bus, so a transfer for display 1
    // reaches monitor 2.
    const std::vector<Case> cases{
        {"a connect object without serial matches any serial",
         Json::array({display(1, 10, 1, 123)}),
         Json::array({monitor(1, {{"displayInfo", {{"DisplaySerialNumber", 0}}}})}), 1, 1},
        {"a display without serial takes the first of its model that has an interface",
         Json::array({display(1, 10, 1, 0), display(2, 10, 1, 7)}),
         Json::array({monitor(1, {{"i2cBuses", 0}}), monitor(2)}), 1, 2},
        {"different serials do not match", Json::array({display(1, 10, 1, 5)}),
         Json::array({monitor(1, {{"displayInfo", {{"DisplaySerialNumber", 6}}}})}), 1,
         std::nullopt},
        {"no vendor in the information dictionary", Json::array({display(1, 10, 1, 5)}),
         Json::array({monitor(1, {{"displayInfo", {{"DisplayVendorID", nullptr}}}})}), 1,
         std::nullopt},
        {"no interface at all", Json::array({display(1, 10, 1, 5)}),
         Json::array({monitor(1, {{"i2cBuses", 0}})}), 1, std::nullopt},
    };
    for (const auto& c : cases) {
        const auto m = makeMachine(machine("x86_64", c.displays, c.monitors));
        {
            // The block destroys the transport before the reference count is checked.
            IntelI2CTransport transport(80ms, m.services());
            const auto error =
                thrownError<I2CError>([&] { transport.write(kSetBrightness50, c.displayID); });
            if (c.reaches) {
                EXPECT_EQ(error, std::nullopt) << c.name;
                // A failure here leaves the whole test, so later cases do not run; it guards the
                // index on the next line.
                ASSERT_EQ(m.registry().transfers().size(), 1u) << c.name;
                EXPECT_EQ(m.registry().transfers()[0].displayID, *c.reaches) << c.name;
            } else {
                // A display without a matching interface is reported as unreachable, not as a
                // failed transfer.
                EXPECT_EQ(error, I2CError::unreachable()) << c.name;
            }
        }
        EXPECT_EQ(m.registry().liveReferences(), 0) << c.name;
        EXPECT_TRUE(m.registry().misuses().empty()) << c.name;
    }
}

}  // namespace
