#include "Automation/Socket/CLISocketServer.hpp"

#include <fcntl.h>
#include <pthread.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <stop_token>
#include <system_error>
#include <vector>

#include "CoreTypes/AppIdentity.hpp"
#include "CoreTypes/Coding/JsonCoding.hpp"
#include "CoreTypes/Errors/AutomationError.hpp"
#include "CoreTypes/Logging/Log.hpp"
#include "CoreTypes/Support/Channel.hpp"
#include "CoreTypes/Support/LockBox.hpp"

namespace norvane::Automation {

using CoreTypes::AutomationError;
using CoreTypes::CLIReply;
using CoreTypes::CLIRequest;
using CoreTypes::Log;

std::optional<CLIRequest> decodeCLIRequest(std::string_view bytes) {
    try {
        return CoreTypes::decodeJsonText<CLIRequest>(bytes);
    } catch (const std::exception&) {
        // Whatever the bytes are, they are not a request.
        return std::nullopt;
    }
}

std::string encodeCLIReply(const CLIReply& reply) {
    try {
        return CoreTypes::writeJson(CoreTypes::encodeJson(reply));
    } catch (const CoreTypes::EncodingError& e) {
        throw AutomationError::socketUnavailable("reply could not be encoded: " + e.description());
    }
}

namespace {

void logConnectionFailure(const AutomationError& error) {
    Log::automation().error("CLI connection failed: %{public}s", error.description().c_str());
}

/// Names the calling thread for debuggers and `ps -L`: the CLI's name and a
/// role, within the 15 bytes Linux keeps.
void nameThread(std::string_view role) {
    const std::string name = std::string(CoreTypes::AppIdentity::cliName) + "." + std::string(role);
    (void)::pthread_setname_np(::pthread_self(), name.substr(0, 15).c_str());
}

}  // namespace

// Named rather than anonymous: the server's private state (Core, Run) holds
// these types, and in a unity build GCC rejects a member of a type from an
// anonymous namespace of another source of the batch.
namespace cli_socket {

/// Runs handler calls on a long-lived thread, so that a request never waits
/// for a thread to be made and scheduled. A call still running when its
/// connection stops waiting keeps that thread to itself: the worker is
/// retired (it ends once the call returns) and the next call gets a fresh
/// one, so a slow handler holds up no later request. Every worker is joined,
/// a retired one once its call has returned: none outlives `joinAll()`.
class HandlerWorkers {
public:
    using Box = CoreTypes::Channel<CLIReply>;
    struct Job {
        CLIRequest request;
        std::shared_ptr<Box> box;
    };
    using Lane = CoreTypes::Channel<Job>;

    explicit HandlerWorkers(std::shared_ptr<CLICommandHandling> handler)
        : handler_(std::move(handler)) {}
    HandlerWorkers(const HandlerWorkers&) = delete;
    HandlerWorkers& operator=(const HandlerWorkers&) = delete;
    ~HandlerWorkers() { joinAll(); }

    /// Hands `request` to the current worker, starting one when there is
    /// none. The reply arrives in `box`, which is closed once the call is
    /// over (without a reply when the handler failed). Returns the worker's
    /// lane. Throws std::system_error when no thread can be made.
    std::shared_ptr<Lane> submit(const CLIRequest& request, const std::shared_ptr<Box>& box) {
        std::vector<Worker> ended;
        std::shared_ptr<Lane> lane;
        {
            std::lock_guard lock(mutex_);
            ended = takeEndedLocked();
            if (!current_) {
                current_ = start();
            }
            current_->lane->send(Job{request, box});
            lane = current_->lane;
        }
        join(ended);
        return lane;
    }

    /// The worker of `lane` is still in a call nobody waits for: it finishes
    /// that call on its own, then ends, and is joined later.
    void retire(const std::shared_ptr<Lane>& lane) {
        std::lock_guard lock(mutex_);
        if (current_ && current_->lane == lane) {
            current_->lane->close();
            retired_.push_back(std::move(*current_));
            current_.reset();
        }
    }

    /// Ends every worker and waits for each, retired ones included (they
    /// first finish the call they are in). The next submit starts afresh.
    void joinAll() {
        std::vector<Worker> all;
        {
            std::lock_guard lock(mutex_);
            all = std::exchange(retired_, {});
            if (current_) {
                current_->lane->close();
                all.push_back(std::move(*current_));
                current_.reset();
            }
        }
        join(all);
    }

private:
    struct Worker {
        std::shared_ptr<Lane> lane;
        std::shared_ptr<std::atomic<bool>> ended;
        std::thread thread;
    };

