#pragma once

#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "Automation/Instance/AppInstance.hpp"
#include "Automation/Socket/SocketTransport.hpp"
#include "CoreTypes/Support/Clock.hpp"
#include "CoreTypes/Support/MainQueue.hpp"

namespace norvane::Automation {

/// Takes the URLs of later launches (`claimOrHandOver`) for the app that
/// holds the claim, on one thread of its own that reads one connection at a
/// time. A launch is answered as its URLs are taken, before they are
/// opened, and only while it still waits: URLs whose answer could not be
/// written are never opened. The server reads the next launch while earlier
/// ones wait to be taken, so that launches that come together wait for the
/// app together rather than each in turn.
///
/// The socket follows the command socket's rules: private to our user
/// (umask 077, mode 0600), and a peer of another user is turned away.
class LaunchHandoffServer {
public:
    /// One launch's hand-over.
    struct HandOver {
        std::vector<std::string> urls;
        /// When the launch stops waiting.
        CoreTypes::Clock::Instant deadline{};
    };

    /// A launch's connection while the app decides on its URLs; settled
    /// once, which closes the connection. Thread-safe.
    class PendingLaunch {
    public:
        /// Owns `connection`.
        explicit PendingLaunch(int connection) : connection_(connection) {}
        /// Closes the connection unanswered when still unsettled.
        ~PendingLaunch();
        PendingLaunch(const PendingLaunch&) = delete;
        PendingLaunch& operator=(const PendingLaunch&) = delete;

        /// Tells the launch its URLs are taken. False, with the launch told
        /// nothing, once it was declined or when the answer cannot be
        /// written (the launch has stopped waiting, and logged so): the URLs
        /// must then not be opened. Never blocks.
        bool confirm();
        /// Closes the connection unanswered, unless settled already; logs
        /// `why` (none: nothing) when it did.
        void decline(const char* why);

    private:
        std::mutex mutex_;
        int connection_;
    };

    /// Takes one launch's URLs; returns at once. Then, on any thread, opens
    /// them, in order, only once `launch->confirm()` said yes. The server
    /// declines the launch when its time is up and when it stops, after
    /// which `confirm` says no.
    using Deliver = std::function<void(HandOver handOver, std::shared_ptr<PendingLaunch> launch)>;

    struct Options {
        /// How long a connection has to deliver its URLs.
        CoreTypes::Duration requestTimeout = AppInstance::requestTimeout;
        /// The longest a launch's URLs wait to be taken, whatever time the
        /// launch says it waits.
        CoreTypes::Duration longestWait = AppInstance::takeTimeout;
        /// Measures those waits; the system clock when null.
        std::shared_ptr<CoreTypes::Clock> clock{};
        /// The one user allowed to connect; our effective user when absent.
        std::optional<uid_t> allowedPeerUserID{};
    };

    LaunchHandoffServer(std::filesystem::path socketFile, Deliver deliver, Options options);
    LaunchHandoffServer(std::filesystem::path socketFile, Deliver deliver);
    /// Stops first, so no thread outlives the server.
    ~LaunchHandoffServer();
    LaunchHandoffServer(const LaunchHandoffServer&) = delete;
    LaunchHandoffServer& operator=(const LaunchHandoffServer&) = delete;

    /// Listens on the socket file, replacing whatever is there (the caller
    /// holds the claim, so any file there is left from a run that ended).
    /// Does nothing when already listening. Throws
    /// AutomationError::socketUnavailable with the C library's message, or
    /// "socket path too long".
    void start();
    /// Stops listening, removes the socket file while it is still the one
    /// this server bound (not another app's in its place) and ends the
    /// thread; a hand-over in progress, or waiting to be taken, is declined.
    /// Never throws.
    void stop();

    [[nodiscard]] bool isListening() const { return thread_.joinable(); }
    /// Whether the socket file is the one this server listens on; not once
    /// it was removed, even when another stands in its place.
    [[nodiscard]] bool listensOnItsFile() const;

private:
    struct Shared;

    void serve();
    /// Before an accept that follows a failed one: has the run of failures
    /// end once a quiet while has passed, unless another failure comes.
    void checkForQuietAccepting();
    /// True when the connection went to a launch waiting to be taken;
    /// false when it is done with, to be closed.
    bool serveOne(int connection, std::uint64_t serial);

    std::filesystem::path socketFile_;
    Deliver deliver_;
    Options options_;
    std::shared_ptr<Shared> shared_;
    int listener_ = -1;
    /// The socket file the server listens on, as it was bound.
    std::optional<SocketTransport::FileIdentity> boundFile_{};
    std::stop_source stopSource_;
    std::thread thread_;
};

/// A `Deliver` that takes the URLs on the main thread: there, while the
/// launch's time, read on `clock`, has not run out, it confirms them and
/// runs `open` with them once confirmed.
LaunchHandoffServer::Deliver deliverOnMainQueue(
    std::shared_ptr<CoreTypes::MainQueue> mainQueue, std::shared_ptr<CoreTypes::Clock> clock,
    std::function<void(const std::vector<std::string>&)> open);

}  // namespace norvane::Automation
