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

#include "CoreTypes/AppIdentity.hpp"
#include "CoreTypes/Errors/DiagnosticsError.hpp"
#include "CoreTypes/Support/RegularFile.hpp"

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

void readEntries(const std::filesystem::path& path, std::uintmax_t cap, Date from, Date to,
                 std::vector<LogEntry>& out) {
    // A link or anything but a regular file in the log folder is refused,
    // and a file that grew past the cap is read only up to it.
    std::string content;
    try {
        content = readRegularFile(path, static_cast<std::size_t>(cap),
                                  {.noFollow = true, .truncate = true});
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

void lockFile(int fd, int operation) {
    while (::flock(fd, operation) != 0 && errno == EINTR) {
    }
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

PersistentLogStore::PersistentLogStore(std::filesystem::path file, std::uintmax_t maxBytes)
    : file_(std::move(file)), maxBytes_(maxBytes) {}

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

// Called holding the shared lock; returns holding it again.
void PersistentLogStore::rotateIfNeeded(std::size_t incoming) {
    const auto tooBig = [&] {
        struct stat st {};
        if (::stat(file_.c_str(), &st) != 0) {
            return false;
        }
        const auto size = static_cast<std::uintmax_t>(st.st_size);
        return size > 0 && size + incoming > maxBytes_;
    };
    if (!tooBig()) {
        return;
    }
    // Upgrading drops the shared lock first, so another writer may rotate in
    // between: decide again under the exclusive lock.
    lockFile(lockFd_, LOCK_EX);
    if (tooBig()) {
        ::rename(file_.c_str(), previousFile().c_str());
    }
    lockFile(lockFd_, LOCK_SH);
}

void PersistentLogStore::write(const LogEntry& entry) {
    try {
        const std::string line = boundedLine(entry, maxBytes_);
        std::lock_guard guard(mutex_);
        if (!ensureLockFile()) {
            return;
        }
        lockFile(lockFd_, LOCK_SH);
        rotateIfNeeded(line.size());
        const int fd = ::open(file_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
        if (fd >= 0) {
            writeAll(fd, line);
            ::close(fd);
        }
        lockFile(lockFd_, LOCK_UN);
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
        lockFile(fd, LOCK_SH);
    }
    try {
        readEntries(previousFile(), maxBytes_, from, to, out);
        readEntries(file_, maxBytes_, from, to, out);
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
