/*
 * Starts the real service program as a child process and checks its output, exit code and log. The
 * Service class spawns the child in its constructor with both output streams on pipes, gathers
 * their text while waiting, and keeps the wait status once the child is reaped. Tests call
 * finish() before they look at the exit code or the ending signal. A run without arguments doesn't
 * end by itself, so there a signal has to come before finish().
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "CoreTypesTests/TempFolder.hpp"
#include "TestSupport/Paths.hpp"
#include "norvaned/DaemonArguments.hpp"

// POSIX leaves it to the program to declare this variable.
extern char** environ;

namespace {

// The output tests compare with this text, and one separate test pins its wording, so an edit to
// the help needs a change in one place here.
const std::string kHelp = norvane::norvaned::DaemonArguments::helpText();
const std::string kFixtures = norvane::testing::fixturesDir().string();

// The program as a child process with its own standard output and error.
class Service {
public:
    explicit Service(const std::vector<std::string>& arguments,
                     const std::map<std::string, std::string>& env = {}) {
        // A map, so that a variable passed by the test replaces the inherited one instead of
        // appearing twice.
        std::map<std::string, std::string> all;
        for (char** e = environ; *e != nullptr; ++e) {
            const std::string entry(*e);
            const auto eq = entry.find('=');
            all[entry.substr(0, eq)] = eq == std::string::npos ? "" : entry.substr(eq + 1);
        }
        // Removed so that the settings of the shell running the tests don't reach the child. This
        // happens before the test's own variables are added, so a test can still set either of
        // them.
        all.erase("NORVANE_LOG_STDERR");
        all.erase("NORVANE_SIMULATED_MACHINE");
        for (const auto& [k, v] : env) {
            all[k] = v;
        }
        std::vector<std::string> envStrings;
        for (const auto& [k, v] : all) {
            envStrings.push_back(k + "=" + v);
        }
        // The pointers refer into envStrings, so that vector must be complete first: growing it
        // later could move the strings. The argument list below follows the same pattern.
        std::vector<char*> envp;
        for (auto& s : envStrings) {
            envp.push_back(s.data());
        }
        // posix_spawn finds the end of both arrays by a null pointer.
        envp.push_back(nullptr);

        std::vector<std::string> argStrings{NORVANED_PROGRAM};
        argStrings.insert(argStrings.end(), arguments.begin(), arguments.end());
        std::vector<char*> argv;
        for (auto& s : argStrings) {
            argv.push_back(s.data());
        }
        argv.push_back(nullptr);

        int out[2];
        int err[2];
        // Close-on-exec keeps the original pipe ends out of the child. The copies made by dup2
        // don't carry the flag, so its standard output and error stay open.
        EXPECT_EQ(::pipe2(out, O_CLOEXEC), 0);
        EXPECT_EQ(::pipe2(err, O_CLOEXEC), 0);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
        EXPECT_EQ(::posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data()), 0);
        // The parent's write ends are closed next. A pipe reports its end only when no write end
        // is left open, so without this drain() would run into its timeout.
        posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        ::close(err[1]);
        out_ = out[0];
        err_ = err[0];
    }
    ~Service() {
        // Only a child not yet reaped is killed, since a reaped process ID may already belong to
        // another process.
        if (pid_ > 0 && !status_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        ::close(out_);
        ::close(err_);
    }
    // A copy would kill the same child and close the same descriptors a second time.
    Service(const Service&) = delete;
    Service& operator=(const Service&) = delete;

    /// Reads both streams to their end, then reaps the child.
    void finish() {
        // Reading comes before waiting, because a child blocked on a full pipe would never exit.
        drain(std::nullopt);
        int status = 0;
        ::waitpid(pid_, &status, 0);
        status_ = status;
    }

    /// Reads standard error until it holds a whole line (bounded in real
    /// time, as a guard against a hang, not as a pause).
    bool waitForErrorLine() { return drain('\n'); }

    void signal(int sig) { ::kill(pid_, sig); }

    /// What each of the child's open descriptors refers to.
    [[nodiscard]] std::vector<std::string> openFiles() const {
        std::vector<std::string> files;
        // Needs the /proc file system and a child that is still running, so call it before
        // finish().
        const auto folder = std::filesystem::path("/proc") / std::to_string(pid_) / "fd";
        for (const auto& entry : std::filesystem::directory_iterator(folder)) {
            // A descriptor that closes between the listing and this read gives an empty name
            // instead of an exception.
            std::error_code ec;
            files.push_back(std::filesystem::read_symlink(entry.path(), ec).string());
        }
        return files;
    }

    [[nodiscard]] const std::string& out() const { return outText_; }
    [[nodiscard]] const std::string& err() const { return errText_; }
    // Empty before finish(), and also when a signal ended the child; termSignal() covers that
    // case.
    [[nodiscard]] std::optional<int> exitCode() const {
        return status_ && WIFEXITED(*status_) ? std::optional(WEXITSTATUS(*status_)) : std::nullopt;
    }
    [[nodiscard]] std::optional<int> termSignal() const {
        return status_ && WIFSIGNALED(*status_) ? std::optional(WTERMSIG(*status_)) : std::nullopt;
    }

private:
    // With a stop character, returns true once the error text holds it, and false on a timeout or
    // when both streams end without it. With none, returns true when both streams have ended. Both
    // are read in turn, so neither pipe can fill up and stall the child.
    bool drain(std::optional<char> stopAtErrorChar) {
        bool outOpen = true;
        bool errOpen = true;
        while (outOpen || errOpen) {
            if (stopAtErrorChar && errText_.find(*stopAtErrorChar) != std::string::npos) {
                return true;
            }
            std::array<pollfd, 2> fds{{{out_, POLLIN, 0}, {err_, POLLIN, 0}}};
            // The limit of 20 seconds applies to each wait for new data, not to the whole run.
            if (::poll(fds.data(), fds.size(), 20000) <= 0) {
                return false;
            }
            outOpen = outOpen && readInto(fds[0], outText_);
            errOpen = errOpen && readInto(fds[1], errText_);
            if (!outOpen) {
                out_ = closed(out_);
            }
            if (!errOpen) {
                err_ = closed(err_);
            }
        }
        return !stopAtErrorChar;
    }
    // Tells whether the stream is still open. One with nothing to report stays open. A hangup has
    // to lead to a read as well: an ended pipe may report only that, and skipping it would make
    // the loop spin.
    static bool readInto(const pollfd& fd, std::string& text) {
        if (fd.fd < 0 || (fd.revents & (POLLIN | POLLHUP)) == 0) {
            return fd.fd >= 0;
        }
        char buffer[4096];
        const auto n = ::read(fd.fd, buffer, sizeof buffer);
        if (n <= 0) {
            return false;
        }
        text.append(buffer, static_cast<std::size_t>(n));
        return true;
    }
    // A finished stream is closed and left out of later polls (fd -1).
    static int closed(int fd) {
        if (fd >= 0) {
            ::close(fd);
        }
        return -1;
    }

    pid_t pid_ = -1;
    int out_ = -1;
    int err_ = -1;
    std::string outText_;
    std::string errText_;
    // The raw wait status. It also tells the destructor that the child has been reaped.
    std::optional<int> status_;
};

}  // namespace

TEST(ServiceProcess, HelpGoesToStandardOutput) {
    for (const auto& args : std::vector<std::vector<std::string>>{{"--help"}, {"-h", "extra"}}) {
        Service service(args);
        service.finish();
        EXPECT_EQ(service.out(), kHelp + "\n");
        EXPECT_EQ(service.err(), "");
        EXPECT_EQ(service.exitCode(), 0);
    }
}

TEST(ServiceProcess, HelpTextIsExact) {
    EXPECT_EQ(kHelp,
              "The Norvane privileged service.\n"
              "\n"
              "Started by launchd; there is nothing to run by hand except the check.\n"
              "\n"
              "  --self-test   create a display, verify it, release it, and report\n"
              "  --help        print this text\n"
              "\n"
              "Exit codes: 0 success, 1 the check failed, 2 unknown argument.");
}

TEST(ServiceProcess, UnknownArgumentsGoToStandardErrorWithTheHelp) {
    const std::vector<std::pair<std::string, std::string>> cases{
        {"-H", "Norvane: unknown argument '-H'\n"},
        {"--HELP", "Norvane: unknown argument '--HELP'\n"},
        {"", "Norvane: unknown argument ''\n"},
    };
    for (const auto& [argument, line] : cases) {
        // The empty argument is really passed on, so the child reports it instead of entering run
        // mode.
        Service service({argument});
        service.finish();
        EXPECT_EQ(service.out(), "");
        EXPECT_EQ(service.err(), line + kHelp + "\n");
        EXPECT_EQ(service.exitCode(), 2);
    }
}

TEST(ServiceProcess, SelfTestPassesOnTheDefaultMachine) {
    // A temporary home keeps the child's files out of the home folder of whoever runs the tests.
    norvane::testing::TempFolder home;
    Service service({"--self-test"}, {{"HOME", home.path().string()}});
    service.finish();
    // The child runs under the same user as the test, so the expected ID is computed, not fixed.
    const std::string uid = "uid " + std::to_string(::getuid());
    // The default machine starts with displays 1 and 2, so the new one gets ID 3.
    EXPECT_EQ(service.out(), uid +
                                 ", displays before: [1, 2]\n"
                                 "created display 3 at 150 PPI\n"
                                 "machine reports: 5120x1440\n"
                                 "released\n"
                                 "PASS\n");
    EXPECT_EQ(service.err(), "");
    EXPECT_EQ(service.exitCode(), 0);
}

TEST(ServiceProcess, SelfTestFailsWhereVirtualDisplaysAreBlocked) {
    norvane::testing::TempFolder home;
    Service service({"--self-test"}, {{"HOME", home.path().string()},
                                      {"NORVANE_SIMULATED_MACHINE",
                                       kFixtures + "/Machines/NoVirtualDisplays.json"}});
    service.finish();
    EXPECT_EQ(service.out(), "uid " + std::to_string(::getuid()) +
                                 ", displays before: [1]\n"
                                 "private interface unavailable: This version of macOS does not "
                                 "expose the interface used to create virtual displays.\n");
    EXPECT_EQ(service.exitCode(), 1);
}

TEST(ServiceProcess, RunModeAnnouncesItselfOnceAndIdlesUntilStopped) {
    norvane::testing::TempFolder home;
    Service service({}, {{"HOME", home.path().string()}});
    // The announcement shows that the service is up. Listing its files or stopping it earlier
    // would race with its start.
    ASSERT_TRUE(service.waitForErrorLine());
    // Idle, it holds nothing of the user's: no log or lock file stays open.
    const auto held = service.openFiles();
    for (const auto& file : held) {
        EXPECT_FALSE(file.starts_with(home.path().string())) << file;
    }
    // Without this, the loop above would pass on an empty list.
    EXPECT_FALSE(held.empty()) << "its standard streams are listed";
    service.signal(SIGTERM);
    service.finish();
    EXPECT_EQ(service.err(), "Norvane service: started, nothing to serve yet\n");
    EXPECT_EQ(service.out(), "");
    // Ending through the signal, rather than with an exit code, shows that the service was still
    // idling.
    EXPECT_EQ(service.termSignal(), SIGTERM) << "it never exits by itself";

    // Read after finish(), when the child can no longer write to it. The path lies under the
    // temporary home.
    std::ifstream log(home.path() / "Library/Application Support/Norvane/Logs/norvane.jsonl");
    std::stringstream text;
    text << log.rdbuf();
    EXPECT_NE(text.str().find("service starting as uid " + std::to_string(::getuid())),
              std::string::npos)
        << text.str();
}
