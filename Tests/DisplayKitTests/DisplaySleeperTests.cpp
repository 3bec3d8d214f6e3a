/*
 * Checks how a sleeper runs the power tool and turns each way a run can go wrong into the reason
 * text of a DisplayError. Some tests hand the sleeper a runner function, so exit statuses and
 * exceptions can be dictated; others install a platform and let the built-in runner reach the
 * simulated processes and displays. Every outcome passes through one helper, so success is an
 * empty optional and failure an exact string.
 */
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "CoreTypes/Errors/DisplayError.hpp"
#include "CoreTypes/Logging/CaptureSink.hpp"
#include "DisplayKit/DisplaySleeper.hpp"
#include "Platform/Machine/SimulatedMachine.hpp"

using namespace norvane::DisplayKit;
using norvane::CoreTypes::DisplayError;
using norvane::CoreTypes::LogLevel;
using norvane::CoreTypes::ManualClock;
using norvane::CoreTypes::ScopedLogCapture;
using norvane::CoreTypes::seconds;
using norvane::Platform::ScopedPlatform;
using norvane::Platform::SimulatedMachine;

namespace {

// Gives nothing on success and the failure's reason otherwise. A DisplayError of another kind
// comes back as text starting with "unexpected", so the comparison fails with a readable message;
// other exception types are not caught here.
std::optional<std::string> sleepFailure(DisplaySleeper& sleeper) {
    try {
        sleeper.sleepDisplays();
    } catch (const DisplayError& e) {
        const auto* failed = e.as<DisplayError::DisplaySleepFailed>();
        return failed ? failed->reason : "unexpected " + e.description();
    }
    return std::nullopt;
}

TEST(DisplaySleeper, RunsThePowerToolDirectlyAndLogsSuccessOnce) {
    ScopedLogCapture log;
    std::vector<std::pair<std::string, std::vector<std::string>>> calls;
    DisplaySleeper sleeper([&](const std::string& path, const std::vector<std::string>& args) {
        calls.emplace_back(path, args);
        return 0;
    });
    EXPECT_EQ(sleepFailure(sleeper), std::nullopt);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].first, "/usr/bin/pmset");
    EXPECT_EQ(calls[0].second, std::vector<std::string>{"displaysleepnow"});
    EXPECT_EQ(log->messages("display"), std::vector<std::string>{"displays asked to sleep"});
}

TEST(DisplaySleeper, ExitStatusesAndRunnerFailuresBecomeReasons) {
    ScopedLogCapture log;
    struct Case {
        DisplaySleeper::Run run;
        std::string reason;
    };
    const std::vector<Case> cases = {
        {[](auto&, auto&) { return 1; }, "/usr/bin/pmset exited 1"},
        {[](auto&, auto&) { return -1; }, "/usr/bin/pmset exited -1"},
        {[](auto&, auto&) -> std::int32_t { throw std::runtime_error("refused"); },
         "/usr/bin/pmset could not be run: refused"},
        {[](const std::string& path, auto&) -> std::int32_t {
             // The error carries the path as well, yet the expected reason names the tool once, in
             // the prefix; errno 13 is spelled out as "Permission denied".
             throw norvane::Platform::ProcessError(
                 norvane::Platform::ProcessError::LaunchFailed{path, 13});
         },
         "/usr/bin/pmset could not be run: Permission denied (errno 13)"},
    };
    for (const auto& c : cases) {
        DisplaySleeper sleeper(c.run);
        EXPECT_EQ(sleepFailure(sleeper), c.reason);
    }
    EXPECT_TRUE(log->entries().empty()) << "failures are logged by the caller";
}

TEST(DisplaySleeper, BuiltInRunnerSleepsTheSimulatedMachine) {
    auto machine = SimulatedMachine::makeDefault(std::make_shared<ManualClock>());
    // The sleeper below gets no runner of its own, so the simulated services must be installed
    // before it sleeps the displays.
    ScopedPlatform platform(machine->services());
    DisplaySleeper sleeper;
    EXPECT_EQ(sleepFailure(sleeper), std::nullopt);
    for (const auto& d : machine->displays()->displays()) {
        EXPECT_TRUE(d.isAsleep);
    }
    const auto runs = machine->processes()->invocations();
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].timeout, DisplaySleeper::kToolTimeout) << "the wait is bounded";
}

TEST(DisplaySleeper, HungToolFailsAfterTheTimeoutInsteadOfBlocking) {
    // Nothing here moves time by hand, so the clock has to advance itself through the wait; the
    // elapsed check then shows that exactly 10 s passed.
    auto clock = std::make_shared<ManualClock>(/*autoAdvance=*/true);
    auto machine = SimulatedMachine::makeDefault(clock);
    machine->processes()->hang("/usr/bin/pmset");
    ScopedPlatform platform(machine->services());
    DisplaySleeper sleeper;
    EXPECT_EQ(sleepFailure(sleeper),
              "/usr/bin/pmset could not be run: did not exit within 10.0 s and was killed");
    EXPECT_EQ(clock->elapsed(), seconds(10));
    EXPECT_FALSE(machine->displays()->displays()[0].isAsleep);
}

TEST(DisplaySleeper, MissingToolOnTheRealRunner) {
    auto clock = std::make_shared<ManualClock>();
    ScopedPlatform platform(norvane::Platform::PlatformServices{
        .clock = clock,
        .displays = nullptr,
        .processes = std::make_shared<norvane::Platform::PosixProcessRunner>(clock),
    });
    // The runner launches a path that does not exist, while the expected reason still says
    // /usr/bin/pmset: the prefix is the sleeper's own tool path, not the one the runner tried.
    DisplaySleeper sleeper([](const std::string&, const std::vector<std::string>& args) {
        return norvane::Platform::current().processes->run("/nonexistent/pmset", args, seconds(10));
    });
    EXPECT_EQ(sleepFailure(sleeper),
              "/usr/bin/pmset could not be run: No such file or directory (errno 2)");
}

}  // namespace
