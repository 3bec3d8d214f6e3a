/*
 * Checks DDCController over a scripted transport, a recording clock and simulated displays, so
 * that transfers and retries can be counted exactly. A test hands ControllerRig a Monitor, whose
 * answer function plays the far end of the bus. The controller probes a display on first use and
 * keeps the result, and the tests look at the written frames to see what each call cost. Later
 * tests cover callers that share one probe, displays that leave and return, and use from several
 * threads. UnavailableDDCController, which refuses each request, has its own test.
 */
#include <gtest/gtest.h>

#include <sys/types.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "CoreTypes/Errors/DDCError.hpp"
#include "CoreTypes/Logging/CaptureSink.hpp"
#include "CoreTypes/Support/Channel.hpp"
#include "DDCKit/DDCController.hpp"
#include "DDCKit/Gamma/CoreGraphicsGammaAccess.hpp"
#include "Platform/Display/SimulatedDisplayServices.hpp"
#include "ScriptedTransport.hpp"
#include "TestSupport/SleepingThreads.hpp"
#include "TestSupport/ThrownError.hpp"

using norvane::testing::thrownError;

using namespace norvane;
using namespace norvane::DDCKit;
using namespace norvane::DDCKit::testing;
using namespace std::chrono_literals;
using CoreTypes::DDCCapabilities;
using CoreTypes::DDCControl;
using CoreTypes::DDCError;
using Kind = ScriptedTransport::Call::Kind;

namespace {

constexpr const char* kNoDDCLine = "Display %u has an I2C path but does not speak DDC/CI";

/// A monitor as the scripted transport plays it: a capability string sent in
/// 32-byte fragments, and the VCP codes it answers with (current, maximum).
/// Other codes are refused with result code 1.
struct Monitor {
    std::optional<std::string> capabilities;
    std::map<std::uint8_t, std::pair<std::uint16_t, std::uint16_t>> values;

    // The returned function holds a copy of the monitor, so it may be taken from a temporary. It
    // tells requests apart by length and opcode, in frames that begin with the length byte: 4
    // bytes with 0x01 are a Get, and 5 bytes with 0xF3 ask for a piece of the capability string.
    // Other frames, Set requests among them, get an empty reply.
    [[nodiscard]] std::function<ScriptedTransport::Outcome(const Bytes&)> answer() const {
        return [m = *this](const Bytes& request) -> ScriptedTransport::Outcome {
            if (request.size() == 4 && request[1] == 0x01) {
                const auto it = m.values.find(request[2]);
                return it == m.values.end()
                           ? getReply(request[2], 0, 0, 1)
                           : getReply(request[2], it->second.first, it->second.second);
            }
            if (request.size() == 5 && request[1] == 0xF3) {
                // The offset is sent high byte first: bytes 0x01 and 0x20 give 288.
                const auto offset = static_cast<std::uint16_t>(request[2] << 8 | request[3]);
                const std::string text = m.capabilities.value_or("");
                // An empty piece marks the end of the string, so a monitor without one answers
                // with it at once. The comparison also keeps substr from throwing on an offset
                // past the end. A text of 70 bytes goes out as 32, 32 and 6 bytes, then nothing.
                const auto piece = offset < text.size() ? text.substr(offset, 32) : std::string();
                return fragmentReply(offset, Bytes(piece.begin(), piece.end()));
            }
            return displayReply({});
        };
    }
};

Platform::SimulatedDisplay simulatedDisplay(std::uint32_t id) {
    Platform::SimulatedDisplay d;
    d.displayID = id;
    // The displays are 1920 wide and start 2000 apart, so neighbouring IDs do not overlap.
    d.origin = {static_cast<double>(id) * 2000, 0};
    d.size = {1920, 1080};
    return d;
}

// Wires a controller to parts the test can reach. Members are built in the order they are
// declared, so the controller has to stay last: it takes the transport, clock and displays above
// it, and it is destroyed before the rig lets go of them.
struct ControllerRig {
    std::shared_ptr<ScriptedTransport> transport = std::make_shared<ScriptedTransport>();
    std::shared_ptr<RecordingClock> clock = std::make_shared<RecordingClock>();
    std::shared_ptr<Platform::SimulatedDisplayServices> displays =
        std::make_shared<Platform::SimulatedDisplayServices>(
            clock, std::vector{simulatedDisplay(1), simulatedDisplay(2)});
    DDCController controller{transport,
                             std::make_shared<CoreGraphicsGammaAccess>(displays),
                             PlatformFacts{.isAppleSilicon = false, .osVersion = {15, 0, 0}},
                             RetryPolicy{},
                             std::make_shared<TaskSleeper>(clock),
                             clock,
                             displays};

