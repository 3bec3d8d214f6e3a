#include "CoreTypes/Logging/StderrSink.hpp"

#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "CoreTypes/Support/Clock.hpp"

namespace norvane::CoreTypes {

namespace {

/// How long a line the stream took in part may wait for room for the rest.
/// Beyond it the line is cut off: a stream that stalls mid-line must not
/// hold up every thread that logs.
constexpr std::chrono::milliseconds kFinishLineWithin{100};

std::string droppedNotice(std::uint64_t count) {
    return std::to_string(count) + (count == 1 ? " log line" : " log lines") +
           " dropped: standard error was full";
}

}  // namespace

StderrSink::StderrSink(int fd) : fd_(fd) {
    struct stat status {};
    if (::fstat(fd_, &status) != 0) {
        return;
    }
    if (S_ISSOCK(status.st_mode)) {
        way_ = Way::socket;
        return;
    }
    // A regular file is written as it is: opened again it would lose its
    // offset shared with other writers (or O_APPEND), and it never waits
    // for a reader.
    if (!S_ISFIFO(status.st_mode) && ::isatty(fd_) == 0) {
        return;
    }
    // Not O_NONBLOCK on the shared descriptor: that flag belongs to its
    // description, which the parent and the other processes on the stream
    // share. A description of our own carries it for this sink alone.
    const std::string path = "/proc/self/fd/" + std::to_string(fd_);
    own_ = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    way_ = own_ >= 0 ? Way::own : Way::polled;
}

StderrSink::~StderrSink() {
    if (own_ >= 0) {
        ::close(own_);
    }
}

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

ssize_t StderrSink::writeSome(const char* data, std::size_t size) const {
    switch (way_) {
        case Way::plain:
            return ::write(fd_, data, size);
        case Way::own:
            return ::write(own_, data, size);
        case Way::polled:
            if (!awaitRoom(0)) {
                errno = EAGAIN;
                return -1;
            }
            // Up to PIPE_BUF a pipe with room takes a write whole, without
            // waiting.
            return ::write(fd_, data, std::min<std::size_t>(size, PIPE_BUF));
        case Way::socket:
            return ::send(fd_, data, size, MSG_DONTWAIT | MSG_NOSIGNAL);
    }
    return -1;
}

bool StderrSink::awaitRoom(int timeoutMs) const {
    pollfd stream{.fd = way_ == Way::own ? own_ : fd_, .events = POLLOUT, .revents = 0};
    int ready = 0;
    while ((ready = ::poll(&stream, 1, timeoutMs)) < 0 && errno == EINTR) {
    }
    return ready > 0 && (stream.revents & (POLLERR | POLLHUP | POLLNVAL)) == 0 &&
           (stream.revents & POLLOUT) != 0;
}

void StderrSink::write(const LogEntry& entry) {
    const std::string line = format(entry);
    std::lock_guard lock(mutex_);
    // What is owed the stream goes first, in the same write: the end of a
    // line that was cut off, and the count of the lines dropped.
    std::string text;
    if (cut_) {
        text += '\n';
    }
    if (dropped_ > 0) {
        LogEntry notice = entry;
        notice.level = LogLevel::error;
        notice.message = droppedNotice(dropped_);
        text += format(notice);
    }
    const std::size_t owed = text.size();
    text += line;

    // A line starts only where the stream takes it now; once started, the
    // rest may wait a moment, so that lines stay whole where they can.
    const auto deadline = BootClock::now() + kFinishLineWithin;
    std::size_t written = 0;
    while (written < text.size()) {
        const ssize_t n = writeSome(text.data() + written, text.size() - written);
        if (n > 0) {
            written += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (written == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)) {
            break;
        }
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - BootClock::now());
        if (left.count() <= 0 || !awaitRoom(static_cast<int>(left.count()))) {
            break;
        }
    }
    if (written == text.size()) {
        dropped_ = 0;
        cut_ = false;
        return;
    }
    if (written + 1 == text.size()) {
        // Only the line feed is missing, and the stream's next text starts
        // with one: the line is not lost.
        dropped_ = 0;
        cut_ = true;
        return;
    }
    // Once what was owed went out, only this line is missing.
    dropped_ = written >= owed ? 1 : dropped_ + 1;
    if (written > 0) {
        cut_ = text[written - 1] != '\n';
    }
}

}  // namespace norvane::CoreTypes
