#pragma once

#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "Automation/Commands/CLICommandHandling.hpp"
#include "Automation/Socket/SocketTransport.hpp"
#include "CoreTypes/Model/CLIMessages.hpp"
#include "CoreTypes/Protocols/CLICommandServing.hpp"
#include "CoreTypes/Support/Clock.hpp"

namespace norvane::Automation {

/// The request in `bytes`, or nothing when they are not one (an empty
/// message included). Never throws.
std::optional<CoreTypes::CLIRequest> decodeCLIRequest(std::string_view bytes);

/// The wire form of `reply`, without the line feed. Throws
/// AutomationError::socketUnavailable ("reply could not be encoded: ...").
std::string encodeCLIReply(const CoreTypes::CLIReply& reply);

/// Serves the command socket: one newline-terminated JSON request and one
/// reply line per connection. One thread ("nvctl.socket") accepts and reads
/// every connection without blocking, so a slow client holds up nobody: a
/// connection that has not delivered its line `Options::requestTimeout` after
/// connecting is closed, and at most `CLISocket::maximumWaitingConnections`
/// wait for theirs at once (the one idle longest makes room for a new one);
/// a connection whose request is in is never dropped for room. At most
/// `CLISocket::maximumWaitingRequests` requests are in at once; meanwhile no
/// connection is accepted, and later clients wait in the listen backlog, so
/// the server's descriptors stay bounded whatever the burst. Complete
/// requests are answered one after another, in the order they came in, on a
/// second thread ("nvctl.reply"); handler calls run on worker threads
/// ("nvctl.handler"), so that a slow one is answered for in time. A request
/// whose client has gone still runs.
///
/// Replies are written as their clients take them: what a client does not
/// take at once, the first thread writes as it reads, so a client that does
/// not read holds up neither the handler nor any other client. One that has
/// not taken its whole reply `Options::ioTimeout` after it was ready is
/// dropped.
///
/// The socket file is only ever reachable by our own user: it is bound under
/// umask 077 and set to mode 0600, and a peer of another user is turned away
/// without a reply.
class CLISocketServer final : public CoreTypes::CLICommandServing {
public:
    struct Options {
        /// How long a client has to take its whole reply.
        CoreTypes::Duration ioTimeout = CLISocket::ioTimeout;
        /// How long a connection has to deliver its request line.
        CoreTypes::Duration requestTimeout = CLISocket::requestTimeout;
        /// How often the socket file is checked to still be there; when it
        /// (or its folder) is gone, that is logged and the server listens on a
        /// new file as soon as the folder exists again.
        CoreTypes::Duration socketFileCheckInterval = std::chrono::seconds(2);
        /// Runs on the server's thread before it listens on a new socket file
        /// in a folder that is back; false leaves the file unmade until the
        /// next check. None: the file is made at once.
        std::function<bool()> beforeListeningAgain{};
        /// How long a connection waits for the handler's reply.
        CoreTypes::Duration commandTimeout = CLISocket::commandTimeout;
        /// How long `stop()` lets the connection in service finish before it
        /// cuts it off.
        CoreTypes::Duration stopTimeout = std::chrono::seconds(5);
        /// Measures the waits above; the system clock when null.
        std::shared_ptr<CoreTypes::Clock> clock{};
        /// The one user allowed to connect; our effective user when absent.
        std::optional<uid_t> allowedPeerUserID{};
    };

    CLISocketServer(std::shared_ptr<CLICommandHandling> handler, std::filesystem::path socketURL,
                    Options options);
    CLISocketServer(std::shared_ptr<CLICommandHandling> handler, std::filesystem::path socketURL);
    /// Stops serving first, so no thread outlives the server.
    ~CLISocketServer() override;
    CLISocketServer(const CLISocketServer&) = delete;
    CLISocketServer& operator=(const CLISocketServer&) = delete;

    /// Makes the socket file listen and starts the server's threads; does
    /// nothing when already listening. A stale socket file is replaced.
    /// Throws AutomationError::socketUnavailable: "socket path too long",
    /// "another instance is already listening", "cannot create <folder>:
    /// <why>" or the C library's message.
    void start() override;

    /// Stops listening and removes the socket file. Never throws. The
    /// request in the handler gets `Options::stopTimeout` to finish; then its
    /// connection is closed without a reply. Returns once every thread of
    /// the server has ended: its two threads, and each handler call, which
    /// may still run after its connection was closed (the handler must
    /// return without waiting for the thread that calls `stop`). Connections
    /// still being read, or waiting for their turn, are closed unanswered.
    /// It never waits for a client to read: a reply whose client has not
    /// taken it all is cut off, without its closing line feed.
    void stop() override;

    [[nodiscard]] const std::filesystem::path& socketURL() const;
    [[nodiscard]] bool isListening() const;

private:
    struct Core;

public:
    /// One listening period; internal.
    struct Run;

private:
    static void connectionLoop(const std::shared_ptr<Core>& core, const std::shared_ptr<Run>& run);
    static void replyLoop(const std::shared_ptr<Core>& core, const std::shared_ptr<Run>& run);
    static std::shared_ptr<Run> makeRun(int listener);
    void prepareSocketFile();

    std::shared_ptr<Core> core_;
    // start() and stop() are serialised on this mutex so that a stop's
    // removal of the socket file can never hit the file of a start that
    // overtook it; the server's threads never take it.
    std::mutex lifecycle_;
    std::shared_ptr<Run> run_;
    std::thread connectionThread_;
    std::thread replyThread_;
};

}  // namespace norvane::Automation
