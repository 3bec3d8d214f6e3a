#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "CoreTypes/Date.hpp"
#include "CoreTypes/Logging/Log.hpp"

namespace norvane::Diagnostics {

/// The text of the app's own recent log, for the support bundle.
class LogSnapshotReading {
public:
    virtual ~LogSnapshotReading() = default;
    /// One line per entry from `since` on, oldest first, joined by line
    /// feeds; empty when there is none. Throws DiagnosticsError.
    virtual std::string recentLogText(CoreTypes::Date since) = 0;
};

/// One entry as the extract renders it; `level` as the platform numbers
/// levels (1 debug, 2 info, 3 notice, 4 error, 5 fault).
struct LogExtractEntry {
    CoreTypes::Date date;
    std::string category;
    int level = 0;
    std::string message;
};

/// Reads this process's entries of one subsystem from the persistent log
/// store. Entries of other subsystems, of other processes and of an earlier
/// process that had the same process id are left out.
class OSLogSnapshotReader final : public LogSnapshotReading {
public:
    /// Where the entries are and which process is this one.
    struct Source {
        std::filesystem::path storeFile;
        /// The store's cap: the most read from each of its files.
        std::uintmax_t storeMaxBytes = 0;
        int processID = 0;
        /// Entries dated before it belong to another process.
        CoreTypes::Date processStart;

        /// The app's store, and this process as the system reports it.
        static Source currentProcess();
    };

    /// Reads the app's store for this process.
    explicit OSLogSnapshotReader(std::string subsystem);
    OSLogSnapshotReader(std::string subsystem, Source source);

    [[nodiscard]] const std::string& subsystem() const { return subsystem_; }

    /// Throws DiagnosticsError exportFailed("read log store: …").
    std::string recentLogText(CoreTypes::Date since) override;

    /// "2024-05-01T12:34:56.007Z  engine  INFO   message" per entry: the time
    /// in UTC to the nearest millisecond, the category, the level's
    /// five-character name and the message, separated by two blanks.
    static std::string render(const std::vector<LogExtractEntry>& entries);
    static int levelNumber(CoreTypes::LogLevel level);

private:
    std::string subsystem_;
    Source source_;
};

}  // namespace norvane::Diagnostics
