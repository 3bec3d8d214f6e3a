/*
 * Turns the parsed invocation into behaviour and an exit status. Help and unknown arguments return
 * before a log sink or machine is set up; run and self-test share that setup and part afterwards.
 * Run mode idles for good, while the self-test runs on a pool thread and its collected lines go to
 * standard output.
 */
#include "norvaned/DaemonMain.hpp"

#include <unistd.h>

#include <cstdio>
#include <future>
#include <memory>

#include "CoreTypes/AppIdentity.hpp"
#include "CoreTypes/Logging/Log.hpp"
#include "CoreTypes/Logging/PersistentLogStore.hpp"
#include "CoreTypes/Support/Clock.hpp"
#include "CoreTypes/Support/TaskPool.hpp"
#include "Platform/Machine/SimulatedMachine.hpp"
#include "Platform/PlatformServices.hpp"
#include "norvaned/DaemonArguments.hpp"
#include "norvaned/DaemonSelfTest.hpp"
#include "norvaned/Report.hpp"

namespace norvane::norvaned {

namespace {

using CoreTypes::AppIdentity;

void writeStandardOutput(const std::string& text) {
    std::fwrite(text.data(), 1, text.size(), stdout);
    // Standard output is usually buffered when it is not a terminal, so the text is pushed out
    // here.
    std::fflush(stdout);
}

// The machine this build runs on is the simulated one.
bool installMachine() {
    // Only a bad machine description becomes a false result; other exceptions pass through to the
    // caller.
    try {
        auto machine =
            Platform::SimulatedMachine::fromEnvironment(CoreTypes::SystemClock::shared());
        Platform::install(machine->services());
        return true;
    } catch (const Platform::MachineDescriptionError& e) {
        report(std::string(AppIdentity::name) + ": " + e.description());
        return false;
    }
}

// `pause` returns after a signal handler has run, so the loop puts the process back to sleep.
[[noreturn]] void idleForever() {
    // Nothing is ever scheduled; launchd ends the process with a signal.
    for (;;) {
        ::pause();
    }
}

// The caller blocks in `get` until the pool task delivers its report, so the self-test is
// synchronous for `daemonMain` though it runs on another thread.
DaemonSelfTest::Report runSelfTestOffMainThread() {
    std::promise<DaemonSelfTest::Report> done;
    auto result = done.get_future();
    CoreTypes::TaskPool::shared().post([&done] { done.set_value(DaemonSelfTest::run()); });
    return result.get();
}

}  // namespace

int daemonMain(const std::vector<std::string>& arguments) {
    const auto invocation = DaemonArguments::parse(arguments);
    if (invocation.as<DaemonInvocation::Help>()) {
        writeStandardOutput(DaemonArguments::helpText() + "\n");
        return 0;
    }
    if (const auto* unknown = invocation.as<DaemonInvocation::Unknown>()) {
        report(std::string(AppIdentity::name) + ": unknown argument '" + unknown->argument + "'");
        report(DaemonArguments::helpText());
        return 2;
    }

    // The service holds no file while it idles, so the log store's lock file
    // is open only while a line is written.
    CoreTypes::Log::addSink(std::make_shared<CoreTypes::PersistentLogStore>(
        CoreTypes::PersistentLogStore::defaultFile(),
        CoreTypes::PersistentLogStore::kDefaultMaxBytes,
        CoreTypes::PersistentLogStore::LockFile::perWrite));
    if (!installMachine()) {
        return 1;
    }

    if (invocation.as<DaemonInvocation::Run>()) {
        CoreTypes::Log::app().log("service starting as uid %{public}u",
                                  static_cast<unsigned>(::getuid()));
        report(std::string(AppIdentity::name) + " service: started, nothing to serve yet");
        idleForever();
    }

    // Help, unknown and run are dealt with above, so only the self-test gets here. A new
    // invocation case would also land here unless it is handled earlier.
    const auto result = runSelfTestOffMainThread();
    std::string text;
    for (const auto& line : result.lines) {
        text += line + "\n";
    }
    writeStandardOutput(text);
    return result.passed ? 0 : 1;
}

}  // namespace norvane::norvaned
