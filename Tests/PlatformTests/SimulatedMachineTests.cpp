/*
 * Builds simulated machines from the built-in default, JSON text, a file or the environment, and
 * checks the displays, processes and processor family they offer. It also checks that bad
 * descriptions are refused with a readable reason, and that a machine's services can be installed
 * as the current platform for one scope. The parts of a machine are linked: a command given to its
 * process runner changes the state of its displays.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

#include "Platform/Machine/SimulatedMachine.hpp"
#include "Platform/PlatformServices.hpp"
#include "TestSupport/Paths.hpp"
#include "TestSupport/TestEnvironment.hpp"

using namespace norvane::Platform;
using norvane::CoreTypes::ManualClock;
using norvane::CoreTypes::Point;
using norvane::CoreTypes::seconds;
using norvane::testing::ScopedEnv;

namespace {

const std::string kFixture =
    norvane::testing::fixturesDir().string() + "/Machines/ThreeDisplays.json";

TEST(SimulatedMachine, DefaultIsABuiltInPanelAndAnExternalMonitor) {
    auto machine = SimulatedMachine::makeDefault(std::make_shared<ManualClock>());
    const auto displays = machine->displays()->displays();
    ASSERT_EQ(displays.size(), 2u);

    const auto& panel = displays[0];
    EXPECT_TRUE(panel.isBuiltin);
    EXPECT_TRUE(machine->displays()->isMain(panel.displayID));
    EXPECT_EQ(machine->displays()->bounds(panel.displayID).origin, (Point{0, 0}));
    const auto panelMode = machine->displays()->currentMode(panel.displayID);
    ASSERT_TRUE(panelMode.has_value());
    // More pixels than points means that each point is drawn with more than one pixel.
    EXPECT_GT(panelMode->pixelWidth, panelMode->pointWidth) << "HiDPI";

    const auto& monitor = displays[1];
    EXPECT_FALSE(monitor.isBuiltin);
    EXPECT_TRUE(monitor.uuid.has_value());
    const auto monitorBounds = machine->displays()->bounds(monitor.displayID);
    // The monitor's left edge is the panel's right edge, so there is neither a gap nor an overlap
    // between them.
    EXPECT_EQ(monitorBounds.origin.x, machine->displays()->bounds(panel.displayID).maxX())
        << "side by side";
}

TEST(SimulatedMachine, PowerToolSleepsEveryDisplay) {
    auto machine = SimulatedMachine::makeDefault(std::make_shared<ManualClock>());
    auto& runner = *machine->processes();
    // The runner imitates this one command by putting the displays to sleep. Other arguments to
    // the same tool give exit code 1, and a different tool throws instead of returning a code.
    EXPECT_EQ(runner.run("/usr/bin/pmset", {"displaysleepnow"}, seconds(10)), 0);
    for (const auto& d : machine->displays()->displays()) {
        EXPECT_TRUE(d.isAsleep) << d.name;
    }
    EXPECT_EQ(runner.run("/usr/bin/pmset", {"sleepnow"}, seconds(10)), 1);
    EXPECT_THROW(runner.run("/usr/bin/other", {}, seconds(10)), ProcessError);
}

TEST(SimulatedMachine, DescriptionFileFromTheEnvironmentReplacesTheDefault) {
    // The variable has to be set before fromEnvironment reads it.
    ScopedEnv env(SimulatedMachine::kEnvironmentVariable, kFixture);
    auto machine = SimulatedMachine::fromEnvironment(std::make_shared<ManualClock>());
    const auto displays = machine->displays()->displays();
    ASSERT_EQ(displays.size(), 3u);
    EXPECT_EQ(displays[0].name, "Left");
    EXPECT_TRUE(machine->displays()->isMain(11));
    // Main sits at (0,0), so a display to its left has a negative x: -1920 here.
    EXPECT_EQ(machine->displays()->bounds(10).origin, (Point{-1920, 0}));
}

TEST(SimulatedMachine, UnusableDescriptionsAreRefusedWithTheirReason) {
    // Returns a fixed text when nothing is thrown, so acceptance can be compared like a reason.
    // Exceptions of other types are not caught and fail the test.
    const auto reasonOf = [](const std::function<void()>& f) -> std::string {
        try {
            f();
        } catch (const MachineDescriptionError& e) {
            return e.reason();
        }
        return "(accepted)";
    };
    auto clock = std::make_shared<ManualClock>();
    EXPECT_EQ(reasonOf([&] { SimulatedMachine::fromDescription("[]", clock); }),
              "a machine description must be a JSON object");
    // The reason only has to name the offending field; its exact wording is left open.
    EXPECT_NE(reasonOf([&] {
                  SimulatedMachine::fromDescription(R"({"displays": 3})", clock);
              }).find("displays"),
              std::string::npos);
    EXPECT_EQ(reasonOf([&] { SimulatedMachine::fromFile("/nonexistent/machine.json", clock); }),
              "cannot read machine description /nonexistent/machine.json: machine.json does "
              "not exist");
    // Reading /dev/zero would never reach an end, so the file type has to be checked before the
    // contents are read.
    EXPECT_EQ(reasonOf([&] { SimulatedMachine::fromFile("/dev/zero", clock); }),
              "cannot read machine description /dev/zero: zero is not a regular file");
    // An empty object is enough: no section is required.
    EXPECT_EQ(reasonOf([&] { SimulatedMachine::fromDescription("{}", clock); }), "(accepted)");
}

TEST(PlatformServices, ScopedPlatformInstallsAndRestores) {
    const auto outer = current();
    EXPECT_NE(outer.processes, nullptr) << "a real process runner is there by default";
    {
        auto machine = SimulatedMachine::makeDefault(std::make_shared<ManualClock>());
        // Declared after the machine, so it is destroyed first and the outer services are back
        // before the machine goes away.
        ScopedPlatform scoped(machine->services());
        EXPECT_EQ(current().displays, machine->displays());
        EXPECT_EQ(current().processes, machine->processes());
        EXPECT_EQ(current().clock, machine->clock());
    }
    // The restored services must be the same objects as before, not equal copies, since the
    // pointers are compared.
    EXPECT_EQ(current().displays, outer.displays);
    EXPECT_EQ(current().processes, outer.processes);
}

TEST(SimulatedMachine, ProcessorFamilyComesFromTheSystemSection) {
    auto clock = std::make_shared<ManualClock>();
    EXPECT_EQ(SimulatedMachine::makeDefault(clock)->services().processorFamily,
              ProcessorFamily::arm64);
    EXPECT_EQ(
        SimulatedMachine::fromDescription(R"({"system": {"processorFamily": "x86_64"}})", clock)
            ->processorFamily(),
        ProcessorFamily::x86_64);
    EXPECT_EQ(SimulatedMachine::fromDescription(R"({"system": {}})", clock)->processorFamily(),
              ProcessorFamily::x86_64)
        << "without it the machine is not arm64";
    // An unknown family is an error; only a missing one falls back to x86_64.
    EXPECT_THROW(
        SimulatedMachine::fromDescription(R"({"system": {"processorFamily": "ppc"}})", clock),
        MachineDescriptionError);
}

}  // namespace
