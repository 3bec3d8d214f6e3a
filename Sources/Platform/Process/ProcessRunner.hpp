#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "CoreTypes/Error.hpp"
#include "CoreTypes/Support/Clock.hpp"

namespace norvane::Platform {

/// Why a program could not be run to its end.
class ProcessError final : public norvane::Error {
public:
    /// The program could not be started (missing, not executable, refused).
    struct LaunchFailed {
        std::string path;
        int errorNumber = 0;
        bool operator==(const LaunchFailed&) const = default;
    };
    /// The program did not exit in time and was killed.
    struct TimedOut {
        std::string path;
        CoreTypes::Duration timeout{};
        bool operator==(const TimedOut&) const = default;
    };
    using Case = std::variant<LaunchFailed, TimedOut>;

    explicit ProcessError(Case value) : value_(std::move(value)) {}

    template <class C>
    [[nodiscard]] const C* as() const {
        return std::get_if<C>(&value_);
    }
    [[nodiscard]] const Case& value() const { return value_; }

    /// "No such file or directory (errno 2)" or
    /// "did not exit within 10.0 s and was killed".
    [[nodiscard]] std::string description() const override;

    friend bool operator==(const ProcessError& a, const ProcessError& b) {
        return a.value_ == b.value_;
    }

private:
    Case value_;
};

/// How a program ended and what it printed.
struct ProcessOutput {
    /// The exit status, or the signal number when a signal ended it.
    std::int32_t status = 0;
    /// Standard output and error as they arrived, interleaved; at most
    /// ProcessRunner::kMaxCapturedOutput bytes are kept, the rest is read and dropped.
    std::string output;
    bool operator==(const ProcessOutput&) const = default;
};

/// Runs programs directly from an argument vector, never through a shell.
/// Thread-safe; each call starts its own process.
class ProcessRunner {
public:
    /// Enough for any tool's error message; a chatty tool cannot fill memory.
    static constexpr std::size_t kMaxCapturedOutput = 64 * 1024;

    virtual ~ProcessRunner() = default;

    /// Starts `path` (an absolute path, not looked up) with `arguments`, its
    /// standard output and error sent to the null device, and waits at most
    /// `timeout` for it to exit. Returns the exit status, or the signal
    /// number when a signal ended it. Throws ProcessError: LaunchFailed, or
    /// TimedOut after killing a program that did not exit in time.
    virtual std::int32_t run(const std::string& path, const std::vector<std::string>& arguments,
                             CoreTypes::Duration timeout) = 0;

    /// As `run`, but standard output and error both go into one pipe, which
    /// is read while the program runs, so a full pipe never stalls it.
    virtual ProcessOutput runCapturing(const std::string& path,
                                       const std::vector<std::string>& arguments,
                                       CoreTypes::Duration timeout) = 0;
};

/// The real runner: posix_spawn, with the wait measured on `clock`.
class PosixProcessRunner final : public ProcessRunner {
public:
    explicit PosixProcessRunner(std::shared_ptr<CoreTypes::Clock> clock);

    std::int32_t run(const std::string& path, const std::vector<std::string>& arguments,
                     CoreTypes::Duration timeout) override;
    ProcessOutput runCapturing(const std::string& path, const std::vector<std::string>& arguments,
                               CoreTypes::Duration timeout) override;

private:
    std::shared_ptr<CoreTypes::Clock> clock_;
};

}  // namespace norvane::Platform
