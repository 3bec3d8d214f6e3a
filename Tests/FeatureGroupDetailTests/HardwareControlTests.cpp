/*
 * Checks how the view model probes displays for their hardware controls and then writes
 * brightness, contrast and volume to them. A probe asks the service for the capabilities of a
 * display and reads the controls it supports; what it learns decides whether a later set is
 * written as a hardware control, as gamma, or not at all. The fake service logs its calls, so the
 * tests compare that log as well as the values the model keeps, and clear it after a probe to see
 * the writes alone. Work may run on a held executor or a pool, with results brought back by
 * draining the main queue, and the order of calls has to hold on both.
 */
#include <gtest/gtest.h>

#include "ActionTestSupport.hpp"

using namespace norvane::FeatureGroupDetail;
using namespace norvane::FeatureGroupDetail::testing;
using Model = GroupDetailViewModel;
using Severity = norvane::DesignSystem::NVErrorBanner::Severity;
using Calls = std::vector<std::string>;

namespace {

DDCCapabilities controls(std::set<DDCControl> supported, bool gamma = false) {
    DDCCapabilities c;
    c.supportedControls = std::move(supported);
    c.softwareBrightnessFunctional = gamma;
    return c;
}

// An ASSERT needs a function that returns void, and it leaves only this helper: after a failed
// probe the calling test goes on.
void probe(Bench& b, std::uint32_t id) {
    ASSERT_TRUE(b.run([id](Model& m, Model::Completion done) {
        m.refreshCapabilities(id, std::move(done));
    }));
}

}  // namespace

TEST(HardwareControls, TheControlsReadAfterAProbe) {
    // The order matters as well as the contents, since a probe reads the controls in this order.
    EXPECT_EQ(Model::adjustableControls(),
              (std::vector{DDCControl::brightness, DDCControl::contrast, DDCControl::volume}));
}

TEST(HardwareControls, BeforeAProbeNothingIsKnownAndNothingIsCalled) {
    Bench b;
    // The service could do both, so what the checks below find missing is due to the probe that
    // has not run.
    b.ddc->displays[1] = controls({DDCControl::brightness, DDCControl::contrast}, true);
    EXPECT_FALSE(b.m().isProbed(1));
    EXPECT_EQ(b.m().brightnessSupport(1), BrightnessSupport::unknown);
    for (const auto control : Model::adjustableControls()) {
        EXPECT_FALSE(b.m().supports(control, 1));
        EXPECT_FALSE(b.m().value(control, 1));
    }
    // A set that writes nothing must still call its completion, or a caller waiting for it would
    // hang.
    EXPECT_TRUE(b.run([](Model& m, Model::Completion done) { m.setBrightness(50, 1, done); }));
    EXPECT_TRUE(b.run([](Model& m, Model::Completion done) {
        m.setControl(DDCControl::contrast, 50, 1, done);
    }));
    EXPECT_TRUE(b.ddc->calls().empty());
    EXPECT_FALSE(b.m().alert());
}

TEST(HardwareControls, AProbeReadsTheSupportedControlsInOrder) {
    Bench b;
    // Volume is named first here but brightness is read first, and contrast, which the display
    // lacks, is not read.
    b.ddc->displays[1] = controls({DDCControl::volume, DDCControl::brightness});
    b.ddc->values[{1, DDCControl::brightness}] = 70;
    b.ddc->values[{1, DDCControl::volume}] = 20;
    probe(b, 1);
    EXPECT_EQ(b.ddc->calls(), (Calls{"capabilities 1", "read brightness 1", "read volume 1"}));
    EXPECT_TRUE(b.m().isProbed(1));
    EXPECT_TRUE(b.m().supports(DDCControl::volume, 1));
    EXPECT_FALSE(b.m().supports(DDCControl::contrast, 1));
    EXPECT_EQ(b.m().value(DDCControl::brightness, 1), 70);
    EXPECT_EQ(b.m().value(DDCControl::volume, 1), 20);
    EXPECT_FALSE(b.m().value(DDCControl::contrast, 1));

    // Every probe reads again; a failed read is silent and keeps what was
    // read before, and the next control is still read.
    b.ddc->forget();
    b.ddc->failingReads = {DDCControl::brightness};
    // The service now holds 10, but its read fails, so the model stays at 70 while volume moves
    // from 20 to 25.
    b.ddc->values[{1, DDCControl::brightness}] = 10;
    b.ddc->values[{1, DDCControl::volume}] = 25;
    probe(b, 1);
    EXPECT_EQ(b.ddc->calls(), (Calls{"capabilities 1", "read brightness 1", "read volume 1"}));
    EXPECT_EQ(b.m().value(DDCControl::brightness, 1), 70);
    EXPECT_EQ(b.m().value(DDCControl::volume, 1), 25);
    EXPECT_FALSE(b.m().alert());
}

