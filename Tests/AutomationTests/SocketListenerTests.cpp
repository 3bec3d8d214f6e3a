#include <gtest/gtest.h>

#include <sys/eventfd.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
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
using norvane::testing::shortPath;
using norvane::testing::TempFolder;

/// Answers every request, once its gate is open.
class FineHandler final : public CLICommandHandling {
public:
    CoreTypes::CLIReply handle(const CoreTypes::CLIRequest&) override {
        open_.wait(false);
        return CoreTypes::CLIReply::ok("fine");
    }

    void setOpen(bool open) {
        open_ = open;
        open_.notify_all();
    }

private:
    std::atomic<bool> open_ = true;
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
    /// Its clock, which moves only when the test moves it.
    CoreTypes::ManualClock* clock;
    /// Sees to it that the `count` clients it was told to hold are all
    /// answered, holding the first until it has failed to accept; false when
    /// they did not come.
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

    ~SocketListenerTest() override { handler_->setOpen(true); }

    std::vector<Listener> listeners() {
        return {
            {"command socket", "CLI socket", commands_.socketURL(), [this] { commands_.start(); },
             [this] { commands_.stop(); }, "{\"status\":{}}\n", "{\"ok\":{\"_0\":\"fine\"}}\n",
             commandClock_.get(),
             [this](std::size_t) {
                 // The requests in hold their connections' descriptors.
                 const bool failed = eventually([&] { return !automationLines().empty(); });
                 handler_->setOpen(true);
                 return failed;
             }},
            {"launch hand-off", "launch hand-off", AppInstance::socketFile(folder()),
             [this] { handoff_.start(); }, [this] { handoff_.stop(); },
             encodeHandOver({"norvane://deactivate"},
                            handoffClock_->now() + std::chrono::hours(1)) +
                 "\n",
             std::string(AppInstance::takenReply) + "\n", handoffClock_.get(),
             [this](std::size_t count) {
                 // Each time accepting has failed and waits to be tried
                 // again, the launches held free their descriptors.
                 std::size_t answered = 0;
                 return eventually([&] {
                     const bool retrying = handoffClock_->sleeperCount() > 0;
                     const auto held = heldLaunches_.get();
                     if (retrying || held.size() == count) {
                         for (const auto& launch : held) {
                             answered += launch->confirm() ? 1 : 0;
                         }
                     }
                     if (retrying) {
                         handoffClock_->advance(std::chrono::milliseconds(100));
                     }
                     return answered == count;
                 });
             }},
        };
    }

    CLISocketServer::Options commandOptions() const {
        CLISocketServer::Options options;
        options.clock = commandClock_;
        return options;
    }

    LaunchHandoffServer::Options handoffOptions() const {
        LaunchHandoffServer::Options options;
        options.clock = handoffClock_;
        return options;
    }

    std::vector<std::string> automationLines() { return capture_->messages("automation"); }

    TempFolder temp_{shortPath};
    CoreTypes::ScopedLogCapture capture_;
    // Never move unless a test moves them: the socket file is not checked,
    // nor a wait cut short, behind its back.
    std::shared_ptr<CoreTypes::ManualClock> commandClock_ =
        std::make_shared<CoreTypes::ManualClock>();
    std::shared_ptr<CoreTypes::ManualClock> handoffClock_ =
        std::make_shared<CoreTypes::ManualClock>();
    std::shared_ptr<FineHandler> handler_ = std::make_shared<FineHandler>();
    CLISocketServer commands_{handler_, folder() / "nvctl.sock", commandOptions()};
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
        },
        handoffOptions()};
};

bool fileExists(const fs::path& path) {
    return fs::exists(fs::symlink_status(path));
}

/// Holds this process at its limit of open descriptors until released: the
/// limit is lowered to a little above the descriptors open, and the room
/// below it filled but for `room` descriptors.
class DescriptorsUsedUp {
public:
    explicit DescriptorsUsedUp(std::size_t room) {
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
        for (; room > 0 && !held_.empty(); --room) {
            ::close(held_.back());
            held_.pop_back();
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
// times a second into the persistent log. With more clients than descriptors,
// the clients answered free a few at a time, each taken at once by the next
// accept: that shortage is one run, which ends only once accepting has worked
// for a while, and that end is told though no client comes after it.
TEST_F(SocketListenerTest, AShortageOfDescriptorsIsLoggedAsOnePairOfLines) {
    constexpr std::size_t kClients = 20;
    for (const Listener& listener : listeners()) {
        SCOPED_TRACE(listener.name);
        listener.start();
        // One request answered first, as by a running app: every virtual call
        // the listener makes at the limit has then been made before, which
        // the undefined-behaviour sanitizer checks with a pipe the first time.
        EXPECT_EQ(listener.ask(), listener.reply);
        holdLaunches_ = true;
        handler_->setOpen(false);
        capture_->clear();
        const std::string cannotAccept = listener.logName + " cannot accept: Too many open files";
        std::array<LateClient, kClients> clients;
        {
            DescriptorsUsedUp full(2);
            for (LateClient& client : clients) {
                ASSERT_TRUE(client.send(listener.file, listener.request));
            }
            ASSERT_TRUE(listener.answerHeld(kClients));
            for (LateClient& client : clients) {
                EXPECT_EQ(client.readToEnd(), listener.reply);
            }
            EXPECT_EQ(automationLines(), std::vector<std::string>{cannotAccept});
            const std::vector<std::string> pair{cannotAccept,
                                                listener.logName + " can accept again"};
            EXPECT_TRUE(eventually([&] {
                listener.clock->advance(std::chrono::milliseconds(100));
                return automationLines().size() >= pair.size();
            }));
            EXPECT_EQ(automationLines(), pair);
        }
        listener.stop();
        holdLaunches_ = false;
    }
}

}  // namespace
}  // namespace norvane::Automation::testing
