// The built app as a person and a script meet it: offscreen with its
// command socket, and on a real X desktop with a system tray.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "AppTestSupport.hpp"
#include "CoreTypes/Model/Config.hpp"
#include "CoreTypesTests/TempFolder.hpp"
#include "DesktopSession.hpp"
#include "ExtraDocks/Panel/DockPanelModel.hpp"
#include "Persistence/ConfigStore.hpp"
#include "TestSupport/ExtraDocksTestSupport.hpp"
#include "TestSupport/Paths.hpp"

namespace norvane::testing {
namespace {

/// The resident memory of process `pid` in KiB, or -1 once it is gone.
long residentKiB(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("VmRSS:", 0) == 0) {
            return std::stol(line.substr(6));
        }
    }
    return -1;
}

/// True once process `pid` has used no processor time for half a second, by
/// `deadline`: what it was given to do is done. Its time is read in clock
/// ticks from /proc (utime and stime, the 14th and 15th fields).
bool settles(pid_t pid, Deadline deadline) {
    const auto used = [pid]() -> long {
        std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
        std::string line;
        std::getline(in, line);
        // The name, in parentheses, may hold spaces; the 3rd field follows it.
        const auto name = line.rfind(')');
        if (name == std::string::npos) {
            return -1;
        }
        std::istringstream fields(line.substr(name + 1));
        std::string field;
        long ticks = 0;
        for (int n = 3; n <= 15 && fields >> field; ++n) {
            if (n >= 14) {
                ticks += std::stol(field);
            }
        }
        return fields ? ticks : -1;
    };
    long last = used();
    auto since = std::chrono::steady_clock::now();
    return poll(
        [&] {
            const long now = used();
            if (now != last) {
                last = now;
                since = std::chrono::steady_clock::now();
            }
            return now >= 0 && std::chrono::steady_clock::now() - since >= 500ms;
        },
        deadline);
}

TEST(NorvaneApp, ServesItsSocketOffscreenAndEndsCleanlyOnSigterm) {
    const TempFolder home(shortPath);
    auto environment = appEnvironment(home.path());
    environment["QT_QPA_PLATFORM"] = "offscreen";
    const fs::path socket = supportFolder(home.path()) / "nvctl.sock";
    ChildProcess app({appPath()}, environment, (home.path() / "app.log").string());

    std::optional<std::string> reply;
    ASSERT_TRUE(
        poll([&] { return (reply = ask(socket, R"({"status":{}})")).has_value(); }, after(20s)));
    EXPECT_NE(reply->find("stateDescription"), std::string::npos) << *reply;

    app.signal(SIGTERM);
    ASSERT_TRUE(app.waitForExit(after(10s)));
    ASSERT_TRUE(WIFEXITED(app.status()));
    EXPECT_EQ(WEXITSTATUS(app.status()), 0);
    EXPECT_FALSE(fs::exists(socket));
}

TEST(NorvaneApp, AQuitRightAfterASwitchStillRecordsTheActiveGroup) {
    for (int run = 0; run < 2; ++run) {
        const TempFolder home(shortPath);
        CoreTypes::Config config = CoreTypes::Config::empty();
        for (const char* name : {"Work", "Virt"}) {
            config.groups.push_back(physicalGroup(name));
        }
        Persistence::ConfigStore(supportFolder(home.path())).save(config);
        auto environment = appEnvironment(home.path());
        environment["QT_QPA_PLATFORM"] = "offscreen";
        const fs::path socket = supportFolder(home.path()) / "nvctl.sock";
        ChildProcess app({appPath()}, environment, (home.path() / "app.log").string());
        ASSERT_TRUE(poll([&] { return ask(socket, R"({"status":{}})").has_value(); }, after(20s)));

        EXPECT_EQ(ask(socket, R"({"activate":{"group":"Virt"}})"),
                  "{\"ok\":{\"_0\":\"activated Virt\"}}\n");
        app.signal(SIGTERM);
        ASSERT_TRUE(app.waitForExit(after(10s)));
        EXPECT_EQ(WEXITSTATUS(app.status()), 0);
        const auto stored = Persistence::ConfigStore(supportFolder(home.path())).load().config;
        EXPECT_EQ(stored.activeGroupID, config.groups[1].id) << "run " << run;
    }
}

/// What an offscreen app of `home` needs: "Work" and "Home" of the machine's
/// own displays, switched without asking, and no offers at launch.
void writeTwoGroups(const fs::path& home) {
    Persistence::ConfigStore(supportFolder(home)).save(physicalGroups({"Work", "Home"}));
}

