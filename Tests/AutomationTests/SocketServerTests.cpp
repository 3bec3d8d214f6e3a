#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "Automation/Socket/CLISocketServer.hpp"
#include "CoreTypes/Logging/CaptureSink.hpp"
#include "CoreTypesTests/TempFolder.hpp"
#include "TestSupport/CommandFakes.hpp"
#include "TestSupport/SocketClient.hpp"

namespace norvane::Automation::testing {
namespace {

namespace fs = std::filesystem;
using norvane::testing::shortPath;
using norvane::testing::TempFolder;

const std::string kMalformed = "{\"error\":{\"_0\":\"malformed request\"}}\n";

/// Answers from a script and remembers what it was asked.
class ScriptedHandler final : public CLICommandHandling {
public:
    CLIReply handle(const CLIRequest& request) override {
        received.withLock([&](auto& v) { v.push_back(request); });
        return answer ? answer(request) : CLIReply::ok("fine");
    }
    std::function<CLIReply(const CLIRequest&)> answer;
    LockBox<std::vector<CLIRequest>> received{};
};

/// The test's manual clock as a server sees it, counting the tasks the
/// server schedules on it. Each check of the socket file ends by scheduling
/// the next, and nothing else is scheduled while no client is connected: a
/// count that grows then says a check has run.
class SchedulingCounter final : public CoreTypes::Clock {
public:
    explicit SchedulingCounter(std::shared_ptr<ManualClock> clock) : clock_(std::move(clock)) {}

    [[nodiscard]] Instant now() const override { return clock_->now(); }
    bool sleepUntil(Instant deadline, std::stop_token stop) override {
        return clock_->sleepUntil(deadline, std::move(stop));
    }
    CoreTypes::ScheduledTask schedule(Instant deadline, std::function<void()> task) override {
        auto scheduled = clock_->schedule(deadline, std::move(task));
        ++count_;
        return scheduled;
    }

    [[nodiscard]] std::size_t count() const { return count_.load(); }

private:
    std::shared_ptr<ManualClock> clock_;
    std::atomic<std::size_t> count_{0};
};

class SocketServerTest : public ::testing::Test {
protected:
    fs::path path() const {
        return temp_.path() / "Application Support" / "Norvane" / "nvctl.sock";
    }

    CLISocketServer& makeServer(std::shared_ptr<CLICommandHandling> handler,
                                CLISocketServer::Options options = {}) {
        server_ = std::make_unique<CLISocketServer>(std::move(handler), path(), std::move(options));
        return *server_;
    }

    CLISocketServer& startScripted(CLISocketServer::Options options = {}) {
        makeServer(handler_, std::move(options)).start();
        return *server_;
    }

    std::vector<std::string> automationLines() { return capture_->messages("automation"); }

    /// The checks of the socket file run on the server's thread: time moves
    /// on by `step` until one has seen what the test waits for (bounded in
    /// real time).
    bool advanceUntil(CoreTypes::Duration step, const std::function<bool()>& seen) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!seen() && std::chrono::steady_clock::now() < deadline) {
            clock_->advance(step);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return seen();
    }

