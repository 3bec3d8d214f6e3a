#pragma once

// What the server's start and stop share with the threads that serve its
// connections; internal to the command socket's sources.

#include <pthread.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "Automation/Socket/CLISocketServer.hpp"
#include "CoreTypes/AppIdentity.hpp"
#include "CoreTypes/Errors/AutomationError.hpp"
#include "CoreTypes/Logging/Log.hpp"
#include "CoreTypes/Support/Channel.hpp"
#include "CoreTypes/Support/LockBox.hpp"

namespace norvane::Automation {

// The types that the server's private state (Core, Run) holds.
namespace cli_socket {

using CoreTypes::AutomationError;
using CoreTypes::CLIReply;
using CoreTypes::CLIRequest;
using CoreTypes::Log;

/// Names the calling thread for debuggers and `ps -L`: the CLI's name and a
/// role, within the 15 bytes Linux keeps.
inline void nameThread(std::string_view role) {
    const std::string name = std::string(CoreTypes::AppIdentity::cliName) + "." + std::string(role);
    (void)::pthread_setname_np(::pthread_self(), name.substr(0, 15).c_str());
}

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
        /// The socket file the listener was bound to, as it was bound: stop
        /// removes it only while it is still that one.
        std::optional<SocketTransport::FileIdentity> socketFile{};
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

}  // namespace norvane::Automation