TEST(NorvaneApp, ASecondLaunchHandsItsURLsToTheRunningAppAndEnds) {
    const TempFolder home(shortPath);
    writeTwoGroups(home.path());
    auto environment = appEnvironment(home.path());
    environment["QT_QPA_PLATFORM"] = "offscreen";
    const fs::path support = supportFolder(home.path());
    const fs::path socket = support / "nvctl.sock";
    const fs::path config = support / "config.json";
    std::optional<ChildProcess> first;
    first.emplace(std::vector<std::string>{appPath()}, environment,
                  (home.path() / "first.log").string());
    ASSERT_TRUE(startsAnswering(*first, socket));

    // A later launch: what it printed, how it ended, how long it took, and
    // how long from the moment it began to hand over, when its own clock
    // starts: a loaded machine can take seconds to start it before that.
    struct Launch {
        std::string output;
        int status = -1;
        std::chrono::milliseconds took{};
        std::chrono::milliseconds handingOver{};
    };
    int launches = 0;
    const auto launch = [&](std::vector<std::string> urls) {
        urls.insert(urls.begin(), appPath());
        const fs::path output = home.path() / ("launch-" + std::to_string(++launches) + ".log");
        const auto start = std::chrono::steady_clock::now();
        ChildProcess later(urls, environment, output.string());
        Launch result;
        const auto handOff = watchHandOff(later);
        if (handOff && later.waitForExit(handOff->closed + kProcessPatience)) {
            result.status = later.status();
            const auto end = std::chrono::steady_clock::now();
            result.took = std::chrono::duration_cast<std::chrono::milliseconds>(end - start);
            result.handingOver =
                std::chrono::duration_cast<std::chrono::milliseconds>(end - handOff->began);
        }
        result.output = contents(output);
        return result;
    };
    const auto exitedWith = [](const Launch& l, int code) {
        return WIFEXITED(l.status) && WEXITSTATUS(l.status) == code;
    };
    // The launch logs nothing: it builds none of the app.
    const auto loggedNothing = [](const Launch& l) {
        return l.output.find("Norvane[") == std::string::npos;
    };
    const auto appProcesses = [&] { return processesWith("HOME=" + home.path().string()); };

    const Launch activating = launch({"norvane://activate?group=Work"});
    EXPECT_TRUE(exitedWith(activating, 0)) << activating.status << "\n" << activating.output;
    EXPECT_NE(activating.output.find("Norvane is already running and took the URL.\n"),
              std::string::npos)
        << activating.output;
    EXPECT_TRUE(loggedNothing(activating)) << activating.output;
    EXPECT_EQ(awaitActive(socket, "Work"), "");
    // The app records the active group once the switch is over, a moment
    // after its status says so.
    EXPECT_TRUE(poll(
        [&] {
            const auto stored = Persistence::ConfigStore(support).load().config;
            return stored.activeGroupID == stored.groups[0].id;
        },
        after(10s)));
    EXPECT_EQ(appProcesses(), std::vector<pid_t>{first->pid()});

    const Launch plain = launch({});
    EXPECT_TRUE(exitedWith(plain, 0)) << plain.status << "\n" << plain.output;
    EXPECT_NE(plain.output.find("Norvane is already running.\n"), std::string::npos)
        << plain.output;
    EXPECT_TRUE(loggedNothing(plain)) << plain.output;
    // The URL's hand-off waits for no switch: from its beginning to the
    // launch's end it takes less than the whole of the plain launch, which
    // hands over nothing, and a second.
    EXPECT_LT(activating.handingOver, plain.took + 1s * kSanitiserSlowdown);

    // A hung app: the launch says so and ends, and changes nothing.
    const std::string configBefore = contents(config);
    const auto writtenBefore = fs::last_write_time(config);
    first->signal(SIGSTOP);
    const Launch hung = launch({"norvane://deactivate"});
    first->signal(SIGCONT);
    EXPECT_TRUE(WIFEXITED(hung.status) && WEXITSTATUS(hung.status) != 0) << hung.status;
    // It gives up 5 s after it began to hand over; its end then may take
    // longer than the plain launch's did, which is allowed twice over.
    EXPECT_LT(hung.handingOver, kHandOffTimeout + 2 * plain.took + 1s * kSanitiserSlowdown);
    EXPECT_NE(hung.output.find("Norvane: the running app did not answer within 5 s\n"),
              std::string::npos)
        << hung.output;
    EXPECT_TRUE(loggedNothing(hung)) << hung.output;
    EXPECT_EQ(contents(config), configBefore);
    EXPECT_EQ(fs::last_write_time(config), writtenBefore);
    // The URLs it gave up on are dropped, not opened once the app goes on.
    EXPECT_EQ(awaitActive(socket, "Work"), "");
    EXPECT_TRUE(poll(
        [&] {
            return contents(home.path() / "first.log")
                       .find("launch hand-off failed: the launch hung up") != std::string::npos;
        },
        after(10s)));
    EXPECT_EQ(awaitActive(socket, "Work"), "");
    std::printf(
        "[ figures  ] second launch: with a URL %lld ms (handing over %lld ms), without %lld ms; "
        "against a stopped app %lld ms (handing over %lld ms)\n",
        static_cast<long long>(activating.took.count()),
        static_cast<long long>(activating.handingOver.count()),
        static_cast<long long>(plain.took.count()), static_cast<long long>(hung.took.count()),
        static_cast<long long>(hung.handingOver.count()));

    // Killed, the app leaves no claim behind: the next launch is the app.
    first->signal(SIGKILL);
    ASSERT_TRUE(first->waitForExit(after(10s)));
    first.emplace(std::vector<std::string>{appPath(), "norvane://activate?group=Home"}, environment,
                  (home.path() / "next.log").string());
    ASSERT_TRUE(startsAnswering(*first, socket));
    EXPECT_EQ(awaitActive(socket, "Home"), "");
    EXPECT_EQ(appProcesses(), std::vector<pid_t>{first->pid()});
    first->signal(SIGTERM);
    ASSERT_TRUE(first->waitForExit(after(10s)));
    EXPECT_TRUE(WIFEXITED(first->status()) && WEXITSTATUS(first->status()) == 0);
    EXPECT_FALSE(fs::exists(support / "instance.sock"));
}

// MARK: Signals and streams nobody reads

/// A pipe whose ends the test closes once a program writes to it: the
/// program's output then goes where nobody reads, as into `| true` once
/// `true` has ended. The program opens the writing end by its name here.
class UnreadPipe {
public:
    UnreadPipe() {
        if (::pipe2(ends_, O_CLOEXEC) != 0) {
            throw std::runtime_error("no pipe");
        }
    }
    ~UnreadPipe() { close(); }
    UnreadPipe(const UnreadPipe&) = delete;
    UnreadPipe& operator=(const UnreadPipe&) = delete;

    /// The writing end, for a program started now to open as its output.
    [[nodiscard]] std::string writingEnd() const { return "/dev/fd/" + std::to_string(ends_[1]); }
    /// True while the pipe has no room for a line of PIPE_BUF bytes: what it
    /// then takes goes in behind text already there.
    [[nodiscard]] bool full() const {
        const int probe = ::open(writingEnd().c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (probe < 0) {
            return false;
        }
        const std::string line(PIPE_BUF, '\n');
        const bool refused = ::write(probe, line.data(), line.size()) < 0 && errno == EAGAIN;
        ::close(probe);
        return refused;
    }
    /// Leaves the started program the only holder of the writing end, and
    /// nobody holding the reading end.
    void close() {
        for (int& end : ends_) {
            if (end >= 0) {
                ::close(end);
                end = -1;
            }
        }
    }

private:
    int ends_[2] = {-1, -1};
};

/// A pipe the test reads: a program started now writes to `writingEnd()`.
class ReadPipe {
public:
    ReadPipe() {
        if (::pipe2(ends_, O_CLOEXEC) != 0) {
            throw std::runtime_error("no pipe");
        }
    }
    ~ReadPipe() {
        for (const int end : ends_) {
            if (end >= 0) {
                ::close(end);
            }
        }
    }
    ReadPipe(const ReadPipe&) = delete;
    ReadPipe& operator=(const ReadPipe&) = delete;

    [[nodiscard]] std::string writingEnd() const { return "/dev/fd/" + std::to_string(ends_[1]); }

    /// What came, once every writer has closed the pipe, or by `deadline`.
    std::string readToEnd(Deadline deadline) {
        if (ends_[1] >= 0) {
            ::close(std::exchange(ends_[1], -1));
        }
        std::string text;
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            pollfd reading{.fd = ends_[0], .events = POLLIN, .revents = 0};
            if (left.count() <= 0 || ::poll(&reading, 1, static_cast<int>(left.count())) <= 0) {
                return text;
            }
            char buffer[4096];
            const ssize_t n = ::read(ends_[0], buffer, sizeof buffer);
            if (n <= 0) {
                return text;
            }
            text.append(buffer, static_cast<std::size_t>(n));
        }
    }

private:
    int ends_[2] = {-1, -1};
};