    TempFolder temp_{shortPath};
    ScopedLogCapture capture_;
    std::shared_ptr<ScriptedHandler> handler_ = std::make_shared<ScriptedHandler>();
    // Declared before the server, which stops on destruction using it.
    std::shared_ptr<ManualClock> clock_ = std::make_shared<ManualClock>();
    std::unique_ptr<CLISocketServer> server_;
};

TEST_F(SocketServerTest, AnswersOneRequestPerConnection) {
    HandlerRig rig;
    rig.setGroups({makeGroup(1, "Work"), makeGroup(2, "Home")});
    makeServer(rig.handler).start();
    const std::string groups = "{\"groups\":{\"_0\":[\"Work\",\"Home\"]}}\n";
    const std::string status =
        "{\"status\":{\"_0\":{\"groupNames\":[\"Work\",\"Home\"],"
        "\"stateDescription\":\"idle\"}}}\n";

    const std::vector<std::pair<std::string, std::string>> cases = {
        {"{\"list\":{}}\n", groups},
        {"{\"list\":{}}", groups},                     // the client's close ends the message
        {"{\"status\":{}}\n{\"list\":{}}\n", status},  // only the first line counts
        {"hello\n", kMalformed},
        {"", kMalformed},
        {"\n{\"list\":{}}\n", kMalformed},
        {"{\"list\":{},\"status\":{}}\n", kMalformed},
        {"{\"activate\":{}}\n", kMalformed},
        // 65536 bytes without a line feed are still within the limit.
        {std::string(65536, ' ') + "{\"list\":{}}\n", groups},
    };
    for (const auto& [request, reply] : cases) {
        EXPECT_EQ(exchange(path(), request), reply) << request.substr(0, 40);
    }
}

TEST_F(SocketServerTest, OversizedMessageGetsNoReply) {
    startScripted();
    SocketClient client(path());
    client.send(std::string(70'000, 'x'));
    client.finishSending();
    EXPECT_EQ(client.readToEnd(), "");
    EXPECT_EQ(automationLines().back(),
              "CLI connection failed: socketUnavailable(reason: \"message exceeds 65536 bytes\")");
    EXPECT_TRUE(handler_->received.get().empty());
}

TEST_F(SocketServerTest, AClientThatSendsNoLineInTimeIsClosedWithoutAReply) {
    CLISocketServer::Options options;
    options.clock = clock_;
    startScripted(options);
    SocketClient silent(path());
    SocketClient trickling(path());
    trickling.send("{\"sta");
    // Connections are taken in order: once this one is answered, the two
    // before it are waiting, their time counted from now.
    EXPECT_EQ(exchange(path(), "{\"list\":{}}\n"), "{\"ok\":{\"_0\":\"fine\"}}\n");
    clock_->advance(CLISocket::requestTimeout - std::chrono::milliseconds(1));
    EXPECT_EQ(exchange(path(), "{\"list\":{}}\n"), "{\"ok\":{\"_0\":\"fine\"}}\n")
        << "the two waiting hold up nobody";
    trickling.send("tus\":{}");
    clock_->advance(std::chrono::milliseconds(1));
    EXPECT_EQ(silent.readToEnd(), "");
    EXPECT_EQ(trickling.readToEnd(), "") << "bytes do not buy more time";
    const auto lines = automationLines();
    EXPECT_EQ(
        std::count(lines.begin(), lines.end(),
                   "CLI connection failed: socketUnavailable(reason: \"no request in time\")"),
        2);
    EXPECT_EQ(handler_->received.get().size(), 2U);
}

TEST_F(SocketServerTest, ABurstOfClientsThatDoNotWaitToConnectIsAnsweredWhole) {
    CLISocketServer::Options options;
    options.clock = clock_;  // never moves: no connection times out
    startScripted(options);
    constexpr int kClients = 100;
    std::vector<std::unique_ptr<SocketClient>> clients;
    for (int i = 0; i < kClients; ++i) {
        try {
            clients.push_back(SocketClient::withoutWaiting(path()));
        } catch (const std::runtime_error& e) {
            ADD_FAILURE() << "client " << i << " refused: " << e.what();
            continue;
        }
        clients.back()->send("{\"status\":{}}\n");
    }
    // More requests are in than may wait to be read: none is dropped for room.
    for (std::size_t i = 0; i < clients.size(); ++i) {
        EXPECT_EQ(clients[i]->readToEnd(), "{\"ok\":{\"_0\":\"fine\"}}\n") << i;
    }
    EXPECT_EQ(handler_->received.get().size(), static_cast<std::size_t>(kClients));
}

TEST_F(SocketServerTest, IdleConnectionsHoldUpNobodyAndAtMostSixtyFourWait) {
    CLISocketServer::Options options;
    options.clock = clock_;  // never moves: no connection times out
    startScripted(options);
    const auto fine = "{\"ok\":{\"_0\":\"fine\"}}\n";
    // Connections are taken in order, so once a request is answered every
    // connection made before it has been taken, and every byte sent before
    // it read.
    SocketClient trickling(path());
    trickling.send("{");
    std::vector<std::unique_ptr<SocketClient>> idle;
    const auto connectIdle = [&](int count) {
        for (int i = 0; i < count; ++i) {
            idle.push_back(SocketClient::withoutWaiting(path(), std::chrono::seconds(2)));
        }
    };
    connectIdle(60);
    EXPECT_EQ(exchange(path(), "{\"status\":{}}\n"), fine);
    trickling.send(" ");  // a byte now and then
    EXPECT_EQ(exchange(path(), "{\"status\":{}}\n"), fine);
    connectIdle(40);
    EXPECT_EQ(exchange(path(), "{\"status\":{}}\n"), fine) << "100 idle hold up nobody";

    // The ones idle longest made room: all but the newest 64 waiting are
    // closed, the trickling one and this request's among those.
    const auto waiting = CLISocket::maximumWaitingConnections;
    const std::size_t closed = idle.size() + 2 - waiting;
    for (std::size_t i = 0; i < closed; ++i) {
        EXPECT_EQ(idle[i]->readToEnd(), "") << i;
    }
    const auto lines = automationLines();
    EXPECT_EQ(std::count(lines.begin(), lines.end(),
                         "CLI connection failed: socketUnavailable(reason: \"closed to make room "
                         "for a newer connection\")"),
              static_cast<std::ptrdiff_t>(closed));
    trickling.send("}");
    trickling.finishSending();
    EXPECT_EQ(trickling.readToEnd(), kMalformed)
        << "the trickling client kept its place by sending";
}

/// The descriptors this process has open (the listing's own among them).
std::size_t openDescriptors() {
    return static_cast<std::size_t>(
        std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator{}));
}

TEST_F(SocketServerTest, ABurstBeyondTheQueueWaitsInTheBacklogAndIsAnsweredInOrder) {
    // The handler is slower than the clients: it takes nothing until all have
    // connected, and then notes how many connections the server holds.
    struct Watch {
        Gate release;
        /// Every descriptor but the server's connections: the test's own
        /// and its waiting clients'.
        std::atomic<std::size_t> others{0};
        std::atomic<std::size_t> mostHeld{0};
        [[nodiscard]] std::size_t held() const { return openDescriptors() - others; }
    };
    auto watch = std::make_shared<Watch>();
    handler_->answer = [watch](const CLIRequest& request) {
        watch->release.wait();
        const std::size_t held = watch->held();
        std::size_t most = watch->mostHeld;
        while (held > most && !watch->mostHeld.compare_exchange_weak(most, held)) {
        }
        const auto* activate = request.as<CLIRequest::Activate>();
        return CLIReply::ok(activate != nullptr ? activate->group : "fine");
    };
    CLISocketServer::Options options;
    options.clock = clock_;  // never moves: nothing times out
    startScripted(options);
    watch->others = openDescriptors();
    // Whether the server has read everything `client` sent, within a deadline.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    const auto readWhole = [&](const SocketClient& client) {
        while (client.notYetRead() != 0 && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return client.notYetRead() == 0;
    };
    // A client that is still sending when the burst comes.
    SocketClient early(path());
    ++watch->others;
    early.send("{\"activate\":{\"group\":");
    ASSERT_TRUE(readWhole(early));

    // 300 clients at once, every third of which sends and hangs up.
    constexpr int kClients = 300;
    std::vector<std::pair<int, std::unique_ptr<SocketClient>>> waiting;
    for (int i = 0; i < kClients; ++i) {
        auto client = SocketClient::withoutWaiting(path());
        client->send("{\"activate\":{\"group\":\"c" + std::to_string(i) + "\"}}\n");
        if (i % 3 != 2) {
            waiting.emplace_back(i, std::move(client));
            ++watch->others;
        }
    }
    SocketClient status(path());
    status.send("{\"status\":{}}\n");
    ++watch->others;

    // The server reads as many requests as may wait for the handler, the
    // first ones, and leaves the rest unread in the listen backlog.
    const auto waits = static_cast<int>(CLISocket::maximumWaitingRequests);
    for (const auto& [i, client] : waiting) {
        if (i < waits) {
            EXPECT_TRUE(readWhole(*client)) << "client " << i;
        } else {
            EXPECT_GT(client->notYetRead(), 0) << "client " << i;
        }
    }
    EXPECT_GT(status.notYetRead(), 0);
    // The early client's line, finished now, waits for room too.
    early.send("\"early\"}}\n");
    EXPECT_TRUE(readWhole(early));
    EXPECT_EQ(watch->held(), CLISocket::maximumWaitingRequests + 1);

    // As the queue drains, the rest are taken in order, the early client's
    // first: every request runs, those of clients that hung up too, and each
    // waiting client gets its own reply; the status sent after the burst is
    // answered last.
    watch->release.open();
    for (const auto& [i, client] : waiting) {
        EXPECT_EQ(client->readToEnd(), "{\"ok\":{\"_0\":\"c" + std::to_string(i) + "\"}}\n");
    }
    EXPECT_EQ(early.readToEnd(), "{\"ok\":{\"_0\":\"early\"}}\n");
    EXPECT_EQ(status.readToEnd(), "{\"ok\":{\"_0\":\"fine\"}}\n");
    std::vector<CLIRequest> expected;
    for (int i = 0; i < kClients; ++i) {
        expected.push_back(CLIRequest::activate("c" + std::to_string(i)));
    }
    expected.insert(expected.begin() + waits, CLIRequest::activate("early"));
    expected.push_back(CLIRequest::status());
    EXPECT_EQ(handler_->received.get(), expected);
    EXPECT_LE(watch->mostHeld.load(),
              CLISocket::maximumWaitingConnections + CLISocket::maximumWaitingRequests);
}

TEST_F(SocketServerTest, ClientsThatDoNotReadTheirRepliesHoldUpNobodyAndAreDroppedInTime) {
    // Far more than a socket's buffers hold.
    const auto large = std::make_shared<const std::string>(std::size_t{1} << 20, 'x');
    handler_->answer = [large](const CLIRequest& request) {
        return request.is<CLIRequest::List>() ? CLIReply::ok(*large) : CLIReply::ok("fine");
    };
    CLISocketServer::Options options;
    options.clock = clock_;
    CLISocketServer& server = startScripted(options);
    const std::string fine = "{\"ok\":{\"_0\":\"fine\"}}\n";
    const std::string whole = encodeCLIReply(CLIReply::ok(*large)) + "\n";
    const auto notWhole = [&](const std::string& reply) {
        return reply.size() < whole.size() && whole.rfind(reply, 0) == 0;
    };
    const auto sendList = [&] {
        auto client = std::make_unique<SocketClient>(path());
        client->send("{\"list\":{}}\n");
        return client;
    };

    // A client that reads at once gets the large reply whole.
    EXPECT_EQ(exchange(path(), "{\"list\":{}}\n"), whole);
    const auto reader = sendList();
    const auto idle = sendList();
    // This status waits for the two large replies to be made, and for
    // nothing else: not for their clients to read them. The server's clock
    // does not move meanwhile, so a server that waited for them would answer
    // only after the client's read patience, and fail.
    EXPECT_EQ(exchange(path(), "{\"status\":{}}\n"), fine);
    // A client that reads late still gets its whole reply: it was not cut
    // off to make way.
    EXPECT_EQ(reader->readToEnd(), whole);

    // One that has not taken its whole reply in time is dropped.
    clock_->advance(CLISocket::ioTimeout);
    const std::string cut = idle->readToEnd();
    EXPECT_TRUE(notWhole(cut)) << cut.size();
    const auto lines = automationLines();
    EXPECT_EQ(std::count(lines.begin(), lines.end(),
                         "CLI connection failed: socketUnavailable(reason: \"reply not taken in "
                         "time\")"),
              1);

    // Quit waits for no client's reading: the replies are cut off.
    const auto first = sendList();
    const auto second = sendList();
    EXPECT_EQ(exchange(path(), "{\"status\":{}}\n"), fine);  // both are being written
    // Neither client reads until the stop is over: one that waited for them
    // would never end. It is given the clients' patience; then the clients
    // close, which ends such a wait, and the test fails rather than hangs.
    auto stopping = std::async(std::launch::async, [&server] { server.stop(); });
    const bool stopped = stopping.wait_for(SocketClient::kPatience) == std::future_status::ready;
    if (!stopped) {
        first->close();
        second->close();
    }
    ASSERT_TRUE(stopped) << "the stop waits for a client's reading";
    for (SocketClient* client : {first.get(), second.get()}) {
        const std::string reply = client->readToEnd();
        EXPECT_TRUE(notWhole(reply)) << reply.size();
    }
    EXPECT_EQ(socketServerThreads(), std::vector<std::string>{});
}

TEST_F(SocketServerTest, SlowHandlerIsAnsweredForAndHoldsUpNothingAfterTheCommandTimeout) {
    // Shared with the handler's thread, which outlives the test.
    auto started = std::make_shared<Gate>();
    auto release = std::make_shared<Gate>();
    auto threads = std::make_shared<LockBox<std::vector<std::thread::id>>>();
    handler_->answer = [started, release, threads](const CLIRequest&) {
        const bool first = threads->withLock([](auto& ids) {
            ids.push_back(std::this_thread::get_id());
            return ids.size() == 1;
        });
        if (first) {
            started->open();
            release->wait();
        }
        return CLIReply::ok("fine");
    };
    CLISocketServer::Options options;
    options.clock = clock_;
    startScripted(options);

    SocketClient client(path());
    client.send("{\"status\":{}}\n");
    started->wait();
    ASSERT_TRUE(clock_->waitForSleepers(1));
    clock_->advance(CLISocket::commandTimeout);
    EXPECT_EQ(client.readToEnd(), "{\"error\":{\"_0\":\"the app did not answer in time\"}}\n");

    // The stuck call keeps its thread; later requests are answered on one
    // other, long-lived thread.
    EXPECT_EQ(exchange(path(), "{\"status\":{}}\n"), "{\"ok\":{\"_0\":\"fine\"}}\n");
    EXPECT_EQ(exchange(path(), "{\"list\":{}}\n"), "{\"ok\":{\"_0\":\"fine\"}}\n");
    const auto ids = threads->get();
    ASSERT_EQ(ids.size(), 3U);
    EXPECT_NE(ids[1], ids[0]);
    EXPECT_EQ(ids[2], ids[1]);
    release->open();
}

TEST_F(SocketServerTest, HandlerThatThrowsIsAnsweredForAtOnce) {
    handler_->answer = [](const CLIRequest&) -> CLIReply { throw std::runtime_error("bug"); };
    startScripted();
    EXPECT_EQ(exchange(path(), "{\"list\":{}}\n"),
              "{\"error\":{\"_0\":\"the app did not answer\"}}\n");
}

TEST_F(SocketServerTest, ClientThatHangsUpEarlyDoesNotEndTheApp) {
    // The first request is held until its client has gone; later ones pass.
    auto started = std::make_shared<Gate>();
    auto release = std::make_shared<Gate>();
    handler_->answer = [started, release](const CLIRequest& request) {
        if (request.is<CLIRequest::Status>()) {
            started->open();
            release->wait();
        }
        return CLIReply::ok("fine");
    };
    startScripted();
    {
        SocketClient client(path());
        client.send("{\"status\":{}}\n");
        started->wait();
    }
    release->open();
    // Connections are served in turn, so this answer comes after the failed write.
    EXPECT_EQ(exchange(path(), "{\"list\":{}}\n"), "{\"ok\":{\"_0\":\"fine\"}}\n");
    const auto lines = automationLines();
    EXPECT_NE(std::find(lines.begin(), lines.end(),
                        "CLI connection failed: socketUnavailable(reason: \"Broken pipe\")"),
              lines.end());
}

TEST_F(SocketServerTest, PeerOfAnotherUserIsTurnedAway) {
    CLISocketServer::Options options;
    options.allowedPeerUserID = ::geteuid() + 1;
    startScripted(options);
    EXPECT_EQ(exchange(path(), "{\"status\":{}}\n"), "");
    EXPECT_EQ(automationLines().back(),
              "CLI connection refused: peer user " + std::to_string(::geteuid()) + " is not ours");
    EXPECT_TRUE(handler_->received.get().empty());
}

TEST_F(SocketServerTest, SocketFileIsPrivateWhileListeningAndGoneAfterStop) {
    const mode_t umaskBefore = ::umask(022);
    CLISocketServer& server = startScripted();
    EXPECT_EQ(::umask(umaskBefore), 022U);  // restored after binding

    struct stat info {};
    ASSERT_EQ(::stat(path().c_str(), &info), 0);
    EXPECT_TRUE(S_ISSOCK(info.st_mode));
    EXPECT_EQ(info.st_mode & 07777, 0600U);
    EXPECT_EQ(info.st_uid, ::geteuid());
    EXPECT_EQ(automationLines(), (std::vector<std::string>{"CLI socket listening"}));

    server.stop();
    EXPECT_FALSE(fs::exists(fs::symlink_status(path())));
    EXPECT_FALSE(server.isListening());
    EXPECT_EQ(automationLines().back(), "CLI socket stopped");
}

TEST_F(SocketServerTest, ServesAgainOnceADeletedFolderIsBack) {
    CLISocketServer::Options options;
    options.clock = clock_;
    CLISocketServer& server = startScripted(options);
    const auto advanceUntil = [&](const std::function<bool()>& seen) {
        return this->advanceUntil(options.socketFileCheckInterval, seen);
    };
    fs::remove_all(path().parent_path());
    ASSERT_TRUE(advanceUntil([&] { return automationLines().size() >= 2; }));
    EXPECT_THROW(SocketClient{path()}, std::runtime_error);

    // The app's next config write makes the folder again.
    fs::create_directories(path().parent_path());
    // The file appears at bind, a moment before the socket listens: wait for
    // the line that says it does.
    ASSERT_TRUE(advanceUntil([&] { return automationLines().size() >= 3; }));
    ASSERT_TRUE(server.isListening());
    EXPECT_EQ(exchange(path(), "{\"status\":{}}\n"), "{\"ok\":{\"_0\":\"fine\"}}\n");
    struct stat info {};
    ASSERT_EQ(::stat(path().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0600U);
    EXPECT_EQ(
        automationLines(),
        (std::vector<std::string>{"CLI socket listening",
                                  "CLI socket file is gone; serving again once its folder exists",
                                  "CLI socket listening again"}))
        << "logged once while gone";

    server.stop();
    EXPECT_FALSE(fs::exists(fs::symlink_status(path())));
}

// A folder that cannot be searched for a while (its mode changed; here, as
// root would see it too, a loop of links where it was) hides the socket
// file: that is no file gone, and no new socket is made in its place.
TEST_F(SocketServerTest, ServesOnOnceAFolderThatCannotBeLookedInCanBe) {
    const auto scheduling = std::make_shared<SchedulingCounter>(clock_);
    CLISocketServer::Options options;
    options.clock = scheduling;
    CLISocketServer& server = startScripted(options);
    // No client connects until the end: each check the clock sets off ends
    // by scheduling the next.
    const auto anotherCheck = [&] {
        const std::size_t before = scheduling->count();
        return advanceUntil(options.socketFileCheckInterval,
                            [&] { return scheduling->count() > before; });
    };
    const fs::path folder = path().parent_path();
    const fs::path away = folder.string() + ".away";
    fs::rename(folder, away);
    fs::create_symlink(folder.filename(), folder);
    ASSERT_TRUE(advanceUntil(options.socketFileCheckInterval,
                             [&] { return automationLines().size() >= 2; }));
    // A few more checks: logged once, and nothing else tried.
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(anotherCheck()) << "check " << i;
    }

    // Reachable again in one step (a check may run at any moment): a link to
    // where the folder went takes the loop's place.
    const fs::path link = folder.string() + ".link";
    fs::create_symlink(away.filename(), link);
    fs::rename(link, folder);
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(anotherCheck()) << "check " << i << " once reachable";
    }
    EXPECT_EQ(exchange(path(), "{\"status\":{}}\n"), "{\"ok\":{\"_0\":\"fine\"}}\n");
    EXPECT_TRUE(server.isListening());
    EXPECT_EQ(automationLines(),
              (std::vector<std::string>{"CLI socket listening",
                                        "CLI socket file cannot be looked at (Too many levels of "
                                        "symbolic links); serving on once it can"}));
}

TEST_F(SocketServerTest, StartAndStopCanBeRepeated) {
    CLISocketServer& server = makeServer(handler_);
    server.stop();  // never started: nothing happens
    server.start();
    server.start();  // already listening: nothing changes
    EXPECT_EQ(exchange(path(), "{\"status\":{}}\n"), "{\"ok\":{\"_0\":\"fine\"}}\n");
    server.stop();
    server.stop();
    EXPECT_THROW(SocketClient{path()}, std::runtime_error);

    server.start();
    EXPECT_EQ(exchange(path(), "{\"status\":{}}\n"), "{\"ok\":{\"_0\":\"fine\"}}\n");
    EXPECT_EQ(automationLines(),
              (std::vector<std::string>{"CLI socket listening", "CLI socket stopped",
                                        "CLI socket listening"}));
}

TEST_F(SocketServerTest, SecondInstanceIsRefusedAndTheFirstKeepsServing) {
    startScripted();
    CLISocketServer second(std::make_shared<ScriptedHandler>(), path());
    try {
        second.start();
        FAIL() << "the second server started";
    } catch (const AutomationError& e) {
        EXPECT_EQ(e, AutomationError::socketUnavailable("another instance is already listening"));
    }
    EXPECT_TRUE(fs::exists(fs::symlink_status(path())));
    EXPECT_EQ(exchange(path(), "{\"status\":{}}\n"), "{\"ok\":{\"_0\":\"fine\"}}\n");
}

TEST_F(SocketServerTest, StaleSocketFileIsReplaced) {
    fs::create_directories(path().parent_path());
    {
        // What a crashed run leaves behind: a bound socket nobody listens on.
        const int fd = SocketTransport::makeSocket();
        const sockaddr_un addr = SocketTransport::address(path());
        ASSERT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr), 0);
        ::close(fd);
    }
    ASSERT_TRUE(fs::exists(fs::symlink_status(path())));
    startScripted();
    EXPECT_EQ(exchange(path(), "{\"status\":{}}\n"), "{\"ok\":{\"_0\":\"fine\"}}\n");
}

