// The built app over a home whose file system cannot lock (every flock fails
// with ENOLCK, as an NFS home without its lock service answers), the
// leftovers of backups cut short, which go at launch, and a log whose lock
// another process holds.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "AppTestSupport.hpp"
#include "Automation/Instance/AppInstance.hpp"
#include "CoreTypes/AppIdentity.hpp"
#include "CoreTypes/Coding/JsonCoding.hpp"
#include "CoreTypes/Model/Config.hpp"
#include "CoreTypes/Uuid.hpp"
#include "CoreTypesTests/TempFolder.hpp"
#include "DesktopSession.hpp"
#include "Persistence/Cloud/CloudConfigStore.hpp"
#include "Persistence/Cloud/ConfigMerge.hpp"
#include "Persistence/ConfigBackupStore.hpp"
#include "Persistence/ConfigStore.hpp"
#include "Persistence/FileOperations.hpp"
#include "Persistence/WireConfig.hpp"
#include "Platform/KeyValueStore/FileKeyValueStore.hpp"

namespace norvane::testing {
namespace {

const std::string kUnlockedWarning =
    "cannot lock the support folder (No locks available) nor a local file (No locks "
    "available): running without the lock";

/// Where the app's files can be locked.
enum class Locks { everywhere, outsideTheHome, nowhere };

/// The app offscreen in `home`, its flocks failing as `locks` says.
std::map<std::string, std::string> offscreenIn(const fs::path& home, Locks locks) {
    auto environment = appEnvironment(home);
    environment["QT_QPA_PLATFORM"] = "offscreen";
    if (locks != Locks::everywhere) {
        preloadTestLibrary(environment);
        environment["NORVANE_NO_FILE_LOCKS_ANYWHERE"] = locks == Locks::nowhere ? "1" : "";
    }
    return environment;
}

/// config.json as the app last wrote it, read without the store (whose
/// sweep, with the locks this process has, could take the app's unheld
/// temporary from under it).
std::optional<CoreTypes::Config> writtenConfig(const fs::path& support) {
    try {
        return Persistence::WireConfig::decodeFile(contents(support / "config.json"));
    } catch (const std::exception&) {
        return std::nullopt;  // not written yet
    }
}

std::size_t occurrences(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++count;
    }
    return count;
}

/// The hidden files in `folder`: what writes left.
std::vector<std::string> hiddenIn(const fs::path& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder, ec)) {
        const std::string name = entry.path().filename().string();
        if (name.starts_with(".")) {
            names.push_back(name);
        }
    }
    return names;
}

/// A socket file nobody listens on: what an app killed on its way leaves.
void leaveDeadSocket(const fs::path& path) {
    fs::create_directories(path.parent_path());
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    ASSERT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0)
        << std::strerror(errno);
    ::close(fd);
}