/// Writes to the stream at `path` until it takes no more: a reader that
/// stalled before the app was started into it.
void fillUp(const std::string& path) {
    const int filler = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(filler, 0) << path;
    const std::string block(64, 'x');
    while (::write(filler, block.data(), block.size()) > 0) {
    }
    ::close(filler);
}

/// The environment of an offscreen app over `home`, where "Work" and "Home"
/// are saved.
std::map<std::string, std::string> offscreenWithTwoGroups(const fs::path& home) {
    Persistence::ConfigStore(supportFolder(home)).save(physicalGroups({"Work", "Home"}));
    auto environment = appEnvironment(home);
    environment["QT_QPA_PLATFORM"] = "offscreen";
    return environment;
}

/// True once the app of `home` answers its status, false once it has ended
/// or after a minute.
bool answers(ChildProcess& app, const fs::path& home) {
    const fs::path socket = supportFolder(home) / "nvctl.sock";
    return poll([&] { return app.hasExited() || ask(socket, R"({"status":{}})").has_value(); },
                after(60s)) &&
           !app.hasExited();
}

/// True once the app at `socket` answers that it switched to `group`; a
/// loaded machine may take seconds to answer.
bool switchesTo(const fs::path& socket, const std::string& group) {
    std::optional<std::string> reply;
    try {
        Automation::testing::SocketClient client(socket, 15s);
        client.send(R"({"activate":{"group":")" + group + "\"}}\n");
        client.finishSending();
        reply = client.readToEnd();
    } catch (const std::runtime_error&) {
    }
    return reply == "{\"ok\":{\"_0\":\"activated " + group + "\"}}\n";
}

/// An offscreen app over `home` with "Work" and "Home", its output going to
/// `output`; `spawned` runs as soon as it has started. True once it answers
/// its status, false once it has ended or after a minute.
bool startOffscreen(std::optional<ChildProcess>& app, const fs::path& home,
                    const std::string& output, const std::function<void()>& spawned = {}) {
    app.emplace(std::vector<std::string>{appPath()}, offscreenWithTwoGroups(home), output);
    if (spawned) {
        spawned();
    }
    return answers(*app, home);
}

TEST(NorvaneApp, RunsWhateverTMPDIRHolds) {
    // Left over from another login: a folder since removed, or a file.
    const TempFolder temporary;
    const fs::path file = temporary.path() / "file";
    std::ofstream(file) << "not a folder";
    for (const fs::path& tmpdir : {temporary.path() / "removed", file}) {
        SCOPED_TRACE(tmpdir.string());
        const TempFolder home(shortPath);
        auto environment = offscreenWithTwoGroups(home.path());
        environment["TMPDIR"] = tmpdir.string();
        const fs::path log = home.path() / "app.log";
        ChildProcess app({appPath()}, environment, log.string());
        ASSERT_TRUE(answers(app, home.path())) << contents(log);
        app.signal(SIGTERM);
        ASSERT_TRUE(app.waitForExit(after(30s)));
        EXPECT_TRUE(WIFEXITED(app.status()) && WEXITSTATUS(app.status()) == 0) << app.status();
        // Qt, too, is given the folder the C library would use: with this
        // TMPDIR it would make its runtime folder at the root.
        const std::string said =
            "temporary files go to /tmp, passing over TMPDIR (" + tmpdir.string() + "): ";
        EXPECT_NE(contents(log).find(said), std::string::npos) << contents(log);
    }
}

TEST(NorvaneApp, SighupEndsTheAppInOrderAsSigtermDoes) {
    const TempFolder home(shortPath);
    const fs::path support = supportFolder(home.path());
    std::optional<ChildProcess> app;
    ASSERT_TRUE(startOffscreen(app, home.path(), (home.path() / "app.log").string()));

    // A switch whose record is saved as the app is told to end.
    EXPECT_EQ(ask(support / "nvctl.sock", R"({"activate":{"group":"Home"}})"),
              "{\"ok\":{\"_0\":\"activated Home\"}}\n");
    app->signal(SIGHUP);
    ASSERT_TRUE(app->waitForExit(after(30s)));
    EXPECT_TRUE(WIFEXITED(app->status()) && WEXITSTATUS(app->status()) == 0) << app->status();
    EXPECT_FALSE(fs::exists(support / "nvctl.sock"));
    EXPECT_FALSE(fs::exists(support / "instance.sock"));
    const auto stored = Persistence::ConfigStore(support).load().config;
    EXPECT_EQ(stored.activeGroupID, stored.groups[1].id);
}

// Another program writes config.json recording another group than the app
// is in (an editor saving an older buffer, a file-sync tool): a capture
// without a name still goes into the group the app is in, and records it.
TEST(NorvaneApp, AfterAnOutsideRecordOfAnotherGroupACaptureWithoutANameGoesIntoTheActiveOne) {
    const TempFolder home(shortPath);
    const fs::path support = supportFolder(home.path());
    const fs::path socket = support / "nvctl.sock";
    const fs::path log = home.path() / "app.log";
    std::optional<ChildProcess> app;
    ASSERT_TRUE(startOffscreen(app, home.path(), log.string())) << contents(log);
    EXPECT_EQ(ask(socket, R"({"activate":{"group":"Home"}})"),
              "{\"ok\":{\"_0\":\"activated Home\"}}\n");
    Persistence::ConfigStore store(support);
    const auto records = [&store](std::size_t group) {
        const auto config = store.load().config;
        return config.activeGroupID == config.groups.at(group).id;
    };
    ASSERT_TRUE(poll([&] { return records(1); }, after(10s)));

    CoreTypes::Config outside = store.load().config;
    outside.activeGroupID = outside.groups[0].id;
    store.save(outside);
    EXPECT_EQ(ask(socket, R"({"capture":{}})"), "{\"ok\":{\"_0\":\"captured into Home\"}}\n")
        << contents(log);
    EXPECT_TRUE(records(1));
    app->signal(SIGTERM);
    ASSERT_TRUE(app->waitForExit(after(30s)));
    EXPECT_TRUE(WIFEXITED(app->status()) && WEXITSTATUS(app->status()) == 0) << app->status();
}

TEST(NorvaneApp, AnAppWhoseLogOnStandardErrorNobodyReadsWorksOn) {
    const TempFolder home(shortPath);
    const fs::path socket = supportFolder(home.path()) / "nvctl.sock";
    // The app's environment puts its log on standard error.
    UnreadPipe output;
    std::optional<ChildProcess> app;
    ASSERT_TRUE(startOffscreen(app, home.path(), output.writingEnd(), [&] { output.close(); }))
        << "ended with " << app->status();

    // A switch logs its lines, which go nowhere, and the app ends as usual.
    EXPECT_EQ(ask(socket, R"({"activate":{"group":"Home"}})"),
              "{\"ok\":{\"_0\":\"activated Home\"}}\n");
    app->signal(SIGTERM);
    ASSERT_TRUE(app->waitForExit(after(30s)));
    EXPECT_TRUE(WIFEXITED(app->status()) && WEXITSTATUS(app->status()) == 0) << app->status();
}

