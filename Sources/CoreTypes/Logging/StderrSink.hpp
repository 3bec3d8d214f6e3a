#pragma once

#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <memory>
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
/// Where a pipe or terminal cannot be opened again for this sink alone,
/// lines wait in a queue of kQueueCapacity bytes for a thread of the sink's
/// own, the only one that waits for the stream; what does not fit is
/// dropped and counted alike.
class StderrSink final : public LogSink {
public:
    /// Whether a pipe or terminal is written through a non-blocking
    /// description of this sink's own. `refused` takes the way the sink goes
    /// where the system refuses one (a terminal of another user, no /proc).
    enum class OwnDescription { tried, refused };

    explicit StderrSink(int fd = STDERR_FILENO, OwnDescription own = OwnDescription::tried);
    /// Lines still queued are waited for as `flush(150 ms)` waits: up to
    /// 150 ms for a stream that moves, not at all for one that stalls, up
    /// to 3 s for a writer that only waits for a core; the writing thread
    /// then finishes what is left by itself.
    ~StderrSink() override;
    StderrSink(const StderrSink&) = delete;
    StderrSink& operator=(const StderrSink&) = delete;

    /// NORVANE_LOG_STDERR is exactly "1".
    static bool requestedByEnvironment();

    /// The line written for an entry, with its line feed.
    static std::string format(const LogEntry& entry);

    void write(const LogEntry& entry) override;

    /// Waits until every line taken so far has reached the stream (or was
    /// given up on); true once that holds. Where the sink's writer waits on
    /// a stream that took nothing in the `within` before this call, the
    /// stream stalls and the writer is given up at once. One whose stream
    /// took some then, or that came to its lines since, is given `within`
    /// from this call, however long it had written before: a slow stream
    /// that still moves gets that time. A writer that only waits for a core
    /// (on a loaded machine) is waited for up to 3 s, or `within` where
    /// that is longer. Lines that are written at once need no wait.
    bool flush(std::chrono::milliseconds within);

    /// What every sink has queued is waited for as at exit: each as
    /// `flush(150 ms)` waits, all counted from this call, so streams that
    /// move hold it up 150 ms in all and those that stall not at all. For a
    /// line the process ends on without exiting (an abort skips the exit
    /// handlers).
    static void flushAll();

    /// What a queue holds at most, in bytes of text: about a pipe's
    /// capacity. A longer line goes in only when the queue is empty.
    static constexpr std::size_t kQueueCapacity = 64 * 1024;

private:
    enum class Way {
        /// write() on the shared descriptor: a regular file or a device
        /// other than a terminal, which takes what it is given at once.
        plain,
        /// write() on a non-blocking description of the same pipe or
        /// terminal, opened for this sink alone.
        own,
        /// A pipe or terminal that could not be opened again: the lines go
        /// through a bounded queue to a thread of the sink's own, which
        /// alone waits for the stream.
        queued,
        /// send() that does not wait, on a socket.
        socket,
    };

    struct Queue;

    /// Writes what the stream takes of `data` now; -1 with errno when it
    /// takes nothing.
    ssize_t writeSome(const char* data, std::size_t size) const;
    /// True once the stream has room, false when `timeoutMs` passed first or
    /// the stream failed.
    bool awaitRoom(int timeoutMs) const;
    void startQueue();

    int fd_;
    int own_ = -1;
    Way way_ = Way::plain;
    /// Shared with the writing thread, which may outlive the sink.
    std::shared_ptr<Queue> queue_;

    // Lines are written one at a time, so that those of concurrent threads
    // stay whole; the lock is held at most for the short wait that finishes
    // a line the stream took in part.
    std::mutex mutex_;
    std::uint64_t dropped_ = 0;
    /// The last line was cut off: the stream's next text starts on a fresh line.
    bool cut_ = false;
};

}  // namespace norvane::CoreTypes
