#include "CoreTypes/Logging/StderrSink.hpp"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <optional>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "CoreTypes/Support/Clock.hpp"

namespace norvane::CoreTypes {

namespace {

/// How long a line the stream took in part may wait for room for the rest.
/// Beyond it the line is cut off: a stream that stalls mid-line must not
/// hold up every thread that logs.
constexpr std::chrono::milliseconds kFinishLineWithin{100};

/// How long queued lines may hold up the end of the sink, or of the process,
/// to reach a stream that takes them, counted from the drain's start. A
/// stream that took nothing for as long before the drain stalls: it holds
/// up neither.
constexpr std::chrono::milliseconds kDrainAtEnd{150};

/// How long a drain waits in all for a writer that only waits for a core:
/// on a loaded machine its thread may not run for a while, and the line
/// that says why the app ends must not be lost to that.
constexpr std::chrono::milliseconds kWriterComesWithin{3000};

/// How often a drain looks again whether a writer that has had its moment
/// still only waits for a core.
constexpr std::chrono::milliseconds kLookAgainAfter{5};

std::string droppedNotice(std::uint64_t count) {
    return std::to_string(count) + (count == 1 ? " log line" : " log lines") +
           " dropped: standard error was full";
}

}  // namespace

/// The lines on their way to a stream that could not be made non-blocking
/// for this sink alone. The sink's thread writes them with blocking writes:
/// it alone waits for the stream. It outlives the sink where the stream
/// stalls, so it shares this state rather than borrowing the sink's.
struct StderrSink::Queue {
    /// Text that goes out in one piece: a line, after the count of the lines
    /// dropped before it when there were any.
    struct Chunk {
        std::string text;
        /// The bytes of the count at the front of `text`.
        std::size_t noticeBytes = 0;
        /// The lines it stands for: its own and those its count tells of.
        std::uint64_t lines = 1;
    };

    std::mutex mutex;
    /// The writer: chunks have come, or the sink is gone.
    std::condition_variable wake;
    /// Those that flush: nothing is left to write, or the writer is at it.
    std::condition_variable drained;
    /// Since when the writer writes what it took last; empty while it waits.
    std::optional<std::chrono::steady_clock::time_point> writingSince;
    /// When the writer last came to lines, or the stream last took some of
    /// them: what tells a slow stream from one that stalls.
    std::atomic<std::chrono::steady_clock::time_point> movedAt{};
    /// The writer's thread id, once it runs.
    pid_t writer = 0;
    std::deque<Chunk> chunks;
    /// The bytes queued or being written: the bound counts both.
    std::size_t bytes = 0;
    /// Lines that did not fit, or that the stream refused, since the last
    /// count went into the queue.
    std::uint64_t dropped = 0;
    bool stopping = false;
    /// The writer's descriptor of the stream.
    int fd = -1;
    /// `fd` is a duplicate of the writer's own, closed as it ends.
    bool ownsFd = false;

    /// True once nothing is left to write. A writer that waits on a stream
    /// which took nothing in the `within` before `from` (the drain's start)
    /// is given up at once: the stream stalls. One whose stream took some
    /// then, or that came to its lines since, is given `within` from
    /// `from`, however long it had written before: a slow stream that moves
    /// gets its time. False where it still waits on the stream then. A
    /// writer that waits only for a core, not yet come or put off
    /// mid-write, is waited for up to kWriterComesWithin from `from`, or
    /// `within` where that is longer.
    bool awaitDrained(std::chrono::milliseconds within,
                      std::chrono::steady_clock::time_point from) {
        const auto latest = from + std::max(within, kWriterComesWithin);
        std::unique_lock lock(mutex);
        for (;;) {
            if (bytes == 0) {
                return true;
            }
            const auto now = std::chrono::steady_clock::now();
            if (now >= latest) {
                return false;
            }
            if (!writingSince) {
                drained.wait_until(lock, latest);
                continue;
            }
            const bool stalled = movedAt.load() + within <= from;
            const auto stallsAt = stalled ? from : from + within;
            if (now < stallsAt) {
                drained.wait_until(lock, std::min(latest, stallsAt));
                continue;
            }
            const pid_t thread = writer;
            lock.unlock();
            const bool runnable = isRunnable(thread);
            lock.lock();
            if (!runnable) {
                return bytes == 0;
            }
            drained.wait_until(lock, std::min(latest, now + kLookAgainAfter));
        }
    }