/// True when process `pid` ignores signal `number`, from the mask of
/// ignored signals in /proc.
bool ignores(pid_t pid, int number) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("SigIgn:", 0) == 0) {
            return ((std::stoull(line.substr(7), nullptr, 16) >> (number - 1)) & 1) != 0;
        }
    }
    return false;
}

TEST(NorvaneAppProcess, ASignalIgnoredAtLaunchStaysIgnoredAndSigtermStillEndsTheApp) {
    // As nohup starts a program, and a shell a job in the background.
    for (const auto& [name, number] : {std::pair{"HUP", SIGHUP}, std::pair{"INT", SIGINT}}) {
        SCOPED_TRACE(name);
        const TempFolder home(shortPath);
        const fs::path socket = supportFolder(home.path()) / "nvctl.sock";
        ChildProcess app(
            {"/usr/bin/env", std::string("--ignore-signal=") + name, commandForEnv(appPath())},
            offscreenWithTwoGroups(home.path()), (home.path() / "app.log").string());
        ASSERT_TRUE(answers(app, home.path())) << contents(home.path() / "app.log");

        // Ignored, the signal is gone once sent: the app then works on.
        EXPECT_TRUE(ignores(app.pid(), number));
        app.signal(number);
        EXPECT_EQ(ask(socket, R"({"activate":{"group":"Home"}})"),
                  "{\"ok\":{\"_0\":\"activated Home\"}}\n");
        EXPECT_FALSE(app.hasExited());
        app.signal(SIGTERM);
        ASSERT_TRUE(app.waitForExit(after(30s)));
        EXPECT_TRUE(WIFEXITED(app.status()) && WEXITSTATUS(app.status()) == 0) << app.status();
    }
}

TEST(NorvaneAppProcess, ALogPipeNobodyReadsHoldsUpNeitherSwitchesNorQuit) {
    const TempFolder home(shortPath);
    const fs::path socket = supportFolder(home.path()) / "nvctl.sock";
    // Held open and never read: the app's log on standard error fills it.
    UnreadPipe output;
    ChildProcess app({appPath()}, offscreenWithTwoGroups(home.path()), output.writingEnd());
    ASSERT_TRUE(answers(app, home.path()));

    for (int n = 0; n < 80; ++n) {
        const std::string group = n % 2 == 0 ? "Work" : "Home";
        ASSERT_TRUE(switchesTo(socket, group)) << "switch " << n;
    }
    EXPECT_TRUE(output.full()) << "the log never filled the pipe";

    const auto term = std::chrono::steady_clock::now();
    app.signal(SIGTERM);
    ASSERT_TRUE(app.waitForExit(term + 2s * kSanitiserSlowdown));
    EXPECT_TRUE(WIFEXITED(app.status()) && WEXITSTATUS(app.status()) == 0) << app.status();
}

// MARK: A standard error the app cannot open again for itself

/// A terminal whose other end the test holds open and never reads, as one
/// left behind that nobody looks at. Its name is empty where the system
/// offers none.
class UnreadTerminal {
public:
    UnreadTerminal() : master_(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC)) {
        char name[128];
        if (master_ >= 0 && ::grantpt(master_) == 0 && ::unlockpt(master_) == 0 &&
            ::ptsname_r(master_, name, sizeof name) == 0) {
            name_ = name;
        }
    }
    ~UnreadTerminal() {
        if (master_ >= 0) {
            ::close(master_);
        }
    }
    UnreadTerminal(const UnreadTerminal&) = delete;
    UnreadTerminal& operator=(const UnreadTerminal&) = delete;

    /// The terminal's device, for a program started now to open as its output.
    [[nodiscard]] const std::string& name() const { return name_; }

private:
    int master_;
    std::string name_;
};

/// True when process `pid` runs a thread named `name`.
bool runsThread(pid_t pid, const std::string& name) {
    std::error_code error;
    for (const auto& task :
         fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", error)) {
        if (contents(task.path() / "comm") == name + "\n") {
            return true;
        }
    }
    return false;
}

// The app's standard error is a pipe or terminal it may not open again (as
// another user's terminal after su): its log lines go there through a
// thread of their own, and a stream nobody reads holds up neither a switch
// nor the quit.
TEST(NorvaneStderrNotReopened, ALogStreamNobodyReadsHoldsUpNeitherSwitchesNorQuit) {
    for (const bool terminal : {false, true}) {
        SCOPED_TRACE(terminal ? "terminal" : "pipe");
        const TempFolder home(shortPath);
        const fs::path socket = supportFolder(home.path()) / "nvctl.sock";
        auto environment = offscreenWithTwoGroups(home.path());
        ASSERT_TRUE(preloadTestLibrary(environment))
            << "NORVANE_NO_FILE_LOCKS names the library to preload";
        environment["NORVANE_NO_REOPEN"] = "1";
        // Held open and never read: the app's log on standard error fills it.
        UnreadPipe pipe;
        UnreadTerminal tty;
        if (terminal && tty.name().empty()) {
            std::printf("[ skipped  ] no terminal to test with\n");
            continue;
        }
        // Full before the app writes a byte.
        const std::string stream = terminal ? tty.name() : pipe.writingEnd();
        fillUp(stream);
        ChildProcess app({appPath()}, environment, stream);
        ASSERT_TRUE(answers(app, home.path()));
        // The thread names itself once it first runs.
        EXPECT_TRUE(poll([&] { return runsThread(app.pid(), "log stderr"); }, after(10s)));

        for (int n = 0; n < 20; ++n) {
            const std::string group = n % 2 == 0 ? "Work" : "Home";
            ASSERT_TRUE(switchesTo(socket, group)) << "switch " << n;
        }

        const auto term = std::chrono::steady_clock::now();
        app.signal(SIGTERM);
        ASSERT_TRUE(app.waitForExit(term + 2s * kSanitiserSlowdown));
        EXPECT_TRUE(WIFEXITED(app.status()) && WEXITSTATUS(app.status()) == 0) << app.status();
    }
}

