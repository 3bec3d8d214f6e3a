/*
 * Extracts this process's recent log entries from the persistent log store and renders them as
 * text, one entry after another. The store is read for a time range, then narrowed to one
 * subsystem and one process id. Because the system reuses process ids, the range also begins no
 * earlier than the process start, which is worked out from /proc. Levels pass through a number on
 * the way: levelNumber assigns it and levelText turns it into a label.
 */
#include "Diagnostics/LogSnapshotReading.hpp"

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <ctime>
#include <limits>
#include <sstream>

#include "CoreTypes/Errors/DiagnosticsError.hpp"
#include "CoreTypes/Logging/PersistentLogStore.hpp"
#include "CoreTypes/Support/RegularFile.hpp"

namespace norvane::Diagnostics {

using CoreTypes::Date;
using CoreTypes::DiagnosticsError;
using CoreTypes::LogLevel;

namespace {

// Labels are all five characters wide, padded with a blank where needed, so the messages after
// them are not shifted by the level. The numbers must match levelNumber.
std::string_view levelText(int level) {
    switch (level) {
    case 0: return "UNDEF";
    case 1: return "DEBUG";
    case 2: return "INFO ";
    case 3: return "NOTE ";
    case 4: return "ERROR";
    case 5: return "FAULT";
    default: return "OTHER";
    }
}

/// "2024-05-01T12:34:56.007Z". Rounded, not cut: the double nearest to
/// .007 may lie just below it.
std::string timeText(Date date) {
    const auto milliseconds = static_cast<std::int64_t>(std::llround(date.unixSeconds() * 1000.0));
    auto seconds = milliseconds / 1000;
    auto fraction = milliseconds % 1000;
    // Division truncates towards zero, so times before 1970 need a borrow: -1 ms gives 0 s and -1
    // ms, corrected to -1 s and 999 ms, which prints as 1969-12-31T23:59:59.999Z.
    if (fraction < 0) {
        fraction += 1000;
        seconds -= 1;
    }
    const auto time = static_cast<std::time_t>(seconds);
    std::tm parts{};
    gmtime_r(&time, &parts);
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", parts.tm_year + 1900,
                  parts.tm_mon + 1, parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec,
                  static_cast<int>(fraction));
    return text;
}

/// Field 22 of /proc/self/stat is the start in clock ticks after boot;
/// "btime" in /proc/stat is the boot in Unix seconds.
std::optional<Date> processStartDate() {
    try {
        const std::string stat = CoreTypes::readRegularFile("/proc/self/stat", 4096);
        // The program name in parentheses may hold blanks; fields follow the last ")".
        const auto close = stat.rfind(')');
        if (close == std::string::npos) {
            return std::nullopt;
        }
        std::istringstream fields(stat.substr(close + 1));
        std::string field;
        unsigned long long startTicks = 0;
        // The text after the parenthesis begins with field 3, the process state, hence the
        // starting index.
        for (int index = 3; fields >> field; ++index) {
            if (index == 22) {
                startTicks = std::stoull(field);
                break;
            }
        }
        const std::string system = CoreTypes::readRegularFile("/proc/stat", 1 << 20);
        // The leading newline ties the match to the start of a line. The pattern is 7 characters
        // long, so the number begins at `at + 7`.
        const auto at = system.find("\nbtime ");
        const long ticksPerSecond = ::sysconf(_SC_CLK_TCK);
        if (at == std::string::npos || startTicks == 0 || ticksPerSecond <= 0) {
            return std::nullopt;
        }
        const double boot = std::stod(system.substr(at + 7));
        // For a boot at 1700000000, 12345 ticks and 100 ticks per second, the start is
        // 1700000123.45.
        return Date::fromUnixSeconds(boot + static_cast<double>(startTicks) /
                                                static_cast<double>(ticksPerSecond));
    } catch (const std::exception&) {
        // Unreadable files and numbers that do not parse end here; the caller then does without a
        // start date.
        return std::nullopt;
    }
}

}  // namespace

OSLogSnapshotReader::Source OSLogSnapshotReader::Source::currentProcess() {
    // Without /proc the process id alone tells the processes apart.
    static const Date start =
        processStartDate().value_or(Date{-std::numeric_limits<double>::infinity()});
    return Source{
        .storeFile = CoreTypes::PersistentLogStore::defaultFile(),
        .storeMaxBytes = CoreTypes::PersistentLogStore::kDefaultMaxBytes,
        .processID = static_cast<int>(::getpid()),
        .processStart = start,
    };
}

OSLogSnapshotReader::OSLogSnapshotReader(std::string subsystem)
    : OSLogSnapshotReader(std::move(subsystem), Source::currentProcess()) {}

OSLogSnapshotReader::OSLogSnapshotReader(std::string subsystem, Source source)
    : subsystem_(std::move(subsystem)), source_(std::move(source)) {}

// Returns an empty string when nothing matches. A DiagnosticsError from the store passes through
// unchanged, while other exceptions are wrapped with a "read log store: " prefix.
std::string OSLogSnapshotReader::recentLogText(Date since) {
    std::vector<CoreTypes::LogEntry> entries;
    try {
        const CoreTypes::PersistentLogStore store(source_.storeFile, source_.storeMaxBytes);
        // The later of the two dates wins: asked for the last hour by a process started ten
        // minutes ago, only those ten minutes are read.
        entries = store.entries(std::max(since, source_.processStart),
                                Date{std::numeric_limits<double>::infinity()});
    } catch (const DiagnosticsError&) {
        throw;
    } catch (const std::exception& e) {
        throw DiagnosticsError::exportFailed(std::string("read log store: ") + e.what());
    }
    std::vector<LogExtractEntry> selected;
    for (auto& entry : entries) {
        if (entry.subsystem == subsystem_ && entry.pid == source_.processID) {
            // Category and message are moved out, so `entries` must not be used after this loop.
            selected.push_back({entry.date, std::move(entry.category), levelNumber(entry.level),
                                std::move(entry.message)});
        }
    }
    return render(selected);
}

// Line breaks go between entries only, with none at the end. Messages are copied as they are, so
// one containing line breaks covers several lines.
std::string OSLogSnapshotReader::render(const std::vector<LogExtractEntry>& entries) {
    std::string text;
    for (const auto& entry : entries) {
        if (&entry != &entries.front()) {
            text += '\n';
        }
        text += timeText(entry.date);
        text += "  ";
        text += entry.category;
        text += "  ";
        text += levelText(entry.level);
        text += "  ";
        text += entry.message;
    }
    return text;
}

int OSLogSnapshotReader::levelNumber(LogLevel level) {
    switch (level) {
    case LogLevel::debug: return 1;
    case LogLevel::info: return 2;
    case LogLevel::defaultLevel: return 3;
    case LogLevel::error: return 4;
    case LogLevel::fault: return 5;
    }
    // Reached only by a value outside the named levels; levelText shows it as "UNDEF".
    return 0;
}

}  // namespace norvane::Diagnostics
