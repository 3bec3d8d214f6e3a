#pragma once

#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "Automation/Instance/AppInstance.hpp"
#include "CoreTypes/Support/Clock.hpp"
#include "CoreTypes/Support/MainQueue.hpp"

namespace norvane::Automation {

/// Takes the URLs of later launches (`claimOrHandOver`) for the app that
/// holds the claim: one connection at a time, on one thread of its own. A
/// launch is answered as its URLs are taken, before they are opened, and
/// only while it still waits: URLs whose answer could not be written are
/// never opened.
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
    /// Tells the launch its URLs are taken; false when it can no longer be
    /// told (it has stopped waiting), and the URLs must then not be opened.
    /// Never blocks; any thread, but only until `Deliver` returns.
    using Confirm = std::function<bool()>;
    /// Takes one launch's URLs: opens them, in order, only once `confirm`
    /// said yes, and returns whether it did. Runs on the server's thread; must
    /// return by the launch's deadline, and false at once when `stop` fires.
    using Deliver = std::function<bool(HandOver handOver, Confirm confirm, std::stop_token stop)>;

    struct Options {
        /// How long a connection has to deliver its URLs.
        CoreTypes::Duration requestTimeout = AppInstance::requestTimeout;
        /// Measures that wait; the system clock when null.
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
    /// Stops listening, removes the socket file and ends the thread; a
    /// hand-over in progress is dropped unanswered. Never throws.
    void stop();

    [[nodiscard]] bool isListening() const { return thread_.joinable(); }
    /// Whether the socket file is the one this server listens on; not once
    /// it was removed, even when another stands in its place.
    [[nodiscard]] bool listensOnItsFile() const;

private:
    struct Shared;

    void serve();
    void serveOne(int connection, std::uint64_t serial);

    std::filesystem::path socketFile_;
    Deliver deliver_;
    Options options_;
    std::shared_ptr<Shared> shared_;
    int listener_ = -1;
    /// Device and inode of the socket file the server listens on.
    std::pair<dev_t, ino_t> boundFile_{};
    std::stop_source stopSource_;
    std::thread thread_;
};

/// A `Deliver` that takes the URLs on the main thread: there, while the
/// launch's deadline has not passed, it confirms them and runs `open` with
/// them once confirmed. When the main thread has not got to them by the
/// deadline (or within `timeout`, which bounds a deadline far off), or the
/// server stops first, they are dropped: never opened later.
LaunchHandoffServer::Deliver deliverOnMainQueue(
    std::shared_ptr<CoreTypes::MainQueue> mainQueue, std::shared_ptr<CoreTypes::Clock> clock,
    CoreTypes::Duration timeout, std::function<void(const std::vector<std::string>&)> open);

}  // namespace norvane::Automation
