/*
 * Plays the part of real processes with functions looked up by path. Both ways of running end in
 * runCapturing, which records the call and then fails the launch, waits out a timeout or calls the
 * function. Programs, faults and recorded calls share one mutex, which is released before anything
 * waits or runs.
 */
#include "Platform/Process/SimulatedProcessRunner.hpp"

#include <cerrno>
#include <utility>

namespace norvane::Platform {

SimulatedProcessRunner::SimulatedProcessRunner(std::shared_ptr<CoreTypes::Clock> clock)
    : clock_(std::move(clock)) {}

std::int32_t SimulatedProcessRunner::run(const std::string& path,
                                         const std::vector<std::string>& arguments,
                                         CoreTypes::Duration timeout) {
    return runCapturing(path, arguments, timeout).status;
}

ProcessOutput SimulatedProcessRunner::runCapturing(const std::string& path,
                                                   const std::vector<std::string>& arguments,
                                                   CoreTypes::Duration timeout) {
    Tool program;
    bool hangs = false;
    {
        std::lock_guard lock(mutex_);
        // Recorded before the checks, so failed launches are listed too.
        invocations_.push_back({path, arguments, timeout});
        // Checked first: a launch fault wins over a hang and applies even to a path with no
        // program.
        if (auto f = launchFailures_.find(path); f != launchFailures_.end()) {
            throw ProcessError(ProcessError::LaunchFailed{path, f->second});
        }
        auto p = programs_.find(path);
        if (p == programs_.end()) {
            throw ProcessError(ProcessError::LaunchFailed{path, ENOENT});
        }
        // A hang needs an installed program; without one the run has already failed with ENOENT.
        hangs = hanging_.contains(path);
        // Copied so that it can run unlocked, and may itself call this runner or be removed
        // meanwhile.
        program = p->second;
    }
    if (hangs) {
        clock_->sleepFor(timeout);
        throw ProcessError(ProcessError::TimedOut{path, timeout});
    }
    auto result = program(arguments);
    // For example, 70000 bytes are cut to the first 65536.
    if (result.output.size() > kMaxCapturedOutput) {
        result.output.resize(kMaxCapturedOutput);
    }
    return result;
}

void SimulatedProcessRunner::installProgram(const std::string& path, Program program) {
    installTool(path, [program = std::move(program)](const std::vector<std::string>& arguments) {
        // Wrapped as a tool with empty output, so one map serves both kinds.
        return ProcessOutput{program(arguments), {}};
    });
}

void SimulatedProcessRunner::installTool(const std::string& path, Tool tool) {
    std::lock_guard lock(mutex_);
    programs_[path] = std::move(tool);
}

void SimulatedProcessRunner::removeProgram(const std::string& path) {
    std::lock_guard lock(mutex_);
    // Faults set for the path stay in force.
    programs_.erase(path);
}

void SimulatedProcessRunner::failLaunch(const std::string& path, int errorNumber) {
    std::lock_guard lock(mutex_);
    launchFailures_[path] = errorNumber;
}

void SimulatedProcessRunner::hang(const std::string& path) {
    std::lock_guard lock(mutex_);
    hanging_.insert(path);
}

void SimulatedProcessRunner::clearFaults() {
    std::lock_guard lock(mutex_);
    // Installed programs and recorded calls are kept.
    launchFailures_.clear();
    hanging_.clear();
}

std::vector<SimulatedProcessRunner::Invocation> SimulatedProcessRunner::invocations() const {
    std::lock_guard lock(mutex_);
    return invocations_;
}

}  // namespace norvane::Platform
