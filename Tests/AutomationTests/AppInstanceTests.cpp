#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "Automation/Instance/AppInstance.hpp"
#include "Automation/Instance/InstanceHold.hpp"
#include "Automation/Instance/LaunchHandoffServer.hpp"
#include "Automation/Socket/CLISocketServer.hpp"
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
using norvane::testing::shortPath;
using norvane::testing::TempFolder;

/// The reason a launch gives up with, or "handed over" / "claimed".
std::string launch(const fs::path& folder, const std::vector<std::string>& urls,
                   CoreTypes::Clock& clock,
                   CoreTypes::Duration timeout = AppInstance::handOverTimeout) {
    try {
        return claimOrHandOver(folder, urls, clock, timeout) ? "claimed" : "handed over";
    } catch (const AutomationError& e) {
        const auto* unavailable = e.as<AutomationError::SocketUnavailable>();
        return unavailable != nullptr ? unavailable->reason : e.description();
    }
}

/// A command handler with one answer.
class AnswersFine final : public CLICommandHandling {
public:
    CoreTypes::CLIReply handle(const CoreTypes::CLIRequest&) override {
        return CoreTypes::CLIReply::ok("fine");
    }
};

/// A hand-over whose launch waits for an hour yet.
std::string handOverBytes(const std::vector<std::string>& urls) {
    return encodeHandOver(urls, CoreTypes::BootClock::now() + std::chrono::hours(1)) + "\n";
}

/// A launch on a clock of the test's, on a thread of its own while the test
/// moves that clock.
class LaunchThread {
public:
    LaunchThread(const fs::path& folder, std::vector<std::string> urls, ManualClock& clock,
                 CoreTypes::Duration timeout = AppInstance::handOverTimeout)
        : clock_(clock), thread_([this, folder, urls = std::move(urls), timeout] {
              result_ = launch(folder, urls, clock_, timeout);
              done_ = true;
          }) {}
    ~LaunchThread() { (void)finish(); }
    LaunchThread(const LaunchThread&) = delete;
    LaunchThread& operator=(const LaunchThread&) = delete;

    /// Moves time on until the launch has ended (bounded in real time), and
    /// says how it ended.
    std::string finish() {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!done_ && std::chrono::steady_clock::now() < deadline) {
            clock_.advance(std::chrono::milliseconds(10));
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        if (!done_) {
            return "still waiting";
        }
        if (thread_.joinable()) {
            thread_.join();
        }
        return result_;
    }

private:
    ManualClock& clock_;
    std::atomic<bool> done_ = false;
    std::string result_;
    std::thread thread_;
};

class AppInstanceTest : public ::testing::Test {
protected:
    fs::path folder() const { return temp_.path() / "Application Support" / "Norvane"; }

    /// The running app: its claim and a server that takes every launch's
    /// URLs at once and records them.
    void runApp(LaunchHandoffServer::Options options = {}) {
        runApp(
            [this](LaunchHandoffServer::HandOver handOver,
                   const std::shared_ptr<LaunchHandoffServer::PendingLaunch>& launch) {
                if (launch->confirm()) {
                    taken_.withLock([&](auto& all) { all.push_back(std::move(handOver.urls)); });
                }
            },
            std::move(options));
    }
    void runApp(LaunchHandoffServer::Deliver deliver, LaunchHandoffServer::Options options) {
        if (!claim_) {
            claim_ = InstanceClaim::tryClaim(AppInstance::lockFile(folder()));
        }
        ASSERT_TRUE(claim_);
        server_ = std::make_unique<LaunchHandoffServer>(AppInstance::socketFile(folder()),
                                                        std::move(deliver), std::move(options));
        server_->start();
    }
    /// The app's take of a launch's URLs on the test's main thread, which
    /// opens them into `opened_`.
    LaunchHandoffServer::Deliver takeOnMainThread(const std::shared_ptr<ManualClock>& appClock) {
        return deliverOnMainQueue(main_, appClock, [this](const std::vector<std::string>& urls) {
            opened_.withLock([&](auto& all) { all.push_back(urls); });
        });
    }
    /// Waits (bounded, in real time) until the app has posted `count`
    /// launches' URLs to its main thread.
    bool awaitTake(std::size_t count = 1) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (main_->pending() < count && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return main_->pending() >= count;
    }

