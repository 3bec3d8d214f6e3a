/*
 * Checks how the Apple silicon I2C path finds the AV service of a display and what it then does on
 * the bus. The first test runs the matching function on made-up framebuffer and candidate lists.
 * The others run the transport over a simulated machine, where display 2 is the external monitor
 * and display 1 the built-in panel. The transport keeps a service it has found while transfers
 * succeed and drops it after a failed one; the registry's records of transfers, searches and live
 * references show this.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "CoreTypes/Logging/CaptureSink.hpp"
#include "DDCKit/Transport/AVServiceMatching.hpp"
#include "DDCKit/Transport/AppleSiliconI2CTransport.hpp"
#include "MachineSupport.hpp"
#include "TestSupport/ThrownError.hpp"

using norvane::testing::thrownError;

using namespace norvane::DDCKit;
using namespace ddctest;
using namespace std::chrono_literals;
using norvane::CoreTypes::LogLevel;
using norvane::CoreTypes::ScopedLogCapture;
using norvane::Platform::BusOperation;
using norvane::Platform::MonitorFault;

namespace {

// The default monitor's answer: brightness 70 of 100.
const std::vector<std::uint8_t> kAVServiceBrightnessReply{0x6E, 0x88, 0x02, 0x00, 0x10, 0x00,
                                                          0x00, 0x64, 0x00, 0x46, 0x86, 0x00};

TEST(AVServiceMatching, ChoosesOneExternalCandidateOrNothing) {
    const DisplayIdentity wanted{10, 1, 100};
    const FramebufferRecord builtin{"disp0", DisplayIdentity{20, 2, 0}, "Panel"};
    const FramebufferRecord unlabelled{std::nullopt, DisplayIdentity{10, 1, 100}, "Monitor"};
    const FramebufferRecord labelled{"dispext0", DisplayIdentity{10, 1, 100}, "Monitor"};
    const AVServiceCandidate embedded{"disp0", false};
    const AVServiceCandidate external{"dispext0", true};
    const AVServiceCandidate externalElsewhere{"dispext1", true};
    struct Case {
        std::string name;
        DisplayIdentity identity;
        std::vector<FramebufferRecord> framebuffers;
        std::vector<AVServiceCandidate> candidates;
        // Counts positions in the whole candidate list, embedded ones included. nullopt means that
        // no choice is made, where a guess could address the wrong monitor.
        std::optional<std::size_t> index;
    };
    // A label shared with an external candidate decides first. Without one, the external
    // candidates and the framebuffers that have an identity are paired by position, provided their
    // counts agree. In the second row the wanted framebuffer is at position 1 and the external
    // candidates are at indexes 0 and 2, so the answer is 2. Two framebuffers with the same wanted
    // identity give nothing, since position cannot tell which one is meant.
    const std::vector<Case> cases{
        {"by position", wanted, {unlabelled}, {embedded, external}, 1},
        {"the i-th framebuffer goes with the i-th external candidate", wanted,
         {FramebufferRecord{std::nullopt, DisplayIdentity{30, 3, 3}, "Other"}, unlabelled},
         {externalElsewhere, embedded, external}, 2},
        {"two monitors of one model without serials", DisplayIdentity{10, 1, 0},
         {FramebufferRecord{std::nullopt, DisplayIdentity{10, 1, 0}, "A"},
          FramebufferRecord{std::nullopt, DisplayIdentity{10, 1, 0}, "B"}},
         {external, externalElsewhere}, std::nullopt},
        {"a label on a candidate that is not external is ignored", wanted,
         {FramebufferRecord{"disp0", DisplayIdentity{10, 1, 100}, "Monitor"}},
         {embedded, externalElsewhere}, 1},
        {"differing counts choose nothing", wanted, {builtin, labelled}, {externalElsewhere},
         std::nullopt},
        {"a label match wins even when the counts differ", wanted, {builtin, labelled},
         {embedded, external}, 1},
        {"no external candidate", wanted, {unlabelled}, {embedded}, std::nullopt},
        {"no framebuffer matches", DisplayIdentity{99, 9, 9}, {unlabelled}, {external},
         std::nullopt},
        {"a framebuffer without identity does not count", wanted,
         {FramebufferRecord{"disp9", std::nullopt, std::nullopt}, unlabelled}, {external}, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(AVServiceMatching::candidateIndex(c.identity, c.framebuffers, c.candidates),
                  c.index)
            << c.name;
    }
}

TEST(AppleSiliconI2CTransport, OnTheDefaultMachineOnlyTheExternalMonitorHasAChannel) {
    const auto m = makeMachine(defaultDescription());
    // make() gets no services below, so it takes the installed ones. Declared before the
    // transport, this guard is also destroyed after it.
    norvane::Platform::ScopedPlatform installed(m.services());
    auto transport = AppleSiliconI2CTransport::make(80ms);
    ASSERT_NE(transport, nullptr);
    EXPECT_EQ(thrownError<I2CError>([&] { transport->probeChannel(2); }), std::nullopt);
    EXPECT_EQ(thrownError<I2CError>([&] { transport->probeChannel(1); }), I2CError::unreachable());
    EXPECT_TRUE(m.registry().transfers().empty()) << "probing makes no bus traffic";
}

TEST(AppleSiliconI2CTransport, EveryTransferAddressesTheDDCDeviceFromTheHost) {
    const auto m = makeMachine(defaultDescription());
    // The inner block destroys the transport before the count is compared again, so a reference it
    // failed to give back would show as a difference.
    const auto baseline = m.registry().liveReferences();
    {
        auto transport = AppleSiliconI2CTransport::make(80ms, m.services());
        transport->write(kGetBrightness, 2);
        // DDC/CI gives the monitor 40 ms to prepare its reply to a Get request before the host
        // reads it.
        m.clock->sleepFor(40ms);
        EXPECT_EQ(transport->read(12, 2), kAVServiceBrightnessReply);
        EXPECT_EQ(transport->read(0, 2), std::vector<std::uint8_t>{})
            << "a read of nothing still asks the platform";

        const auto transfers = m.registry().transfers();
        ASSERT_EQ(transfers.size(), 3u);
        for (const auto& t : transfers) {
            // 0x37 is the 7-bit I2C address of a DDC/CI display, and 0x51 is the host's own
            // address, passed as the data address.
            EXPECT_EQ(t.chipAddress, 0x37u);
            EXPECT_EQ(t.dataAddress, 0x51u);
            EXPECT_EQ(t.displayID, 2u);
        }
        EXPECT_EQ(transfers[0].operation, BusOperation::write);
        // The record puts the host address in front of the packet. The last byte is the checksum,
        // the XOR of 0x6E and the bytes before it: 0x6E ^ 0x51 ^ 0x82 ^ 0x01 ^ 0x10 = 0xAC.
        EXPECT_EQ(transfers[0].sent, (std::vector<std::uint8_t>{0x51, 0x82, 0x01, 0x10, 0xAC}));
        EXPECT_EQ(transfers[2].operation, BusOperation::read);
        EXPECT_TRUE(transfers[2].received.empty());
    }
    EXPECT_EQ(m.registry().liveReferences(), baseline);
    EXPECT_TRUE(m.registry().misuses().empty());
}

TEST(AppleSiliconI2CTransport, AFailedTransferDropsTheServiceSoTheNextOperationLooksAgain) {
    struct Case {
        MonitorFault fault;
        I2CError error;
    };
    for (const auto& c : std::vector<Case>{{MonitorFault::hang, I2CError::timedOut()},
                                           {MonitorFault::nak, I2CError::transferFailed()}}) {
        // Each fault gets its own machine, so that the searches are counted from zero.
        const auto m = makeMachine(defaultDescription());
        auto transport = AppleSiliconI2CTransport::make(80ms, m.services());
        // Counts the searches for the service class, so a rise shows that the transport looked the
        // display up again.
        const auto walks = [&] { return m.registry().matchingCalls("DCPAVServiceProxy"); };
        transport->probeChannel(2);
        transport->write(kGetBrightness, 2);
        EXPECT_EQ(walks(), 1u) << "the service is kept while transfers succeed";

        m.registry().injectFault(2, c.fault);
        EXPECT_EQ(thrownError<I2CError>([&] { transport->write(kGetBrightness, 2); }), c.error);
        // A probe sends nothing over the bus, but it needs a service. The failed write has dropped
        // the old one, so a second search must follow.
        transport->probeChannel(2);
        EXPECT_EQ(walks(), 2u) << c.error.description();
    }
}

TEST(AppleSiliconI2CTransport, AFailedMatchIsLoggedByEveryOperation) {
    const auto m = makeMachine(defaultDescription());
    auto transport = AppleSiliconI2CTransport::make(80ms, m.services());
    ScopedLogCapture capture;
    EXPECT_EQ(thrownError<I2CError>([&] { transport->probeChannel(1); }), I2CError::unreachable());
    EXPECT_EQ(thrownError<I2CError>([&] { transport->write(kGetBrightness, 1); }),
              I2CError::unreachable());
    EXPECT_EQ(thrownError<I2CError>([&] { (void)transport->read(12, 1); }),
              I2CError::unreachable());
    // Probe, write and read each report the failed match themselves, hence three equal lines.
    EXPECT_EQ(capture->messages("ddc", LogLevel::debug),
              std::vector<std::string>(3, "No unambiguous AV service for display vendor 1552"));
    EXPECT_TRUE(m.registry().transfers().empty());
    // The transport is still alive here, so 0 shows that a failed match leaves it holding nothing.
    EXPECT_EQ(m.registry().liveReferences(), 0);
}

TEST(AppleSiliconI2CTransport, AnAVServiceThatCannotBeMadeLeavesTheDisplayUnreachable) {
    const auto m = makeMachine(defaultDescription());
    auto transport = AppleSiliconI2CTransport::make(80ms, m.services());
    // The search succeeds and making the service fails after it, so the proxy already found has to
    // be released on this path too.
    m.registry().injectFault(2, MonitorFault::createFails);
    EXPECT_EQ(thrownError<I2CError>([&] { transport->probeChannel(2); }), I2CError::unreachable());
    EXPECT_EQ(m.registry().liveReferences(), 0) << "the proxy went back";
    // The injected fault was used up by the first attempt. That failure is not remembered, so a
    // later attempt can succeed.
    EXPECT_EQ(thrownError<I2CError>([&] { transport->probeChannel(2); }), std::nullopt);
}

}  // namespace
