/*
 * Runs the daemon's self-test against a simulated machine and compares its report line by line.
 * The fixture installs a new machine's services as the platform before each test, so the self-test
 * and the display probes work on that machine. One test lets the run succeed, one makes creation
 * fail, and one falsifies what a single probe reads while creation and release stay real. The
 * fixed display specification is checked separately, without a machine.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "CoreTypes/Support/Clock.hpp"
#include "Platform/Machine/SimulatedMachine.hpp"
#include "Platform/PlatformServices.hpp"
#include "VirtualDisplayKit/CoreGraphicsDisplayProbe.hpp"
#include "norvaned/DaemonSelfTest.hpp"

using norvane::CoreTypes::ManualClock;
using norvane::norvaned::DaemonSelfTest;
using norvane::Platform::ScopedPlatform;
using norvane::Platform::SimulatedMachine;
using norvane::VirtualDisplayKit::CoreGraphicsDisplayProbe;
using norvane::VirtualDisplayKit::LiveDisplayProbing;
using norvane::VirtualDisplayKit::LiveDisplaySnapshot;

namespace {

using Lines = std::vector<std::string>;
using Snapshots = std::optional<std::vector<LiveDisplaySnapshot>>;

// Passes everything through except what `edit` does to the list it reads.
struct EditedProbe final : LiveDisplayProbing {
    CoreGraphicsDisplayProbe real;
    // Gets the real reading and returns what the caller sees instead; an empty optional stands for
    // a list that could not be read.
    std::function<Snapshots(Snapshots)> edit;
    EditedProbe(std::function<Snapshots(Snapshots)> e) : edit(std::move(e)) {}
    Snapshots activeDisplays() override { return edit(real.activeDisplays()); }
    bool breakMirroring(std::uint32_t id) override { return real.breakMirroring(id); }
    bool selectMode(std::uint32_t id, std::int64_t w, std::int64_t h) override {
        return real.selectMode(id, w, h);
    }
};

class SelfTest : public ::testing::Test {
protected:
    // Declared before the machine because members initialise in order and the machine is built
    // with this clock.
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>(/*autoAdvance=*/true);
    std::shared_ptr<SimulatedMachine> machine = SimulatedMachine::makeDefault(clock);
    // Empty until SetUp fills it. Being declared after the machine, it is destroyed first.
    std::optional<ScopedPlatform> platform;
    // The report's first line starts with the user's id, so it is worked out at run time and the
    // tests pass under any account.
    const std::string uid = "uid " + std::to_string(::getuid());

    void SetUp() override { platform.emplace(machine->services()); }

    // The self-test whose look after creating (the third probe made) is edited.
    DaemonSelfTest::Report runWithSecondLook(std::function<Snapshots(Snapshots)> edit) {
        int made = 0;
        return DaemonSelfTest::run([&]() -> std::shared_ptr<LiveDisplayProbing> {
            // Counts from one in each call: probes 1 and 2 are real, 3 is edited, later ones are
            // real again. If the self-test made its probes in another number or order, the edit
            // would land on a different look.
            if (++made == 3) {
                return std::make_shared<EditedProbe>(edit);
            }
            return std::make_shared<CoreGraphicsDisplayProbe>();
        });
    }
};

}  // namespace

TEST_F(SelfTest, CreatesChecksAndReleasesOneDisplay) {
    const auto report = DaemonSelfTest::run();
    EXPECT_EQ(report.lines,
              (Lines{uid + ", displays before: [1, 2]", "created display 3 at 150 PPI",
                     "machine reports: 5120x1440", "released", "PASS"}));
    EXPECT_TRUE(report.passed);
    // Asks the machine itself, not the report: display 3 is gone and the first two remain.
    EXPECT_EQ(machine->displays()->displays().size(), 2u);
}

TEST(SelfTestSpec, IsTheFixedWideDisplay) {
    EXPECT_EQ(DaemonSelfTest::spec(),
              (norvane::CoreTypes::VirtualDisplaySpec{
                  .id = *norvane::CoreTypes::Uuid::parse("5E1F7E57-0000-4000-8000-000000000001"),
                  .name = "Service self-test",
                  .catalogEntryID = std::nullopt,
                  .pixelWidth = 5120,
                  .pixelHeight = 1440,
                  .refreshRate = 60.0,
                  .hiDPI = false,
                  .rotation = 0,
                  .dynamicRange = norvane::CoreTypes::DynamicRange::standard,
                  .targetPPIOverride = std::nullopt}));
}

TEST_F(SelfTest, FailedCreationIsAReportLine) {
    // Refuses all four densities. Creation otherwise succeeds at 150, and the failure reported
    // below names 80, the last of them.
    machine->objectRuntime()->setFaults({.refuseDescriptorAtPPI = {150, 120, 100, 80}});
    const auto report = DaemonSelfTest::run();
    // No "released" line is expected, since no display was created.
    EXPECT_EQ(report.lines,
              (Lines{uid + ", displays before: [1, 2]",
                     R"(FAIL: creationFailed(reason: "the display interface refused a descriptor )"
                     R"(of 5120x1440 at 80 PPI"))"}));
    EXPECT_FALSE(report.passed);
}

TEST_F(SelfTest, WhatTheMachineReportsAfterwardsDecides) {
    // Needs a list that was read, as it dereferences the optional unchecked. Removing the created
    // display leaves 1 and 2, which must be reported as absent, not unreadable.
    const auto dropCreated = [](Snapshots s) {
        s->erase(std::remove_if(s->begin(), s->end(),
                                [](const auto& d) { return d.vendorNumber == 20054; }),
                 s->end());
        return s;
    };
    const auto shrinkCreated = [](Snapshots s) {
        for (auto& d : *s) {
            if (d.vendorNumber == 20054) {
                d.pixelWidth = 1920;
                d.pixelHeight = 1080;
            }
        }
        return s;
    };
    const auto unreadable = [](Snapshots) -> Snapshots { return std::nullopt; };
    const std::vector<std::pair<std::function<Snapshots(Snapshots)>, std::string>> cases{
        {dropCreated, "machine reports: absent"},
        {shrinkCreated, "machine reports: 1920x1080"},
        {unreadable, "machine reports: unreadable"},
    };
    for (const auto& [edit, seen] : cases) {
        // Each case gets a new machine, so the created display is numbered 3 every time.
        machine = SimulatedMachine::makeDefault(clock);
        ScopedPlatform fresh(machine->services());
        const auto report = runWithSecondLook(edit);
        EXPECT_EQ(report.lines,
                  (Lines{uid + ", displays before: [1, 2]", "created display 3 at 150 PPI", seen,
                         "released", "FAIL: the display is not the size it was asked for"}));
        EXPECT_FALSE(report.passed);
        // A failed check must not leave the display behind.
        EXPECT_EQ(machine->displays()->displays().size(), 2u) << "released all the same";
    }
}