TEST(NorvaneAppProcess, StartedWithItsStandardStreamsClosedItKeepsThemOnDevNull) {
    const TempFolder home(shortPath);
    const auto environment = offscreenWithTwoGroups(home.path());
    ChildProcess app({appPath()}, environment, std::nullopt, ChildProcess::Streams::closed);
    ASSERT_TRUE(answers(app, home.path()));
    const auto streams = [](pid_t pid) {
        std::vector<std::string> targets;
        for (int fd = 0; fd <= 2; ++fd) {
            std::error_code error;
            const auto target = fs::read_symlink(
                "/proc/" + std::to_string(pid) + "/fd/" + std::to_string(fd), error);
            targets.push_back(error ? "closed" : target.string());
        }
        return targets;
    };
    const std::vector<std::string> devNull(3, "/dev/null");
    EXPECT_EQ(streams(app.pid()), devNull);

    // A launch alike hands its URL over and ends well, its line gone nowhere.
    const fs::path support = supportFolder(home.path());
    ChildProcess launch({appPath(), "norvane://activate?group=Home"}, environment, std::nullopt,
                        ChildProcess::Streams::closed);
    ASSERT_TRUE(launch.waitForExit(after(30s)));
    EXPECT_TRUE(WIFEXITED(launch.status()) && WEXITSTATUS(launch.status()) == 0) << launch.status();
    EXPECT_EQ(awaitActive(support / "nvctl.sock", "Home"), "");
    for (const auto& file : fs::recursive_directory_iterator(support)) {
        EXPECT_EQ(contents(file.path()).find("already running"), std::string::npos) << file.path();
    }
    EXPECT_EQ(streams(app.pid()), devNull);
}

TEST(NorvaneAppProcess, QuitSignalsBlockedByTheLauncherAreUnblocked) {
    // Started with all three blocked, the app ends well on each. What counts
    // is the end, not the mask at one instant: the main thread blocks every
    // signal for a moment each time it starts a thread.
    for (const auto& [name, number] :
         {std::pair{"TERM", SIGTERM}, std::pair{"INT", SIGINT}, std::pair{"HUP", SIGHUP}}) {
        SCOPED_TRACE(name);
        const TempFolder home(shortPath);
        ChildProcess app({"/usr/bin/env", "--block-signal=TERM,INT,HUP", commandForEnv(appPath())},
                         offscreenWithTwoGroups(home.path()), (home.path() / "app.log").string());
        ASSERT_TRUE(answers(app, home.path())) << contents(home.path() / "app.log");
        app.signal(number);
        ASSERT_TRUE(app.waitForExit(after(5s * kSanitiserSlowdown)));
        EXPECT_TRUE(WIFEXITED(app.status()) && WEXITSTATUS(app.status()) == 0) << app.status();
    }
}

TEST(NorvaneAppProcess, ALaunchWithoutADisplayHandsItsURLOver) {
    const TempFolder home(shortPath);
    std::optional<ChildProcess> app;
    ASSERT_TRUE(startOffscreen(app, home.path(), (home.path() / "app.log").string()));
    const fs::path socket = supportFolder(home.path()) / "nvctl.sock";

    // As cron or ssh start it: no display, no platform, nothing of the app's
    // environment but its home. Qt's own options are still not URLs.
    const std::vector<std::pair<std::vector<std::string>, std::string>> launches = {
        {{"norvane://activate?group=Home"}, "Home"},
        {{"-style", "fusion", "norvane://activate?group=Work", "-reverse"}, "Work"},
    };
    int n = 0;
    for (const auto& [arguments, group] : launches) {
        std::vector<std::string> command = {"/usr/bin/env", "-i", "HOME=" + home.path().string(),
                                            "PATH=/usr/bin:/bin", commandForEnv(appPath())};
        command.insert(command.end(), arguments.begin(), arguments.end());
        const fs::path output = home.path() / ("launch-" + std::to_string(++n) + ".log");
        ChildProcess launch(command, {}, output.string());
        ASSERT_TRUE(launch.waitForExit(after(30s)));
        EXPECT_TRUE(WIFEXITED(launch.status()) && WEXITSTATUS(launch.status()) == 0)
            << launch.status() << "\n"
            << contents(output);
        EXPECT_EQ(contents(output), "Norvane is already running and took the URL.\n");
        EXPECT_EQ(awaitActive(socket, group), "");
    }
    EXPECT_EQ(contents(home.path() / "app.log").find("rejected URL"), std::string::npos);
}

/// The messages of Qt's in the app's log, in order; those of process `pid`.
std::vector<std::string> qtLines(const fs::path& home, pid_t pid) {
    std::vector<std::string> lines;
    std::istringstream log(contents(supportFolder(home) / "Logs/norvane.jsonl"));
    for (std::string line; std::getline(log, line);) {
        const auto entry = nlohmann::json::parse(line, nullptr, false);
        if (entry.is_object() && entry.value("category", "") == "qt" &&
            entry.value("pid", 0) == pid) {
            lines.push_back(entry.value("message", ""));
        }
    }
    return lines;
}

// Where Qt ends the app, rather than the app's own quit, the app says why on
// standard error as Qt did itself, whether or not its log goes there and
// whichever way it writes there: a start that fails, a warning made fatal,
// the X server gone.
TEST(NorvaneEndedByQt, SaysWhyOnStandardErrorAsQtDidItself) {
    const std::string noPlatform = "no Qt platform plugin could be initialized";
    const std::string broke = "The X11 connection broke";
    struct Case {
        const char* name;
        std::map<std::string, std::string> environment;
        /// The app runs on an X server of the test's own, ended once the app
        /// answers.
        bool onXServer = false;
        /// How the app ends: with this exit status, else by SIGABRT as Qt
        /// aborts.
        std::optional<int> exitStatus;
        /// What standard error must hold besides Qt's last line in the log.
        std::vector<std::string> said;
    };
    const std::vector<Case> cases = {
        // No platform named and no display.
        {"no display",
         {},
         false,
         std::nullopt,
         {"qt.qpa.xcb: could not connect to display", noPlatform}},
        {"no such platform",
         {{"QT_QPA_PLATFORM", "nosuch"}},
         false,
         std::nullopt,
         {R"(Could not find the Qt platform plugin "nosuch")", noPlatform}},
        // Qt ends the app itself with exit(1).
        {"X server gone", {}, true, 1, {broke}},
        // Once the app runs, the first warning ends it: the one the test
        // provokes by ending the X server.
        {"fatal warnings", {{"QT_FATAL_WARNINGS", "1"}}, true, std::nullopt, {broke}},
    };
    for (const auto& c : cases) {
        for (const bool reopened : {true, false}) {
            for (const char* mirrored : {"0", "1"}) {
                SCOPED_TRACE(std::string(c.name) + (reopened ? ", reopened" : ", not reopened") +
                             ", NORVANE_LOG_STDERR=" + mirrored);
                const TempFolder home(shortPath);
                auto environment = appEnvironment(home.path());
                environment["NORVANE_LOG_STDERR"] = mirrored;
                Desktop desktop(home.path());
                if (c.onXServer) {
                    ASSERT_TRUE(desktop.startServer()) << contents(home.path() / "xvfb.log");
                    // No offers at launch: no window opens.
                    Persistence::ConfigStore(supportFolder(home.path()))
                        .save(physicalGroups({"Work", "Home"}));
                    environment["DISPLAY"] = desktop.display;
                    environment["QT_QPA_PLATFORM"] = "xcb";
                }
                for (const auto& [name, value] : c.environment) {
                    environment[name] = value;
                }
                if (!reopened) {
                    ASSERT_TRUE(preloadTestLibrary(environment))
                        << "NORVANE_NO_FILE_LOCKS names the library to preload";
                    environment["NORVANE_NO_REOPEN"] = "1";
                }
                ReadPipe output;
                ChildProcess app({appPath()}, environment, output.writingEnd());
                if (c.onXServer) {
                    ASSERT_TRUE(answers(app, home.path()))
                        << "the app ended before its X server did\n"
                        << output.readToEnd(after(10s));
                    desktop.xvfb.reset();
                }
                const std::string said = output.readToEnd(after(60s));
                ASSERT_TRUE(app.waitForExit(after(30s))) << said;
                if (c.exitStatus) {
                    EXPECT_TRUE(WIFEXITED(app.status()) &&
                                WEXITSTATUS(app.status()) == *c.exitStatus)
                        << app.status() << "\n"
                        << said;
                } else {
                    EXPECT_TRUE(WIFSIGNALED(app.status()) && WTERMSIG(app.status()) == SIGABRT)
                        << app.status() << "\n"
                        << said;
                }
                const auto logged = qtLines(home.path(), app.pid());
                ASSERT_FALSE(logged.empty());
                EXPECT_NE(said.find(" qt "), std::string::npos) << said;
                EXPECT_NE(said.find(logged.back()), std::string::npos) << said;
                for (const auto& line : c.said) {
                    EXPECT_NE(said.find(line), std::string::npos) << line << "\n" << said;
                }
            }
        }
    }
}

