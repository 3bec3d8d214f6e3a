/*
 * Runs the tool through a replaceable runner and turns a failed launch, a thrown error or a
 * non-zero exit into the same kind of DisplayError, with text that tells them apart.
 */
#include "DisplayKit/DisplaySleeper.hpp"

#include <cerrno>
#include <exception>
#include <utility>

#include "CoreTypes/Errors/DisplayError.hpp"
#include "CoreTypes/Logging/Log.hpp"
#include "Platform/PlatformServices.hpp"

namespace norvane::DisplayKit {

using CoreTypes::DisplayError;

// An empty `run` is replaced here, so sleepDisplays() can call it without a test.
DisplaySleeper::DisplaySleeper(Run run) : run(run ? std::move(run) : Run(&DisplaySleeper::spawn)) {}

std::int32_t DisplaySleeper::spawn(const std::string& path,
                                   const std::vector<std::string>& arguments) {
    // Read at each call, so the machine installed now is the one asked.
    const auto processes = Platform::current().processes;
    // A missing process runner is reported as a failed launch, which sleepDisplays() then converts
    // like other launch errors.
    if (!processes) {
        throw Platform::ProcessError(Platform::ProcessError::LaunchFailed{path, ENOSYS});
    }
    return processes->run(path, arguments, kToolTimeout);
}

void DisplaySleeper::sleepDisplays() {
    const std::string prefix = std::string(kTool) + " could not be run: ";
    std::int32_t status = 0;
    // A runner may throw anything, so the handlers go from the most telling text to a fixed one.
    try {
        status = run(kTool, {"displaysleepnow"});
    } catch (const norvane::Error& e) {
        throw DisplayError::displaySleepFailed(prefix + e.description());
    } catch (const std::exception& e) {
        throw DisplayError::displaySleepFailed(prefix + e.what());
    } catch (...) {
        throw DisplayError::displaySleepFailed(prefix + "unknown error");
    }
    if (status != 0) {
        throw DisplayError::displaySleepFailed(std::string(kTool) + " exited " +
                                               std::to_string(status));
    }
    CoreTypes::Log::display().log("displays asked to sleep");
}

}  // namespace norvane::DisplayKit
