#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "CoreTypes/Protocols/DisplaySleeping.hpp"
#include "CoreTypes/Support/Clock.hpp"

namespace norvane::DisplayKit {

/// Sleeps every display by running the power-management tool with its
/// display-sleep command. Holds no state; calls from several threads are
/// independent.
struct DisplaySleeper final : CoreTypes::DisplaySleeping {
    /// Starts a program, waits for it and returns its exit status; may throw
    /// anything. Callable from any thread.
    using Run = std::function<std::int32_t(const std::string& path,
                                           const std::vector<std::string>& arguments)>;

    static constexpr const char* kTool = "/usr/bin/pmset";
    /// How long the built-in runner lets the tool run before killing it, so
    /// that a hung tool cannot block its caller for good.
    static constexpr CoreTypes::Duration kToolTimeout = std::chrono::seconds(10);

    /// Without `run`, the platform's process runner is used, bounded by
    /// kToolTimeout.
    explicit DisplaySleeper(Run run = {});

    /// Throws DisplayError::displaySleepFailed when the tool cannot be run,
    /// does not exit in time, or exits with a non-zero status.
    void sleepDisplays() override;

    Run run;

private:
    static std::int32_t spawn(const std::string& path, const std::vector<std::string>& arguments);
};

}  // namespace norvane::DisplayKit
