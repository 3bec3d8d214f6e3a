#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "Automation/Instance/AppInstance.hpp"
#include "Automation/Instance/LaunchHandoffServer.hpp"
#include "CoreTypes/Errors/AutomationError.hpp"
#include "CoreTypes/Logging/CaptureSink.hpp"
#include "CoreTypes/Support/LockBox.hpp"
#include "CoreTypesTests/TempFolder.hpp"
#include "TestSupport/DrainUntil.hpp"
#include "TestSupport/SocketClient.hpp"

namespace norvane::Automation::testing {
namespace {

namespace fs = std::filesystem;
using CoreTypes::AutomationError;
using CoreTypes::ManualClock;
using norvane::testing::TempFolder;

/// The reason a launch gives up with, or "handed over" / "claimed".
std::string launch(const fs::path& folder, const std::vector<std::string>& urls,
                   CoreTypes::Clock& clock) {
    try {
        return claimOrHandOver(folder, urls, clock) ? "claimed" : "handed over";
    } catch (const AutomationError& e) {
        const auto* unavailable = e.as<AutomationError::SocketUnavailable>();
        return unavailable != nullptr ? unavailable->reason : e.description();
    }
}

class AppInstanceTest : public ::testing::Test {
protected:
    fs::path folder() const { return temp_.path() / "Application Support" / "Norvane"; }

    /// The running app: its claim and a server that records what it takes.
    void runApp(LaunchHandoffServer::Options options = {}) {
        claim_ = InstanceClaim::tryClaim(AppInstance::lockFile(folder()));
        ASSERT_TRUE(claim_);
        server_ = std::make_unique<LaunchHandoffServer>(
            AppInstance::socketFile(folder()),
            [this](std::vector<std::string> urls, std::stop_token) {
                taken_.withLock([&](auto& all) { all.push_back(std::move(urls)); });
                return true;
            },
            std::move(options));
        server_->start();
    }

    std::vector<std::string> automationLines() { return capture_->messages("automation"); }

    TempFolder temp_;
    CoreTypes::ScopedLogCapture capture_;
    CoreTypes::LockBox<std::vector<std::vector<std::string>>> taken_{};
    std::shared_ptr<ManualClock> serverClock_ = std::make_shared<ManualClock>();
    // A launch's waits pass at once.
    ManualClock launchClock_{true};
    std::optional<InstanceClaim> claim_;
    std::unique_ptr<LaunchHandoffServer> server_;
};

TEST_F(AppInstanceTest, TheClaimIsExclusiveAndEndsWithItsHolder) {
    auto first = InstanceClaim::tryClaim(AppInstance::lockFile(folder()));
    ASSERT_TRUE(first);
    EXPECT_FALSE(InstanceClaim::tryClaim(AppInstance::lockFile(folder())));
    struct stat info {};
    ASSERT_EQ(::stat(AppInstance::lockFile(folder()).c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0600U);
    first.reset();
    EXPECT_TRUE(InstanceClaim::tryClaim(AppInstance::lockFile(folder())));

    // Something other than a file is refused at once, never waited on.
    const fs::path fifo = temp_.path() / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    try {
        (void)InstanceClaim::tryClaim(fifo);
        ADD_FAILURE() << "a FIFO was claimed";
    } catch (const AutomationError& e) {
        EXPECT_EQ(e, AutomationError::socketUnavailable("cannot claim " + fifo.string() +
                                                        ": not a regular file"));
    }
}

TEST_F(AppInstanceTest, AHandOverArrivesWholeAndByteForByte) {
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"norvane://activate?group=Work"},
        {"norvane://activate?group=Two%20Words", "", "line\nfeed", "\xff\xfe not UTF-8"},
    };
    for (const auto& urls : cases) {
        const std::string bytes = encodeHandOver(urls) + "\n";
        HandOverAssembler assembler;
        bool whole = false;
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            ASSERT_FALSE(whole) << "whole before its last byte";
            whole = assembler.append(bytes.substr(i, 1));
        }
        EXPECT_TRUE(whole);
        EXPECT_EQ(assembler.urls(), urls);
    }

    const std::vector<std::pair<std::string, std::string>> refused = {
        {std::string("x\0", 2), "malformed hand-over"},
        {"1234567", "malformed hand-over"},
        {std::string("1\0a\0b", 5), "malformed hand-over"},
        {std::string("1\0", 2) + std::string(AppInstance::maximumRequestBytes, 'a'),
         "hand-over exceeds 262144 bytes"},
    };
    for (const auto& [bytes, reason] : refused) {
        HandOverAssembler assembler;
        try {
            (void)assembler.append(bytes);
            ADD_FAILURE() << "taken: " << bytes.substr(0, 20);
        } catch (const AutomationError& e) {
            EXPECT_EQ(e, AutomationError::socketUnavailable(reason));
        }
    }
}

