#pragma once

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <vector>

#include "CoreTypes/Date.hpp"
#include "CoreTypes/Logging/Log.hpp"

namespace norvane::CoreTypes {

/// The log kept on disk for the support bundle: one JSON object per line
/// (date as seconds since 2001, subsystem, category, level, process, pid,
/// message). When the file would grow past the cap it becomes the previous
/// file (one generation, replacing the older one), so both together stay
/// within twice the cap.
///
/// Several processes may write one store at once: each line is one O_APPEND
/// write under an exclusive flock on "<file>.lock", which also covers the
/// decision to rotate; readers take it shared.
class PersistentLogStore final : public LogSink {
public:
    static constexpr std::uintmax_t kDefaultMaxBytes = 4u * 1024u * 1024u;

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

    explicit PersistentLogStore(std::filesystem::path file,
                                std::uintmax_t maxBytes = kDefaultMaxBytes,
                                LockFile lockFile = LockFile::kept);
    ~PersistentLogStore() override;
    PersistentLogStore(const PersistentLogStore&) = delete;
    PersistentLogStore& operator=(const PersistentLogStore&) = delete;

    /// Appends one line, creating the folder when needed. A line that cannot
    /// be written is dropped: logging never fails its caller. A message too
    /// long for the cap is shortened and ends in "…".
    void write(const LogEntry& entry) override;

    /// Entries dated from `from` to `to` inclusive, from the previous and the
    /// current file, oldest first. Lines that don't read as entries (torn by
    /// a crash) are skipped; missing files read as empty. Throws
    /// DiagnosticsError::exportFailed ("read log store: …") when a file
    /// exists but is a link, is not a regular file, is far past the cap or
    /// cannot be read.
    [[nodiscard]] std::vector<LogEntry> entries(Date from, Date to) const;

    [[nodiscard]] const std::filesystem::path& file() const { return file_; }
    /// "<file>.1"
    [[nodiscard]] std::filesystem::path previousFile() const;
    [[nodiscard]] std::uintmax_t maxBytes() const { return maxBytes_; }

private:
    bool ensureLockFile();
    void rotateIfNeeded(std::size_t incoming);

    std::filesystem::path file_;
    std::uintmax_t maxBytes_;
    LockFile lockFile_;
    std::mutex mutex_;  // flock is per open file, so threads of this object queue here
    int lockFd_ = -1;
};

}  // namespace norvane::CoreTypes
