#include "Automation/Instance/LaunchHandoffServer.hpp"

#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "Automation/Socket/SocketTransport.hpp"
#include "CoreTypes/Errors/AutomationError.hpp"
#include "CoreTypes/Logging/Log.hpp"

namespace norvane::Automation {

using CoreTypes::AutomationError;
using CoreTypes::Log;

/// What the server's thread shares with `stop` and with the expiry of a
/// connection's time.
struct LaunchHandoffServer::Shared {
    std::mutex mutex;
    bool stopping = false;
    /// The connection being served and its number, so that an expiry meant
    /// for an earlier connection (whose descriptor number may be in use
    /// again) touches nothing.
    int connection = -1;
    std::uint64_t serial = 0;
    bool expired = false;
    /// Launches waiting to be taken, declined when the server stops.
    std::vector<std::weak_ptr<PendingLaunch>> pending;
    /// A run of accepts failing for want of descriptors or memory: on from
    /// its first failure until accepting has worked for a while without one.
    bool acceptFailing = false;
    /// Counts the failures, so that a check meant for an earlier one
    /// touches nothing.
    std::uint64_t acceptFailures = 0;
    bool acceptTriedSinceFailure = false;
    CoreTypes::Clock::Instant lastAcceptFailure{};
    CoreTypes::ScheduledTask quietAcceptCheck{};
};

namespace {

/// How long accepting must work without a failure before a run of failures
/// is over.
constexpr CoreTypes::Duration kQuietAccepting = std::chrono::seconds(1);

}  // namespace

// MARK: A launch waiting to be taken

LaunchHandoffServer::PendingLaunch::~PendingLaunch() {
    decline(nullptr);
}

bool LaunchHandoffServer::PendingLaunch::confirm() {
    std::lock_guard lock(mutex_);
    if (connection_ < 0) {
        return false;
    }
    // A few bytes on a fresh connection: they fit at once or not at all.
    // Writing fails once the launch has shut its end, which it does as its
    // time runs out; it then reports the URLs as not taken.
    const std::string answer = std::string(AppInstance::takenReply) + "\n";
    ssize_t n = -1;
    do {
        n = ::send(connection_, answer.data(), answer.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
    } while (n < 0 && errno == EINTR);
    ::close(std::exchange(connection_, -1));
    if (n != static_cast<ssize_t>(answer.size())) {
        Log::automation().error("launch hand-off failed: the launch stopped waiting");
        return false;
    }
    return true;
}

void LaunchHandoffServer::PendingLaunch::decline(const char* why) {
    std::lock_guard lock(mutex_);
    if (connection_ < 0) {
        return;
    }
    ::close(std::exchange(connection_, -1));
    if (why != nullptr) {
        Log::automation().error("launch hand-off failed: %{public}s", why);
    }
}

// MARK: The server

LaunchHandoffServer::LaunchHandoffServer(std::filesystem::path socketFile, Deliver deliver,
                                         Options options)
    : socketFile_(std::move(socketFile)),
      deliver_(std::move(deliver)),
      options_(std::move(options)),
      shared_(std::make_shared<Shared>()) {
    if (!options_.clock) {
        options_.clock = CoreTypes::SystemClock::shared();
    }
    if (!options_.allowedPeerUserID) {
        options_.allowedPeerUserID = ::geteuid();
    }
}

LaunchHandoffServer::LaunchHandoffServer(std::filesystem::path socketFile, Deliver deliver)
    : LaunchHandoffServer(std::move(socketFile), std::move(deliver), Options{}) {}

LaunchHandoffServer::~LaunchHandoffServer() {
    stop();
}

void LaunchHandoffServer::start() {
    if (isListening()) {
        return;
    }
    (void)SocketTransport::address(socketFile_);
    (void)::unlink(socketFile_.c_str());
    const int fd = SocketTransport::makeSocket();
    try {
        boundFile_ = SocketTransport::listenPrivately(fd, socketFile_, SOMAXCONN);
    } catch (...) {
        ::close(fd);
        throw;
    }
    listener_ = fd;
    {
        std::lock_guard lock(shared_->mutex);
        shared_->stopping = false;
        shared_->acceptFailing = false;
    }
    stopSource_ = std::stop_source();
    thread_ = std::thread([this] {
        (void)::pthread_setname_np(::pthread_self(), "Norvane.launch");
        serve();
    });
    Log::automation().info("launch hand-off listening");
}

void LaunchHandoffServer::stop() {
    if (!isListening()) {
        return;
    }
    std::vector<std::weak_ptr<PendingLaunch>> pending;
    {
        std::lock_guard lock(shared_->mutex);
        shared_->stopping = true;
        shared_->quietAcceptCheck.cancel();
        if (shared_->connection >= 0) {
            (void)::shutdown(shared_->connection, SHUT_RDWR);
        }
        pending = std::exchange(shared_->pending, {});
    }
    for (const auto& weak : pending) {
        if (const auto launch = weak.lock()) {
            launch->decline(nullptr);
        }
    }
    stopSource_.request_stop();
    // Wakes the blocked accept; the file goes at once, so nobody new connects.
    // One that another app has put in its place is that app's, and stays.
    (void)::shutdown(listener_, SHUT_RDWR);
    SocketTransport::removeIfStill(socketFile_, std::exchange(boundFile_, std::nullopt));
    thread_.join();
    ::close(std::exchange(listener_, -1));
    Log::automation().info("launch hand-off stopped");
}

bool LaunchHandoffServer::listensOnItsFile() const {
    return isListening() && boundFile_ && SocketTransport::fileIdentity(socketFile_) == boundFile_;
}

void LaunchHandoffServer::serve() {
    for (;;) {
        checkForQuietAccepting();
        const int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0) {
            const int err = errno;
            {
                std::lock_guard lock(shared_->mutex);
                if (shared_->stopping) {
                    return;
                }
            }
            if (err == EINTR || err == ECONNABORTED) {
                continue;
            }
            if (err == EMFILE || err == ENFILE || err == ENOBUFS || err == ENOMEM) {
                // Out of descriptors or memory for now: try again shortly.
                // One line for the whole run of failures, not one for each
                // try.
                {
                    std::lock_guard lock(shared_->mutex);
                    if (!std::exchange(shared_->acceptFailing, true)) {
                        Log::automation().error("launch hand-off cannot accept: %{public}s",
                                                std::strerror(err));
                    }
                    ++shared_->acceptFailures;
                    shared_->acceptTriedSinceFailure = false;
                    shared_->lastAcceptFailure = options_.clock->now();
                }
                if (!options_.clock->sleepFor(std::chrono::milliseconds(100),
                                              stopSource_.get_token())) {
                    return;
                }
                continue;
            }
            Log::automation().error("launch hand-off stopped accepting: %{public}s",
                                    std::strerror(err));
            return;
        }
        std::uint64_t serial = 0;
        {
            std::lock_guard lock(shared_->mutex);
            if (shared_->stopping) {
                ::close(connection);
                return;
            }
            shared_->connection = connection;
            shared_->expired = false;
            serial = ++shared_->serial;
        }
        if (serveOne(connection, serial)) {
            continue;  // the connection is the pending launch's now
        }
        std::lock_guard lock(shared_->mutex);
        shared_->connection = -1;
        ::close(connection);
    }
}

void LaunchHandoffServer::checkForQuietAccepting() {
    std::lock_guard lock(shared_->mutex);
    if (!shared_->acceptFailing || shared_->acceptTriedSinceFailure || shared_->stopping) {
        return;
    }
    // The accept about to be tried may wait for a client however long: the
    // run's end is told by the clock once a second has gone without another
    // failure, whether a client came or not. Shortages that free a
    // descriptor now and then let single accepts through between failures:
    // those do not end it.
    shared_->acceptTriedSinceFailure = true;
    shared_->quietAcceptCheck.cancel();
    shared_->quietAcceptCheck = options_.clock->schedule(
        shared_->lastAcceptFailure + kQuietAccepting,
        [shared = shared_, failure = shared_->acceptFailures] {
            std::lock_guard lock(shared->mutex);
            if (shared->acceptFailing && shared->acceptFailures == failure && !shared->stopping) {
                shared->acceptFailing = false;
                Log::automation().info("launch hand-off can accept again");
            }
        });
}

bool LaunchHandoffServer::serveOne(int connection, std::uint64_t serial) {
    const auto failed = [](const char* why) {
        Log::automation().error("launch hand-off failed: %{public}s", why);
    };
    const auto peer = SocketTransport::peerUserID(connection);
    if (!peer || *peer != *options_.allowedPeerUserID) {
        if (peer) {
            Log::automation().error("launch hand-off refused: peer user %{public}u is not ours",
                                    static_cast<unsigned>(*peer));
        } else {
            Log::automation().error("launch hand-off refused: peer user unknown");
        }
        return false;
    }
    // Time up: the connection is shut, which ends the read below.
    CoreTypes::ScheduledTask expiry =
        options_.clock->scheduleAfter(options_.requestTimeout, [shared = shared_, serial] {
            std::lock_guard lock(shared->mutex);
            if (shared->serial == serial && shared->connection >= 0) {
                shared->expired = true;
                (void)::shutdown(shared->connection, SHUT_RDWR);
            }
        });
    HandOverAssembler message;
    bool whole = false;
    try {
        char buffer[4096];
        while (!whole) {
            const ssize_t n = ::recv(connection, buffer, sizeof buffer, 0);
            if (n > 0) {
                whole = message.append(std::string_view(buffer, static_cast<std::size_t>(n)));
            } else if (n < 0 && errno == EINTR) {
                continue;
            } else {
                break;
            }
        }
    } catch (const AutomationError& e) {
        expiry.cancel();
        Log::automation().error("launch hand-off failed: %{public}s", e.description().c_str());
        return false;
    }
    expiry.cancel();
    {
        std::lock_guard lock(shared_->mutex);
        if (shared_->stopping) {
            return false;
        }
        if (!whole) {
            failed(shared_->expired ? "no URLs in time" : "the launch hung up");
            return false;
        }
    }
    // A launch that stopped waiting has reported them as not taken.
    pollfd gone{.fd = connection, .events = POLLRDHUP, .revents = 0};
    if (::poll(&gone, 1, 0) > 0 && (gone.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0) {
        failed("the launch hung up");
        return false;
    }
    if (options_.clock->now() >= message.deadline()) {
        failed("the launch stopped waiting");
        return false;
    }
    // From here the connection is the pending launch's, which the server no
    // longer touches but to decline it when it stops. Given up when the
    // launch's time is up, or the app's own bound.
    auto launch = std::make_shared<PendingLaunch>(connection);
    {
        std::lock_guard lock(shared_->mutex);
        shared_->connection = -1;
        if (shared_->stopping) {
            launch->decline(nullptr);
            return true;
        }
        std::erase_if(shared_->pending, [](const auto& weak) { return weak.expired(); });
        shared_->pending.push_back(launch);
    }
    const auto giveUp = std::min(message.deadline(), options_.clock->now() + options_.longestWait);
    (void)options_.clock->schedule(giveUp, [weak = std::weak_ptr(launch)] {
        if (const auto late = weak.lock()) {
            late->decline("the URLs were not taken while the launch waited");
        }
    });
    deliver_(HandOver{.urls = message.urls(), .deadline = message.deadline()}, std::move(launch));
    return true;
}

LaunchHandoffServer::Deliver deliverOnMainQueue(
    std::shared_ptr<CoreTypes::MainQueue> mainQueue, std::shared_ptr<CoreTypes::Clock> clock,
    std::function<void(const std::vector<std::string>&)> open) {
    return [mainQueue = std::move(mainQueue), clock = std::move(clock), open = std::move(open)](
               LaunchHandoffServer::HandOver handOver,
               std::shared_ptr<LaunchHandoffServer::PendingLaunch> launch) {
        mainQueue->post([clock, open, handOver = std::move(handOver), launch = std::move(launch)] {
            // The launch's time may be up before the server has seen to it.
            if (clock->now() >= handOver.deadline) {
                launch->decline("the URLs were not taken while the launch waited");
            } else if (launch->confirm()) {
                open(handOver.urls);
            }
        });
    };
}

}  // namespace norvane::Automation
