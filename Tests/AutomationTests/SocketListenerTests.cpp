#include <gtest/gtest.h>

#include <sys/eventfd.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "Automation/Instance/AppInstance.hpp"
#include "Automation/Instance/LaunchHandoffServer.hpp"
#include "Automation/Socket/CLISocketServer.hpp"
#include "CoreTypes/Logging/CaptureSink.hpp"
#include "CoreTypes/Support/LockBox.hpp"
#include "CoreTypesTests/TempFolder.hpp"
#include "TestSupport/SocketClient.hpp"

// What the command socket and the launch hand-off have alike as listeners on
// a socket file in the support folder.

namespace norvane::Automation::testing {
namespace {

namespace fs = std::filesystem;
using norvane::testing::TempFolder;

class FineHandler final : public CLICommandHandling {
public:
    CoreTypes::CLIReply handle(const CoreTypes::CLIRequest&) override {
        return CoreTypes::CLIReply::ok("fine");
    }
};

/// One of the app's two listeners, and a request it answers.
struct Listener {
    std::string name;
    /// How its log lines begin.
    std::string logName;
    fs::path file;
    std::function<void()> start;
    std::function<void()> stop;
    std::string request;
    std::string reply;
    /// Answers the `count` requests the listener was told to hold, once
    /// they are all in; false when they did not come.
    std::function<bool(std::size_t count)> answerHeld;

    /// Sends the request and reads everything until the close. The client
    /// keeps its side open: a launch that shuts it has stopped waiting.
    [[nodiscard]] std::string ask() const {
        SocketClient client(file);
        client.send(request);
        return client.readToEnd();
    }
};

/// Waits, bounded in real time, until `seen`.
bool eventually(const std::function<bool()>& seen) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!seen() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return seen();
}

class SocketListenerTest : public ::testing::Test {
protected:
    using PendingLaunch = LaunchHandoffServer::PendingLaunch;

    fs::path folder() const { return temp_.path() / "Application Support" / "Norvane"; }

    std::vector<Listener> listeners() {
        return {
            {"command socket", "CLI socket", commands_.socketURL(), [this] { commands_.start(); },
             [this] { commands_.stop(); }, "{\"status\":{}}\n", "{\"ok\":{\"_0\":\"fine\"}}\n",
             [](std::size_t) { return true; }},
            {"launch hand-off", "launch hand-off", AppInstance::socketFile(folder()),
             [this] { handoff_.start(); }, [this] { handoff_.stop(); },
             encodeHandOver({"norvane://deactivate"},
                            CoreTypes::BootClock::now() + std::chrono::hours(1)) +
                 "\n",
             std::string(AppInstance::takenReply) + "\n",
             [this](std::size_t count) {
                 if (!eventually([&] { return heldLaunches_.get().size() >= count; })) {
                     return false;
                 }
                 for (const auto& launch : heldLaunches_.get()) {
                     (void)launch->confirm();
                 }
                 return true;
             }},
        };
    }

    static CLISocketServer::Options commandOptions() {
        CLISocketServer::Options options;
        // Never moves: the socket file is not checked behind the test's back.
        options.clock = std::make_shared<CoreTypes::ManualClock>();
        return options;
    }

    std::vector<std::string> automationLines() { return capture_->messages("automation"); }

    TempFolder temp_;
    CoreTypes::ScopedLogCapture capture_;
    CLISocketServer commands_{std::make_shared<FineHandler>(), folder() / "nvctl.sock",
                              commandOptions()};
    /// While set, the hand-off's launches wait, with their connections, for
    /// the test to answer them; otherwise they are answered at once.
    std::atomic<bool> holdLaunches_ = false;
    CoreTypes::LockBox<std::vector<std::shared_ptr<PendingLaunch>>> heldLaunches_{};
    LaunchHandoffServer handoff_{
        AppInstance::socketFile(folder()),
        [this](const LaunchHandoffServer::HandOver&, const std::shared_ptr<PendingLaunch>& launch) {
            if (holdLaunches_) {
                heldLaunches_.withLock([&](auto& all) { all.push_back(launch); });
            } else {
                (void)launch->confirm();
            }
        }};
};

bool fileExists(const fs::path& path) {
    return fs::exists(fs::symlink_status(path));
}

/// Holds this process at its limit of open descriptors, every one in use,
/// until released: the limit is lowered to a little above the descriptors
/// open, and the room below it filled.
class DescriptorsUsedUp {
public:
    DescriptorsUsedUp() {
        EXPECT_EQ(::getrlimit(RLIMIT_NOFILE, &saved_), 0);
        int highest = 0;
        for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
            highest = std::max(highest, std::stoi(entry.path().filename().string()));
        }
        rlimit lowered = saved_;
        lowered.rlim_cur = std::min<rlim_t>(saved_.rlim_cur, static_cast<rlim_t>(highest) + 32);
        EXPECT_EQ(::setrlimit(RLIMIT_NOFILE, &lowered), 0);
        for (;;) {
            const int fd = ::eventfd(0, EFD_CLOEXEC);
            if (fd < 0) {
                EXPECT_EQ(errno, EMFILE);
                break;
            }
            held_.push_back(fd);
        }
    }
    ~DescriptorsUsedUp() { release(); }
    DescriptorsUsedUp(const DescriptorsUsedUp&) = delete;
    DescriptorsUsedUp& operator=(const DescriptorsUsedUp&) = delete;

