/*
 * Runs real programs through the POSIX runner and scripted ones through the simulated runner, and
 * checks that both report alike: a status for a program that ended, and a thrown ProcessError for
 * a failed launch or a timeout. errorOf turns the thrown error into a value that can be compared.
 * Timeouts follow the clock given to the runner, so the timeout tests use a ManualClock and need
 * no real waiting, while the tests on the system clock pass 60 seconds only as an upper bound.
 */
#include <signal.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "Platform/Process/ProcessRunner.hpp"
#include "Platform/Process/SimulatedProcessRunner.hpp"

using namespace norvane::Platform;
using norvane::CoreTypes::ManualClock;
using norvane::CoreTypes::seconds;
using norvane::CoreTypes::SystemClock;

namespace {

// Gives nullopt if the call returns normally. An exception of another type passes through and
// fails the test.
std::optional<ProcessError> errorOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const ProcessError& e) {
        return e;
    }
    return std::nullopt;
}

// An exit code comes back as it is, 3 and not the raw wait status 768, and a program killed by a
// signal gives the signal's number, 15 for SIGTERM.
TEST(PosixProcessRunner, ReportsHowTheProgramEnded) {
    PosixProcessRunner runner(SystemClock::shared());
    struct Case {
        std::string path;
        std::vector<std::string> arguments;
        std::int32_t status;
    };
    const std::vector<Case> cases = {
        {"/bin/true", {}, 0},
        {"/bin/false", {}, 1},
        {"/bin/sh", {"-c", "exit 3"}, 3},
        {"/bin/sh", {"-c", "kill -TERM $$"}, 15},
        // Passed as three arguments, never re-split or expanded by a shell.
        {"/usr/bin/test", {"a b;c $HOME", "=", "a b;c $HOME"}, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(runner.run(c.path, c.arguments, seconds(60)), c.status) << c.path;
    }
}

TEST(PosixProcessRunner, AProgramStartsWithBrokenPipesFatalThoughTheAppIgnoresThem) {
    // An ignored signal stays ignored across fork and exec, so the program would inherit this
    // setting unless the runner resets it.
    struct sigaction ignore {}, before{};
    ignore.sa_handler = SIG_IGN;
    ASSERT_EQ(::sigaction(SIGPIPE, &ignore, &before), 0);
    PosixProcessRunner runner(SystemClock::shared());
    // Exits with the SIGPIPE bit of the shell's own set of ignored signals.
    const auto status = runner.run(
        "/bin/sh",
        {"-c", "mask=$(sed -n 's/^SigIgn:[[:space:]]*//p' /proc/$$/status); "
               "exit $(( (0x$mask >> 12) & 1 ))"},
        seconds(60));
    ::sigaction(SIGPIPE, &before, nullptr);
    // In the SigIgn mask signal n is bit n - 1, so SIGPIPE, number 13, is found by shifting 12. A
    // status of 1 would mean that the shell still ignores it.
    EXPECT_EQ(status, 0);
}

TEST(PosixProcessRunner, MissingProgramFailsToLaunch) {
    PosixProcessRunner runner(SystemClock::shared());
    const auto error = errorOf([&] { runner.run("/nonexistent/tool", {}, seconds(60)); });
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(*error, ProcessError(ProcessError::LaunchFailed{"/nonexistent/tool", ENOENT}));
    EXPECT_EQ(error->description(), "No such file or directory (errno 2)");
}

TEST(PosixProcessRunner, HungProgramIsKilledAtTheTimeout) {
    auto clock = std::make_shared<ManualClock>();
    PosixProcessRunner runner(clock);
    // Run on another thread, because the call blocks until this one moves the clock.
    auto result = std::async(std::launch::async, [&] {
        return errorOf([&] { runner.run("/bin/sleep", {"600"}, seconds(10)); });
    });
    // The clock may move only once the runner sleeps on it. Advanced earlier, the time could pass
    // before the deadline is set, and the result would never come.
    ASSERT_TRUE(clock->waitForSleepers(1));
    clock->advanceSeconds(9.9);
    // A zero wait only looks: at 9.9 of 10 seconds the run must still be going.
    EXPECT_EQ(result.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);
    clock->advanceSeconds(0.1);
    const auto error = result.get();
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(*error, ProcessError(ProcessError::TimedOut{"/bin/sleep", seconds(10)}));
    EXPECT_EQ(error->description(), "did not exit within 10.0 s and was killed");
}

TEST(SimulatedProcessRunner, RunsInstalledProgramsAndRecordsEveryRun) {
    // With autoAdvance the clock moves by itself when something sleeps on it, so the hang below
    // ends without a second thread.
    auto clock = std::make_shared<ManualClock>(/*autoAdvance=*/true);
    SimulatedProcessRunner runner(clock);
    runner.installProgram("/bin/tool", [](const std::vector<std::string>& args) {
        return static_cast<std::int32_t>(args.size());
    });
    EXPECT_EQ(runner.run("/bin/tool", {"a", "b"}, seconds(1)), 2);

    const auto missing = errorOf([&] { runner.run("/bin/other", {}, seconds(1)); });
    EXPECT_EQ(missing, ProcessError(ProcessError::LaunchFailed{"/bin/other", ENOENT}));

    runner.failLaunch("/bin/tool", EACCES);
    EXPECT_EQ(errorOf([&] { runner.run("/bin/tool", {}, seconds(1)); }),
              ProcessError(ProcessError::LaunchFailed{"/bin/tool", EACCES}));

    // Drops the EACCES fault first, so the next run gets as far as hanging.
    runner.clearFaults();
    runner.hang("/bin/tool");
    const auto before = clock->elapsed();
    EXPECT_EQ(errorOf([&] { runner.run("/bin/tool", {}, seconds(3)); }),
              ProcessError(ProcessError::TimedOut{"/bin/tool", seconds(3)}));
    EXPECT_EQ(clock->elapsed() - before, seconds(3)) << "a hang lasts exactly the timeout";

    const auto runs = runner.invocations();
    // The success, the missing program, the refused launch and the hang: runs that never started
    // are recorded too.
    ASSERT_EQ(runs.size(), 4u);
    EXPECT_EQ(runs[0], (SimulatedProcessRunner::Invocation{"/bin/tool", {"a", "b"}, seconds(1)}));
}

}  // namespace

