#include "Automation/Socket/CLISocketConnections.hpp"

#include <fcntl.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <stop_token>
#include <string>
#include <system_error>
#include <vector>

#include "CoreTypes/Errors/AutomationError.hpp"
#include "CoreTypes/Logging/Log.hpp"
#include "CoreTypes/Support/DanglingLink.hpp"

namespace norvane::Automation {

using CoreTypes::AutomationError;
using CoreTypes::CLIReply;
using CoreTypes::CLIRequest;
using CoreTypes::Log;

namespace {

void logConnectionFailure(const AutomationError& error) {
    Log::automation().error("CLI connection failed: %{public}s", error.description().c_str());
}

using cli_socket::CompleteRequest;
using cli_socket::HandlerWorkers;
using cli_socket::UnsentReply;
using cli_socket::Waker;

CLIReply runBounded(HandlerWorkers& workers, const CLIRequest& request, CoreTypes::Clock& clock,
                    CoreTypes::Duration timeout, const std::stop_token& cutOff) {
    // The handler may outlive this wait; it then answers into a box that
    // nobody reads.
    auto box = std::make_shared<HandlerWorkers::Box>();
    std::shared_ptr<HandlerWorkers::Lane> lane;
    try {
        lane = workers.submit(request, box);
    } catch (const std::system_error& e) {
        // No thread to be had: the request goes unanswered, the server lives on.
        Log::automation().error("CLI handler failed: %{public}s", e.what());
        return CLIReply::error("the app did not answer");
    }
    if (auto reply = box->receiveFor(clock, timeout, cutOff)) {
        return std::move(*reply);
    }
    if (box->isClosed()) {
        return CLIReply::error("the app did not answer");
    }
    workers.retire(lane);
    if (cutOff.stop_requested()) {
        return CLIReply::error("the app did not answer");
    }
    return CLIReply::error("the app did not answer in time");
}

/// The wire form of the reply to `message`; nothing when there is nothing
/// to send.
std::optional<std::string> answer(const CLISocketServer::Options& options, HandlerWorkers& workers,
                                  CoreTypes::Clock& clock, const std::string& message,
                                  const std::stop_token& cutOff) {
    const auto request = decodeCLIRequest(message);
    const CLIReply reply =
        request ? runBounded(workers, *request, clock, options.commandTimeout, cutOff)
                : CLIReply::error("malformed request");
    try {
        return encodeCLIReply(reply);
    } catch (const AutomationError& e) {
        logConnectionFailure(e);
        return std::nullopt;
    }
}

/// Sends what of `reply` (and its line feed) the client takes now, without
/// waiting. Returns the rest, for the connection loop to write as the client
/// reads; nothing once it is all sent, or the client has gone.
std::optional<UnsentReply> sendReply(int conn, std::string reply, CoreTypes::Clock& clock,
                                     CoreTypes::Duration timeout) {
    const auto deadline = clock.now() + timeout;
    reply.push_back('\n');
    try {
        const std::size_t sent = SocketTransport::sendAvailable(conn, reply);
        if (sent < reply.size()) {
            return UnsentReply{conn, std::move(reply), sent, deadline};
        }
    } catch (const AutomationError& e) {
        logConnectionFailure(e);
    }
    return std::nullopt;
}

bool isTransientAcceptError(int err) {
    return err == EMFILE || err == ENFILE || err == ENOBUFS || err == ENOMEM;
}

/// Reads every connection without blocking until its request is whole, and
/// writes the replies that their clients did not take at once, on one thread,
/// so that no client, however slow, holds up another: a connection has
/// `requestTimeout` from connecting to deliver its line, and at most
/// `maximumWaitingConnections` wait at once; a client has `ioTimeout` to
/// take its whole reply. Connections are accepted only while fewer than
/// `maximumWaitingRequests` requests are in, so the server never holds more
/// than the two bounds' connections, whatever the burst: the rest wait in the
/// listen backlog, in order.
class ConnectionLoop {
public:
    /// `socketFile` is the listener's socket file as it was bound.
    /// `replaceListener` hands the server a new listening descriptor and the
    /// socket file it was bound to; false when it is stopping and will not
    /// take it.
    ConnectionLoop(
        const CLISocketServer::Options& options, uid_t allowedPeer, std::filesystem::path socketURL,
        CLISocketServer::Run& run, std::optional<SocketTransport::FileIdentity> socketFile,
        std::function<bool()> isStopping,
        std::function<bool(int, std::optional<SocketTransport::FileIdentity>)> replaceListener)
        : options_(options),
          allowedPeer_(allowedPeer),
          socketURL_(std::move(socketURL)),
          run_(run),
          clock_(*options.clock),
          isStopping_(std::move(isStopping)),
          replaceListener_(std::move(replaceListener)),
          socketFile_(socketFile) {}