    Worker start() {
        Worker worker{std::make_shared<Lane>(), std::make_shared<std::atomic<bool>>(false), {}};
        worker.thread = std::thread([lane = worker.lane, ended = worker.ended, handler = handler_] {
            nameThread("handler");
            work(*lane, *handler);
            ended->store(true);
        });
        return worker;
    }

    /// Retired workers whose call has returned; joining them waits no more
    /// than for their last instructions.
    std::vector<Worker> takeEndedLocked() {
        std::vector<Worker> ended;
        for (auto it = retired_.begin(); it != retired_.end();) {
            if (it->ended->load()) {
                ended.push_back(std::move(*it));
                it = retired_.erase(it);
            } else {
                ++it;
            }
        }
        return ended;
    }

    static void join(std::vector<Worker>& workers) {
        for (auto& worker : workers) {
            worker.thread.join();
        }
    }

    static void work(Lane& lane, CLICommandHandling& handler) {
        while (auto job = lane.receive()) {
            try {
                job->box->send(handler.handle(job->request));
            } catch (const std::exception& e) {
                Log::automation().error("CLI handler failed: %{public}s", e.what());
            } catch (...) {
                Log::automation().error("CLI handler failed");
            }
            job->box->close();
        }
    }

    const std::shared_ptr<CLICommandHandling> handler_;
    std::mutex mutex_;
    std::optional<Worker> current_;
    std::vector<Worker> retired_;
};

}  // namespace cli_socket

struct CLISocketServer::Core {
    struct Shared {
        std::optional<int> listener{};
        bool isStopping = false;
    };

    std::shared_ptr<CLICommandHandling> handler;
    /// Declared after the handler; joins its idle worker when the core goes.
    std::unique_ptr<cli_socket::HandlerWorkers> workers;
    std::filesystem::path socketURL;
    Options options;
    uid_t allowedPeer = 0;
    CoreTypes::LockBox<Shared> shared{};
};

namespace cli_socket {

/// An eventfd that wakes the connection loop; scheduled deadlines hold it
/// too, so it is closed only once nothing can write to it any more.
class Waker {
public:
    Waker() : fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
        if (fd_ < 0) {
            throw AutomationError::socketUnavailable(std::strerror(errno));
        }
    }
    ~Waker() { ::close(fd_); }
    Waker(const Waker&) = delete;
    Waker& operator=(const Waker&) = delete;

    [[nodiscard]] int fd() const { return fd_; }
    void wake() const {
        const std::uint64_t one = 1;
        (void)!::write(fd_, &one, sizeof one);
    }
    void drain() const {
        std::uint64_t count = 0;
        (void)!::read(fd_, &count, sizeof count);
    }

private:
    int fd_;
};

/// A request read whole, waiting for its reply.
struct CompleteRequest {
    int fd;
    std::string message;
};

/// A reply its client has not taken whole yet: the bytes with their line
/// feed, how many went, and when the client is dropped if it has not taken
/// the rest.
struct UnsentReply {
    int fd;
    std::string bytes;
    std::size_t sent;
    CoreTypes::Clock::Instant deadline;
};

}  // namespace cli_socket

/// One listening period, from a start() to its stop().
struct CLISocketServer::Run {
    Run(int listenerFD, int epollFD) : listener(listenerFD), epoll(epollFD) {}
    ~Run() { ::close(epoll); }

    /// Changed only by the connection loop, when it serves on a new socket.
    int listener;
    const int epoll;
    const std::shared_ptr<cli_socket::Waker> waker = std::make_shared<cli_socket::Waker>();
    /// Requests read whole, for the replying thread, one at a time. None is
    /// dropped: their clients have done their part. The connection loop
    /// keeps their number within `CLISocket::maximumWaitingRequests`.
    CoreTypes::Channel<cli_socket::CompleteRequest> requests{};
    /// Connections whose request is in and that the server still holds:
    /// queued, in the handler, or their reply being written.
    std::atomic<std::size_t> requestsIn{0};
    /// Replies the replying thread could not write whole at once; the
    /// connection loop writes the rest as their clients take it.
    CoreTypes::Channel<cli_socket::UnsentReply> unsentReplies{};
    /// Receives one value when the replying thread ends.
    CoreTypes::Channel<bool> finished{};
    /// Requested when stop() gives up waiting for the connection in service.
    std::stop_source cutOff{};
    /// The connection in service, -1 between connections. The descriptor is
    /// closed under this mutex, so that stop() can shut it down without ever
    /// hitting a number the system has handed out again.
    std::mutex connectionMutex{};
    int connection = -1;
    /// Whether the connection's reply is being written. A cut-off leaves such
    /// a connection alone, so a client gets a whole reply or none.
    bool writing = false;