TEST_F(SocketServerTest, StartFailuresNameTheirCause) {
    const std::string base = temp_.path().string() + "/";
    const auto failure = [&](const fs::path& socketPath) -> std::string {
        CLISocketServer server(handler_, socketPath);
        try {
            server.start();
        } catch (const AutomationError& e) {
            return e.as<AutomationError::SocketUnavailable>()->reason;
        }
        return "started";
    };

    // The path must leave room for the terminating zero in a 104-byte field.
    const fs::path fits = base + std::string(103 - base.size(), 'a');
    const fs::path tooLong = base + std::string(104 - base.size(), 'b');
    ASSERT_EQ(fits.native().size(), 103U);
    EXPECT_EQ(failure(fits), "started");
    EXPECT_EQ(failure(tooLong), "socket path too long");
    EXPECT_FALSE(fs::exists(tooLong));

    std::ofstream(base + "plain-file") << "x";
    const std::string reason = failure(base + "plain-file/nvctl.sock");
    EXPECT_EQ(reason.rfind("cannot create " + base + "plain-file: ", 0), 0U) << reason;
}

TEST_F(SocketServerTest, StopLetsTheRequestInServiceFinishItsReplyAndJoinsEveryThread) {
    auto started = std::make_shared<Gate>();
    auto release = std::make_shared<Gate>();
    handler_->answer = [started, release](const CLIRequest&) {
        started->open();
        release->wait();
        return CLIReply::ok("fine");
    };
    CLISocketServer::Options options;
    options.clock = clock_;
    CLISocketServer& server = startScripted(options);
    SocketClient client(path());
    client.send("{\"status\":{}}\n");
    started->wait();

    // Quit begins while the request is in the handler, and waits for it.
    std::thread quitting([&] { server.stop(); });
    ASSERT_TRUE(clock_->waitForSleepers(2));  // the connection's wait and the stop's
    release->open();
    EXPECT_EQ(client.readToEnd(), "{\"ok\":{\"_0\":\"fine\"}}\n");
    quitting.join();
    EXPECT_EQ(socketServerThreads(), std::vector<std::string>{});
}