    void run() {
        scheduleFileCheck();
        std::array<epoll_event, 64> events{};
        for (;;) {
            const int n = ::epoll_wait(run_.epoll, events.data(), static_cast<int>(events.size()),
                                       pausedUntilRetry_ ? 100 : -1);
            if (isStopping_()) {
                break;
            }
            if (n < 0 && errno != EINTR) {
                Log::automation().error("CLI socket stopped accepting: %{public}s",
                                        std::strerror(errno));
                break;
            }
            // A paused listener is tried too: room may have come meanwhile.
            bool accepting = pausedUntilRetry_ || !listening_;
            for (int i = 0; i < std::max(n, 0); ++i) {
                const int fd = events[static_cast<std::size_t>(i)].data.fd;
                if (fd == run_.listener) {
                    accepting = true;
                } else if (fd == run_.waker->fd()) {
                    run_.waker->drain();
                } else if (waiting_.contains(fd)) {
                    read(fd);
                } else {
                    write(fd);
                }
            }
            takeUnsentReplies();
            queueHeld();
            if (accepting && !acceptAll()) {
                break;
            }
            endQuietRunOfFailedAccepts();
            closeExpired();
            listenWhileThereIsRoom();
            if (fileCheckDue_->exchange(false)) {
                checkSocketFile();
                scheduleFileCheck();
            }
        }
        // Quit waits for no client: what is still being read, waits for room
        // or is being written is closed. A reply cut off here lacks its line
        // feed, so its client can tell.
        fileCheck_.cancel();
        quietAcceptWake_.cancel();
        for (auto& [fd, waiting] : waiting_) {
            waiting.wake.cancel();
            ::close(fd);
        }
        waiting_.clear();
        for (const auto& request : held_) {
            ::close(request.fd);
        }
        held_.clear();
        for (auto& [fd, unsent] : writing_) {
            unsent.wake.cancel();
            ::close(fd);
        }
        writing_.clear();
        run_.unsentReplies.close();
        while (auto unsent = run_.unsentReplies.tryReceive()) {
            ::close(unsent->fd);
        }
    }

private:
    void scheduleFileCheck() {
        fileCheck_ = clock_.scheduleAfter(options_.socketFileCheckInterval,
                                          [due = fileCheckDue_, waker = run_.waker] {
                                              due->store(true);
                                              waker->wake();
                                          });
    }

    /// Why a look at the socket file that failed with `lookError` hides it
    /// rather than finds it gone; nothing where it is gone.
    [[nodiscard]] std::optional<std::string> outOfReach(int lookError) const {
        if (lookError != ENOENT && lookError != ENOTDIR) {
            return std::string(std::strerror(lookError));
        }
        if (const auto dangling = CoreTypes::danglingLinkOnTheWay(socketURL_)) {
            return dangling->whyFrom(socketURL_);
        }
        return std::nullopt;
    }

