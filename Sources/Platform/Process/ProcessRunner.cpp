#include "Platform/Process/ProcessRunner.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <functional>
#include <thread>

#include "CoreTypes/Support/Channel.hpp"
#include "CoreTypes/Text/NumberText.hpp"

extern char** environ;

namespace norvane::Platform {

std::string ProcessError::description() const {
    if (const auto* c = as<LaunchFailed>()) {
        return std::string(std::strerror(c->errorNumber)) + " (errno " +
               std::to_string(c->errorNumber) + ")";
    }
    const auto& t = std::get<TimedOut>(value_);
    const double seconds = std::chrono::duration<double>(t.timeout).count();
    return "did not exit within " + CoreTypes::describeDouble(seconds) + " s and was killed";
}

PosixProcessRunner::PosixProcessRunner(std::shared_ptr<CoreTypes::Clock> clock)
    : clock_(std::move(clock)) {}

namespace {

// Owns the spawn attributes for the length of one launch.
struct FileActions {
    posix_spawn_file_actions_t actions{};
    FileActions() { posix_spawn_file_actions_init(&actions); }
    ~FileActions() { posix_spawn_file_actions_destroy(&actions); }
    FileActions(const FileActions&) = delete;
    FileActions& operator=(const FileActions&) = delete;
};

// The app ignores SIGPIPE, and an ignored signal stays ignored across exec:
// a program it starts gets the default back, as it would from a shell.
struct DefaultSignals {
    posix_spawnattr_t attributes{};
    DefaultSignals() {
        posix_spawnattr_init(&attributes);
        sigset_t defaults;
        sigemptyset(&defaults);
        sigaddset(&defaults, SIGPIPE);
        posix_spawnattr_setsigdefault(&attributes, &defaults);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
    }
    ~DefaultSignals() { posix_spawnattr_destroy(&attributes); }
    DefaultSignals(const DefaultSignals&) = delete;
    DefaultSignals& operator=(const DefaultSignals&) = delete;
};

std::int32_t statusOf(int status) {
    if (WIFEXITED(status)) {
        return WEXITSTATUS(status);
    }
    if (WIFSIGNALED(status)) {
        return WTERMSIG(status);
    }
    return -1;
}

std::vector<char*> argumentVector(const std::string& path, const std::vector<std::string>& arguments) {
    std::vector<char*> argv;
    argv.reserve(arguments.size() + 2);
    argv.push_back(const_cast<char*>(path.c_str()));
    for (const auto& a : arguments) {
        argv.push_back(const_cast<char*>(a.c_str()));
    }
    argv.push_back(nullptr);
    return argv;
}

// Starts the program with `files` and waits for it on `clock`, killing it at
// the timeout. Throws ProcessError.
std::int32_t spawnAndWait(CoreTypes::Clock& clock, const std::string& path,
                          const std::vector<std::string>& arguments, CoreTypes::Duration timeout,
                          const FileActions& files, const std::function<void()>& afterSpawn) {
    auto argv = argumentVector(path, arguments);
    pid_t pid = 0;
    const DefaultSignals signals;
    const int rc =
        posix_spawn(&pid, path.c_str(), &files.actions, &signals.attributes, argv.data(), environ);
    afterSpawn();
    if (rc != 0) {
        throw ProcessError(ProcessError::LaunchFailed{path, rc});
    }

    // The watcher only observes the exit (WNOWAIT); this thread reaps. So the
    // pid stays ours until the kill below is done and cannot be reused.
    CoreTypes::Channel<bool> exited;
    std::thread watcher([pid, &exited] {
        siginfo_t info{};
        while (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) == -1 &&
               errno == EINTR) {
        }
        exited.send(true);
    });
    const bool inTime = exited.receiveUntil(clock, clock.now() + timeout).has_value();
    if (!inTime) {
        kill(pid, SIGKILL);
        exited.receive();
    }
    watcher.join();
    int status = 0;
    while (waitpid(pid, &status, 0) == -1 && errno == EINTR) {
    }
    if (!inTime) {
        throw ProcessError(ProcessError::TimedOut{path, timeout});
    }
    return statusOf(status);
}

// Reads `fd` to its end, keeping the first kMaxCapturedOutput bytes. Once
// `exited` is set it also stops at the first quiet moment, so a grandchild
// that kept the pipe open cannot hold the caller.
void drainPipe(int fd, std::string& output, const std::atomic<bool>& exited) {
    std::array<char, 16384> buffer{};
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        const int ready = poll(&p, 1, 50);
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        if (ready == 0) {
            if (exited.load()) {
                return;
            }
            continue;
        }
        const ssize_t n = read(fd, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return;
        }
        const auto room = ProcessRunner::kMaxCapturedOutput - output.size();
        output.append(buffer.data(), std::min(static_cast<std::size_t>(n), room));
    }
}

}  // namespace

std::int32_t PosixProcessRunner::run(const std::string& path,
                                     const std::vector<std::string>& arguments,
                                     CoreTypes::Duration timeout) {
    FileActions files;
    posix_spawn_file_actions_addopen(&files.actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&files.actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    return spawnAndWait(*clock_, path, arguments, timeout, files, [] {});
}

ProcessOutput PosixProcessRunner::runCapturing(const std::string& path,
                                               const std::vector<std::string>& arguments,
                                               CoreTypes::Duration timeout) {
    std::array<int, 2> pipeEnds{};
    if (pipe2(pipeEnds.data(), O_CLOEXEC) != 0) {
        throw ProcessError(ProcessError::LaunchFailed{path, errno});
    }
    FileActions files;
    posix_spawn_file_actions_adddup2(&files.actions, pipeEnds[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&files.actions, pipeEnds[1], STDERR_FILENO);

    std::string output;
    std::atomic<bool> exited{false};
    std::thread reader([&] { drainPipe(pipeEnds[0], output, exited); });
    const auto finish = [&] {
        exited.store(true);
        reader.join();
        close(pipeEnds[0]);
    };
    std::int32_t status = 0;
    try {
        // Our copy of the write end goes once the child has its own, so the
        // reader sees the end of the output when the program exits.
        status = spawnAndWait(*clock_, path, arguments, timeout, files,
                              [&] { close(pipeEnds[1]); });
    } catch (...) {
        finish();
        throw;
    }
    finish();
    return ProcessOutput{status, std::move(output)};
}

}  // namespace norvane::Platform
