#pragma once

#include <sys/socket.h>
#include <sys/types.h>
#include <sys/un.h>

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "CoreTypes/Support/Clock.hpp"

namespace norvane::Automation {

/// The fixed places, limits and times of the command socket.
struct CLISocket {
    CLISocket() = delete;

    /// "nvctl.sock" in the support folder.
    static std::filesystem::path defaultURL();

    /// The longest request accepted without a line feed.
    static constexpr std::size_t maximumMessageBytes = 65536;
    /// How long a client has to take its whole reply.
    static constexpr CoreTypes::Duration ioTimeout = std::chrono::seconds(5);
    /// How long a connection has to deliver its request line after connecting.
    static constexpr CoreTypes::Duration requestTimeout = std::chrono::seconds(2);
    /// The most connections that may be still sending their request at once;
    /// the oldest idle one makes room for a new one.
    static constexpr std::size_t maximumWaitingConnections = 64;
    /// The most requests that may be in at once, from their line's arrival
    /// until their reply is taken or dropped. While that many are in, no more
    /// connections are accepted: they wait in the listen backlog, in order.
    static constexpr std::size_t maximumWaitingRequests = 64;
    /// How long a connection waits for the command handler.
    static constexpr CoreTypes::Duration commandTimeout = std::chrono::seconds(30);
    /// For clients: how long to wait for a reply. The app never reads it.
    static constexpr CoreTypes::Duration replyTimeout = std::chrono::seconds(35);
    /// Paths must stay shorter than this many bytes, so that clients with a
    /// smaller address field than ours can reach the socket too.
    static constexpr std::size_t maximumPathBytes = 104;
};

/// The socket primitives the server and its clients share. Every failure is
/// AutomationError::socketUnavailable with the C library's message or the
/// reason named below.
namespace SocketTransport {

/// The Unix-domain address of `path`. Throws "socket path too long" when the
/// path has `CLISocket::maximumPathBytes` bytes or more.
sockaddr_un address(const std::filesystem::path& path);

/// A new close-on-exec stream socket.
int makeSocket();

/// Which file a path names: its device and inode.
struct FileIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    bool operator==(const FileIdentity&) const = default;
};

/// The file at `path` now (a symbolic link itself, not what it points to);
/// nothing when there is none, or none can be seen: then `error`, when
/// given, says why (ENOENT or ENOTDIR when nothing is there).
std::optional<FileIdentity> fileIdentity(const std::filesystem::path& path, int* error = nullptr);

/// Removes the file at `path` only while it is still `file`, the one we
/// made: one that another app has put in its place since stays. Nothing is
/// removed when `file` is nothing. Failures are ignored.
void removeIfStill(const std::filesystem::path& path, const std::optional<FileIdentity>& file);

/// Binds `fd` to `path` and listens with `backlog`. The file is private to
/// our user from the start: bound under umask 077 and set to mode 0600.
/// Returns the file as it was bound, for `removeIfStill`; nothing when it
/// was gone at once. Throws the C library's message.
std::optional<FileIdentity> listenPrivately(int fd, const std::filesystem::path& path, int backlog);

/// Receive and send time-outs of `fd`; failures are ignored.
void applyTimeout(CoreTypes::Duration timeout, int fd);

/// Gathers a request from the bytes as they arrive: everything before the
/// first line feed, or everything until the peer shut its side down. Bytes
/// after the line feed are dropped.
class MessageAssembler {
public:
    explicit MessageAssembler(std::size_t limit) : limit_(limit) {}

    /// Takes the next bytes received; true once the line feed came. Throws
    /// "message exceeds <limit> bytes" once more than `limit` bytes gathered
    /// without one.
    bool append(std::string_view bytes);
    [[nodiscard]] std::string& message() { return message_; }

private:
    std::size_t limit_;
    std::string message_;
};

/// Writes `bytes` and a line feed. A peer that has gone is an error, never a
/// signal.
void writeMessage(int fd, std::string_view bytes);

/// Sends as much of `bytes` as the socket takes without waiting and returns
/// how much that was (0 when its buffer is full). A peer that has gone is an
/// error, never a signal.
std::size_t sendAvailable(int fd, std::string_view bytes);

/// The user id of the process at the other end of a connected socket, or
/// nothing when the system cannot tell.
std::optional<uid_t> peerUserID(int fd);

}  // namespace SocketTransport

}  // namespace norvane::Automation