    std::vector<std::string> automationLines() { return capture_->messages("automation"); }

    TempFolder temp_{shortPath};
    CoreTypes::ScopedLogCapture capture_;
    CoreTypes::LockBox<std::vector<std::vector<std::string>>> taken_{};
    std::shared_ptr<ManualClock> serverClock_ = std::make_shared<ManualClock>();
    // A launch's waits pass at once.
    ManualClock launchClock_{true};
    std::shared_ptr<CoreTypes::ManualMainQueue> main_ =
        std::make_shared<CoreTypes::ManualMainQueue>();
    CoreTypes::LockBox<std::vector<std::vector<std::string>>> opened_{};
    std::optional<InstanceClaim> claim_;
    std::unique_ptr<LaunchHandoffServer> server_;
};

// A support folder that is a link to a folder that is away (a dotfiles
// folder moved, a volume not mounted): the claim says so, not "File exists",
// as it does where a folder above it is such a link, where the link leads to
// one that is, or where the links lead round.
TEST(AppInstanceClaim, ASupportFolderLinkedToAFolderThatIsAwayIsNamed) {
    struct Case {
        const char* what;
        /// Makes the links in `t` and returns the support folder.
        std::function<fs::path(const fs::path& t)> arrange;
        /// Why, with `@` for `t`.
        std::string why;
        /// Brings the folder back.
        std::function<void(const fs::path& t)> mend;
    };
    const std::vector<Case> cases = {
        {"the support folder",
         [](const fs::path& t) {
             fs::create_symlink(t / "dots" / "Norvane", t / "Norvane");
             return t / "Norvane";
         },
         "@/Norvane is a link to @/dots/Norvane, which is not there",
         [](const fs::path& t) { fs::create_directories(t / "dots" / "Norvane"); }},
        {"a folder above it",
         [](const fs::path& t) {
             fs::create_symlink(t / "dots" / "Library", t / "Library");
             return t / "Library" / "Norvane";
         },
         "@/Library is a link to @/dots/Library, which is not there",
         [](const fs::path& t) { fs::create_directories(t / "dots" / "Library"); }},
        {"a link to such a link",
         [](const fs::path& t) {
             fs::create_symlink(t / "dots" / "Norvane", t / "moved");
             fs::create_symlink(t / "moved", t / "Norvane");
             return t / "Norvane";
         },
         "@/Norvane is a link to @/moved, a link to @/dots/Norvane, which is not there",
         [](const fs::path& t) { fs::create_directories(t / "dots" / "Norvane"); }},
        {"links that lead round",
         [](const fs::path& t) {
             fs::create_symlink(t / "Norvane", t / "moved");
             fs::create_symlink(t / "moved", t / "Norvane");
             return t / "Norvane";
         },
         "@/Norvane is a link to @/moved, which leads round to @/Norvane",
         [](const fs::path& t) {
             fs::remove(t / "moved");
             fs::create_directories(t / "moved");
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const TempFolder temp;
        std::string why = c.why;
        for (auto at = why.find('@'); at != std::string::npos; at = why.find('@', at)) {
            why.replace(at, 1, temp.path().string());
            at += temp.path().string().size();
        }
        const fs::path lockFile = AppInstance::lockFile(c.arrange(temp.path()));
        try {
            (void)InstanceClaim::tryClaim(lockFile);
            ADD_FAILURE() << "claimed";
        } catch (const AutomationError& e) {
            EXPECT_EQ(e, AutomationError::socketUnavailable("cannot claim " + lockFile.string() +
                                                            ": " + why));
        }
        // Back: claimed there.
        c.mend(temp.path());
        EXPECT_TRUE(InstanceClaim::tryClaim(lockFile));
    }
}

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
    const auto deadline = CoreTypes::BootClock::now() + AppInstance::handOverTimeout;
    for (const auto& urls : cases) {
        const std::string bytes = encodeHandOver(urls, deadline) + "\n";
        HandOverAssembler assembler;
        bool whole = false;
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            ASSERT_FALSE(whole) << "whole before its last byte";
            whole = assembler.append(bytes.substr(i, 1));
        }
        EXPECT_TRUE(whole);
        EXPECT_EQ(assembler.urls(), urls);
        EXPECT_EQ(assembler.deadline(), deadline);
    }

    using namespace std::string_literals;
    const std::vector<std::pair<std::string, std::string>> refused = {
        {"x\0"s, "malformed hand-over"},
        {"-5\0"s, "malformed hand-over"},
        {"12345678901234567890", "malformed hand-over"},
        {"5\0x\0"s, "malformed hand-over"},
        {"5\0"s + "1234567", "malformed hand-over"},
        {"5\0"s + "1\0a\0b"s, "malformed hand-over"},
        {"5\0"s + "1\0"s + std::string(AppInstance::maximumRequestBytes, 'a'),
         "hand-over exceeds 262144 bytes"},
    };
    for (const auto& [bytes, reason] : refused) {
        HandOverAssembler assembler;
        try {
            (void)assembler.append(bytes);
            ADD_FAILURE() << "taken: " << bytes.substr(0, 20);
        } catch (const AutomationError& e) {
            EXPECT_EQ(e, AutomationError::socketUnavailable(reason)) << bytes.substr(0, 20);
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
    EXPECT_EQ(exchange(AppInstance::socketFile(folder()), handOverBytes({"norvane://deactivate"})),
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
        gone.send(handOverBytes({"norvane://deactivate"}));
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

    LaunchThread next(folder(), {"norvane://activate?group=Work"}, *serverClock_);
    // Time stays until the app has answered.
    ASSERT_TRUE(norvane::testing::drainUntil(*main_, [&] { return !taken_.get().empty(); }));
    EXPECT_EQ(next.finish(), "handed over");
    EXPECT_EQ(taken_.get(),
              (std::vector<std::vector<std::string>>{{"norvane://activate?group=Work"}}));
    const auto lines = automationLines();
    for (const char* line : {"launch hand-off failed: no URLs in time",
                             "launch hand-off failed: the launch hung up"}) {
        EXPECT_NE(std::find(lines.begin(), lines.end(), line), lines.end()) << line;
    }
}

TEST_F(AppInstanceTest, TheMainThreadTakesTheURLsOnlyWhileTheLaunchWaits) {
    std::vector<std::vector<std::string>> opened;
    const auto deliver = deliverOnMainQueue(
        main_, serverClock_, [&](const std::vector<std::string>& urls) { opened.push_back(urls); });
    enum class Before { nothing, launchGone, declined, timeUp };
    struct Case {
        const char* name;
        Before before;
    };
    for (const auto& c :
         {Case{"in time", Before::nothing}, Case{"launch gone", Before::launchGone},
          Case{"declined by the server", Before::declined}, Case{"time up", Before::timeUp}}) {
        SCOPED_TRACE(c.name);
        opened.clear();
        int ends[2] = {-1, -1};
        ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
        auto launch = std::make_shared<LaunchHandoffServer::PendingLaunch>(ends[0]);
        deliver({.urls = {"norvane://deactivate"},
                 .deadline = serverClock_->now() + std::chrono::seconds(2)},
                launch);
        EXPECT_EQ(main_->pending(), 1U);
        switch (c.before) {
            case Before::nothing:
                break;
            case Before::launchGone:
                // As a launch does when its time is up.
                (void)::shutdown(ends[1], SHUT_RDWR);
                break;
            case Before::declined:
                launch->decline(nullptr);
                break;
            case Before::timeUp:
                serverClock_->advance(std::chrono::seconds(2));
                break;
        }
        launch.reset();
        main_->drain();
        const bool taken = c.before == Before::nothing;
        EXPECT_EQ(opened.size(), taken ? 1U : 0U);
        char answer[8] = {};
        const ssize_t n = ::recv(ends[1], answer, sizeof answer, MSG_DONTWAIT);
        EXPECT_EQ(std::string(answer, static_cast<std::size_t>(std::max<ssize_t>(n, 0))),
                  taken ? "ok\n" : "");
        ::close(ends[1]);
    }
}

// The launch's time bounds the wait, and the app's own bound a time far off.
TEST_F(AppInstanceTest, ALaunchIsDeclinedOnceItsTimeOrTheAppsBoundIsUp) {
    runApp(takeOnMainThread(serverClock_), LaunchHandoffServer::Options{.clock = serverClock_});
    for (const CoreTypes::Duration wait : {CoreTypes::Duration(std::chrono::seconds(2)),
                                           CoreTypes::Duration(std::chrono::hours(1))}) {
        SocketClient client(AppInstance::socketFile(folder()));
        client.send(encodeHandOver({"norvane://deactivate"}, serverClock_->now() + wait) + "\n");
        ASSERT_TRUE(awaitTake());
        serverClock_->advance(std::min<CoreTypes::Duration>(wait, AppInstance::takeTimeout));
        EXPECT_EQ(client.readToEnd(), "");
        main_->drain();
    }
    EXPECT_TRUE(opened_.get().empty());
}

// While the main thread is busy, the server goes on reading launches: they
// all wait for it at once, none behind another's take, and are taken in the
// order they came.
TEST_F(AppInstanceTest, LaunchesThatComeTogetherWaitForTheMainThreadTogether) {
    runApp(takeOnMainThread(serverClock_), LaunchHandoffServer::Options{.clock = serverClock_});
    std::vector<std::unique_ptr<LaunchThread>> launches;
    for (const char* group : {"A", "B", "C"}) {
        launches.push_back(std::make_unique<LaunchThread>(
            folder(), std::vector<std::string>{std::string("norvane://activate?group=") + group},
            *serverClock_));
        ASSERT_TRUE(awaitTake(launches.size()));
    }
    main_->drain();
    for (auto& launch : launches) {
        EXPECT_EQ(launch->finish(), "handed over");
    }
    EXPECT_EQ(opened_.get(),
              (std::vector<std::vector<std::string>>{{"norvane://activate?group=A"},
                                                     {"norvane://activate?group=B"},
                                                     {"norvane://activate?group=C"}}));
}

// A launch reaches the app late (here with 2 s of its wait left), and the
// app's main thread is busy until after the launch gave up: the launch
// reports failure, and the URLs are never opened. The same holds when the
// app's reading of the clock lags behind the launch's: the answer, which the
// app writes before it opens them, cannot be written once the launch has
// shut its end.
TEST_F(AppInstanceTest, URLsALaunchGaveUpOnAreNeverOpened) {
    for (const bool appClockLags : {false, true}) {
        SCOPED_TRACE(appClockLags ? "app's clock lags" : "one clock");
        const TempFolder temp(shortPath);
        const fs::path folder = temp.path() / "Norvane";
        CoreTypes::ScopedLogCapture capture;
        auto clock = std::make_shared<ManualClock>();
        auto appClock = appClockLags ? std::make_shared<ManualClock>() : clock;
        claim_ = InstanceClaim::tryClaim(AppInstance::lockFile(folder));
        ASSERT_TRUE(claim_);
        // Only the launch's own time may end the hand-over here.
        server_ = std::make_unique<LaunchHandoffServer>(
            AppInstance::socketFile(folder), takeOnMainThread(appClock),
            LaunchHandoffServer::Options{.requestTimeout = std::chrono::hours(1),
                                         .clock = appClock});
        server_->start();

        LaunchThread later(folder, {"norvane://activate?group=Work"}, *clock,
                           std::chrono::seconds(2));
        ASSERT_TRUE(awaitTake());
        // Closed unanswered as the time ran out, or not answered in it.
        const std::string result = later.finish();
        EXPECT_TRUE(result == "the running app did not answer within 2 s" ||
                    result == "the running app did not take the URLs")
            << result;
        main_->drain();
        server_.reset();
        EXPECT_TRUE(opened_.get().empty());
        // Given up by the app as the time ran out, or, where it did not see
        // that, not answered as the launch was gone.
        const auto lines = capture->messages("automation");
        const std::string why = appClockLags ? "the launch stopped waiting"
                                             : "the URLs were not taken while the launch waited";
        EXPECT_NE(std::find(lines.begin(), lines.end(), "launch hand-off failed: " + why),
                  lines.end());
        claim_.reset();
    }
}

// The app answers and quits at once: the launch has its answer and ends
// with success, and does not claim the folder the app has left (it would
// open the same URLs a second time). An app that quits before it took them
// leaves them to the launch, which then claims the folder and runs them
// itself; the app never opened them.
TEST_F(AppInstanceTest, AQuitRightAfterTheAppTookTheURLsLeavesThemTaken) {
    for (const bool tookFirst : {true, false}) {
        SCOPED_TRACE(tookFirst ? "took, then quit" : "quit before taking");
        const TempFolder temp(shortPath);
        const fs::path folder = temp.path() / "Norvane";
        auto clock = std::make_shared<ManualClock>();
        claim_ = InstanceClaim::tryClaim(AppInstance::lockFile(folder));
        ASSERT_TRUE(claim_);
        server_ = std::make_unique<LaunchHandoffServer>(
            AppInstance::socketFile(folder), takeOnMainThread(clock),
            LaunchHandoffServer::Options{.clock = clock});
        server_->start();
        opened_.set({});

        LaunchThread later(folder, {"norvane://deactivate"}, *clock);
        ASSERT_TRUE(awaitTake());
        if (tookFirst) {
            main_->drain();
        }
        // The app quits: its server stops and its claim goes with the process.
        server_.reset();
        claim_.reset();
        main_->drain();

        EXPECT_EQ(later.finish(), tookFirst ? "handed over" : "claimed");
        EXPECT_EQ(opened_.get().size(), tookFirst ? 1U : 0U);
    }
}

// MARK: The folder's hold

// A support folder removed while the app runs takes the claim and the
// hand-off socket with it; they come back with the command socket. Another
// app that claimed the folder in the meantime keeps it: this one makes
// neither socket until that one has gone.
TEST_F(AppInstanceTest, TheFolderIsClaimedAgainWithItsCommandSocket) {
    auto claim = InstanceClaim::tryClaim(AppInstance::lockFile(folder()));
    ASSERT_TRUE(claim);
    InstanceHold hold(folder(), std::move(*claim),
                      [this](LaunchHandoffServer::HandOver handOver,
                             const std::shared_ptr<LaunchHandoffServer::PendingLaunch>& launch) {
                          if (launch->confirm()) {
                              taken_.withLock([&](auto& all) { all.push_back(handOver.urls); });
                          }
                      });
    hold.start();
    CLISocketServer::Options options;
    options.clock = serverClock_;
    options.beforeListeningAgain = [&hold] { return hold.renew(); };
    CLISocketServer commands(std::make_shared<AnswersFine>(), folder() / "nvctl.sock", options);
    commands.start();
    const auto advanceUntil = [&](const std::function<bool()>& seen) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!seen() && std::chrono::steady_clock::now() < deadline) {
            serverClock_->advance(options.socketFileCheckInterval);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return seen();
    };
    const auto logged = [&](const std::string& line) {
        const auto lines = automationLines();
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    };
    const auto exists = [](const fs::path& path) { return fs::exists(fs::symlink_status(path)); };
    CoreTypes::SystemClock clock;

    for (const bool anotherAppInTheGap : {false, true}) {
        SCOPED_TRACE(anotherAppInTheGap ? "another app in the gap" : "folder made again");
        fs::remove_all(folder());
        std::optional<InstanceClaim> other;
        if (anotherAppInTheGap) {
            // It makes the folder as it claims it.
            other = InstanceClaim::tryClaim(AppInstance::lockFile(folder()));
            ASSERT_TRUE(other);
            ASSERT_TRUE(advanceUntil([&] {
                return logged(
                    "another app holds the support folder now; this one takes it back once it "
                    "is free");
            }));
            EXPECT_FALSE(exists(folder() / "nvctl.sock"));
            EXPECT_FALSE(exists(AppInstance::socketFile(folder())));
            other.reset();  // that app quits
        } else {
            fs::create_directories(folder());
        }
        ASSERT_TRUE(advanceUntil([&] { return exists(folder() / "nvctl.sock"); }));
        EXPECT_FALSE(InstanceClaim::tryClaim(AppInstance::lockFile(folder())));
        EXPECT_TRUE(exists(AppInstance::socketFile(folder())));
        taken_.set({});
        EXPECT_EQ(launch(folder(), {"norvane://deactivate"}, clock), "handed over");
        EXPECT_EQ(taken_.get(), (std::vector<std::vector<std::string>>{{"norvane://deactivate"}}));
    }
    commands.stop();
    hold.stop();
    EXPECT_FALSE(hold.renew());
}

}  // namespace
}  // namespace norvane::Automation::testing