    /// Claims the connection for its reply; false once it has been cut off.
    bool beginWriting() {
        std::lock_guard lock(connectionMutex);
        if (cutOff.stop_requested()) {
            return false;
        }
        writing = true;
        return true;
    }

    /// A request's connection has been closed; the connection loop is woken
    /// when that makes room for more.
    void requestDone() {
        if (requestsIn.fetch_sub(1) == CLISocket::maximumWaitingRequests) {
            waker->wake();
        }
    }
};

namespace {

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
    /// `replaceListener` hands the server a new listening descriptor; false
    /// when it is stopping and will not take it.
    ConnectionLoop(const CLISocketServer::Options& options, uid_t allowedPeer,
                   std::filesystem::path socketURL, CLISocketServer::Run& run,
                   std::function<bool()> isStopping, std::function<bool(int)> replaceListener)
        : options_(options),
          allowedPeer_(allowedPeer),
          socketURL_(std::move(socketURL)),
          run_(run),
          clock_(*options.clock),
          isStopping_(std::move(isStopping)),
          replaceListener_(std::move(replaceListener)),
          socketFile_(identity(socketURL_)) {}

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
    /// Device and inode of a file, or nothing when there is none.
    static std::optional<std::pair<dev_t, ino_t>> identity(const std::filesystem::path& path) {
        struct stat info {};
        if (::lstat(path.c_str(), &info) != 0) {
            return std::nullopt;
        }
        return std::pair{info.st_dev, info.st_ino};
    }

    void scheduleFileCheck() {
        fileCheck_ = clock_.scheduleAfter(options_.socketFileCheckInterval,
                                          [due = fileCheckDue_, waker = run_.waker] {
                                              due->store(true);
                                              waker->wake();
                                          });
    }

    /// The socket file, or its folder, may be deleted under a running server;
    /// clients could then never reach it again. Serves on a new socket file
    /// once the folder is back (something else makes it; the server does not
    /// race a deletion in progress).
    void checkSocketFile() {
        const auto present = identity(socketURL_);
        if ((present && present == socketFile_) || isStopping_()) {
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
        try {
            // The system's usual backlog: a burst of clients that connect without
            // waiting must find room until the connection loop takes them.
            SocketTransport::listenPrivately(fd, socketURL_, SOMAXCONN);
        } catch (const AutomationError& e) {
            ::close(fd);
            Log::automation().error("CLI socket cannot listen again: %{public}s",
                                    e.description().c_str());
            return;
        }
        epoll_event event{};
        event.events = listening_ ? std::uint32_t{EPOLLIN} : 0U;
        event.data.fd = fd;
        if (::epoll_ctl(run_.epoll, EPOLL_CTL_ADD, fd, &event) != 0 || !replaceListener_(fd)) {
            (void)::unlink(socketURL_.c_str());
            ::close(fd);
            return;
        }
        (void)::epoll_ctl(run_.epoll, EPOLL_CTL_DEL, run_.listener, nullptr);
        ::close(run_.listener);
        run_.listener = fd;
        socketFile_ = identity(socketURL_);
        fileGoneLogged_ = false;
        Log::automation().info("CLI socket listening again");
    }

    static constexpr int kAcceptsPerPass = 8;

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
                return true;
            }
            if (err == EINTR || err == ECONNABORTED) {
                continue;
            }
            if (isTransientAcceptError(err)) {
                // Out of descriptors or memory: try again a little later
                // rather than give up serving for good.
                Log::automation().error("CLI socket cannot accept: %{public}s", std::strerror(err));
                pausedUntilRetry_ = true;
                return true;
            }
            Log::automation().error("CLI socket stopped accepting: %{public}s", std::strerror(err));
            return false;
        }
        return true;  // the listener stays ready, and the next pass takes more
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
            writing.wake = clock_.schedule(writing.reply.deadline,
                                           [waker = run_.waker] { waker->wake(); });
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
    const std::function<bool(int)> replaceListener_;
    std::optional<std::pair<dev_t, ino_t>> socketFile_;
    bool fileGoneLogged_ = false;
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
    /// Whether the listener is in the poll.
    bool listening_ = true;
};

}  // namespace