namespace {

TEST(PosixProcessRunner, CapturesOutputAndErrorsThroughOnePipe) {
    PosixProcessRunner runner(SystemClock::shared());
    EXPECT_EQ(runner.runCapturing("/bin/sh", {"-c", "echo out; echo err >&2; exit 3"}, seconds(60)),
              (ProcessOutput{3, "out\nerr\n"}));

    // A tool that prints far more than is kept still runs to its end.
    const auto chatty = runner.runCapturing(
        "/bin/sh", {"-c", "head -c 1000000 /dev/zero | tr '\\0' x; echo done >&2"}, seconds(60));
    EXPECT_EQ(chatty.status, 0);
    // The runner must go on emptying the pipe after it has kept its maximum, or the program would
    // block on a full pipe until the timeout. What comes later, the final done included, is thrown
    // away.
    EXPECT_EQ(chatty.output, std::string(ProcessRunner::kMaxCapturedOutput, 'x'));

    EXPECT_EQ(errorOf([&] { runner.runCapturing("/nonexistent/tool", {}, seconds(60)); }),
              ProcessError(ProcessError::LaunchFailed{"/nonexistent/tool", ENOENT}));
}

TEST(SimulatedProcessRunner, ToolsPrintAndProgramsDoNot) {
    auto clock = std::make_shared<ManualClock>(/*autoAdvance=*/true);
    SimulatedProcessRunner runner(clock);
    runner.installTool("/usr/bin/tool", [](const std::vector<std::string>& args) {
        // Ten bytes over the maximum, to show that the simulated runner cuts output just as the
        // real one does.
        return ProcessOutput{static_cast<std::int32_t>(args.size()),
                             std::string(ProcessRunner::kMaxCapturedOutput + 10, 'y')};
    });
    runner.installProgram("/usr/bin/quiet", [](const std::vector<std::string>&) { return 4; });
    const auto printed = runner.runCapturing("/usr/bin/tool", {"a"}, seconds(1));
    EXPECT_EQ(printed.status, 1);
    EXPECT_EQ(printed.output.size(), ProcessRunner::kMaxCapturedOutput);
    // Plain run drops what the tool prints and gives only its status, here 0 for no arguments.
    EXPECT_EQ(runner.run("/usr/bin/tool", {}, seconds(1)), 0);
    EXPECT_EQ(runner.runCapturing("/usr/bin/quiet", {}, seconds(1)), (ProcessOutput{4, ""}));
}

}  // namespace