    /// Whether this process's thread `thread` runs or waits only for a core,
    /// rather than in a call such as a write to a stream that takes nothing.
    /// False where /proc cannot tell.
    static bool isRunnable(pid_t thread) {
        if (thread <= 0) {
            return false;
        }
        const std::string path = "/proc/self/task/" + std::to_string(thread) + "/stat";
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            return false;
        }
        char text[512];
        const ssize_t n = ::read(fd, text, sizeof text - 1);
        ::close(fd);
        if (n <= 0) {
            return false;
        }
        const std::string_view stat(text, static_cast<std::size_t>(n));
        // The state follows the name, which is in parentheses and may hold any.
        const auto close = stat.rfind(')');
        return close != std::string_view::npos && close + 2 < stat.size() && stat[close + 2] == 'R';
    }

    /// The queues of every sink that has one; never destroyed, as the
    /// writers may outlive the sinks and lines may still come during exit.
    static std::mutex& liveMutex() {
        static auto* const m = new std::mutex;
        return *m;
    }
    static std::vector<std::weak_ptr<Queue>>& live() {
        static auto* const queues = new std::vector<std::weak_ptr<Queue>>;
        return *queues;
    }

    /// Waits until every sink's queue is empty, each as `awaitDrained` does
    /// from the same start: streams that move hold it up `within` in all,
    /// those that stall not at all.
    static void drainAll(std::chrono::milliseconds within,
                         std::chrono::steady_clock::time_point from) {
        std::vector<std::shared_ptr<Queue>> queues;
        {
            std::lock_guard lock(liveMutex());
            for (const auto& weak : live()) {
                if (auto queue = weak.lock()) {
                    queues.push_back(std::move(queue));
                }
            }
        }
        for (const auto& queue : queues) {
            (void)queue->awaitDrained(within, from);
        }
    }

    /// Writes all of `data` unless the stream fails; the bytes that went.
    std::size_t writeAll(const char* data, std::size_t size) {
        std::size_t done = 0;
        while (done < size) {
            const ssize_t n = ::write(fd, data + done, size - done);
            if (n > 0) {
                done += static_cast<std::size_t>(n);
                movedAt = std::chrono::steady_clock::now();
                continue;
            }
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                // Another process made the shared description non-blocking:
                // this thread may wait for room all the same.
                pollfd stream{.fd = fd, .events = POLLOUT, .revents = 0};
                int ready = 0;
                while ((ready = ::poll(&stream, 1, -1)) < 0 && errno == EINTR) {
                }
                if (ready > 0 && (stream.revents & (POLLERR | POLLNVAL)) == 0) {
                    continue;
                }
            }
            break;
        }
        return done;
    }

    static void run(const std::shared_ptr<Queue>& queue) {
        ::pthread_setname_np(::pthread_self(), "log stderr");
        Queue& q = *queue;
        // The last text stopped mid-line: the next starts on a fresh one.
        bool cut = false;
        std::unique_lock lock(q.mutex);
        q.writer = ::gettid();
        for (;;) {
            q.wake.wait(lock, [&] { return !q.chunks.empty() || q.stopping; });
            if (q.chunks.empty()) {
                break;
            }
            std::vector<Chunk> batch(std::make_move_iterator(q.chunks.begin()),
                                     std::make_move_iterator(q.chunks.end()));
            q.chunks.clear();
            q.writingSince = std::chrono::steady_clock::now();
            q.movedAt = *q.writingSince;
            q.drained.notify_all();
            lock.unlock();
            std::size_t taken = 0;
            std::uint64_t lost = 0;
            for (Chunk& chunk : batch) {
                taken += chunk.text.size();
                const std::size_t lead = cut ? 1 : 0;
                if (cut) {
                    chunk.text.insert(chunk.text.begin(), '\n');
                }
                const std::size_t done = q.writeAll(chunk.text.data(), chunk.text.size());
                if (done == chunk.text.size()) {
                    cut = false;
                    continue;
                }
                // The stream failed: once the count went out, only the line
                // is missing.
                lost += done >= lead + chunk.noticeBytes ? 1 : chunk.lines;
                if (done > 0) {
                    cut = chunk.text[done - 1] != '\n';
                }
            }
            lock.lock();
            q.writingSince.reset();
            q.bytes -= taken;
            q.dropped += lost;
            if (q.bytes == 0) {
                q.drained.notify_all();
            }
        }
        if (q.ownsFd) {
            ::close(q.fd);
        }
    }
};