TEST(NorvaneWithoutFileLocks, RunsSavesBacksUpAndStillTakesALaterLaunchsURL) {
    const TempFolder home(shortPath);
    const fs::path support = supportFolder(home.path());
    const fs::path socket = support / "nvctl.sock";
    CoreTypes::Config config = physicalGroups({"Work", "Home"});
    config.settings.syncGroupsToICloud = true;
    Persistence::ConfigStore(support).save(config);
    // A group from another Mac in the cloud copy: the merge at launch takes
    // a backup before it saves.
    {
        Platform::FileKeyValueStore cloud(home.path() / "Library/SyncedPreferences" /
                                              std::string(CoreTypes::AppIdentity::bundleID),
                                          nullptr);
        CoreTypes::Config remote = CoreTypes::Config::empty();
        remote.groups.push_back(physicalGroup("Elsewhere"));
        const std::string shared =
            CoreTypes::writeJson(CoreTypes::encodeJson(Persistence::ConfigMerge::Shared(remote)));
        ASSERT_TRUE(cloud.synchronize());
        cloud.setData(Persistence::CloudConfigStore::key,
                      Platform::Bytes(shared.begin(), shared.end()));
    }
    // Left by an app killed before: nobody answers there.
    leaveDeadSocket(support / "instance.sock");

    const auto environment = offscreenIn(home.path(), Locks::nowhere);
    const fs::path log = home.path() / "app.log";
    ChildProcess app({appPath()}, environment, log.string());
    std::optional<std::string> reply;
    ASSERT_TRUE(
        poll([&] { return (reply = ask(socket, R"({"status":{}})")).has_value(); }, after(20s)))
        << contents(log);
    EXPECT_NE(reply->find("stateDescription"), std::string::npos) << *reply;

    // The merge: a backup of the library as it was, and config.json with
    // the other Mac's group.
    const fs::path backups = support / std::string(Persistence::ConfigBackupStore::folderName);
    std::vector<fs::path> taken;
    EXPECT_TRUE(poll(
        [&] {
            taken.clear();
            std::error_code ec;
            for (const auto& entry : fs::directory_iterator(backups, ec)) {
                if (Persistence::ConfigBackupStore::dateInFileName(
                        entry.path().filename().string())) {
                    taken.push_back(entry.path());
                }
            }
            const auto written = writtenConfig(support);
            return !taken.empty() && written && written->groups.size() == 3;
        },
        after(20s)))
        << contents(log);
    ASSERT_EQ(taken.size(), 1U);
    std::vector<std::string> backedUp;
    for (const auto& group : Persistence::WireConfig::decodeFile(contents(taken[0])).groups) {
        backedUp.push_back(group.name);
    }
    EXPECT_EQ(backedUp, (std::vector<std::string>{"Work", "Home"}));

    // A switch, recorded in config.json; then a capture, saved there.
    EXPECT_EQ(ask(socket, R"({"activate":{"group":"Work"}})"),
              "{\"ok\":{\"_0\":\"activated Work\"}}\n");
    EXPECT_EQ(awaitActive(socket, "Work"), "");
    EXPECT_TRUE(poll(
        [&] {
            const auto written = writtenConfig(support);
            return written && written->activeGroupID == config.groups[0].id;
        },
        after(10s)));
    const std::string beforeCapture = contents(support / "config.json");
    EXPECT_EQ(ask(socket, R"({"capture":{"group":"Work"}})"),
              "{\"ok\":{\"_0\":\"captured into Work\"}}\n");
    EXPECT_NE(contents(support / "config.json"), beforeCapture);

    // A later launch finds this app on its hand-over socket, as it would
    // by the claim, which nothing could lock.
    const fs::path laterLog = home.path() / "later.log";
    ChildProcess later({appPath(), "norvane://activate?group=Home"}, environment,
                       laterLog.string());
    ASSERT_TRUE(later.waitForExit(after(20s)));
    EXPECT_TRUE(WIFEXITED(later.status()) && WEXITSTATUS(later.status()) == 0)
        << later.status() << "\n"
        << contents(laterLog);
    EXPECT_NE(contents(laterLog).find("Norvane is already running and took the URL.\n"),
              std::string::npos)
        << contents(laterLog);
    EXPECT_EQ(awaitActive(socket, "Home"), "");
    EXPECT_EQ(processesWith("HOME=" + home.path().string()), std::vector<pid_t>{app.pid()});

    app.signal(SIGTERM);
    ASSERT_TRUE(app.waitForExit(after(10s)));
    EXPECT_TRUE(WIFEXITED(app.status()) && WEXITSTATUS(app.status()) == 0) << app.status();
    EXPECT_FALSE(fs::exists(support / "instance.sock"));
    EXPECT_EQ(hiddenIn(support), std::vector<std::string>{});
    EXPECT_EQ(hiddenIn(backups), std::vector<std::string>{});
    // Said once, and into the log the support bundle reads.
    EXPECT_EQ(occurrences(contents(log), kUnlockedWarning), 1U) << contents(log);
    EXPECT_EQ(occurrences(contents(support / "Logs/norvane.jsonl"), kUnlockedWarning), 1U);
    // Made, though it could not be locked, in the machine's local folder.
    EXPECT_TRUE(fs::is_regular_file(keptLocally(home.path(), localLockFileOf(home.path()))));
}