    // The answer is set after the controller is built. That is early enough, because a display is
    // not probed before the first call that concerns it.
    explicit ControllerRig(const Monitor& monitor = {}) { transport->answer = monitor.answer(); }
};

/// The VCP codes of the Get requests written, in order.
std::vector<std::uint8_t> getCodes(const ScriptedTransport& transport) {
    std::vector<std::uint8_t> codes;
    for (const auto& frame : transport.written()) {
        // A Get frame is length, opcode 0x01, code and checksum.
        if (frame.size() == 4 && frame[1] == 0x01) {
            codes.push_back(frame[2]);
        }
    }
    return codes;
}

/// The raw values of the Set requests written, in order.
std::vector<std::uint16_t> setValues(const ScriptedTransport& transport) {
    std::vector<std::uint16_t> values;
    for (const auto& frame : transport.written()) {
        // A Set frame is length, opcode 0x03, code, high byte, low byte and checksum. Value bytes
        // 0x00 and 0x80 give 128.
        if (frame.size() == 6 && frame[1] == 0x03) {
            values.push_back(static_cast<std::uint16_t>(frame[3] << 8 | frame[4]));
        }
    }
    return values;
}

// Turning errors into text lets the tables below hold plain strings, also for errors that carry a
// control.
std::string describe(const std::optional<DDCError>& error) {
    return error ? error->description() : "no error";
}

const std::set<DDCControl> kBrightnessAndVolume{DDCControl::brightness, DDCControl::volume};

}  // namespace

