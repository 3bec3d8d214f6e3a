#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "CoreTypes/Support/Clock.hpp"
#include "Platform/Process/ProcessRunner.hpp"

namespace norvane::Platform {

/// A runner whose programs are functions. A program not installed fails to
/// launch with ENOENT, as a missing file would.
class SimulatedProcessRunner final : public ProcessRunner {
public:
    /// Gets the arguments, returns the exit status. Runs on the caller's
    /// thread, outside the runner's lock.
    using Program = std::function<std::int32_t(const std::vector<std::string>& arguments)>;
    /// A program that prints: gets the arguments, returns the exit status and
    /// its output. Runs like a Program.
    using Tool = std::function<ProcessOutput(const std::vector<std::string>& arguments)>;

    struct Invocation {
        std::string path;
        std::vector<std::string> arguments;
        CoreTypes::Duration timeout{};
        bool operator==(const Invocation&) const = default;
    };

    explicit SimulatedProcessRunner(std::shared_ptr<CoreTypes::Clock> clock);

    std::int32_t run(const std::string& path, const std::vector<std::string>& arguments,
                     CoreTypes::Duration timeout) override;
    /// Output past kMaxCapturedOutput is dropped, as the real runner does.
    ProcessOutput runCapturing(const std::string& path, const std::vector<std::string>& arguments,
                               CoreTypes::Duration timeout) override;

    void installProgram(const std::string& path, Program program);
    void installTool(const std::string& path, Tool tool);
    void removeProgram(const std::string& path);

    // Faults, until cleared.
    /// Runs of `path` fail to launch with `errorNumber`.
    void failLaunch(const std::string& path, int errorNumber);
    /// Runs of `path` never exit: they wait out their timeout on the clock,
    /// then fail with TimedOut, without running the program.
    void hang(const std::string& path);
    void clearFaults();

    /// Every run asked for, in order.
    [[nodiscard]] std::vector<Invocation> invocations() const;

private:
    std::shared_ptr<CoreTypes::Clock> clock_;
    mutable std::mutex mutex_;
    std::map<std::string, Tool> programs_;
    std::map<std::string, int> launchFailures_;
    std::set<std::string> hanging_;
    std::vector<Invocation> invocations_;
};

}  // namespace norvane::Platform
