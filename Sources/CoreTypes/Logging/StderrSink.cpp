#include "CoreTypes/Logging/StderrSink.hpp"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace norvane::CoreTypes {

bool StderrSink::requestedByEnvironment() {
    const char* value = std::getenv("NORVANE_LOG_STDERR");
    return value != nullptr && std::strcmp(value, "1") == 0;
}

std::string StderrSink::format(const LogEntry& entry) {
    const double seconds = entry.date.secondsSinceReferenceDate;
    const auto millis = static_cast<int>((seconds - std::floor(seconds)) * 1000.0);
    char fraction[8];
    std::snprintf(fraction, sizeof fraction, ".%03d", millis);
    std::string line = entry.date.formatUTC("%Y-%m-%d %H:%M:%S");
    line += fraction;
    line += ' ';
    line += entry.process;
    line += '[' + std::to_string(entry.pid) + "] ";
    line += entry.category;
    line += ' ';
    line += logLevelName(entry.level);
    line += ": ";
    line += entry.message;
    line += '\n';
    return line;
}

void StderrSink::write(const LogEntry& entry) {
    // One write per line so that lines of concurrent writers don't interleave.
    const std::string line = format(entry);
    const char* data = line.data();
    std::size_t left = line.size();
    while (left > 0) {
        const ssize_t n = ::write(fd_, data, left);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return;
        }
        data += n;
        left -= static_cast<std::size_t>(n);
    }
}

}  // namespace norvane::CoreTypes