    void release() {
        for (const int fd : std::exchange(held_, {})) {
            ::close(fd);
        }
        (void)::setrlimit(RLIMIT_NOFILE, &saved_);
    }

private:
    rlimit saved_{};
    std::vector<int> held_;
};

/// A client whose socket is made before the process runs out of
/// descriptors, and that connects once it has.
class LateClient {
public:
    LateClient() : fd_(SocketTransport::makeSocket()) {
        SocketTransport::applyTimeout(SocketClient::kPatience, fd_);
    }
    ~LateClient() { ::close(fd_); }
    LateClient(const LateClient&) = delete;
    LateClient& operator=(const LateClient&) = delete;

    /// Connects and sends `request`; false when either failed.
    bool send(const fs::path& file, std::string_view request) {
        const sockaddr_un addr = SocketTransport::address(file);
        return ::connect(fd_, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0 &&
               ::send(fd_, request.data(), request.size(), MSG_NOSIGNAL) ==
                   static_cast<ssize_t>(request.size());
    }

    /// Everything until the server closes; what came before a read timed out.
    std::string readToEnd() {
        std::string out;
        char buffer[4096];
        for (;;) {
            const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
            if (n > 0) {
                out.append(buffer, static_cast<std::size_t>(n));
            } else if (n == 0 || errno != EINTR) {
                return out;
            }
        }
    }

private:
    int fd_;
};

// The support folder removed while the app runs lets a launch in the gap run
// a second app, which listens on files of the same names: the first one's
// quit must leave them, or that app's clients find nothing to connect to.
TEST_F(SocketListenerTest, StopLeavesASocketFileThatIsAnotherAppsNow) {
    for (const Listener& listener : listeners()) {
        SCOPED_TRACE(listener.name);
        listener.start();
        EXPECT_EQ(listener.ask(), listener.reply);
        listener.stop();
        EXPECT_FALSE(fileExists(listener.file)) << "its own file goes";

        listener.start();
        fs::remove_all(folder());
        fs::create_directories(folder());
        const int other = SocketTransport::makeSocket();
        (void)SocketTransport::listenPrivately(other, listener.file, 4);
        listener.stop();
        EXPECT_TRUE(fileExists(listener.file));
        EXPECT_NO_THROW(SocketClient{listener.file}) << "the other app is still reachable";
        ::close(other);
        fs::remove(listener.file);
    }
}

// Out of descriptors, a listener cannot take the clients that wait: it tries
// again every 100 ms until it can, and says so once each way rather than ten
// times a second into the persistent log.
TEST_F(SocketListenerTest, ARunOfFailedAcceptsIsLoggedOnceAndItsClientsAnsweredOnceThereIsRoom) {
    for (const Listener& listener : listeners()) {
        SCOPED_TRACE(listener.name);
        listener.start();
        // One request answered first, as by a running app: every virtual call
        // the listener makes at the limit has then been made before, which
        // the undefined-behaviour sanitizer checks with a pipe the first time.
        EXPECT_EQ(listener.ask(), listener.reply);
        holdLaunches_ = true;
        capture_->clear();
        const std::string cannotAccept = listener.logName + " cannot accept: Too many open files";
        // Two clients: a blocking accept already waiting holds the descriptor
        // it will give the first, and only its next try finds none. The
        // hand-off keeps that first launch's connection until the end.
        LateClient first;
        LateClient second;
        {
            DescriptorsUsedUp full;
            ASSERT_TRUE(first.send(listener.file, listener.request));
            ASSERT_TRUE(second.send(listener.file, listener.request));
            ASSERT_TRUE(eventually([&] { return !automationLines().empty(); }));
            // Held there a second: the listener tries again meanwhile.
            std::this_thread::sleep_for(std::chrono::seconds(1));
            EXPECT_EQ(automationLines(), std::vector<std::string>{cannotAccept});
        }
        ASSERT_TRUE(listener.answerHeld(2));
        EXPECT_EQ(first.readToEnd(), listener.reply);
        EXPECT_EQ(second.readToEnd(), listener.reply);
        EXPECT_EQ(automationLines(),
                  (std::vector<std::string>{cannotAccept, listener.logName + " can accept again"}));
        listener.stop();
        holdLaunches_ = false;
    }
}

}  // namespace
}  // namespace norvane::Automation::testing