void CLISocketServer::connectionLoop(const std::shared_ptr<Core>& core,
                                     const std::shared_ptr<Run>& run) {
    ConnectionLoop(
        core->options, core->allowedPeer, core->socketURL, *run,
        [&core] {
            return core->shared.withLock([](const Core::Shared& s) { return s.isStopping; });
        },
        [&core](int fd) {
            return core->shared.withLock([fd](Core::Shared& s) {
                if (s.isStopping || !s.listener) {
                    return false;
                }
                s.listener = fd;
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

CLISocketServer::CLISocketServer(std::shared_ptr<CLICommandHandling> handler,
                                 std::filesystem::path socketURL, Options options)
    : core_(std::make_shared<Core>()) {
    core_->handler = std::move(handler);
    core_->workers = std::make_unique<HandlerWorkers>(core_->handler);
    core_->socketURL = std::move(socketURL);
    core_->allowedPeer = options.allowedPeerUserID.value_or(::geteuid());
    if (!options.clock) {
        options.clock = CoreTypes::SystemClock::shared();
    }
    core_->options = std::move(options);
}

CLISocketServer::CLISocketServer(std::shared_ptr<CLICommandHandling> handler,
                                 std::filesystem::path socketURL)
    : CLISocketServer(std::move(handler), std::move(socketURL), Options{}) {}

CLISocketServer::~CLISocketServer() {
    stop();
}

const std::filesystem::path& CLISocketServer::socketURL() const {
    return core_->socketURL;
}

bool CLISocketServer::isListening() const {
    return core_->shared.withLock([](const Core::Shared& s) { return s.listener.has_value(); });
}

void CLISocketServer::start() {
    std::lock_guard lifecycle(lifecycle_);
    if (isListening()) {
        return;
    }
    // A path we could never bind is refused before any file is touched.
    (void)SocketTransport::address(core_->socketURL);
    prepareSocketFile();
    const int fd = SocketTransport::makeSocket();
    try {
        SocketTransport::listenPrivately(fd, core_->socketURL, SOMAXCONN);
    } catch (...) {
        ::close(fd);
        throw;
    }
    std::shared_ptr<Run> run;
    try {
        run = makeRun(fd);
    } catch (...) {
        ::close(fd);
        (void)::unlink(core_->socketURL.c_str());
        throw;
    }
    core_->shared.withLock([fd](Core::Shared& s) {
        s.listener = fd;
        s.isStopping = false;
    });
    run_ = run;
    connectionThread_ = std::thread([core = core_, run] {
        nameThread("socket");
        connectionLoop(core, run);
    });
    replyThread_ = std::thread([core = core_, run] {
        nameThread("reply");
        replyLoop(core, run);
    });
    Log::automation().info("CLI socket listening");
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

void CLISocketServer::prepareSocketFile() {
    const std::filesystem::path& path = core_->socketURL;
    const std::filesystem::path folder = path.parent_path();
    std::error_code ec;
    if (!folder.empty()) {
        std::filesystem::create_directories(folder, ec);
        if (ec) {
            throw AutomationError::socketUnavailable("cannot create " + folder.string() + ": " +
                                                     ec.message());
        }
    }
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) {
        return;
    }
    // Something is there: a live server answers a connection, a stale file
    // from a crashed run does not. The probe does not block, so a busy
    // server (full backlog, EAGAIN) counts as live too.
    bool live = false;
    const int probe = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (probe >= 0) {
        const sockaddr_un addr = SocketTransport::address(path);
        const int rc = ::connect(probe, reinterpret_cast<const sockaddr*>(&addr), sizeof addr);
        live = rc == 0 || errno == EAGAIN || errno == EINPROGRESS;
        ::close(probe);
    }
    if (live) {
        throw AutomationError::socketUnavailable("another instance is already listening");
    }
    (void)::unlink(path.c_str());
}

void CLISocketServer::stop() {
    std::lock_guard lifecycle(lifecycle_);
    const auto old = core_->shared.withLock([](Core::Shared& s) {
        s.isStopping = true;
        return std::exchange(s.listener, std::nullopt);
    });
    if (!old) {
        return;
    }
    const auto run = std::exchange(run_, nullptr);
    // The file goes at once, so nobody tries to connect while the last
    // request finishes; the connection loop ends and closes what it reads.
    run->waker->wake();
    (void)::unlink(core_->socketURL.c_str());
    connectionThread_.join();
    CoreTypes::Clock& clock = *core_->options.clock;
    if (!run->finished.receiveFor(clock, core_->options.stopTimeout)) {
        std::lock_guard lock(run->connectionMutex);
        run->cutOff.request_stop();
        if (run->connection >= 0 && !run->writing) {
            (void)::shutdown(run->connection, SHUT_RDWR);
        }
    }
    replyThread_.join();
    // A handler call that was cut off still runs: wait for it, so no thread
    // of the server outlives the stop.
    core_->workers->joinAll();
    // The listener is closed only once every thread is gone, so none can use
    // a descriptor number that was closed and handed out again.
    ::close(*old);
    Log::automation().info("CLI socket stopped");
}

}  // namespace norvane::Automation