TEST(DDCController, SupportedControlsComeFromTheStringOrFromTryingEach) {
    const std::pair<std::uint16_t, std::uint16_t> half{50, 100};
    const struct {
        const char* name;
        Monitor monitor;
        std::set<DDCControl> supported;
        // The Gets the probe should write, retries included. A refused code is tried three times,
        // so a monitor that answers just brightness and volume sees 0x10 once, 0x12 three times,
        // 0x62 once, and 0x60 and 0xD6 three times each.
        std::vector<std::uint8_t> codesTried;
        // A string that lists none of the controls is treated like a monitor without DDC/CI, even
        // if brightness would have answered.
        bool loggedNoDDC;
    } cases[] = {
        {"string lists brightness and volume",
         {"(vcp(10 62))", {}},
         kBrightnessAndVolume,
         {},
         false},
        {"string lists none of ours",
         {"(prot(monitor)vcp(02 14(05 08)))", {{0x10, half}}},
         {},
         {},
         true},
        {"string without vcp codes",
         {"(prot(monitor)type(lcd))", {{0x10, half}, {0x62, half}}},
         kBrightnessAndVolume,
         {0x10, 0x12, 0x12, 0x12, 0x62, 0x60, 0x60, 0x60, 0xD6, 0xD6, 0xD6},
         false},
        // Brightness decides: volume would answer but is never asked.
        {"no string, no brightness", {std::nullopt, {{0x62, half}}}, {}, {0x10, 0x10, 0x10}, true},
        {"no string, brightness and volume",
         {std::nullopt, {{0x10, half}, {0x62, half}}},
         kBrightnessAndVolume,
         {0x10, 0x12, 0x12, 0x12, 0x62, 0x60, 0x60, 0x60, 0xD6, 0xD6, 0xD6},
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CoreTypes::ScopedLogCapture capture;
        // Built anew for each row, since a kept probe result would hide the next monitor. The
        // capture comes first because the probe writes the log line.
        ControllerRig rig(c.monitor);
        const DDCCapabilities caps = rig.controller.capabilities(1);
        EXPECT_EQ(caps.supportedControls, c.supported);
        // The string is passed on even when it names no VCP codes and the controls had to be found
        // by trying.
        EXPECT_EQ(caps.capabilityString, c.monitor.capabilities);
        // Software brightness works through the gamma table, so it does not depend on whether the
        // monitor speaks DDC/CI.
        EXPECT_TRUE(caps.softwareBrightnessFunctional);
        EXPECT_EQ(getCodes(*rig.transport), c.codesTried);
        const auto debug = capture->messages("ddc", CoreTypes::LogLevel::debug);
        EXPECT_EQ(debug, c.loggedNoDDC ? std::vector<std::string>{"Display 1 has an I2C path "
                                                                  "but does not speak DDC/CI"}
                                       : std::vector<std::string>{})
            << kNoDDCLine;
    }
}

TEST(DDCController, UnsupportedControlsAndRecordedFailuresCostNoTransfer) {
    ControllerRig rig({"(vcp(10 62))", {}});
    (void)rig.controller.capabilities(1);
    // Taken after the probe, so an equal count later means that the refusals came from the kept
    // result alone.
    const auto before = rig.transport->calls().size();
    EXPECT_EQ(thrownError<DDCError>([&] { rig.controller.read(DDCControl::contrast, 1); }),
              DDCError::unsupported());
    EXPECT_EQ(thrownError<DDCError>([&] { rig.controller.write(DDCControl::inputSource, 3, 1); }),
              DDCError::unsupported());
    EXPECT_EQ(rig.transport->calls().size(), before);

    // unreachable means that there is no channel and becomes unsupported, while serviceUnavailable
    // keeps its name. timedOut and transferFailed both become the failure of the control that was
    // asked for, which names the control but not the cause.
    const struct {
        I2CError probeFailure;
        std::string read;
        std::string write;
    } cases[] = {
        {I2CError::serviceUnavailable(), "serviceUnavailable", "serviceUnavailable"},
        {I2CError::unreachable(), "unsupported", "unsupported"},
        {I2CError::timedOut(), "readFailed(control: CoreTypes.DDCControl.brightness)",
         "writeFailed(control: CoreTypes.DDCControl.brightness)"},
        {I2CError::transferFailed(), "readFailed(control: CoreTypes.DDCControl.brightness)",
         "writeFailed(control: CoreTypes.DDCControl.brightness)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.probeFailure.description());
        // This monitor would answer for brightness, so the errors below can come from nothing but
        // the channel check.
        ControllerRig failed({"(vcp(10))", {{0x10, {1, 2}}}});
        // Has to be set before the first call. The failure is then recorded, and later reads and
        // writes are refused from that record.
        failed.transport->probeFailure = c.probeFailure;
        EXPECT_EQ(failed.controller.capabilities(2),
                  (DDCCapabilities{{}, std::nullopt, /*softwareBrightnessFunctional=*/true}));
        EXPECT_EQ(describe(thrownError<DDCError>(
                      [&] { failed.controller.read(DDCControl::brightness, 2); })),
                  c.read);
        EXPECT_EQ(describe(thrownError<DDCError>(
                      [&] { failed.controller.write(DDCControl::brightness, 5, 2); })),
                  c.write);
        // The probe's channel check is the only call the transport saw.
        EXPECT_EQ(failed.transport->calls().size(), 1u);
        EXPECT_EQ(failed.transport->count(Kind::probe), 1u);
    }
}

TEST(DDCController, TransferFailuresMapToTheControlsErrors) {
    const struct {
        const char* name;
        I2CError failure;
        std::string read;
        std::string write;
    } cases[] = {
        {"timed out", I2CError::timedOut(), "readFailed(control: CoreTypes.DDCControl.volume)",
         "writeFailed(control: CoreTypes.DDCControl.volume)"},
        {"failed", I2CError::transferFailed(), "readFailed(control: CoreTypes.DDCControl.volume)",
         "writeFailed(control: CoreTypes.DDCControl.volume)"},
        {"gone", I2CError::unreachable(), "unsupported", "unsupported"},
        {"no service", I2CError::serviceUnavailable(), "serviceUnavailable", "serviceUnavailable"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ControllerRig rig({"(vcp(10 62))", {}});
        (void)rig.controller.capabilities(1);
        // One failure for each of the three tries. With fewer, a retry would reach the monitor,
        // and the injected error would not decide the outcome.
        rig.transport->writes.assign(3, c.failure);
        EXPECT_EQ(
            describe(thrownError<DDCError>([&] { rig.controller.read(DDCControl::volume, 1); })),
            c.read);
        // assign replaces the list, so failures left over from a read that gave up early do not
        // add to the three for the write.
        rig.transport->writes.assign(3, c.failure);
        EXPECT_EQ(describe(thrownError<DDCError>(
                      [&] { rig.controller.write(DDCControl::volume, 5, 1); })),
                  c.write);
    }
}

TEST(DDCController, ReadsScaleAndWritesUseTheLastMaximumRead) {
    // A read gives the percentage of the maximum: 51 of 255 is 20. A write turns it back and
    // rounds: 50 percent of 255 is 127.5 and goes out as 128. Percentages are clamped first, so
    // 140 sends the full 200 of 200. A maximum of 0, or none read yet, counts as 100: raw 150 then
    // reads as 100, and 40 is sent as 40.
    const struct {
        const char* name;
        std::optional<std::pair<std::uint16_t, std::uint16_t>> readFirst;
        std::int64_t readValue;
        std::int64_t write;
        std::uint16_t sent;
    } cases[] = {
        {"no read yet: maximum 100", std::nullopt, 0, 50, 50},
        {"maximum 255", std::pair{std::uint16_t{51}, std::uint16_t{255}}, 20, 50, 128},
        {"maximum 0", std::pair{std::uint16_t{150}, std::uint16_t{0}}, 100, 40, 40},
        {"clamped", std::pair{std::uint16_t{10}, std::uint16_t{200}}, 5, 140, 200},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Monitor monitor{"(vcp(10 12))", {}};
        if (c.readFirst) {
            monitor.values[0x10] = *c.readFirst;
        }
        ControllerRig rig(monitor);
        // The string settles which controls exist, so the probe itself reads no maximum. Without
        // this read the write falls back to 100.
        if (c.readFirst) {
            EXPECT_EQ(rig.controller.read(DDCControl::brightness, 1), c.readValue);
        }
        rig.controller.write(DDCControl::brightness, c.write, 1);
        EXPECT_EQ(setValues(*rig.transport), std::vector{c.sent});
    }

    // Maxima found while trying each control are remembered too, per display.
    ControllerRig rig({std::nullopt, {{0x10, {0, 255}}, {0x62, {0, 20}}}});
    // Half of 255 is sent as 128 and half of 20 as 10. With the default maximum both would go out
    // as 50.
    rig.controller.write(DDCControl::brightness, 50, 1);
    rig.controller.write(DDCControl::volume, 50, 1);
    EXPECT_EQ(setValues(*rig.transport), (std::vector<std::uint16_t>{128, 10}));
    // Input source passes raw values through.
    ControllerRig raw({"(vcp(60))", {{0x60, {0x0F, 0x12}}}});
    EXPECT_EQ(raw.controller.read(DDCControl::inputSource, 2), 0x0F);
    // Raw values skip the scaling and are not held to the maximum just read, but they must fit in
    // 16 bits. 70000 is clamped to 65535, where a plain cast would send 4464.
    raw.controller.write(DDCControl::inputSource, 70000, 2);
    EXPECT_EQ(setValues(*raw.transport), std::vector<std::uint16_t>{65535});
}

TEST(DDCController, SoftwareBrightnessFollowsTheSelfTest) {
    ControllerRig rig({"(vcp(10))", {}});
    // Must come before the first call for display 2, because the self-test runs with the probe and
    // its result is kept.
    rig.displays->setGammaWritesIgnored(2, true);
    const auto before = rig.displays->gammaTable(2);

    EXPECT_FALSE(rig.controller.capabilities(2).softwareBrightnessFunctional);
    // A failed gamma self-test takes nothing away from the controls reached over DDC/CI.
    EXPECT_TRUE(rig.controller.capabilities(2).supportedControls.contains(DDCControl::brightness));
    EXPECT_EQ(thrownError<DDCError>([&] { rig.controller.setSoftwareBrightness(0.5, 2); }),
              DDCError::softwareBrightnessUnavailable());
    EXPECT_EQ(rig.displays->gammaTable(2), before);

    rig.controller.setSoftwareBrightness(0.0, 1);
    const auto dimmed = rig.displays->gammaTable(1);
    ASSERT_TRUE(dimmed.has_value());
    // Brightness 0 does not blacken the screen: the top of the table stops at 0.15.
    EXPECT_FLOAT_EQ(dimmed->red.back(), 0.15f);

    // A refused write after a good self-test passes the error on.
    rig.displays->injectError(Platform::DisplayCall::setGammaTable,
                              Platform::DisplayStatusCode::failure, 1, 1);
    EXPECT_EQ(thrownError<DDCError>([&] { rig.controller.setSoftwareBrightness(0.7, 1); }),
              DDCError::softwareBrightnessUnavailable());
}

TEST(DDCController, ASecondCallTakesTheFirstProbeWithoutTheBus) {
    // One monitor lists controls and the other does not speak DDC/CI. The empty result has to be
    // kept like the full one, or each call would repeat the three tries for brightness.
    for (const auto& monitor : {Monitor{"(vcp(10 62))", {}}, Monitor{std::nullopt, {}}}) {
        ControllerRig rig(monitor);
        const auto first = rig.controller.capabilities(1);
        const auto calls = rig.transport->calls().size();
        const auto gammaBefore = rig.displays->gammaTable(1);
        rig.displays->setGammaWritesIgnored(1, true);  // a new self-test would now fail
        EXPECT_EQ(rig.controller.capabilities(1), first);
        EXPECT_EQ(rig.transport->calls().size(), calls);
        // A repeated self-test would write to the gamma table, so an unchanged table and an
        // unchanged call count belong together here.
        EXPECT_EQ(rig.displays->gammaTable(1), gammaBefore);
    }
}

TEST(UnavailableDDCController, ReportsNothingAndRefusesEverything) {
    UnavailableDDCController controller;
    // The answer does not depend on the ID, so 0 and the largest 32-bit value are tried beside an
    // ordinary one.
    for (const std::uint32_t display : {0u, 1u, 0xFFFFFFFFu}) {
        EXPECT_EQ(controller.capabilities(display), DDCCapabilities{});
        // Walks the full list of controls, so one added to that list is covered without a change
        // here.
        for (const DDCControl control : CoreTypes::ddcControlAllCases) {
            EXPECT_EQ(thrownError<DDCError>([&] { controller.read(control, display); }),
                      DDCError::unsupported());
            EXPECT_EQ(thrownError<DDCError>([&] { controller.write(control, 50, display); }),
                      DDCError::unsupported());
        }
        EXPECT_EQ(thrownError<DDCError>([&] { controller.setSoftwareBrightness(0.5, display); }),
                  DDCError::softwareBrightnessUnavailable());
    }
}

// MARK: One probe per display, and displays that leave

TEST(DDCController, ConcurrentFirstCallsShareOneProbe) {
    // Real time, unlike the rig's clock. It bounds the waits below, so that a caller that hangs
    // turns into a failed check.
    constexpr auto kPatience = 10s;
    const std::string text =
        "(prot(monitor)type(lcd)model(X1)cmds(01 02 03 07 0C E3 F3)"
        "vcp(02 10 12 14(05 08 0B) 60(0F 11 12) 62 D6(01 04))mccs_ver(2.1))";
    ControllerRig rig({text, {{0x10, {30, 100}}}});
    std::promise<void> entered;
    std::once_flag once;
    CoreTypes::Channel<pid_t> lateCallers;
    std::vector<std::future<DDCCapabilities>> results;
    // Declared after the callers, so that it goes first on every way out:
    // broken, it lets the held read go, and the callers end before their
    // futures wait for them.
    std::promise<void> release;
    // Holds the first probe on its first read until the other callers are in.
    rig.transport->onRead = [&entered, &once, released = release.get_future().share()] {
        // The first read alone signals and waits, since a second set_value would throw. Another
        // thread that reads meanwhile blocks in call_once until the first is let go.
        std::call_once(once, [&] {
            entered.set_value();
            released.wait();
        });
    };

    results.push_back(
        std::async(std::launch::async, [&] { return rig.controller.capabilities(1); }));
    // The late callers start once the probe is known to be under way; otherwise one of them might
    // be the first caller.
    ASSERT_EQ(entered.get_future().wait_for(kPatience), std::future_status::ready);
    results.push_back(std::async(std::launch::async, [&] {
        // Sent just before the call, so receiving the ID does not yet prove that the thread waits.
        // The check for sleeping threads below does that.
        lateCallers.send(::gettid());
        return rig.controller.capabilities(1);
    }));
    results.push_back(std::async(std::launch::async, [&] {
        lateCallers.send(::gettid());
        (void)rig.controller.read(DDCControl::brightness, 1);
        return rig.controller.capabilities(1);
    }));
    // The probe stays held until both late callers sleep in the controller:
    // on the shared probe, or, without it, behind the held read in fetches of
    // their own, which the count of probes below then shows.
    std::vector<pid_t> late;
    for (int i = 0; i < 2; ++i) {
        const auto tid = lateCallers.receiveFor(kPatience);
        ASSERT_TRUE(tid.has_value()) << "a late caller did not start";
        late.push_back(*tid);
    }
    // An expectation and not an assertion: if the wait fails, the probe is still released and the
    // results are still checked.
    EXPECT_TRUE(norvane::testing::waitUntilThreadsSleep(late, kPatience))
        << "the late callers never came to wait";
    release.set_value();

    const DDCCapabilities expected{
        {DDCControl::brightness, DDCControl::contrast, DDCControl::volume, DDCControl::inputSource,
         DDCControl::powerMode},
        text,
        true};
    for (auto& result : results) {
        // Waits with a limit before get(), which would block for as long as the caller hangs.
        ASSERT_EQ(result.wait_for(kPatience), std::future_status::ready);
        EXPECT_EQ(result.get(), expected);
    }
    EXPECT_EQ(rig.transport->count(Kind::probe), 1u);
    // One fetch: fragments at 0, 32, ... and the empty end mark; then the read.
    std::vector<std::size_t> offsets;
    for (std::size_t offset = 0; offset < text.size(); offset += 32) {
        offsets.push_back(offset);
    }
    // The string has 124 bytes, so requests go out at 0, 32, 64 and 96. The fifth, at 124, gets
    // the empty piece that ends the fetch.
    offsets.push_back(text.size());
    std::vector<Bytes> fetch;
    for (const auto offset : offsets) {
        // Splits the offset high byte first, as the request carries it; the second cast keeps the
        // low 8 bits.
        fetch.push_back(VCPPacket::frame(std::vector<std::uint8_t>{
            0xF3, static_cast<std::uint8_t>(offset >> 8), static_cast<std::uint8_t>(offset)}));
    }
    auto written = rig.transport->written();
    // Asserted because the iterator arithmetic below would run past the end of a shorter list. The
    // one extra frame is the brightness Get of the third caller.
    ASSERT_EQ(written.size(), fetch.size() + 1);
    EXPECT_EQ(std::vector(written.begin(), written.begin() + static_cast<long>(fetch.size())),
              fetch);
    EXPECT_EQ(getCodes(*rig.transport), std::vector<std::uint8_t>{0x10});
}

TEST(DDCController, ADisplayThatLeavesIsProbedAfreshWhenItReturns) {
    ControllerRig rig({"(vcp(10 12))", {{0x10, {51, 255}}}});
    // Probes display 1 and stores its maximum of 255, which must be forgotten along with the probe
    // when the display leaves.
    EXPECT_EQ(rig.controller.read(DDCControl::brightness, 1), 20);

    // Changes that leave the display connected keep its first probe.
    const auto other = rig.displays->addDisplay(simulatedDisplay(0));
    // Removes the ID that addDisplay returned, since the description was given 0.
    ASSERT_TRUE(rig.displays->removeDisplay(other));
    EXPECT_EQ(rig.controller.capabilities(1).capabilityString, "(vcp(10 12))");
    EXPECT_EQ(rig.transport->count(Kind::probe), 1u);

    // Another monitor comes in under the same ID.
    ASSERT_TRUE(rig.displays->removeDisplay(1));
    // Swapped while display 1 is away, so that the next probe meets the new monitor. It lists
    // volume in place of the first one's contrast, which makes a stale result visible.
    rig.transport->answer = Monitor{"(vcp(10 62))", {}}.answer();
    // The old ID has to come back, because a result left behind would be found under it.
    ASSERT_EQ(rig.displays->addDisplay(simulatedDisplay(1)), 1u);

    const auto caps = rig.controller.capabilities(1);
    EXPECT_EQ(caps.supportedControls, kBrightnessAndVolume);
    EXPECT_EQ(caps.capabilityString, "(vcp(10 62))");
    EXPECT_EQ(rig.transport->count(Kind::probe), 2u);
    // Its writes are scaled to its own maximum, not the first monitor's 255.
    rig.controller.write(DDCControl::brightness, 50, 1);
    // No maximum has been read from the new monitor, so 100 applies and 50 is sent as 50. The old
    // maximum of 255 would have given 128.
    EXPECT_EQ(setValues(*rig.transport), std::vector<std::uint16_t>{50});
    EXPECT_EQ(thrownError<DDCError>([&] { rig.controller.read(DDCControl::contrast, 1); }),
              DDCError::unsupported());

    // A recorded channel failure goes with the display as well.
    rig.transport->probeFailure = I2CError::unreachable();
    ASSERT_TRUE(rig.displays->removeDisplay(2));
    ASSERT_EQ(rig.displays->addDisplay(simulatedDisplay(2)), 2u);
    // This read makes the probe for display 2 and records its failure.
    EXPECT_EQ(thrownError<DDCError>([&] { rig.controller.read(DDCControl::brightness, 2); }),
              DDCError::unsupported());
    // Changing the script does not change what the controller has recorded. The display must leave
    // and return before it is probed again.
    rig.transport->probeFailure.reset();
    ASSERT_TRUE(rig.displays->removeDisplay(2));
    ASSERT_EQ(rig.displays->addDisplay(simulatedDisplay(2)), 2u);
    EXPECT_EQ(rig.controller.capabilities(2).supportedControls, kBrightnessAndVolume);
}

TEST(DDCController, CallsOnTwoDisplaysRunTogether) {
    ControllerRig rig({"(vcp(10 62))", {{0x10, {30, 100}}, {0x62, {7, 50}}}});
    std::vector<std::jthread> threads;
    for (std::uint32_t display = 1; display <= 2; ++display) {
        // display is captured by value, since the loop goes on changing it while the threads run.
        threads.emplace_back([&, display] {
            for (int i = 0; i < 20; ++i) {
                EXPECT_EQ(rig.controller.capabilities(display).supportedControls,
                          kBrightnessAndVolume);
                try {
                    (void)rig.controller.read(DDCControl::brightness, display);
                    rig.controller.write(DDCControl::volume, i, display);
                } catch (const DDCError& e) {
                    // Exchanges on one display may cross and be retried to
                    // the end; never anything but a failed transfer.
                    EXPECT_TRUE(e.is<DDCError::ReadFailed>() || e.is<DDCError::WriteFailed>())
                        << e.description();
                }
            }
        });
        threads.emplace_back([&, display] {
            for (int i = 0; i < 20; ++i) {
                // Climbs from 0.2 to 0.96 in 20 steps. For each display this is the one thread
                // that sets software brightness, so the last value is certain.
                rig.controller.setSoftwareBrightness(0.2 + 0.04 * i, display);
                try {
                    (void)rig.controller.read(DDCControl::volume, display);
                } catch (const DDCError& e) {
                    EXPECT_TRUE(e.is<DDCError::ReadFailed>()) << e.description();
                }
            }
        });
    }
    // Destroying a jthread joins it, so the counts and tables below are read after the last call
    // has ended.
    threads.clear();
    // One probe for each display, although two threads race to make the first call on it.
    EXPECT_EQ(rig.transport->count(Kind::probe), 2u);
    for (std::uint32_t display = 1; display <= 2; ++display) {
        const auto table = rig.displays->gammaTable(display);
        ASSERT_TRUE(table.has_value());
        // The last value set is 0.2 + 0.04 * 19 = 0.96. It lies above the floor of 0.15, so it is
        // the top of the table unchanged.
        EXPECT_NEAR(table->red.back(), 0.96f, 1e-5);
    }
}
