// The controller as the app builds it, over the simulated machine's monitors,
// on both I2C paths.

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "CoreTypes/Errors/DDCError.hpp"
#include "CoreTypes/Logging/CaptureSink.hpp"
#include "DDCKit/DDCController.hpp"
#include "MachineSupport.hpp"
#include "Platform/PlatformServices.hpp"
#include "TestSupport/ThrownError.hpp"

using norvane::testing::thrownError;

using namespace norvane;
using namespace norvane::DDCKit;
using namespace ddctest;
using CoreTypes::DDCControl;
using CoreTypes::DDCError;
using Platform::BusOperation;
using Platform::MonitorFault;

namespace {

constexpr std::uint32_t kPanel = 1;
constexpr std::uint32_t kExternal = 2;

// Builds a fresh machine for each test, with the parameter choosing the architecture and so the
// I2C path. The controller under test is made without arguments, so a test must install the
// machine's services first and keep them installed while the controller is in use. The registry
// then tells what went over the bus.
class ControllerOnBothPaths : public ::testing::TestWithParam<std::string> {
protected:
    TestMachine m = makeMachine(defaultDescription(GetParam()));

    // Returns copies picked from the one record shared by the displays. The result does not grow
    // with later traffic, so it has to be taken again to compare counts.
    [[nodiscard]] std::vector<Platform::BusTransfer> transfersOf(std::uint32_t displayID) const {
        std::vector<Platform::BusTransfer> out;
        for (const auto& t : m.registry().transfers()) {
            if (t.displayID == displayID) {
                out.push_back(t);
            }
        }
        return out;
    }

    /// The Get requests that reached the display, by VCP code.
    [[nodiscard]] std::vector<std::uint8_t> getsOf(std::uint32_t displayID) const {
        std::vector<std::uint8_t> codes;
        for (const auto& t : transfersOf(displayID)) {
            // The host address, then the framed Get VCP Feature request.
            if (t.sent.size() == 5 && t.sent[0] == 0x51 && t.sent[2] == 0x01) {
                // sent[1] is the length byte, which puts the code at index 3, after the opcode
                // 0x01; the last byte is the checksum. Reads and the longer Set requests do not
                // pass the test above.
                codes.push_back(t.sent[3]);
            }
        }
        return codes;
    }
};

// The expectations below must hold on both paths, so none of them may depend on how a transfer is
// carried out.
INSTANTIATE_TEST_SUITE_P(DDC, ControllerOnBothPaths, ::testing::Values("arm64", "x86_64"));

}  // namespace

TEST_P(ControllerOnBothPaths, TheExternalMonitorsControlsComeFromItsCapabilityString) {
    Platform::ScopedPlatform installed(m.services());
    DDCController controller;
    // The first call for a display probes it; later reads and writes use the result that was kept.
    const auto caps = controller.capabilities(kExternal);
    EXPECT_EQ(caps.supportedControls,
              (std::set<DDCControl>{DDCControl::brightness, DDCControl::contrast,
                                    DDCControl::volume, DDCControl::inputSource,
                                    DDCControl::powerMode}));
    EXPECT_EQ(caps.capabilityString,
              m.registry().monitor(kExternal)->settings().capabilities);
    EXPECT_TRUE(caps.softwareBrightnessFunctional);
    // The string decided: no control was tried one by one.
    EXPECT_TRUE(getsOf(kExternal).empty());

    // The built-in panel has no DDC/CI: nothing supported, and asking for a
    // control costs no transfer.
    EXPECT_TRUE(controller.capabilities(kPanel).supportedControls.empty());
    // Compared with a later count and not with zero, since the probe just made may itself have
    // left transfers.
    const auto before = transfersOf(kPanel).size();
    EXPECT_EQ(thrownError<DDCError>([&] { controller.read(DDCControl::brightness, kPanel); }),
              DDCError::unsupported());
    EXPECT_EQ(thrownError<DDCError>([&] { controller.write(DDCControl::volume, 5, kPanel); }),
              DDCError::unsupported());
    EXPECT_EQ(transfersOf(kPanel).size(), before);
}

TEST_P(ControllerOnBothPaths, WritesReachTheMonitorAndReadsReturnThemThroughFaults) {
    Platform::ScopedPlatform installed(m.services());
    DDCController controller;
    const auto monitor = m.registry().monitor(kExternal);
    // This read also gives the controller the monitor's maximum, 100, so that 35 percent goes out
    // as the raw value 35 below.
    EXPECT_EQ(controller.read(DDCControl::brightness, kExternal), 70);

    controller.write(DDCControl::brightness, 35, kExternal);
    EXPECT_EQ(monitor->feature(0x10)->value, 35);
    EXPECT_EQ(controller.read(DDCControl::brightness, kExternal), 35);
    // Input source is raw and scaled to nothing.
    controller.write(DDCControl::inputSource, 0x11, kExternal);
    EXPECT_EQ(monitor->feature(0x60)->value, 0x11);

    // The counts stay below the three tries a request gets, so that the last try can succeed. Two
    // NAKs, for example, leave the third try to bring back the value.
    const struct {
        MonitorFault fault;
        int times;
    } faults[] = {{MonitorFault::nak, 2},           {MonitorFault::garbageReply, 2},
                  {MonitorFault::badChecksum, 1},   {MonitorFault::truncatedReply, 1},
                  {MonitorFault::wrongCode, 1},     {MonitorFault::silence, 1}};
    for (const auto& f : faults) {
        SCOPED_TRACE(static_cast<int>(f.fault));
        // Earlier traffic would be counted along with this fault's. More than one Get then shows
        // that the fault was met and the request sent again.
        m.registry().clearTransfers();
        ASSERT_TRUE(m.registry().injectFault(kExternal, f.fault, f.times));
        EXPECT_EQ(controller.read(DDCControl::brightness, kExternal), 35);
        EXPECT_GT(getsOf(kExternal).size(), 1u);
    }
    m.registry().clearTransfers();
    ASSERT_TRUE(m.registry().injectFault(kExternal, MonitorFault::nak, 2));
    // Both refused tries must be followed by a third; without it the monitor would stay at 35.
    controller.write(DDCControl::brightness, 60, kExternal);
    EXPECT_EQ(monitor->feature(0x10)->value, 60);
}

TEST_P(ControllerOnBothPaths, AMonitorThatDoesNotSpeakDDCGivesNoControls) {
    Platform::ScopedPlatform installed(m.services());
    auto settings = m.registry().monitor(kExternal)->settings();
    // This is a changed copy, which counts once setSettings has put it back. That has to happen
    // before the controller's first call, whose probe result is kept.
    settings.speaksDDC = false;
    m.registry().monitor(kExternal)->setSettings(settings);

    CoreTypes::ScopedLogCapture capture;
    DDCController controller;
    const auto caps = controller.capabilities(kExternal);
    EXPECT_TRUE(caps.supportedControls.empty());
    // No fragment came back, so the string is absent and not empty.
    EXPECT_EQ(caps.capabilityString, std::nullopt);
    EXPECT_EQ(capture->messages("ddc", CoreTypes::LogLevel::debug),
              std::vector<std::string>{"Display 2 has an I2C path but does not speak DDC/CI"});
    // Brightness was asked for and nothing after it.
    EXPECT_EQ(getsOf(kExternal), (std::vector<std::uint8_t>(3, 0x10)));
}