// How brightness is set follows what the probe found.
TEST(HardwareControls, BrightnessBySupport) {
    // Hardware control comes before gamma, and gamma is used only when the display lacks
    // brightness. The value is a percentage for hardware but a fraction for gamma, so 30 is logged
    // as 30 in the first case and as 0.3 in the second.
    const struct {
        const char* name;
        DDCCapabilities capabilities;
        BrightnessSupport support;
        Calls setCalls;
    } table[] = {
        {"DDC/CI", controls({DDCControl::brightness}), BrightnessSupport::hardwareDDC,
         {"write brightness 30 1"}},
        {"DDC/CI wins over gamma", controls({DDCControl::brightness}, true),
         BrightnessSupport::hardwareDDC, {"write brightness 30 1"}},
        {"gamma only", controls({}, true), BrightnessSupport::softwareGamma, {"gamma 0.3 1"}},
        {"neither", controls({DDCControl::volume}), BrightnessSupport::unavailable, {}},
    };
    for (const auto& row : table) {
        Bench b;
        b.ddc->displays[1] = row.capabilities;
        probe(b, 1);
        EXPECT_EQ(b.m().brightnessSupport(1), row.support) << row.name;
        EXPECT_EQ(isAdjustable(row.support), !row.setCalls.empty()) << row.name;
        // Drops the calls of the probe, so that the log compared below holds only what the set
        // caused.
        b.ddc->forget();
        EXPECT_TRUE(b.run([](Model& m, Model::Completion done) { m.setBrightness(30, 1, done); }));
        EXPECT_EQ(b.ddc->calls(), row.setCalls) << row.name;
        // An accepted value is stored without being read back; with no way to set brightness, no
        // value appears.
        EXPECT_EQ(b.m().value(DDCControl::brightness, 1),
                  row.setCalls.empty() ? std::nullopt : std::optional(30))
            << row.name;
    }
    // Checked apart from the table, because a display that has been probed no longer reports
    // unknown.
    EXPECT_FALSE(isAdjustable(BrightnessSupport::unknown));
}

TEST(HardwareControls, ARefusedValueShowsAWarningAndKeepsTheStoredOne) {
    const struct {
        const char* name;
        DDCCapabilities capabilities;
        std::function<void(Model&, Model::Completion)> set;
        DDCControl control;
        DDCError error;
        std::string message;
    } table[] = {
        {"contrast", controls({DDCControl::contrast}),
         [](Model& m, Model::Completion done) { m.setControl(DDCControl::contrast, 90, 1, done); },
         DDCControl::contrast, DDCError::writeFailed(DDCControl::contrast),
         "The display didn’t accept the new value."},
        {"gamma brightness", controls({}, true),
         [](Model& m, Model::Completion done) { m.setBrightness(90, 1, done); },
         DDCControl::brightness, DDCError::softwareBrightnessUnavailable(),
         "Gamma brightness reports success but has no effect on this Mac, so it wasn’t used."},
    };
    for (const auto& row : table) {
        Bench b;
        b.ddc->displays[1] = row.capabilities;
        b.ddc->values[{1, row.control}] = 40;
        probe(b, 1);
        // An accepted 55 comes first so that there is a stored value to keep. The gamma case needs
        // it: its display does not support the brightness control, so the probe never reads the
        // 40.
        EXPECT_TRUE(b.run([&](Model& m, Model::Completion done) {
            // Gamma is reached through setBrightness alone; setControl would write nothing for a
            // control the display does not list.
            row.control == DDCControl::brightness ? m.setBrightness(55, 1, done)
                                                  : m.setControl(row.control, 55, 1, done);
        }));
        const auto stored = b.m().value(row.control, 1);
        ASSERT_TRUE(stored) << row.name;

        b.ddc->writeError = row.error;
        // The completion must come for a refused write too; the failure is reported through the
        // alert.
        EXPECT_TRUE(b.run(row.set)) << row.name;
        ASSERT_TRUE(b.m().alert()) << row.name;
        const auto& alert = *b.m().alert();
        EXPECT_EQ(alert.kind, GroupDetailAlert::Kind::controlWriteFailed) << row.name;
        EXPECT_EQ(alert.title.resolved(), "The display didn’t accept that value.") << row.name;
        EXPECT_EQ(alert.message->resolved(), row.message) << row.name;
        EXPECT_EQ(alert.severity, Severity::warning) << row.name;
        EXPECT_FALSE(alert.isRetryable) << row.name;
        // The refused 90 must not show: the model changes its value only once the service has
        // accepted it.
        EXPECT_EQ(b.m().value(row.control, 1), stored) << row.name;

        // A later accepted value does not take the alert away.
        b.ddc->writeError.reset();
        EXPECT_TRUE(b.run(row.set)) << row.name;
        EXPECT_EQ(b.m().value(row.control, 1), 90) << row.name;
        EXPECT_TRUE(b.m().alert()) << row.name;
    }
}

TEST(HardwareControls, AControlTheDisplayLacksIsNotWritten) {
    Bench b;
    b.ddc->displays[1] = controls({DDCControl::brightness}, true);
    probe(b, 1);
    b.ddc->forget();
    EXPECT_TRUE(b.run([](Model& m, Model::Completion done) {
        m.setControl(DDCControl::volume, 10, 1, done);
    }));
    EXPECT_TRUE(b.ddc->calls().empty());
}

