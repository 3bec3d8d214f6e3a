#pragma once

#include <unistd.h>

#include <string>

#include "CoreTypes/Logging/Log.hpp"

namespace norvane::CoreTypes {

/// Mirrors log lines to standard error, for running from a terminal:
/// `2024-05-01 12:34:56.789 norvaned[42] display error: message`.
class StderrSink final : public LogSink {
public:
    explicit StderrSink(int fd = STDERR_FILENO) : fd_(fd) {}

    /// NORVANE_LOG_STDERR is exactly "1".
    static bool requestedByEnvironment();

    /// The line written for an entry, with its line feed.
    static std::string format(const LogEntry& entry);

    void write(const LogEntry& entry) override;

private:
    int fd_;
};

}  // namespace norvane::CoreTypes