/// Dates the file's last change `age` before now.
void changedAgo(const fs::path& path, std::chrono::seconds age) {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    const timespec changed{.tv_sec = now.tv_sec - static_cast<time_t>(age.count()), .tv_nsec = 0};
    const timespec times[2] = {changed, changed};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << std::strerror(errno);
}

TEST(NorvaneBackupLeftovers, GoAtLaunchUnlessAWriteMayStillHoldThem) {
    const std::string prefix(Persistence::ConfigBackupStore::temporaryPrefix);
    for (const bool fileLocks : {true, false}) {
        SCOPED_TRACE(fileLocks ? "with file locks" : "without file locks");
        const TempFolder home(shortPath);
        const fs::path support = supportFolder(home.path());
        Persistence::ConfigStore(support).save(physicalGroups({"Work", "Home"}));
        const fs::path backups = support / std::string(Persistence::ConfigBackupStore::folderName);
        fs::create_directories(backups);

        // A take killed long ago, and one that may still be writing: held by
        // its writer (here, this process) or, where nothing can be held,
        // changed a moment ago.
        const fs::path killed = backups / (prefix + CoreTypes::Uuid::random().string());
        const fs::path writing = backups / (prefix + CoreTypes::Uuid::random().string());
        std::ofstream(killed) << "{\"groups\":[";
        changedAgo(killed, std::chrono::hours(2));
        auto& files = *Persistence::FileOperations::posix();
        std::optional<Persistence::FileOperations::Handle> held;
        if (fileLocks) {
            held = files.create(writing);
            files.write(*held, "{\"groups\":[");
        } else {
            std::ofstream(writing) << "{\"groups\":[";
        }

        const fs::path log = home.path() / "app.log";
        ChildProcess app({appPath()},
                         offscreenIn(home.path(), fileLocks ? Locks::everywhere : Locks::nowhere),
                         log.string());
        // Gone without the settings window's listing of the backups.
        EXPECT_TRUE(poll([&] { return !fs::exists(killed); }, after(20s))) << contents(log);
        EXPECT_TRUE(poll(
            [&] {
                return contents(log).find("Removed the leftover " + killed.filename().string() +
                                          ".") != std::string::npos;
            },
            after(10s)));
        ASSERT_TRUE(
            poll([&] { return ask(support / "nvctl.sock", R"({"status":{}})").has_value(); },
                 after(20s)));
        app.signal(SIGTERM);
        ASSERT_TRUE(app.waitForExit(after(10s)));
        EXPECT_TRUE(WIFEXITED(app.status()) && WEXITSTATUS(app.status()) == 0) << app.status();
        // The sweep has run its course by the app's end.
        EXPECT_TRUE(fs::exists(writing));
        EXPECT_EQ(occurrences(contents(log), kUnlockedWarning), fileLocks ? 0U : 1U);
        if (held) {
            files.close(*held);
        }
    }
}

