#pragma once

#include <unistd.h>

#include <cstdint>
#include <mutex>
#include <string>

#include "CoreTypes/Logging/Log.hpp"

namespace norvane::CoreTypes {

/// Mirrors log lines to standard error, for running from a terminal:
/// `2024-05-01 12:34:56.789 norvaned[42] display error: message`.
///
/// A line never waits long for the stream: one that it cannot take now (a
/// pipe nobody reads, a stopped terminal) is dropped, and the count of
/// dropped lines goes out as a line of its own, "N log lines dropped:
/// standard error was full", before the next line the stream takes. The
/// descriptor itself is left blocking: it is shared with other processes.
class StderrSink final : public LogSink {
public:
    explicit StderrSink(int fd = STDERR_FILENO);
    ~StderrSink() override;
    StderrSink(const StderrSink&) = delete;
    StderrSink& operator=(const StderrSink&) = delete;

    /// NORVANE_LOG_STDERR is exactly "1".
    static bool requestedByEnvironment();

    /// The line written for an entry, with its line feed.
    static std::string format(const LogEntry& entry);

    void write(const LogEntry& entry) override;

private:
    enum class Way {
        /// write() on the shared descriptor: a regular file or a device
        /// other than a terminal, which takes what it is given at once.
        plain,
        /// write() on a non-blocking description of the same pipe or
        /// terminal, opened for this sink alone.
        own,
        /// A pipe or terminal that could not be opened again: write() on the
        /// shared descriptor, no more than the stream takes whole, once
        /// poll() says it has room.
        polled,
        /// send() that does not wait, on a socket.
        socket,
    };

    /// Writes what the stream takes of `data` now; -1 with errno when it
    /// takes nothing.
    ssize_t writeSome(const char* data, std::size_t size) const;
    /// True once the stream has room, false when `timeoutMs` passed first or
    /// the stream failed.
    bool awaitRoom(int timeoutMs) const;

    int fd_;
    int own_ = -1;
    Way way_ = Way::plain;

    // Lines are written one at a time, so that those of concurrent threads
    // stay whole; the lock is held at most for the short wait that finishes
    // a line the stream took in part.
    std::mutex mutex_;
    std::uint64_t dropped_ = 0;
    /// The last line was cut off: the stream's next text starts on a fresh line.
    bool cut_ = false;
};

}  // namespace norvane::CoreTypes