TEST_F(SocketServerTest, StopCutsOffAHandlerThatOutlastsItsWaitButStillJoinsIt) {
    auto started = std::make_shared<Gate>();
    auto release = std::make_shared<Gate>();
    handler_->answer = [started, release](const CLIRequest&) {
        started->open();
        release->wait();
        return CLIReply::ok("never read");
    };
    CLISocketServer::Options options;
    options.commandTimeout = std::chrono::hours(1);
    options.ioTimeout = std::chrono::hours(1);
    options.clock = clock_;
    CLISocketServer& server = startScripted(options);
    SocketClient client(path());
    client.send("{\"status\":{}}\n");
    started->wait();
    EXPECT_TRUE(clock_->waitForSleepers(1));  // the connection waits for its reply

    // The stop's wait now runs out at once; the connection's hour does not.
    clock_->setAutoAdvance(true);
    std::atomic<bool> stopped{false};
    std::thread quitting([&] {
        server.stop();
        stopped = true;
    });
    // Closed without a reply, never half of one.
    EXPECT_EQ(client.readToEnd(), "");
    EXPECT_FALSE(fs::exists(fs::symlink_status(path())));
    // The call goes on, and the stop waits for it rather than leave its
    // thread behind.
    EXPECT_FALSE(stopped);
    release->open();
    quitting.join();
    EXPECT_EQ(socketServerThreads(), std::vector<std::string>{});
}

