#include "CoreTypes/Logging/PersistentLogStore.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <nlohmann/json.hpp>
#include <string>
#include <system_error>
#include <utility>

#include "CoreTypes/AppIdentity.hpp"
#include "CoreTypes/Errors/DiagnosticsError.hpp"
#include "CoreTypes/Support/RegularFile.hpp"
#include "CoreTypes/Text/CLocale.hpp"

namespace norvane::CoreTypes {

namespace {

using nlohmann::ordered_json;

std::string encodeLine(const LogEntry& e, const std::string& message) {
    ordered_json j;
    j["date"] = e.date.secondsSinceReferenceDate;
    j["subsystem"] = e.subsystem;
    j["category"] = e.category;
    j["level"] = logLevelName(e.level);
    j["process"] = e.process;
    j["pid"] = e.pid;
    j["message"] = message;
    // Invalid UTF-8 in a message becomes U+FFFD instead of losing the line.
    std::string line = j.dump(-1, ' ', false, ordered_json::error_handler_t::replace);
    line.push_back('\n');
    return line;
}

// Shortens the message until the line fits the cap, cutting on a character
// boundary.
std::string boundedLine(const LogEntry& e, std::uintmax_t maxBytes) {
    std::string line = encodeLine(e, e.message);
    if (line.size() <= maxBytes) {
        return line;
    }
    std::string message = e.message;
    while (line.size() > maxBytes && !message.empty()) {
        const std::size_t over = line.size() - static_cast<std::size_t>(maxBytes) + 3;
        std::size_t keep = message.size() > over ? message.size() - over : 0;
        while (keep > 0 && (static_cast<unsigned char>(message[keep]) & 0xC0) == 0x80) {
            --keep;
        }
        message.resize(keep);
        line = encodeLine(e, message + "\xE2\x80\xA6");
    }
    return line;
}

std::optional<LogEntry> decodeLine(const std::string& line) {
    // Dates have fractions, which the library reads in the thread's locale.
    const CLocaleScope cNumbers;
    const auto j = ordered_json::parse(line, nullptr, /*allow_exceptions=*/false);
    if (!j.is_object()) {
        return std::nullopt;
    }
    const auto text = [&](const char* key) -> const ordered_json* {
        const auto it = j.find(key);
        return it != j.end() && it->is_string() ? &*it : nullptr;
    };
    const auto date = j.find("date");
    const auto pid = j.find("pid");
    const auto* level = text("level");
    const auto* subsystem = text("subsystem");
    const auto* category = text("category");
    const auto* process = text("process");
    const auto* message = text("message");
    if (date == j.end() || !date->is_number() || pid == j.end() || !pid->is_number_integer() ||
        level == nullptr || subsystem == nullptr || category == nullptr || process == nullptr ||
        message == nullptr) {
        return std::nullopt;
    }
    const auto parsedLevel = logLevelFromName(level->get<std::string>());
    if (!parsedLevel) {
        return std::nullopt;
    }
    return LogEntry{
        .date = Date{date->get<double>()},
        .subsystem = subsystem->get<std::string>(),
        .category = category->get<std::string>(),
        .level = *parsedLevel,
        .process = process->get<std::string>(),
        .pid = pid->get<int>(),
        .message = message->get<std::string>(),
    };
}

/// The most a log file is read: a file stays within the cap but for lines
/// that concurrent writers append past it, so anything far larger is not ours.
std::size_t readCap(std::uintmax_t maxBytes) {
    return static_cast<std::size_t>(std::min<std::uintmax_t>(maxBytes, SIZE_MAX / 4) * 4);
}

void readEntries(const std::filesystem::path& path, std::size_t cap, Date from, Date to,
                 std::vector<LogEntry>& out) {
    std::string content;
    try {
        // A link in the log folder is refused, not followed.
        content = readRegularFile(path, cap, {.noFollow = true});
    } catch (const RegularFileError& e) {
        if (e.kind() == RegularFileError::Kind::missing) {
            return;
        }
        throw DiagnosticsError::exportFailed("read log store: " + e.description());
    }
    std::size_t start = 0;
    while (start < content.size()) {
        std::size_t end = content.find('\n', start);
        if (end == std::string::npos) {
            end = content.size();
        }
        if (auto entry = decodeLine(content.substr(start, end - start))) {
            if (entry->date >= from && entry->date <= to) {
                out.push_back(std::move(*entry));
            }
        }
        start = end + 1;
    }
}

bool writeAll(int fd, const std::string& data) {
    const char* p = data.data();
    std::size_t left = data.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, left);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    return true;
}

void unlockFile(int fd) {
    while (::flock(fd, LOCK_UN) != 0 && errno == EINTR) {
    }
}

/// Tries for the lock until `deadline` on `clock`, never blocking in flock:
/// 0 once taken, else the last error number (EWOULDBLOCK while another
/// still holds it).
int lockWithin(int fd, int operation, Clock& clock, Clock::Instant deadline) {
    constexpr Duration kRetryInterval = std::chrono::milliseconds(5);
    for (;;) {
        int code = 0;
        while (::flock(fd, operation | LOCK_NB) != 0) {
            if (errno != EINTR) {
                code = errno;
                break;
            }
        }
        if (code != EWOULDBLOCK || clock.now() >= deadline) {
            return code;
        }
        clock.sleepUntil(std::min(deadline, clock.now() + kRetryInterval));
    }
}

/// Appends `data` in one write: lines of writers that do not share our lock
/// then never split it. False unless all of it went in.
bool appendOnce(int fd, const std::string& data) {
    for (;;) {
        const ssize_t n = ::write(fd, data.data(), data.size());
        if (n < 0 && errno == EINTR) {
            continue;
        }
        return n == static_cast<ssize_t>(data.size());
    }
}

/// The line that tells of `count` lines dropped, in the manner of `entry`.
std::string droppedLine(const LogEntry& entry, std::uintmax_t count) {
    LogEntry note = entry;
    note.category = "app";
    note.level = LogLevel::error;
    note.message = count == 1 ? std::string("1 log line was dropped")
                              : std::to_string(count) + " log lines were dropped";
    note.message += " while another process held the log's lock";
    return encodeLine(note, note.message);
}

std::filesystem::path lockPath(const std::filesystem::path& file) {
    auto p = file;
    p += ".lock";
    return p;
}

}  // namespace

