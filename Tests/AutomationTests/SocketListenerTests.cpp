#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "Automation/Instance/AppInstance.hpp"
#include "Automation/Instance/LaunchHandoffServer.hpp"
#include "Automation/Socket/CLISocketServer.hpp"
#include "CoreTypes/Logging/CaptureSink.hpp"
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
    fs::path file;
    std::function<void()> start;
    std::function<void()> stop;
    std::string request;
    std::string reply;

    /// Sends the request and reads everything until the close. The client
    /// keeps its side open: a launch that shuts it has stopped waiting.
    [[nodiscard]] std::string ask() const {
        SocketClient client(file);
        client.send(request);
        return client.readToEnd();
    }
};

class SocketListenerTest : public ::testing::Test {
protected:
    fs::path folder() const { return temp_.path() / "Application Support" / "Norvane"; }

    std::vector<Listener> listeners() {
        return {
            {"command socket", commands_.socketURL(), [this] { commands_.start(); },
             [this] { commands_.stop(); }, "{\"status\":{}}\n", "{\"ok\":{\"_0\":\"fine\"}}\n"},
            {"launch hand-off", AppInstance::socketFile(folder()), [this] { handoff_.start(); },
             [this] { handoff_.stop(); },
             encodeHandOver({"norvane://deactivate"},
                            CoreTypes::BootClock::now() + std::chrono::hours(1)) +
                 "\n",
             std::string(AppInstance::takenReply) + "\n"},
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
    LaunchHandoffServer handoff_{
        AppInstance::socketFile(folder()),
        [](const LaunchHandoffServer::HandOver&,
           const std::shared_ptr<LaunchHandoffServer::PendingLaunch>& launch) {
            (void)launch->confirm();
        }};
};

bool fileExists(const fs::path& path) {
    return fs::exists(fs::symlink_status(path));
}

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

}  // namespace
}  // namespace norvane::Automation::testing