// The displays of the topology are probed one at a time: no call to the
// service starts before the one before it has answered.
TEST(HardwareControls, EveryDisplayOfTheTopologyInTurn) {
    HeldWork ddcWork;
    Bench b({}, ddcWork.executor());
    bool ended = false;
    // With no displays the completion runs before the call returns, as nothing is drained before
    // the check.
    b.m().refreshCapabilities([&] { ended = true; });  // no displays: no call
    EXPECT_TRUE(ended);
    EXPECT_EQ(ddcWork.pending(), 0u);

    b.ddc->displays[1] = controls({DDCControl::brightness, DDCControl::contrast});
    b.ddc->displays[2] = controls({DDCControl::volume});
    b.displays->topology = topologyOf({1, 2});
    b.m().refreshTopology();
    ended = false;
    // This run takes its list of displays, 1 and 2, when it starts.
    b.m().refreshCapabilities([&] { ended = true; });
    b.displays->topology = topologyOf({3});  // a later topology is not this run's
    b.m().refreshTopology();
    while (ddcWork.pending() > 0) {
        ASSERT_EQ(ddcWork.pending(), 1u);
        ddcWork.runOne();
        // Draining delivers the answer, and only that queues the next call. Without it the loop
        // would end after the first piece of work.
        b.main->drain();
    }
    EXPECT_TRUE(ended);
    EXPECT_EQ(b.ddc->calls(), (Calls{"capabilities 1", "read brightness 1", "read contrast 1",
                                     "capabilities 2", "read volume 2"}));

    // Displays that went away keep what was learnt about them.
    ended = false;
    b.m().refreshCapabilities([&] { ended = true; });
    while (ddcWork.runOne()) {
        b.main->drain();
    }
    EXPECT_TRUE(ended);
    EXPECT_TRUE(b.m().isProbed(1));
    // Display 3 was given no capabilities, yet it counts as probed once the service has answered.
    EXPECT_TRUE(b.m().isProbed(3));
    EXPECT_EQ(b.m().value(DDCControl::volume, 2), 0);
    EXPECT_TRUE(b.m().supports(DDCControl::contrast, 1));
}

// Writes keep the order they were asked in, even on an executor that runs
// later work first (as a pool of threads may): a release at 30 and then one
// at 70 leave the monitor at 70.
TEST(HardwareControls, WritesRunOneAfterAnotherInTheOrderAskedFor) {
    HeldWork held;
    const auto runAll = [&](Bench& b) {
        // Takes the latest work first, the worst case for order, and drains after each piece so
        // that the next can be queued.
        while (held.runNewest()) {
            b.main->drain();
        }
    };
    Bench b({}, held.executor());
    // Brightness is not among the controls but gamma works, so the set to 40 below goes out as
    // gamma 0.4.
    b.ddc->displays[1] = controls({DDCControl::contrast}, true);
    b.m().refreshCapabilities(1);
    runAll(b);
    b.ddc->forget();

    int ended = 0;
    b.m().setControl(DDCControl::contrast, 30, 1, [&] { ++ended; });
    b.m().setControl(DDCControl::contrast, 70, 1, [&] { ++ended; });
    b.m().setBrightness(40, 1, [&] { ++ended; });
    // If all three writes were handed over at once, the newest would run first, and contrast would
    // get 70 before 30 and end at 30.
    EXPECT_EQ(held.pending(), 1u);  // one lane, one piece of work at a time
    runAll(b);
    EXPECT_EQ(ended, 3);
    EXPECT_EQ(b.ddc->calls(), (Calls{"write contrast 30 1", "write contrast 70 1", "gamma 0.4 1"}));
    EXPECT_EQ(b.m().value(DDCControl::contrast, 1), 70);

    // The lane starts again for a write asked for after it went idle.
    b.m().setControl(DDCControl::contrast, 10, 1);
    runAll(b);
    EXPECT_EQ(b.m().value(DDCControl::contrast, 1), 10);
}

// The same on a pool of threads: every write in the order asked for, one
// at a time.
TEST(HardwareControls, WritesKeepTheirOrderOnAPool) {
    TaskPool pool(4);
    // Declared after the pool, so the bench is destroyed first, while the pool still exists.
    Bench b({}, poolExecutor(pool));
    b.ddc->displays[1] = controls({DDCControl::volume});
    bool probed = false;
    b.m().refreshCapabilities(1, [&] { probed = true; });
    ASSERT_TRUE(drainUntil(*b.main, [&] { return probed; }));
    b.ddc->forget();
    int ended = 0;
    Calls expected;
    for (int value = 1; value <= 40; ++value) {
        b.m().setControl(DDCControl::volume, value, 1, [&] { ++ended; });
        expected.push_back("write volume " + std::to_string(value) + " 1");
    }
    ASSERT_TRUE(drainUntil(*b.main, [&] { return ended == 40; }));
    // The whole log is compared, so a write that is lost, doubled or swapped among the 40 fails
    // here even if the last value is right.
    EXPECT_EQ(b.ddc->calls(), expected);
    EXPECT_EQ(b.m().value(DDCControl::volume, 1), 40);
    // Lets the workers finish before the locals they may still use are destroyed.
    pool.waitIdle();
}