TEST(NorvaneClaimWithoutFileLocks, LaunchesAtOnceLeaveOneAppAndTheNextAfterItIsTheApp) {
    const TempFolder home(shortPath);
    const fs::path support = supportFolder(home.path());
    const fs::path socket = support / "nvctl.sock";
    Persistence::ConfigStore(support).save(physicalGroups({"Work", "Home"}));
    const auto environment = offscreenIn(home.path(), Locks::outsideTheHome);
    const std::string inHome = "HOME=" + home.path().string();

    constexpr int kRounds = 10;
    constexpr std::size_t kLaunches = 5;
    for (int round = 1; round <= kRounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        std::vector<std::unique_ptr<ChildProcess>> launches;
        std::vector<fs::path> logs;
        for (std::size_t i = 0; i < kLaunches; ++i) {
            logs.push_back(home.path() /
                           ("launch-" + std::to_string(round) + "-" + std::to_string(i) + ".log"));
            launches.push_back(std::make_unique<ChildProcess>(std::vector<std::string>{appPath()},
                                                              environment, logs.back().string()));
        }
        // One runs; the others hand over to it and end, or, on a machine
        // too loaded for it to listen in time, give up on it.
        std::vector<std::size_t> running;
        const bool settled = poll(
            [&] {
                running.clear();
                for (std::size_t i = 0; i < kLaunches; ++i) {
                    if (!launches[i]->hasExited()) {
                        running.push_back(i);
                    }
                }
                return running.size() <= 1 && ask(socket, R"({"status":{}})").has_value();
            },
            after(60s));
        ASSERT_TRUE(settled) << running.size() << " of " << kLaunches << " launches still run";
        ASSERT_EQ(running.size(), 1U);
        ChildProcess& app = *launches[running[0]];
        for (std::size_t i = 0; i < kLaunches; ++i) {
            if (i == running[0]) {
                continue;
            }
            const std::string output = contents(logs[i]);
            const int status = launches[i]->status();
            const bool handedOver = WIFEXITED(status) && WEXITSTATUS(status) == 0 &&
                                    output == "Norvane is already running.\n";
            const bool gaveUp = WIFEXITED(status) && WEXITSTATUS(status) == 1 &&
                                output == "Norvane: the running app did not answer within 5 s\n";
            EXPECT_TRUE(handedOver || gaveUp) << status << "\n" << output;
        }
        EXPECT_EQ(processesWith(inHome), std::vector<pid_t>{app.pid()});
        app.signal(SIGTERM);
        ASSERT_TRUE(app.waitForExit(after(10s)));
        EXPECT_TRUE(WIFEXITED(app.status()) && WEXITSTATUS(app.status()) == 0) << app.status();
    }

    // Once it has quit, the next launch is the app, and opens its URL.
    const fs::path log = home.path() / "app.log";
    ChildProcess app({appPath(), "norvane://activate?group=Home"}, environment, log.string());
    EXPECT_EQ(awaitActive(socket, "Home"), "") << contents(log);
    EXPECT_EQ(processesWith(inHome), std::vector<pid_t>{app.pid()});
    const fs::path localLock = localLockFileOf(home.path());
    EXPECT_TRUE(fs::is_regular_file(keptLocally(home.path(), localLock)));
    // Said once, with where the claim is locked instead.
    EXPECT_EQ(occurrences(contents(log),
                          "cannot lock the support folder (No locks available): "
                          "locked on " +
                              localLock.string() + " instead"),
              1U)
        << contents(log);
    app.signal(SIGTERM);
    ASSERT_TRUE(app.waitForExit(after(10s)));
    EXPECT_TRUE(WIFEXITED(app.status()) && WEXITSTATUS(app.status()) == 0) << app.status();
}