TEST_F(AppInstanceTest, ALaterLaunchHandsItsURLsToTheAppInOrder) {
    runApp();
    struct stat info {};
    ASSERT_EQ(::stat(AppInstance::socketFile(folder()).c_str(), &info), 0);
    EXPECT_TRUE(S_ISSOCK(info.st_mode));
    EXPECT_EQ(info.st_mode & 07777, 0600U);

    CoreTypes::SystemClock clock;
    const std::vector<std::string> urls = {"norvane://activate?group=Work", "norvane://deactivate"};
    EXPECT_EQ(launch(folder(), urls, clock), "handed over");
    EXPECT_EQ(launch(folder(), {}, clock), "handed over");
    EXPECT_EQ(taken_.get(), (std::vector<std::vector<std::string>>{urls, {}}));

    // Once the app is gone, the next launch is the app.
    server_->stop();
    EXPECT_FALSE(fs::exists(fs::symlink_status(AppInstance::socketFile(folder()))));
    claim_.reset();
    EXPECT_EQ(launch(folder(), urls, clock), "claimed");
}

TEST_F(AppInstanceTest, ALaunchGivesUpOnAnAppThatDoesNotAnswer) {
    claim_ = InstanceClaim::tryClaim(AppInstance::lockFile(folder()));
    ASSERT_TRUE(claim_);
    // Still starting: the claim is held, nobody listens.
    EXPECT_EQ(launch(folder(), {"norvane://deactivate"}, launchClock_),
              "the running app did not answer within 5 s");

    // Hung: its socket takes the connection, and nothing more happens.
    const int listener = SocketTransport::makeSocket();
    SocketTransport::listenPrivately(listener, AppInstance::socketFile(folder()), 4);
    EXPECT_EQ(launch(folder(), {"norvane://deactivate"}, launchClock_),
              "the running app did not answer within 5 s");
    ::close(listener);
}

TEST_F(AppInstanceTest, APeerOfAnotherUserIsTurnedAway) {
    LaunchHandoffServer::Options options;
    options.allowedPeerUserID = ::geteuid() + 1;
    runApp(options);
    EXPECT_EQ(exchange(AppInstance::socketFile(folder()),
                       encodeHandOver({"norvane://deactivate"}) + "\n"),
              "");
    EXPECT_TRUE(taken_.get().empty());
    EXPECT_EQ(automationLines().back(),
              "launch hand-off refused: peer user " + std::to_string(::geteuid()) + " is not ours");
}

TEST_F(AppInstanceTest, ASilentConnectionHoldsUpTheNextLaunchOnlyUntilItsTimeIsUp) {
    LaunchHandoffServer::Options options;
    options.clock = serverClock_;
    runApp(options);
    const sockaddr_un address = SocketTransport::address(AppInstance::socketFile(folder()));
    const int silent = SocketTransport::makeSocket();
    ASSERT_EQ(::connect(silent, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    // Delivered in full, then hung up before the app got to it.
    {
        SocketClient gone(AppInstance::socketFile(folder()));
        gone.send(encodeHandOver({"norvane://deactivate"}) + "\n");
    }
    // Time passes until the app has shut the silent one, unanswered.
    const auto shut = [&] {
        char byte = 0;
        return ::recv(silent, &byte, 1, MSG_DONTWAIT | MSG_PEEK) == 0;
    };
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!shut() && std::chrono::steady_clock::now() < deadline) {
        serverClock_->advance(AppInstance::requestTimeout);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_TRUE(shut());
    ::close(silent);

    CoreTypes::SystemClock clock;
    EXPECT_EQ(launch(folder(), {"norvane://activate?group=Work"}, clock), "handed over");
    EXPECT_EQ(taken_.get(),
              (std::vector<std::vector<std::string>>{{"norvane://activate?group=Work"}}));
    const auto lines = automationLines();
    for (const char* line : {"launch hand-off failed: no URLs in time",
                             "launch hand-off failed: the launch hung up"}) {
        EXPECT_NE(std::find(lines.begin(), lines.end(), line), lines.end()) << line;
    }
}

TEST_F(AppInstanceTest, TheMainThreadTakesTheURLsOrTheyAreDropped) {
    auto main = std::make_shared<CoreTypes::ManualMainQueue>();
    std::vector<std::vector<std::string>> opened;
    const auto deliver =
        deliverOnMainQueue(main, serverClock_, AppInstance::takeTimeout,
                           [&](const std::vector<std::string>& urls) { opened.push_back(urls); });

    // Taken once the main thread gets to them.
    std::atomic<int> result = -1;
    std::thread waiting([&] { result = deliver({"norvane://deactivate"}, {}) ? 1 : 0; });
    EXPECT_TRUE(norvane::testing::drainUntil(*main, [&] { return result != -1; }));
    waiting.join();
    EXPECT_EQ(result, 1);
    EXPECT_EQ(opened, (std::vector<std::vector<std::string>>{{"norvane://deactivate"}}));

    // Not in time, or the server stopped: never opened afterwards.
    for (const bool byStop : {false, true}) {
        std::stop_source stop;
        result = -1;
        std::thread late([&] { result = deliver({"norvane://late"}, stop.get_token()) ? 1 : 0; });
        while (main->pending() == 0) {
            std::this_thread::yield();
        }
        if (byStop) {
            stop.request_stop();
        } else {
            serverClock_->advance(AppInstance::takeTimeout);
        }
        late.join();
        EXPECT_EQ(result, 0);
        main->drain();
        EXPECT_EQ(opened.size(), 1U);
    }
}

}  // namespace
}  // namespace norvane::Automation::testing
