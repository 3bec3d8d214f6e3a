#pragma once

// Programs the app tests start: spawned with an argument vector and extra
// environment, waited for with deadlines, and always ended.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "TestSupport/TestEnvironment.hpp"

namespace norvane::testing {

using Deadline = std::chrono::steady_clock::time_point;

inline Deadline after(std::chrono::milliseconds wait) {
    return std::chrono::steady_clock::now() + wait;
}

/// Checks `done` every 20 ms until it holds or `deadline` passes.
inline bool poll(const std::function<bool()>& done, Deadline deadline) {
    for (;;) {
        if (done()) {
            return true;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

/// One started program. Destroying it ends the program (SIGTERM, then
/// SIGKILL after two seconds) and reaps it.
class ChildProcess {
public:
    enum class Streams {
        /// Standard output and error go to the output; input is this process's.
        redirected,
        /// Standard input, output and error are closed.
        closed,
    };

    /// What the program's environment is made from besides `environment`.
    enum class Inherits {
        /// `startedProgramEnvironment()`.
        testEnvironment,
        /// Nothing: a tool whose work must not change with who runs the tests.
        nothing,
    };

    /// `environment` is added to `startedProgramEnvironment()`: this
    /// process's, less what no started program inherits, in the tests'
    /// locale (or to nothing, as `inherits` says). An empty value removes
    /// the variable. Every signal has its
    /// default action and none is blocked, whatever this process was given:
    /// a case that means otherwise starts the program through `env`. Output
    /// goes to `output` when given, else it is dropped.
    ChildProcess(std::vector<std::string> arguments,
                 const std::map<std::string, std::string>& environment,
                 const std::optional<std::string>& output = std::nullopt,
                 Streams streams = Streams::redirected,
                 Inherits inherits = Inherits::testEnvironment) {
        std::map<std::string, std::string> merged;
        if (inherits == Inherits::testEnvironment) {
            merged = startedProgramEnvironment();
        }
        for (const auto& [name, value] : environment) {
            if (value.empty()) {
                merged.erase(name);
            } else {
                merged[name] = value;
            }
        }
        std::vector<std::string> envText;
        for (const auto& [name, value] : merged) {
            envText.push_back(name + "=" + value);
        }
        std::vector<char*> argv;
        for (auto& a : arguments) {
            argv.push_back(a.data());
        }
        argv.push_back(nullptr);
        std::vector<char*> envp;
        for (auto& e : envText) {
            envp.push_back(e.data());
        }
        envp.push_back(nullptr);

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        const std::string sink = output.value_or("/dev/null");
        if (streams == Streams::closed) {
            for (const int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
                posix_spawn_file_actions_addclose(&actions, fd);
            }
        } else {
            posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, sink.c_str(),
                                             O_WRONLY | O_CREAT | O_APPEND, 0600);
            posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
        }
        // A test run from nohup or a script's background job ignores INT and
        // HUP, and the app keeps an inherited ignore by design.
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        sigset_t all;
        sigfillset(&all);
        sigset_t none;
        sigemptyset(&none);
        posix_spawnattr_setsigdefault(&attributes, &all);
        posix_spawnattr_setsigmask(&attributes, &none);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
        const int rc =
            posix_spawn(&pid_, argv[0], &actions, &attributes, argv.data(), envp.data());
        posix_spawnattr_destroy(&attributes);
        posix_spawn_file_actions_destroy(&actions);
        if (rc != 0) {
            pid_ = -1;
            throw std::runtime_error("cannot start " + arguments[0] + ": " + std::strerror(rc));
        }
    }
    ~ChildProcess() {
        if (pid_ > 0 && !exited_) {
            ::kill(pid_, SIGTERM);
            if (!waitForExit(after(std::chrono::seconds(2)))) {
                ::kill(pid_, SIGKILL);
                (void)waitForExit(after(std::chrono::seconds(5)));
            }
        }
    }
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    [[nodiscard]] pid_t pid() const { return pid_; }
    void signal(int number) const { ::kill(pid_, number); }

    /// True once the program has ended; its wait status is then `status()`.
    bool waitForExit(Deadline deadline) {
        return poll(
            [&] {
                if (exited_) {
                    return true;
                }
                int status = 0;
                if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                    exited_ = true;
                    status_ = status;
                }
                return exited_;
            },
            deadline);
    }
    [[nodiscard]] bool hasExited() { return waitForExit(std::chrono::steady_clock::now()); }
    [[nodiscard]] int status() const { return status_; }

private:
    pid_t pid_ = -1;
    bool exited_ = false;
    int status_ = 0;
};

/// Runs a program to its end (at most ten seconds) and returns its output.
inline std::optional<std::string> runForOutput(std::vector<std::string> arguments,
                                               const std::map<std::string, std::string>& env,
                                               const std::string& scratch) {
    std::remove(scratch.c_str());
    ChildProcess child(std::move(arguments), env, scratch);
    if (!child.waitForExit(after(std::chrono::seconds(10))) || !WIFEXITED(child.status()) ||
        WEXITSTATUS(child.status()) != 0) {
        return std::nullopt;
    }
    std::string text;
    if (FILE* f = std::fopen(scratch.c_str(), "r")) {
        char buffer[4096];
        std::size_t n = 0;
        while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) {
            text.append(buffer, n);
        }
        std::fclose(f);
    }
    return text;
}

}  // namespace norvane::testing
