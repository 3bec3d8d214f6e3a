#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <vector>

#include "CoreTypes/Date.hpp"
#include "CoreTypes/Logging/Log.hpp"
#include "CoreTypes/Support/Clock.hpp"

namespace norvane::CoreTypes {

/// The log kept on disk for the support bundle: one JSON object per line
/// (date as seconds since 2001, subsystem, category, level, process, pid,
/// message). When the file would grow past the cap it becomes the previous
/// file (one generation, replacing the older one), so both together stay
/// within twice the cap.
///
/// Several processes may write one store at once: each line is one O_APPEND
/// write under an exclusive flock on "<file>.lock", which also covers the
/// decision to rotate; readers take it shared. The lock is never waited for
/// long, since any process of the user can hold it: past a short wait a line
/// is still appended in one write, which no other writer's line can split,
/// while it fits under the cap, and dropped otherwise (rotating is for the
/// lock's holder); a later line says how many were dropped. Where the file
/// system cannot lock, lines are written and rotated without it.
class PersistentLogStore final : public LogSink {
public:
    static constexpr std::uintmax_t kDefaultMaxBytes = 4u * 1024u * 1024u;
    /// The longest a line waits for another writer's lock. Once a wait ran
    /// out, later lines try once without waiting until a try takes it, so
    /// that a lock held for good slows no logging thread.
    static constexpr Duration kWriteLockWait = std::chrono::milliseconds(100);
    /// The longest a read waits for the lock before it reads without it.
    static constexpr Duration kReadLockWait = std::chrono::seconds(1);

    /// <support folder>/Logs/norvane.jsonl
    static std::filesystem::path defaultFile();

    /// How long the store keeps its lock file open.
    enum class LockFile {
        /// From the first write until the store goes away.
        kept,
        /// Only for the length of each write, so that between writes the
        /// process holds no file (a service that must hold nothing).
        perWrite,
    };

    /// `clock` times the waits for the lock; the system's when null.
    explicit PersistentLogStore(std::filesystem::path file,
                                std::uintmax_t maxBytes = kDefaultMaxBytes,
                                LockFile lockFile = LockFile::kept,
                                std::shared_ptr<Clock> clock = nullptr);
    ~PersistentLogStore() override;
    PersistentLogStore(const PersistentLogStore&) = delete;
    PersistentLogStore& operator=(const PersistentLogStore&) = delete;

    /// Appends one line, creating the folder when needed. A line that cannot
    /// be written is dropped: logging never fails its caller. A message too
    /// long for the cap is shortened and ends in "…".
    void write(const LogEntry& entry) override;

    /// Entries dated from `from` to `to` inclusive, from the previous and the
    /// current file, oldest first. Lines that don't read as entries (torn by
    /// a crash) are skipped; missing files read as empty. A lock that another
    /// holds past `kReadLockWait` is done without: a rotation in between can
    /// then hide the lines it moves. Throws
    /// DiagnosticsError::exportFailed ("read log store: …") when a file
    /// exists but is a link, is not a regular file, is far past the cap or
    /// cannot be read.
    [[nodiscard]] std::vector<LogEntry> entries(Date from, Date to) const;

    [[nodiscard]] const std::filesystem::path& file() const { return file_; }
    /// "<file>.1"
    [[nodiscard]] std::filesystem::path previousFile() const;
    [[nodiscard]] std::uintmax_t maxBytes() const { return maxBytes_; }

private:
    /// What a writer's wait for the lock came to.
    enum class WriteLock {
        taken,
        /// Another process held it past the wait.
        heldElsewhere,
        /// The file system cannot lock, or the lock failed otherwise.
        unavailable,
    };

    bool ensureLockFile();
    WriteLock lockForWrite();
    void rotateIfNeeded(std::size_t incoming);

    std::filesystem::path file_;
    std::uintmax_t maxBytes_;
    LockFile lockFile_;
    std::shared_ptr<Clock> clock_;
    std::mutex mutex_;  // flock is per open file, so threads of this object queue here
    int lockFd_ = -1;
    /// The last wait for the lock ran out; the next line tries once.
    bool lockHeldElsewhere_ = false;
    /// Lines dropped while another held the lock, not yet told.
    std::uintmax_t dropped_ = 0;
};

}  // namespace norvane::CoreTypes