TEST_F(SocketServerTest, StopCutsOffASilentClient) {
    CLISocketServer::Options options;
    options.ioTimeout = std::chrono::hours(1);
    options.stopTimeout = std::chrono::milliseconds(20);
    CLISocketServer& server = startScripted(options);
    SocketClient client(path());
    server.stop();
    EXPECT_EQ(client.readToEnd(), "");
    EXPECT_FALSE(server.isListening());
}

// The socket's folder a link to a folder that goes away (a dotfiles folder
// moved, a volume unmounted), directly or through another link: the socket
// file is out of reach, not gone, and is served on once the folder is back.
TEST_F(SocketServerTest, AFolderLinkedToAFolderThatIsAwayIsOutOfReachNotGone) {
    CLISocketServer::Options options;
    options.clock = clock_;
    const fs::path folder = path().parent_path();
    const fs::path target = folder.string() + ".target";
    const fs::path away = folder.string() + ".away";
    const fs::path gone = folder.string() + ".gone";
    struct Case {
        const char* what;
        std::function<void()> breakIt;
        std::function<void()> mend;
        std::string why;
    };
    const std::vector<Case> cases = {
        {"its target moved away", [&] { fs::rename(target, away); },
         [&] { fs::rename(away, target); },
         folder.string() + " is a link to " + target.string() + ", which is not there"},
        {"its target a link to a folder that is away",
         [&] {
             fs::rename(target, away);
             fs::create_symlink(gone, target);
         },
         [&] {
             fs::remove(target);
             fs::rename(away, target);
         },
         folder.string() + " is a link to " + target.string() + ", a link to " + gone.string() +
             ", which is not there"},
    };
    fs::create_directories(target);
    fs::create_symlink(target, folder);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        server_.reset();
        startScripted(options);
        EXPECT_EQ(exchange(path(), "{\"status\":{}}\n"), "{\"ok\":{\"_0\":\"fine\"}}\n");
        const std::size_t before = automationLines().size();

        c.breakIt();
        ASSERT_TRUE(advanceUntil(options.socketFileCheckInterval,
                                 [&] { return automationLines().size() > before; }));
        c.mend();
        EXPECT_EQ(exchange(path(), "{\"status\":{}}\n"), "{\"ok\":{\"_0\":\"fine\"}}\n");
        const auto lines = automationLines();
        EXPECT_EQ(std::vector(lines.begin() + static_cast<std::ptrdiff_t>(before), lines.end()),
                  std::vector<std::string>{"CLI socket file cannot be looked at (" + c.why +
                                           "); serving on once it can"});
    }
    fs::remove(folder);
    fs::rename(target, folder);
}

}  // namespace
}  // namespace norvane::Automation::testing