// A wrapper that ignores SIGTERM (`trap '' TERM`) passes the ignore on to
// the app; a TERM while the app is still starting ends it all the same.
TEST(NorvaneEarlySigterm, EndsTheAppThoughItsParentIgnoresSigterm) {
    const TempFolder home(shortPath);
    const fs::path log = home.path() / "app.log";
    auto environment = offscreenWithTwoGroups(home.path());
    ASSERT_TRUE(preloadTestLibrary(environment))
        << "NORVANE_NO_FILE_LOCKS names the library to preload";
    // The start is held where it reads the machine: after the application
    // object is made, before the app's own handler is in place.
    const fs::path machine = home.path() / "machine.json";
    fs::copy_file(fixturesDir() / "Machines/ThreeDisplays.json", machine);
    environment["NORVANE_SIMULATED_MACHINE"] = machine.string();
    environment["NORVANE_HOLD_OPEN"] = machine.string();
    ChildProcess app({"/usr/bin/env", "--ignore-signal=TERM", commandForEnv(appPath())},
                     environment, log.string());
    ASSERT_TRUE(poll([&] { return fs::exists(machine.string() + ".held") || app.hasExited(); },
                     after(60s)));
    ASSERT_FALSE(app.hasExited()) << app.status() << "\n" << contents(log);

    app.signal(SIGTERM);
    std::ofstream(machine.string() + ".go").close();
    ASSERT_TRUE(app.waitForExit(after(5s * kSanitiserSlowdown)))
        << "the TERM was lost: the app runs on\n"
        << contents(log);
    EXPECT_TRUE((WIFSIGNALED(app.status()) && WTERMSIG(app.status()) == SIGTERM) ||
                (WIFEXITED(app.status()) && WEXITSTATUS(app.status()) == 0))
        << app.status();
}

TEST(NorvaneAppProcess, QtsOwnMessagesIntoAFullStandardErrorHoldUpNothing) {
    // Whether or not the app's log is mirrored there, Qt has its say.
    for (const char* mirrored : {"1", "0"}) {
        SCOPED_TRACE(std::string("NORVANE_LOG_STDERR=") + mirrored);
        const TempFolder home(shortPath);
        const fs::path support = supportFolder(home.path());
        const fs::path socket = support / "nvctl.sock";
        // A log collector that stalled, the app started again into it: the
        // pipe is full before the app writes a byte.
        UnreadPipe output;
        fillUp(output.writingEnd());
        auto environment = offscreenWithTwoGroups(home.path());
        environment["NORVANE_LOG_STDERR"] = mirrored;
        // Without a runtime folder Qt says so, and makes one in the
        // temporary folder: the test's own (`appEnvironment`).
        environment["XDG_RUNTIME_DIR"] = "";
        ChildProcess app({appPath()}, environment, output.writingEnd());
        ASSERT_TRUE(answers(app, home.path()));

        // A launch's URL needs the main thread, which Qt's message held. The
        // launch is given an offscreen app's environment over the same home,
        // and the running app's configuration is left as it is: saved again
        // under it, its groups would come back from the cloud copy beside
        // new ones of the same names while the URL's switch runs.
        const fs::path launchOutput = home.path() / "launch.log";
        auto launchEnvironment = appEnvironment(home.path());
        launchEnvironment["QT_QPA_PLATFORM"] = "offscreen";
        ChildProcess launch({appPath(), "norvane://activate?group=Home"}, launchEnvironment,
                            launchOutput.string());
        ASSERT_TRUE(launch.waitForExit(after(30s)));
        EXPECT_TRUE(WIFEXITED(launch.status()) && WEXITSTATUS(launch.status()) == 0)
            << contents(launchOutput);
        EXPECT_EQ(awaitActive(socket, "Home"), "");
        for (int n = 0; n < 20; ++n) {
            const std::string group = n % 2 == 0 ? "Work" : "Home";
            ASSERT_TRUE(switchesTo(socket, group)) << "switch " << n;
        }
        const std::string log = contents(support / "Logs/norvane.jsonl");
        // What Qt said of that environment, in its category.
        EXPECT_NE(log.find(R"("category":"qt","level":"default","process":"Norvane","pid":)" +
                           std::to_string(app.pid()) +
                           R"(,"message":"QStandardPaths: XDG_RUNTIME_DIR not set)"),
                  std::string::npos)
            << log;

        const auto term = std::chrono::steady_clock::now();
        app.signal(SIGTERM);
        ASSERT_TRUE(app.waitForExit(term + 2s * kSanitiserSlowdown));
        EXPECT_TRUE(WIFEXITED(app.status()) && WEXITSTATUS(app.status()) == 0) << app.status();
    }
}

TEST(NorvaneApp, ALaunchWhoseOutputNobodyReadsStillEndsWellOnceItsURLIsTaken) {
    const TempFolder home(shortPath);
    std::optional<ChildProcess> app;
    ASSERT_TRUE(startOffscreen(app, home.path(), (home.path() / "app.log").string()));

    UnreadPipe output;
    auto environment = appEnvironment(home.path());
    environment["QT_QPA_PLATFORM"] = "offscreen";
    ChildProcess launch({appPath(), "norvane://activate?group=Home"}, environment,
                        output.writingEnd());
    output.close();
    ASSERT_TRUE(launch.waitForExit(after(30s)));
    EXPECT_TRUE(WIFEXITED(launch.status()) && WEXITSTATUS(launch.status()) == 0) << launch.status();
    EXPECT_EQ(awaitActive(supportFolder(home.path()) / "nvctl.sock", "Home"), "");
}

