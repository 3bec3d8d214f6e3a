#include "Platform/Process/ProcessRunner.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <chrono>
#include <cstring>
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

std::int32_t statusOf(int status) {
    if (WIFEXITED(status)) {
        return WEXITSTATUS(status);
    }
    if (WIFSIGNALED(status)) {
        return WTERMSIG(status);
    }
    return -1;
}

}  // namespace

std::int32_t PosixProcessRunner::run(const std::string& path,
                                     const std::vector<std::string>& arguments,
                                     CoreTypes::Duration timeout) {
    FileActions files;
    posix_spawn_file_actions_addopen(&files.actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&files.actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);

    std::vector<char*> argv;
    argv.reserve(arguments.size() + 2);
    argv.push_back(const_cast<char*>(path.c_str()));
    for (const auto& a : arguments) {
        argv.push_back(const_cast<char*>(a.c_str()));
    }
    argv.push_back(nullptr);

    pid_t pid = 0;
    const int rc = posix_spawn(&pid, path.c_str(), &files.actions, nullptr, argv.data(), environ);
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
    const bool inTime = exited.receiveUntil(*clock_, clock_->now() + timeout).has_value();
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

}  // namespace norvane::Platform
