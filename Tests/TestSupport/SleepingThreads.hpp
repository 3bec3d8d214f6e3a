#pragma once

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include <linux/magic.h>

namespace norvane::testing {

/// What /proc says of one thread of this process.
enum class ThreadLook { runs, sleeps, ended, unknown };

inline void PrintTo(ThreadLook look, std::ostream* out) {
    constexpr const char* names[] = {"runs", "sleeps", "ended", "unknown"};
    *out << names[static_cast<int>(look)];
}

namespace detail {

/// Empty when `proc` is the process file system and shows this process's
/// own threads, so that a thread's folder missing there means the thread
/// ended; else why it cannot tell.
inline std::string procShowsOurThreads(const std::string& proc) {
    const std::string tasks = proc + "/self/task";
    struct statfs mounted {};
    if (::statfs(tasks.c_str(), &mounted) != 0) {
        return tasks + ": " + std::strerror(errno);
    }
    if (mounted.f_type != PROC_SUPER_MAGIC) {
        return proc + " is not the process file system";
    }
    // The caller's own thread is alive: its folder must be there, or /proc
    // is of another process namespace.
    struct stat own {};
    const std::string self = tasks + "/" + std::to_string(::gettid());
    if (::stat(self.c_str(), &own) != 0) {
        return self + ": " + std::strerror(errno);
    }
    return "";
}

}  // namespace detail

/// Whether the thread `tid` of this process runs, sleeps or has ended, read
/// from its stat file in `proc`; `unknown`, with the reason in `why`, where
/// /proc cannot tell. A thread that ended has no folder under
/// /proc/self/task any more, but neither has any thread where /proc is not
/// mounted: the two are told apart, or every wait would pass without looking.
inline ThreadLook lookAtThread(pid_t tid, std::string& why, const std::string& proc = "/proc") {
    const std::string folder = proc + "/self/task/" + std::to_string(tid);
    const std::string file = folder + "/stat";
    std::string stat;
    int err = 0;
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        err = errno;
    } else {
        char buffer[1024];
        for (;;) {
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n > 0) {
                stat.append(buffer, static_cast<std::size_t>(n));
                continue;
            }
            if (n < 0 && errno == EINTR) {
                continue;
            }
            err = n < 0 ? errno : 0;
            break;
        }
        ::close(fd);
    }
    if (err == 0 && !stat.empty()) {
        // The state follows the name, which is in parentheses and may hold
        // any byte.
        const auto name = stat.rfind(')');
        if (name == std::string::npos || name + 2 >= stat.size()) {
            why = file + " reads \"" + stat + "\", with no state";
            return ThreadLook::unknown;
        }
        const char state = stat[name + 2];
        if (state == 'Z' || state == 'X') {
            return ThreadLook::ended;
        }
        return state == 'S' ? ThreadLook::sleeps : ThreadLook::runs;
    }
    // Not there (ENOENT), or gone between the open and the read (ESRCH, or
    // nothing read): ended, if /proc shows our threads at all.
    if (err == ENOENT || err == ESRCH || err == 0) {
        why = detail::procShowsOurThreads(proc);
        if (!why.empty()) {
            return ThreadLook::unknown;
        }
        struct stat ignored {};
        if (::stat(folder.c_str(), &ignored) != 0 && errno == ENOENT) {
            return ThreadLook::ended;
        }
        why = file + (err == 0 ? " reads empty" : std::string(": ") + std::strerror(err)) +
              ", yet the thread's folder is there";
        return ThreadLook::unknown;
    }
    why = file + ": " + std::strerror(err);
    return ThreadLook::unknown;
}

/// Waits, bounded in real time, until every thread of `tids` sleeps or has
/// ended at once. A thread that has called into the code under test and
/// sleeps there waits for something else: that is the point a test holds
/// back for, where the code offers nothing to count. Fails at once, saying
/// why, where /proc (`proc`) cannot tell how a thread is.
inline ::testing::AssertionResult waitUntilThreadsSleep(const std::vector<pid_t>& tids,
                                                        std::chrono::milliseconds patience,
                                                        const std::string& proc = "/proc") {
    const auto deadline = std::chrono::steady_clock::now() + patience;
    for (;;) {
        bool all = true;
        for (const pid_t tid : tids) {
            std::string why;
            const ThreadLook look = lookAtThread(tid, why, proc);
            if (look == ThreadLook::unknown) {
                return ::testing::AssertionFailure()
                       << "cannot tell whether thread " << tid << " sleeps: " << why;
            }
            all = all && look != ThreadLook::runs;
        }
        if (all) {
            return ::testing::AssertionSuccess();
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            return ::testing::AssertionFailure()
                   << "the threads did not all sleep within " << patience.count() << " ms";
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

}  // namespace norvane::testing