TEST(NorvaneApp, MakeRunHandsTheAppOnlyTheArgumentsAfterTheBuildFolder) {
    const TempFolder home(shortPath);
    writeTwoGroups(home.path());
    auto environment = appEnvironment(home.path());
    // No display: the script runs the app offscreen with its log on standard error.
    environment["DISPLAY"] = "";
    environment["WAYLAND_DISPLAY"] = "";
    environment["QT_QPA_PLATFORM"] = "";
    environment["NORVANE_LOG_STDERR"] = "";
    const fs::path build = fs::path(appPath()).parent_path().parent_path();
    const fs::path script = fixturesDir().parent_path().parent_path() / "scripts" / "run";
    const fs::path log = home.path() / "run.log";
    ChildProcess run(
        {"/bin/bash", script.string(), build.string(), "norvane://activate?group=Home"},
        environment, log.string());
    const fs::path socket = supportFolder(home.path()) / "nvctl.sock";
    EXPECT_EQ(awaitActive(socket, "Home"), "") << contents(log);
    run.signal(SIGTERM);
    ASSERT_TRUE(run.waitForExit(after(10s)));
    EXPECT_EQ(WEXITSTATUS(run.status()), 0);
    const std::string output = contents(log);
    EXPECT_NE(output.find("running offscreen"), std::string::npos) << output;
    EXPECT_NE(output.find("automation"), std::string::npos) << "no log on standard error";
    EXPECT_EQ(output.find("rejected URL"), std::string::npos) << output;
}