std::filesystem::path PersistentLogStore::defaultFile() {
    return AppIdentity::supportDirectoryURL() / "Logs" / "norvane.jsonl";
}

PersistentLogStore::PersistentLogStore(std::filesystem::path file, std::uintmax_t maxBytes,
                                       LockFile lockFile, std::shared_ptr<Clock> clock)
    : file_(std::move(file)),
      maxBytes_(maxBytes),
      lockFile_(lockFile),
      clock_(clock ? std::move(clock) : SystemClock::shared()) {}

PersistentLogStore::~PersistentLogStore() {
    if (lockFd_ >= 0) {
        ::close(lockFd_);
    }
}

std::filesystem::path PersistentLogStore::previousFile() const {
    auto p = file_;
    p += ".1";
    return p;
}

bool PersistentLogStore::ensureLockFile() {
    if (lockFd_ >= 0) {
        return true;
    }
    std::error_code ec;
    std::filesystem::create_directories(file_.parent_path(), ec);
    lockFd_ = ::open(lockPath(file_).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    return lockFd_ >= 0;
}

// Called holding the exclusive lock. Appends take it too: under a shared
// lock two writers could both see room for one line and together pass the cap.
void PersistentLogStore::rotateIfNeeded(std::size_t incoming) {
    struct stat st {};
    if (::stat(file_.c_str(), &st) != 0) {
        return;
    }
    const auto size = static_cast<std::uintmax_t>(st.st_size);
    if (size > 0 && size + incoming > maxBytes_) {
        ::rename(file_.c_str(), previousFile().c_str());
    }
}

PersistentLogStore::WriteLock PersistentLogStore::lockForWrite() {
    const auto wait = lockHeldElsewhere_ ? Duration::zero() : kWriteLockWait;
    const int code = lockWithin(lockFd_, LOCK_EX, *clock_, clock_->now() + wait);
    lockHeldElsewhere_ = code == EWOULDBLOCK;
    if (code == 0) {
        return WriteLock::taken;
    }
    return code == EWOULDBLOCK ? WriteLock::heldElsewhere : WriteLock::unavailable;
}

void PersistentLogStore::write(const LogEntry& entry) {
    try {
        std::string line = boundedLine(entry, maxBytes_);
        std::lock_guard guard(mutex_);
        if (!ensureLockFile()) {
            return;
        }
        const WriteLock lock = lockForWrite();
        if (dropped_ > 0) {
            line.insert(0, droppedLine(entry, dropped_));
        }
        if (lock != WriteLock::heldElsewhere) {
            rotateIfNeeded(line.size());
        }
        // Without blocking, and only into a regular file: a FIFO put in its
        // place must not hang every logger.
        const int fd =
            ::open(file_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK | O_CLOEXEC, 0600);
        if (fd >= 0) {
            struct stat st {};
            if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
                if (lock != WriteLock::heldElsewhere) {
                    if (writeAll(fd, line)) {
                        dropped_ = 0;
                    }
                } else if (static_cast<std::uintmax_t>(st.st_size) + line.size() <= maxBytes_ &&
                           appendOnce(fd, line)) {
                    dropped_ = 0;
                } else {
                    ++dropped_;
                }
            }
            ::close(fd);
        }
        if (lock == WriteLock::taken) {
            unlockFile(lockFd_);
        }
        if (lockFile_ == LockFile::perWrite) {
            ::close(std::exchange(lockFd_, -1));
        }
    } catch (...) {
        // Dropped; see the header.
    }
}

std::vector<LogEntry> PersistentLogStore::entries(Date from, Date to) const {
    std::vector<LogEntry> out;
    std::error_code ec;
    if (!std::filesystem::exists(file_.parent_path(), ec)) {
        return out;
    }
    // Our own open file, so the shared lock is independent of write()'s.
    const int fd = ::open(lockPath(file_).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd >= 0) {
        (void)lockWithin(fd, LOCK_SH, *clock_, clock_->now() + kReadLockWait);
    }
    try {
        readEntries(previousFile(), readCap(maxBytes_), from, to, out);
        readEntries(file_, readCap(maxBytes_), from, to, out);
    } catch (...) {
        if (fd >= 0) {
            ::close(fd);
        }
        throw;
    }
    if (fd >= 0) {
        ::close(fd);
    }
    // Lines of concurrent writers may land slightly out of date order.
    std::stable_sort(out.begin(), out.end(),
                     [](const LogEntry& a, const LogEntry& b) { return a.date < b.date; });
    return out;
}

}  // namespace norvane::CoreTypes
