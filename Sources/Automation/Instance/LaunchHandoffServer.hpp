#pragma once

#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "Automation/Instance/AppInstance.hpp"
#include "CoreTypes/Support/Clock.hpp"
#include "CoreTypes/Support/MainQueue.hpp"

namespace norvane::Automation {

/// Takes the URLs of later launches (`claimOrHandOver`) for the app that
/// holds the claim: one connection at a time, on one thread of its own. A
/// launch is answered only once its URLs are taken, so a launch that gets no
/// answer in time may report the app as not answering.
///
/// The socket follows the command socket's rules: private to our user
/// (umask 077, mode 0600), and a peer of another user is turned away.
class LaunchHandoffServer {
public:
    /// Takes one launch's URLs, in order; true once they are taken. Runs on
    /// the server's thread; must return soon, and false at once, when `stop`
    /// fires.
    using Deliver = std::function<bool(std::vector<std::string> urls, std::stop_token stop)>;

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

private:
    struct Shared;

    void serve();
    void serveOne(int connection, std::uint64_t serial);

    std::filesystem::path socketFile_;
    Deliver deliver_;
    Options options_;
    std::shared_ptr<Shared> shared_;
    int listener_ = -1;
    std::stop_source stopSource_;
    std::thread thread_;
};

/// A `Deliver` that runs `open` with the URLs on the main thread and counts
/// them taken once it has. When the main thread has not got to them within
/// `timeout`, or the server stops first, they are dropped: never opened later.
LaunchHandoffServer::Deliver deliverOnMainQueue(
    std::shared_ptr<CoreTypes::MainQueue> mainQueue, std::shared_ptr<CoreTypes::Clock> clock,
    CoreTypes::Duration timeout, std::function<void(const std::vector<std::string>&)> open);

}  // namespace norvane::Automation