TEST(NorvaneLocalClaim, ALaunchFromAnotherEnvironmentOrAfterTheLockFileWentHandsOver) {
    const TempFolder home(shortPath);
    // Outside the home, so their files lock.
    const TempFolder runtime;
    const TempFolder otherRuntime;
    const TempFolder temporary;
    const fs::path support = supportFolder(home.path());
    const fs::path socket = support / "nvctl.sock";
    Persistence::ConfigStore(support).save(physicalGroups({"Work", "Home", "Away"}));
    // The desktop session's launch, and one from cron or ssh: alike in
    // neither the runtime nor the temporary folder.
    auto desktop = offscreenIn(home.path(), Locks::outsideTheHome);
    desktop["XDG_RUNTIME_DIR"] = runtime.path().string();
    desktop["TMPDIR"] = "";
    auto elsewhere = offscreenIn(home.path(), Locks::outsideTheHome);
    elsewhere["XDG_RUNTIME_DIR"] = otherRuntime.path().string();
    elsewhere["TMPDIR"] = temporary.path().string();

    const fs::path log = home.path() / "app.log";
    ChildProcess app({appPath()}, desktop, log.string());
    ASSERT_TRUE(poll([&] { return ask(socket, R"({"status":{}})").has_value(); }, after(20s)))
        << contents(log);
    const fs::path localLock = localLockFileOf(home.path());
    EXPECT_EQ(occurrences(contents(log), "locked on " + localLock.string() + " instead"), 1U)
        << contents(log);

    for (const std::string group : {"Home", "Away"}) {
        SCOPED_TRACE(group);
        if (group == "Away") {
            // As a cleaner of the temporary folder would while the app runs.
            EXPECT_TRUE(fs::remove(keptLocally(home.path(), localLock)));
        }
        const fs::path laterLog = home.path() / ("later-" + group + ".log");
        ChildProcess later({appPath(), "norvane://activate?group=" + group}, elsewhere,
                           laterLog.string());
        ASSERT_TRUE(later.waitForExit(after(30s))) << "a second app runs";
        EXPECT_TRUE(WIFEXITED(later.status()) && WEXITSTATUS(later.status()) == 0)
            << later.status();
        EXPECT_EQ(contents(laterLog), "Norvane is already running and took the URL.\n");
        EXPECT_EQ(awaitActive(socket, group), "");
        EXPECT_EQ(processesWith("HOME=" + home.path().string()), std::vector<pid_t>{app.pid()});
    }

    app.signal(SIGTERM);
    ASSERT_TRUE(app.waitForExit(after(10s)));
    EXPECT_TRUE(WIFEXITED(app.status()) && WEXITSTATUS(app.status()) == 0) << app.status();
}

/// Another process that holds the app's log lock and meanwhile appends
/// whole lines of its own to the log, each in one write, until released.
class LogLockHolder {
public:
    explicit LogLockHolder(const fs::path& logFile) {
        const std::string lockFile = logFile.string() + ".lock";
        const std::string log = logFile.string();
        // Made before the fork: the holder only opens, locks, writes and reads.
        std::vector<std::string> lines;
        for (int i = 0; i < kMostLines; ++i) {
            lines.push_back(
                R"({"date":1,"subsystem":"net.norvane","category":"app","level":"info",)"
                R"("process":"holder","pid":1,"message":")" +
                std::to_string(i) + std::string(2000, 'h') + "\"}\n");
        }
        int ready[2];
        int release[2];
        int count[2];
        if (::pipe(ready) != 0 || ::pipe(release) != 0 || ::pipe(count) != 0) {
            return;
        }
        pid_ = ::fork();
        if (pid_ == 0) {
            // Its own copy of the test's end would keep the release pipe open.
            ::close(release[1]);
            const int fd = ::open(lockFile.c_str(), O_RDWR | O_CREAT, 0600);
            const char held = fd >= 0 && ::flock(fd, LOCK_EX) == 0 ? 1 : 0;
            (void)!::write(ready[1], &held, 1);
            const int out = ::open(log.c_str(), O_WRONLY | O_APPEND | O_CREAT, 0600);
            int written = 0;
            pollfd released{.fd = release[0], .events = POLLIN, .revents = 0};
            while (::poll(&released, 1, 5) == 0 && written < kMostLines) {
                const auto& line = lines[static_cast<std::size_t>(written)];
                if (::write(out, line.data(), line.size()) == static_cast<ssize_t>(line.size())) {
                    ++written;
                }
            }
            char byte = 0;
            (void)!::read(release[0], &byte, 1);
            (void)!::write(count[1], &written, sizeof written);
            ::_exit(0);
        }
        ::close(ready[1]);
        ::close(release[0]);
        ::close(count[1]);
        release_ = release[1];
        count_ = count[0];
        char held = 0;
        held_ = pid_ > 0 && ::read(ready[0], &held, 1) == 1 && held == 1;
        ::close(ready[0]);
    }
    ~LogLockHolder() { (void)release(); }
    LogLockHolder(const LogLockHolder&) = delete;
    LogLockHolder& operator=(const LogLockHolder&) = delete;

    [[nodiscard]] bool held() const { return held_; }
    /// Lets go of the lock; how many lines it wrote.
    int release() {
        int written = -1;
        if (pid_ > 0) {
            ::close(release_);
            if (::read(count_, &written, sizeof written) != sizeof written) {
                written = -1;
            }
            ::close(count_);
            (void)::waitpid(pid_, nullptr, 0);
            pid_ = -1;
        }
        return written;
    }