    /// The socket file, or its folder, may be deleted under a running server;
    /// clients could then never reach it again. Serves on a new socket file
    /// once the folder is back (something else makes it; the server does not
    /// race a deletion in progress).
    void checkSocketFile() {
        int lookError = 0;
        const auto present = SocketTransport::fileIdentity(socketURL_, &lookError);
        if ((present && present == socketFile_) || isStopping_()) {
            fileOutOfReachLogged_ = false;
            return;
        }
        if (const auto why = present ? std::nullopt : outOfReach(lookError)) {
            // Not gone: its folder cannot be searched for now (its mode
            // changed, say, or it is a link whose target is away), and a new
            // socket could not be made there either. Once it can be searched
            // the file is there again.
            if (!fileOutOfReachLogged_) {
                Log::automation().error(
                    "CLI socket file cannot be looked at (%{public}s); serving on once it can",
                    why->c_str());
                fileOutOfReachLogged_ = true;
            }
            return;
        }
        if (!fileGoneLogged_) {
            Log::automation().error(
                "CLI socket file is gone; serving again once its folder exists");
            fileGoneLogged_ = true;
        }
        std::error_code error;
        if (present || !std::filesystem::is_directory(socketURL_.parent_path(), error)) {
            return;  // something else holds the name, or no folder yet
        }
        if (options_.beforeListeningAgain && !options_.beforeListeningAgain()) {
            return;
        }
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (fd < 0) {
            return;
        }
        std::optional<SocketTransport::FileIdentity> bound;
        try {
            // The system's usual backlog: a burst of clients that connect without
            // waiting must find room until the connection loop takes them.
            bound = SocketTransport::listenPrivately(fd, socketURL_, SOMAXCONN);
        } catch (const AutomationError& e) {
            ::close(fd);
            Log::automation().error("CLI socket cannot listen again: %{public}s",
                                    e.description().c_str());
            return;
        }
        epoll_event event{};
        event.events = listening_ ? std::uint32_t{EPOLLIN} : 0U;
        event.data.fd = fd;
        if (::epoll_ctl(run_.epoll, EPOLL_CTL_ADD, fd, &event) != 0 ||
            !replaceListener_(fd, bound)) {
            SocketTransport::removeIfStill(socketURL_, bound);
            ::close(fd);
            return;
        }
        (void)::epoll_ctl(run_.epoll, EPOLL_CTL_DEL, run_.listener, nullptr);
        ::close(run_.listener);
        run_.listener = fd;
        socketFile_ = bound;
        fileGoneLogged_ = false;
        Log::automation().info("CLI socket listening again");
    }

    static constexpr int kAcceptsPerPass = 8;
    /// How long accepting must work without a failure before a run of
    /// failures is over.
    static constexpr CoreTypes::Duration kQuietAccepting = std::chrono::seconds(1);

    struct Waiting {
        SocketTransport::MessageAssembler message{CLISocket::maximumMessageBytes};
        CoreTypes::Clock::Instant deadline{};
        std::uint64_t lastActivity = 0;
        CoreTypes::ScheduledTask wake{};
    };

    struct Writing {
        UnsentReply reply;
        CoreTypes::ScheduledTask wake{};
    };

    /// Whether another request may come in now. Requests that came in while
    /// there was none go first.
    [[nodiscard]] bool roomForRequests() const {
        return held_.empty() && run_.requestsIn.load() < CLISocket::maximumWaitingRequests;
    }

    /// Accepts while there is room for requests, and leaves the rest in the
    /// listen backlog until there is: the listener is out of the poll
    /// meanwhile, as it is while accepting waits to be tried again (a ready
    /// listener would otherwise end every wait at once).
    void listenWhileThereIsRoom() {
        const bool listen = roomForRequests() && !pausedUntilRetry_;
        if (listen == listening_) {
            return;
        }
        epoll_event event{};
        event.events = listen ? std::uint32_t{EPOLLIN} : 0U;
        event.data.fd = run_.listener;
        if (::epoll_ctl(run_.epoll, EPOLL_CTL_MOD, run_.listener, &event) == 0) {
            listening_ = listen;
        }
    }