StderrSink::StderrSink(int fd, OwnDescription own) : fd_(fd) {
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
    if (own == OwnDescription::tried) {
        const std::string path = "/proc/self/fd/" + std::to_string(fd_);
        own_ = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    }
    if (own_ >= 0) {
        way_ = Way::own;
        return;
    }
    // The stream is another user's terminal, or /proc is missing: a write
    // on the shared descriptor may block, and a terminal says it has room
    // at its first free byte. Only a thread of our own may wait for it.
    way_ = Way::queued;
    startQueue();
}

void StderrSink::startQueue() {
    auto queue = std::make_shared<Queue>();
    // A descriptor of the writer's own: the caller's may be closed, and its
    // number taken by another file, while the writer still waits.
    queue->fd = ::fcntl(fd_, F_DUPFD_CLOEXEC, 3);
    queue->ownsFd = queue->fd >= 0;
    if (!queue->ownsFd) {
        queue->fd = fd_;
    }
    // The writer takes no signal: one meant for the process goes to a
    // thread that can act on it, and a stream whose reader is gone fails
    // its write rather than raising SIGPIPE.
    sigset_t all;
    sigset_t previous;
    ::sigfillset(&all);
    ::pthread_sigmask(SIG_SETMASK, &all, &previous);
    try {
        std::thread(&Queue::run, queue).detach();
    } catch (const std::system_error&) {
        // No thread to write: the lines go only to the other sinks.
        if (queue->ownsFd) {
            ::close(queue->fd);
        }
        queue.reset();
    }
    ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    if (!queue) {
        return;
    }
    static const bool drainsAtExit = [] {
        // At exit: what is queued gets its short moment to go out.
        std::atexit(flushAll);
        return true;
    }();
    (void)drainsAtExit;
    std::lock_guard lock(Queue::liveMutex());
    auto& live = Queue::live();
    std::erase_if(live, [](const std::weak_ptr<Queue>& q) { return q.expired(); });
    live.push_back(queue);
    queue_ = std::move(queue);
}

StderrSink::~StderrSink() {
    if (queue_) {
        queue_->awaitDrained(kDrainAtEnd, std::chrono::steady_clock::now());
        {
            std::lock_guard lock(queue_->mutex);
            queue_->stopping = true;
        }
        queue_->wake.notify_all();
    }
    if (own_ >= 0) {
        ::close(own_);
    }
}

bool StderrSink::flush(std::chrono::milliseconds within) {
    return !queue_ || queue_->awaitDrained(within, std::chrono::steady_clock::now());
}

void StderrSink::flushAll() {
    Queue::drainAll(kDrainAtEnd, std::chrono::steady_clock::now());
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
        case Way::queued:
            break;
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
    std::string line = format(entry);
    if (way_ == Way::queued) {
        if (!queue_) {
            return;
        }
        Queue& q = *queue_;
        std::unique_lock lock(q.mutex);
        Queue::Chunk chunk;
        if (q.dropped > 0) {
            LogEntry notice = entry;
            notice.level = LogLevel::error;
            notice.message = droppedNotice(q.dropped);
            chunk.text = format(notice);
            chunk.noticeBytes = chunk.text.size();
            chunk.lines += q.dropped;
        }
        // A line longer than the whole queue goes in only when it is empty.
        const std::size_t size = chunk.noticeBytes + line.size();
        if (q.bytes > 0 && q.bytes + size > kQueueCapacity) {
            ++q.dropped;
            return;
        }
        chunk.text += line;
        q.chunks.push_back(std::move(chunk));
        q.bytes += size;
        q.dropped = 0;
        lock.unlock();
        q.wake.notify_one();
        return;
    }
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