// A Dock preference file built to crash the reader, to expand into gigabytes
// or to flood the panels, while a group shows extra docks on every display:
// the file is refused or cut down, and meanwhile the app keeps its memory,
// answers its socket promptly and quits promptly.
TEST(NorvaneApp, AHostileDockFileNeitherCrashesNorSwallowsTheApp) {
    using ExtraDocks::testing::list;
    using ExtraDocks::testing::tile;
    using ExtraDocks::testing::xmlPlist;
    const auto tiles = [](std::size_t count, const std::string& url) {
        return std::vector<std::string>(count, tile(url));
    };
    struct Case {
        const char* name;
        std::string bytes;
        const char* logged;  // shows the file reached the reader
        // An ordinary file of the tiles the app shows of this one; none
        // where it refuses the file, which then reads as no tiles.
        std::optional<std::string> shown;
    };
    const std::vector<Case> cases = {
        {"binary nesting 100,000 deep", ExtraDocks::testing::deeplyNestedBinaryPlist(100'000),
         "Dock preference file refused: ", std::nullopt},
        {"each level naming the next twice",
         contents(testing::fixturesDir() / "ExtraDocks/shared-references.plist"),
         "Dock preference file refused: ", std::nullopt},
        {"20,000 tiles", xmlPlist(list("persistent-others", tiles(20'000, "file:///Users/a/"))),
         "Dock preference file refused: ", std::nullopt},
        {"8,000 applications",
         xmlPlist(list("persistent-apps", tiles(8'000, "file:///Applications/A.app/"))),
         "extra dock shows 1000 of 8000 Dock tiles",
         xmlPlist(list("persistent-apps", tiles(ExtraDocks::DockPanelModel::maxTilesPerSection,
                                                "file:///Applications/A.app/")))},
    };
#if defined(__SANITIZE_ADDRESS__)
    // The sanitised app is slower, and its shadow memory and the quarantine
    // of freed blocks (256 MB by default) are resident too; the faults this
    // guards against grew to gigabytes, which the wider bound still catches.
    constexpr int allowance = 4;
    constexpr long memoryBoundKiB = 1024L * 1024;
#else
    constexpr int allowance = 1;
    constexpr long memoryBoundKiB = 100L * 1024;
#endif
    // Replies within 100 ms as a rule; a loaded machine stalls the odd one
    // for a few hundred, and the faults this guards against took seconds.
    constexpr auto usualReply = 100ms * allowance;
    constexpr auto slowestReply = 1s * allowance;
    // Beyond twice the quit of a plain app told at the same moment: on a
    // loaded machine a quit alone takes seconds, and of two alike one can
    // take twice as long.
    constexpr auto quitBound = 1s * allowance;

    // Starts `app` in `home`, whose one group shows extra docks on every
    // display, with `dockFile` as the Dock's preferences when given; true
    // once the app answers, which on a loaded machine can take half a minute.
    const auto launch = [](std::optional<ChildProcess>& app, const fs::path& home,
                           const std::optional<std::string>& dockFile) {
        if (dockFile) {
            fs::create_directories(home / "Library/Preferences");
            std::ofstream(home / "Library/Preferences/com.apple.dock.plist", std::ios::binary)
                << *dockFile;
        }
        CoreTypes::Config config = physicalGroups({"Docks"});
        config.groups.back().activateOnLaunch = true;
        config.groups.back().extraDockSettings.mode = CoreTypes::ExtraDockMode::allDisplays;
        config.groups.back().extraDockSettings.hideOnNativeDockDisplay = false;
        Persistence::ConfigStore(supportFolder(home)).save(config);

        auto environment = appEnvironment(home);
        environment["QT_QPA_PLATFORM"] = "offscreen";
        app.emplace(std::vector<std::string>{appPath()}, environment, (home / "app.log").string());
        const fs::path socket = supportFolder(home) / "nvctl.sock";
        return poll([&] { return ask(socket, R"({"status":{}})").has_value(); }, after(60s));
    };

    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A plain app beside it shows the same tiles from an ordinary file.
        // It starts first, so that its start slows none of the replies timed
        // below.
        const TempFolder plainHome(shortPath);
        std::optional<ChildProcess> plain;
        ASSERT_TRUE(launch(plain, plainHome.path(), c.shown));
        const TempFolder home(shortPath);
        std::optional<ChildProcess> app;
        ASSERT_TRUE(launch(app, home.path(), c.bytes));
        const fs::path socket = supportFolder(home.path()) / "nvctl.sock";
        const fs::path log = home.path() / "app.log";

        // From the first reply until the file has been dealt with, and a
        // second beyond: every reply timed, the memory read between them.
        std::vector<std::chrono::duration<double, std::milli>> replies;
        long largestKiB = 0;
        std::optional<std::string> reply;
        // True once the app fails to answer or outgrows its bound.
        const auto failed = [&] {
            const auto start = std::chrono::steady_clock::now();
            reply = ask(socket, R"({"status":{}})");
            replies.emplace_back(std::chrono::steady_clock::now() - start);
            largestKiB = std::max(largestKiB, residentKiB(app->pid()));
            return !reply || reply->find("stateDescription") == std::string::npos ||
                   largestKiB > memoryBoundKiB;
        };
        const auto dealtWith = [&] { return contents(log).find(c.logged) != std::string::npos; };
        poll([&] { return failed() || dealtWith(); }, after(30s));
        if (!dealtWith()) {
            ADD_FAILURE() << "largest resident " << largestKiB << " KiB; last reply "
                          << reply.value_or("none") << "\n"
                          << contents(log);
            continue;
        }
        EXPECT_FALSE(poll(failed, after(1s))) << reply.value_or("no reply");
        std::sort(replies.begin(), replies.end());
        const auto usual = replies[replies.size() * 19 / 20];
        EXPECT_LT(usual, usualReply) << usual.count() << " ms";
        EXPECT_LT(replies.back(), slowestReply) << replies.back().count() << " ms";
        EXPECT_LT(largestKiB, memoryBoundKiB);
        // Timed once both have nothing left to do: on a loaded machine the
        // app can still be laying out a thousand tiles a second after the
        // file was dealt with, and a quit waits behind that. Then both are
        // told at once, and the plain app's quit is what the machine allows
        // just then.
        ASSERT_TRUE(settles(app->pid(), after(60s))) << "the app stays busy";
        ASSERT_TRUE(settles(plain->pid(), after(60s))) << "the plain app stays busy";
        const auto term = std::chrono::steady_clock::now();
        app->signal(SIGTERM);
        plain->signal(SIGTERM);
        std::optional<std::chrono::duration<double, std::milli>> quit;
        std::optional<std::chrono::duration<double, std::milli>> plainQuit;
        ASSERT_TRUE(poll(
            [&] {
                const auto now = std::chrono::steady_clock::now();
                if (!quit && app->hasExited()) {
                    quit = now - term;
                }
                if (!plainQuit && plain->hasExited()) {
                    plainQuit = now - term;
                }
                return quit && plainQuit;
            },
            after(60s)))
            << (quit ? "the plain app" : "the app") << " did not end\n"
            << contents(log);
        EXPECT_LT(*quit, *plainQuit * 2 + quitBound) << contents(log);
        std::printf(
            "[ figures  ] %s: %zu replies, median %.1f ms, 95th %.1f ms, slowest %.1f ms; "
            "largest resident %ld KiB; quit in %.0f ms, a plain app's beside it in %.0f ms\n",
            c.name, replies.size(), replies[replies.size() / 2].count(), usual.count(),
            replies.back().count(), largestKiB, quit->count(), plainQuit->count());
        EXPECT_TRUE(WIFEXITED(app->status()) && WEXITSTATUS(app->status()) == 0) << app->status();
        EXPECT_TRUE(WIFEXITED(plain->status()) && WEXITSTATUS(plain->status()) == 0)
            << plain->status();
    }
}

// MARK: A real desktop

TEST(NorvaneDesktop, TheTrayMenuListsTheGroupsAndSwitchesToTheChosenOne) {
    const TempFolder home(shortPath);
    Desktop desktop(home.path());
    ASSERT_TRUE(desktop.start());

    // Two groups of the machine's own displays, "Work" active at launch.
    CoreTypes::Config config = physicalGroups({"Work", "Home"});
    config.groups.front().activateOnLaunch = true;
    // The tray cannot draw the name beside the icon; its tooltip leads with it.
    config.settings.showMenuBarLabel = true;
    Persistence::ConfigStore(supportFolder(home.path())).save(config);

    const auto environment = desktop.appEnvironment(home.path());
    const fs::path socket = supportFolder(home.path()) / "nvctl.sock";
    ChildProcess app({appPath()}, environment, (home.path() / "app.log").string());
    ASSERT_TRUE(poll([&] { return ask(socket, R"({"status":{}})").has_value(); }, after(20s)));
    // The launch group's switch must be over first: a choice made while it
    // runs is refused as busy.
    std::optional<std::string> launched;
    ASSERT_TRUE(poll(
        [&] {
            launched = ask(socket, R"({"status":{}})");
            return launched && launched->find(R"("activeGroupName":"Work")") != std::string::npos &&
                   launched->find(R"("stateDescription":"active")") != std::string::npos;
        },
        after(20s)))
        << launched.value_or("no reply");

    const std::string icon = desktop.trayIcon(after(20s));
    ASSERT_FALSE(icon.empty());
    // The tray item's window is named as its tooltip, which is what assistive
    // technology reads.
    std::optional<std::string> tooltip;
    EXPECT_TRUE(
        poll([&] { return (tooltip = desktop.name(icon)) == "Work \u2014 Norvane, Work active"; },
             after(20s)))
        << tooltip.value_or("no name");

    ASSERT_FALSE(desktop.openMenu(icon, after(20s)).empty());
    EXPECT_TRUE(desktop.screenshot("desktop-tray-menu.png"));

    // The pointer leaves the menu, so nothing is highlighted; then down to
    // the second group, and choose it.
    ASSERT_TRUE(desktop.xdotool({"mousemove", "10", "600"}));
    // The open menu holds the keyboard.
    ASSERT_TRUE(desktop.xdotool({"key", "Down", "Down", "Return"}));
    std::optional<std::string> status;
    EXPECT_TRUE(poll(
        [&] {
            status = ask(socket, R"({"status":{}})");
            return status && status->find(R"("activeGroupName":"Home")") != std::string::npos;
        },
        after(20s)))
        << status.value_or("no reply");
    EXPECT_TRUE(
        poll([&] { return (tooltip = desktop.name(icon)) == "Home \u2014 Norvane, Home active"; },
             after(20s)))
        << tooltip.value_or("no name");
    const auto displays = ask(socket, R"({"displays":{}})");
    ASSERT_TRUE(displays);
    // The group takes the machine's own displays: the external monitor is live.
    EXPECT_NE(displays->find("physical:9C3E5A71-2B4D-4F68-8E19-6D0A3B5C7E21"), std::string::npos)
        << *displays;

    // A second launch hands its URL to this app and ends: the switch is this
    // app's, and the tray still holds one item.
    const fs::path secondLog = home.path() / "second.log";
    ChildProcess second({appPath(), "norvane://activate?group=Work"}, environment,
                        secondLog.string());
    ASSERT_TRUE(second.waitForExit(after(10s)));
    EXPECT_TRUE(WIFEXITED(second.status()) && WEXITSTATUS(second.status()) == 0)
        << contents(secondLog);
    EXPECT_TRUE(
        poll([&] { return (tooltip = desktop.name(icon)) == "Work \u2014 Norvane, Work active"; },
             after(20s)))
        << tooltip.value_or("no name");
    std::vector<std::string> items;
    for (const auto& id : desktop.search({"--onlyvisible", "--classname", "Norvane"})) {
        const auto [width, height] = desktop.size(id);
        if (width > 0 && width <= 48 && height <= 48) {
            items.push_back(id);
        }
    }
    EXPECT_EQ(items, std::vector<std::string>{icon});
}

}  // namespace
}  // namespace norvane::testing