    /// False when the listener failed for good. Takes a few connections at a
    /// time, so that a flood of them cannot keep the loop from reading, and
    /// none while there is no room for their requests.
    bool acceptAll() {
        pausedUntilRetry_ = false;
        for (int taken = 0; taken < kAcceptsPerPass && roomForRequests(); ++taken) {
            const int conn =
                ::accept4(run_.listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
            if (conn >= 0) {
                acceptWorks();
                admit(conn);
                if (waiting_.contains(conn)) {
                    // Its line is still to come: later connections wait for
                    // the next pass, which reads before it accepts, so that a
                    // line sent before they connected goes in before theirs.
                    return true;
                }
                continue;
            }
            const int err = errno;
            if (err == EAGAIN || err == EWOULDBLOCK) {
                acceptWorks();  // the descriptor was there; no client was
                return true;
            }
            if (err == EINTR || err == ECONNABORTED) {
                continue;
            }
            if (isTransientAcceptError(err)) {
                // Out of descriptors or memory: try again a little later
                // rather than give up serving for good. One line for the
                // whole run of failures, not one for each try.
                if (!std::exchange(acceptFailing_, true)) {
                    Log::automation().error("CLI socket cannot accept: %{public}s",
                                            std::strerror(err));
                }
                lastAcceptFailure_ = clock_.now();
                acceptWorkedSinceFailure_ = false;
                pausedUntilRetry_ = true;
                return true;
            }
            Log::automation().error("CLI socket stopped accepting: %{public}s", std::strerror(err));
            return false;
        }
        return true;  // the listener stays ready, and the next pass takes more
    }

    void acceptWorks() { acceptWorkedSinceFailure_ = true; }

    /// Ends a run of failed accepts, saying so once, when accepting has
    /// worked for a while without a failure. A shortage that frees a
    /// descriptor now and then lets single accepts through between failures:
    /// those do not end it. The clock wakes the loop when the quiet time is
    /// up, so the line comes though no client does.
    void endQuietRunOfFailedAccepts() {
        if (!acceptFailing_ || !acceptWorkedSinceFailure_) {
            return;
        }
        const auto quietAt = lastAcceptFailure_ + kQuietAccepting;
        if (clock_.now() >= quietAt) {
            acceptFailing_ = false;
            quietAcceptWake_.cancel();
            Log::automation().info("CLI socket can accept again");
            return;
        }
        if (quietAcceptWakeAt_ != quietAt) {
            quietAcceptWake_.cancel();
            quietAcceptWakeAt_ = quietAt;
            quietAcceptWake_ = clock_.schedule(quietAt, [waker = run_.waker] { waker->wake(); });
        }
    }

    void admit(int conn) {
        const auto peer = SocketTransport::peerUserID(conn);
        if (!peer || *peer != allowedPeer_) {
            if (peer) {
                Log::automation().error("CLI connection refused: peer user %{public}u is not ours",
                                        static_cast<unsigned>(*peer));
            } else {
                Log::automation().error("CLI connection refused: peer user unknown");
            }
            ::close(conn);
            return;
        }
        // Only connections still to deliver their line count: one whose
        // request is in is never dropped for room.
        if (waiting_.size() >= CLISocket::maximumWaitingConnections) {
            const auto oldest = std::min_element(
                waiting_.begin(), waiting_.end(), [](const auto& a, const auto& b) {
                    return a.second.lastActivity < b.second.lastActivity;
                });
            logConnectionFailure(
                AutomationError::socketUnavailable("closed to make room for a newer connection"));
            drop(oldest->first);
        }
        epoll_event event{};
        event.events = EPOLLIN | EPOLLRDHUP;
        event.data.fd = conn;
        if (::epoll_ctl(run_.epoll, EPOLL_CTL_ADD, conn, &event) != 0) {
            logConnectionFailure(AutomationError::socketUnavailable(std::strerror(errno)));
            ::close(conn);
            return;
        }
        Waiting& waiting = waiting_[conn];
        waiting.deadline = clock_.now() + options_.requestTimeout;
        waiting.lastActivity = ++activity_;
        // The clock wakes the loop when the connection's time is up.
        waiting.wake = clock_.schedule(waiting.deadline, [waker = run_.waker] { waker->wake(); });
        // A client usually sends its line before it is accepted: read it now,
        // so requests go in in the order their clients connected.
        read(conn);
    }

    void read(int fd) {
        const auto it = waiting_.find(fd);
        if (it == waiting_.end()) {
            return;
        }
        Waiting& waiting = it->second;
        waiting.lastActivity = ++activity_;
        std::array<char, 4096> buffer{};
        try {
            for (;;) {
                const ssize_t n = ::recv(fd, buffer.data(), buffer.size(), 0);
                if (n > 0) {
                    if (waiting.message.append({buffer.data(), static_cast<std::size_t>(n)})) {
                        complete(fd);
                        return;
                    }
                    continue;
                }
                if (n == 0) {
                    complete(fd);  // the client's close ends the message
                    return;
                }
                if (errno == EINTR) {
                    continue;
                }
                if (errno == EAGAIN || errno == EWOULDBLOCK) {
                    return;
                }
                throw AutomationError::socketUnavailable(std::strerror(errno));
            }
        } catch (const AutomationError& e) {
            logConnectionFailure(e);
            drop(fd);
        }
    }

    void complete(int fd) {
        auto node = waiting_.extract(fd);
        node.mapped().wake.cancel();
        (void)::epoll_ctl(run_.epoll, EPOLL_CTL_DEL, fd, nullptr);
        CompleteRequest request{fd, std::move(node.mapped().message.message())};
        if (roomForRequests()) {
            queue(std::move(request));
        } else {
            // It waits for room, and goes in before any request read later.
            // No connection is accepted meanwhile, so those being read and
            // those waiting together stay within the bound of the first.
            held_.push_back(std::move(request));
        }
    }

    void queue(CompleteRequest request) {
        const int fd = request.fd;
        run_.requestsIn.fetch_add(1);
        if (!run_.requests.send(std::move(request))) {
            ::close(fd);
            run_.requestsIn.fetch_sub(1);
        }
    }

    /// Requests that came in while there was no room, in their order.
    void queueHeld() {
        while (!held_.empty() && run_.requestsIn.load() < CLISocket::maximumWaitingRequests) {
            queue(std::move(held_.front()));
            held_.pop_front();
        }
    }

    /// Replies the replying thread handed over: written as their clients
    /// become ready for more.
    void takeUnsentReplies() {
        while (auto reply = run_.unsentReplies.tryReceive()) {
            const int fd = reply->fd;
            epoll_event event{};
            event.events = EPOLLOUT;
            event.data.fd = fd;
            if (::epoll_ctl(run_.epoll, EPOLL_CTL_ADD, fd, &event) != 0) {
                logConnectionFailure(AutomationError::socketUnavailable(std::strerror(errno)));
                ::close(fd);
                run_.requestDone();
                continue;
            }
            Writing& writing = writing_[fd];
            writing.reply = std::move(*reply);
            writing.wake =
                clock_.schedule(writing.reply.deadline, [waker = run_.waker] { waker->wake(); });
        }
    }

    void write(int fd) {
        const auto it = writing_.find(fd);
        if (it == writing_.end()) {
            return;
        }
        UnsentReply& reply = it->second.reply;
        if (reply.deadline <= clock_.now()) {
            return;  // its time is up: dropped below, whatever it reads now
        }
        try {
            reply.sent += SocketTransport::sendAvailable(
                fd, std::string_view(reply.bytes).substr(reply.sent));
            if (reply.sent < reply.bytes.size()) {
                return;
            }
        } catch (const AutomationError& e) {
            logConnectionFailure(e);
        }
        finishWriting(fd);
    }

    void finishWriting(int fd) {
        const auto it = writing_.find(fd);
        it->second.wake.cancel();
        writing_.erase(it);
        ::close(fd);  // also takes it out of the epoll set
        run_.requestDone();
    }

    void drop(int fd) {
        const auto it = waiting_.find(fd);
        it->second.wake.cancel();
        waiting_.erase(it);
        ::close(fd);  // also takes it out of the epoll set
    }

    void closeExpired() {
        const auto now = clock_.now();
        std::vector<int> expired;
        for (const auto& [fd, waiting] : waiting_) {
            if (waiting.deadline <= now) {
                expired.push_back(fd);
            }
        }
        for (const int fd : expired) {
            logConnectionFailure(AutomationError::socketUnavailable("no request in time"));
            drop(fd);
        }
        expired.clear();
        for (const auto& [fd, writing] : writing_) {
            if (writing.reply.deadline <= now) {
                expired.push_back(fd);
            }
        }
        for (const int fd : expired) {
            logConnectionFailure(AutomationError::socketUnavailable("reply not taken in time"));
            finishWriting(fd);
        }
    }

    const CLISocketServer::Options& options_;
    const uid_t allowedPeer_;
    const std::filesystem::path socketURL_;
    CLISocketServer::Run& run_;
    CoreTypes::Clock& clock_;
    const std::function<bool()> isStopping_;
    const std::function<bool(int, std::optional<SocketTransport::FileIdentity>)> replaceListener_;
    std::optional<SocketTransport::FileIdentity> socketFile_;
    bool fileGoneLogged_ = false;
    bool fileOutOfReachLogged_ = false;
    /// Set by the clock when the socket file is due to be checked.
    const std::shared_ptr<std::atomic<bool>> fileCheckDue_ =
        std::make_shared<std::atomic<bool>>(false);
    CoreTypes::ScheduledTask fileCheck_{};
    std::map<int, Waiting> waiting_;
    /// Requests read whole while there was no room for them, in order.
    std::deque<CompleteRequest> held_;
    std::map<int, Writing> writing_;
    std::uint64_t activity_ = 0;
    bool pausedUntilRetry_ = false;
    /// Whether a run of accepts failing for want of descriptors or memory is
    /// on, when its last failure was, and whether accepting worked since.
    bool acceptFailing_ = false;
    CoreTypes::Clock::Instant lastAcceptFailure_{};
    bool acceptWorkedSinceFailure_ = false;
    /// Wakes the loop when a run may be over.
    CoreTypes::ScheduledTask quietAcceptWake_{};
    CoreTypes::Clock::Instant quietAcceptWakeAt_{};
    /// Whether the listener is in the poll.
    bool listening_ = true;
};

}  // namespace

void CLISocketServer::connectionLoop(const std::shared_ptr<Core>& core,
                                     const std::shared_ptr<Run>& run) {
    const auto socketFile =
        core->shared.withLock([](const Core::Shared& s) { return s.socketFile; });
    ConnectionLoop(
        core->options, core->allowedPeer, core->socketURL, *run, socketFile,
        [&core] {
            return core->shared.withLock([](const Core::Shared& s) { return s.isStopping; });
        },
        [&core](int fd, std::optional<SocketTransport::FileIdentity> file) {
            return core->shared.withLock([fd, &file](Core::Shared& s) {
                if (s.isStopping || !s.listener) {
                    return false;
                }
                s.listener = fd;
                s.socketFile = file;
                return true;
            });
        })
        .run();
    run->requests.close();
}

void CLISocketServer::replyLoop(const std::shared_ptr<Core>& core,
                                const std::shared_ptr<Run>& run) {
    const auto clock = core->options.clock;
    while (auto request = run->requests.receive()) {
        const int conn = request->fd;
        std::optional<UnsentReply> unsent;
        const bool stopping = core->shared.withLock([](const auto& s) { return s.isStopping; });
        if (!stopping) {
            {
                std::lock_guard lock(run->connectionMutex);
                run->connection = conn;
            }
            auto reply = answer(core->options, *core->workers, *clock, request->message,
                                run->cutOff.get_token());
            if (reply && run->beginWriting()) {
                unsent = sendReply(conn, std::move(*reply), *clock, core->options.ioTimeout);
            }
        }
        {
            std::lock_guard lock(run->connectionMutex);
            run->connection = -1;
            run->writing = false;
        }
        // A client that does not take its reply at once holds up nobody: the
        // connection loop writes the rest as it reads. Once that loop has
        // ended (a stop), the rest is dropped.
        if (unsent && run->unsentReplies.send(std::move(*unsent))) {
            run->waker->wake();
            continue;
        }
        ::close(conn);
        run->requestDone();
    }
    run->finished.send(true);
}

std::shared_ptr<CLISocketServer::Run> CLISocketServer::makeRun(int listener) {
    const int flags = ::fcntl(listener, F_GETFL);
    if (flags < 0 || ::fcntl(listener, F_SETFL, flags | O_NONBLOCK) != 0) {
        throw AutomationError::socketUnavailable(std::strerror(errno));
    }
    const int epoll = ::epoll_create1(EPOLL_CLOEXEC);
    if (epoll < 0) {
        throw AutomationError::socketUnavailable(std::strerror(errno));
    }
    std::shared_ptr<Run> run;
    try {
        run = std::make_shared<Run>(listener, epoll);
    } catch (...) {
        ::close(epoll);
        throw;
    }
    for (const int fd : {listener, run->waker->fd()}) {
        epoll_event event{};
        event.events = EPOLLIN;
        event.data.fd = fd;
        if (::epoll_ctl(epoll, EPOLL_CTL_ADD, fd, &event) != 0) {
            throw AutomationError::socketUnavailable(std::strerror(errno));
        }
    }
    return run;
}

}  // namespace norvane::Automation