private:
    static constexpr int kMostLines = 1000;
    pid_t pid_ = -1;
    int release_ = -1;
    int count_ = -1;
    bool held_ = false;
};

/// The reply to `request` within `patience`, or nothing.
std::optional<std::string> askWithin(const fs::path& socket, const std::string& request,
                                     std::chrono::milliseconds patience) {
    try {
        Automation::testing::SocketClient client(socket, patience);
        client.send(request + "\n");
        client.finishSending();
        return client.readToEnd();
    } catch (const std::runtime_error&) {
        return std::nullopt;
    }
}

TEST(NorvaneLogLock, HeldByAnotherProcessItHoldsUpNeitherASwitchNorQuit) {
    const TempFolder home(shortPath);
    const fs::path support = supportFolder(home.path());
    const fs::path socket = support / "nvctl.sock";
    const fs::path logFile = support / "Logs/norvane.jsonl";
    Persistence::ConfigStore(support).save(physicalGroups({"Work", "Home"}));
    const fs::path log = home.path() / "app.log";
    ChildProcess app({appPath()}, offscreenIn(home.path(), Locks::everywhere), log.string());
    ASSERT_TRUE(poll([&] { return ask(socket, R"({"status":{}})").has_value(); }, after(20s)))
        << contents(log);
    const std::string ofTheApp = R"("pid":)" + std::to_string(app.pid()) + ",";
    const auto appLines = [&] {
        std::size_t count = 0;
        std::istringstream in(contents(logFile));
        for (std::string line; std::getline(in, line);) {
            count += line.find(ofTheApp) != std::string::npos ? 1 : 0;
        }
        return count;
    };
    const std::size_t beforeHold = appLines();

    LogLockHolder holder(logFile);
    ASSERT_TRUE(holder.held());
    // Generous deadlines: a wait for the lock would last as long as it is held.
    EXPECT_EQ(askWithin(socket, R"({"activate":{"group":"Work"}})", 15s),
              "{\"ok\":{\"_0\":\"activated Work\"}}\n");
    EXPECT_EQ(awaitActive(socket, "Work"), "");
    app.signal(SIGTERM);
    const bool ended = app.waitForExit(after(10s));
    const int holderLines = holder.release();
    ASSERT_TRUE(ended) << "the app did not end while the lock was held";
    EXPECT_TRUE(WIFEXITED(app.status()) && WEXITSTATUS(app.status()) == 0) << app.status();

    // The app's lines of the meanwhile went in whole beside the holder's.
    EXPECT_GT(appLines(), beforeHold);
    std::istringstream in(contents(logFile));
    int holders = 0;
    for (std::string line; std::getline(in, line);) {
        EXPECT_TRUE(nlohmann::json::accept(line)) << line.substr(0, 200);
        holders += line.find(R"("process":"holder")") != std::string::npos ? 1 : 0;
    }
    EXPECT_GT(holderLines, 0);
    EXPECT_EQ(holders, holderLines);
}

}  // namespace
}  // namespace norvane::testing
