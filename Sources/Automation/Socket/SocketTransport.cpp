/*
 * Wraps the Unix-domain socket calls behind functions that report most failures as one exception
 * type carrying the system's message. A listening socket comes from `makeSocket` and then
 * `listenPrivately`, which builds the address, binds, and returns the file's device and inode so
 * that `removeIfStill` can later recognise it. Incoming bytes collect in a `MessageAssembler`
 * until a line feed. Replies go out through `writeMessage`, which keeps sending to the end, or
 * `sendAvailable`, which stops when the socket is full. No function here closes a descriptor, so
 * that stays with the caller even after a throw.
 */
#include "Automation/Socket/SocketTransport.hpp"

#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

#include "CoreTypes/AppIdentity.hpp"
#include "CoreTypes/Errors/AutomationError.hpp"

namespace norvane::Automation {

using CoreTypes::AutomationError;

namespace {

[[noreturn]] void throwErrno(int err) {
    throw AutomationError::socketUnavailable(std::strerror(err));
}

}  // namespace

std::filesystem::path CLISocket::defaultURL() {
    return CoreTypes::AppIdentity::supportDirectoryURL() /
           (std::string(CoreTypes::AppIdentity::cliName) + ".sock");
}

namespace SocketTransport {

sockaddr_un address(const std::filesystem::path& path) {
    const std::string& text = path.native();
    // With a limit of 104, a path of 103 bytes passes and one of 104 throws. The zeroed `addr`
    // below therefore always leaves a terminating NUL after the copied bytes.
    if (text.size() >= CLISocket::maximumPathBytes) {
        throw AutomationError::socketUnavailable("socket path too long");
    }
    static_assert(sizeof(sockaddr_un::sun_path) >= CLISocket::maximumPathBytes);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, text.data(), text.size());
    return addr;
}

int makeSocket() {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        throwErrno(errno);
    }
    return fd;
}

std::optional<FileIdentity> fileIdentity(const std::filesystem::path& path, int* error) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) {
        // Written only on failure, so a caller's variable keeps its old value when the file is
        // found.
        if (error != nullptr) {
            *error = errno;
        }
        return std::nullopt;
    }
    return FileIdentity{info.st_dev, info.st_ino};
}

// If the path can no longer be read, its identity is empty and differs from a set `file`, so
// nothing is unlinked.
void removeIfStill(const std::filesystem::path& path, const std::optional<FileIdentity>& file) {
    // The system cannot unlink a name only while it names a given inode: a
    // file put there between the check and the unlink would still go, but
    // that window is a moment, not the length of a run.
    if (file && fileIdentity(path) == file) {
        (void)::unlink(path.c_str());
    }
}

std::optional<FileIdentity> listenPrivately(int fd, const std::filesystem::path& path,
                                            int backlog) {
    const sockaddr_un addr = address(path);
    // On Linux the mode of the socket inode becomes the file's mode at bind,
    // so the file never exists with wider rights, whatever other threads do
    // to the umask meanwhile.
    (void)::fchmod(fd, S_IRUSR | S_IWUSR);
    // The umask belongs to the whole process, so it is put back before anything can throw.
    const mode_t oldMask = ::umask(S_IRWXG | S_IRWXO);
    const int bound = ::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr);
    const int bindError = errno;
    ::umask(oldMask);
    if (bound != 0) {
        throwErrno(bindError);
    }
    const auto file = fileIdentity(path);
    // Clients cannot connect before `listen`, so the mode is already set when the first one gets
    // in.
    if (::chmod(path.c_str(), S_IRUSR | S_IWUSR) != 0 || ::listen(fd, backlog) != 0) {
        // Saved first, because the cleanup makes system calls that may overwrite errno.
        const int err = errno;
        removeIfStill(path, file);
        throwErrno(err);
    }
    return file;
}

void applyTimeout(CoreTypes::Duration timeout, int fd) {
    // 1.5 s becomes 1,500,000 µs, stored as 1 s and 500,000 µs.
    const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(timeout).count();
    timeval tv{};
    tv.tv_sec = static_cast<time_t>(micros / 1'000'000);
    tv.tv_usec = static_cast<suseconds_t>(micros % 1'000'000);
    (void)::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    (void)::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

bool MessageAssembler::append(std::string_view bytes) {
    const auto newline = bytes.find('\n');
    // Without a line feed `newline` is npos, and the whole piece is taken.
    message_.append(bytes.substr(0, newline));
    if (newline != std::string_view::npos) {
        return true;
    }
    // Reached only without a line feed: with a limit of 65536, exactly 65536 gathered bytes pass
    // and 65537 throw.
    if (message_.size() > limit_) {
        throw AutomationError::socketUnavailable("message exceeds " + std::to_string(limit_) +
                                                 " bytes");
    }
    return false;
}

void writeMessage(int fd, std::string_view bytes) {
    std::string data;
    data.reserve(bytes.size() + 1);
    data.append(bytes);
    data.push_back('\n');
    std::size_t offset = 0;
    while (offset < data.size()) {
        // MSG_NOSIGNAL: a client that hung up must not end the app with SIGPIPE.
        const ssize_t n = ::send(fd, data.data() + offset, data.size() - offset, MSG_NOSIGNAL);
        if (n >= 1) {
            offset += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) {
            continue;
        }
        // A return of 0 sets no errno, so EIO stands in.
        throwErrno(n < 0 ? errno : EIO);
    }
}

std::size_t sendAvailable(int fd, std::string_view bytes) {
    std::size_t offset = 0;
    while (offset < bytes.size()) {
        const ssize_t n =
            ::send(fd, bytes.data() + offset, bytes.size() - offset, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n >= 1) {
            offset += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // A full buffer is no error: if 6 of 10 bytes went, 6 is returned and the caller
            // resumes from there.
            break;
        }
        throwErrno(n < 0 ? errno : EIO);
    }
    return offset;
}

std::optional<uid_t> peerUserID(int fd) {
    ucred cred{};
    socklen_t length = sizeof cred;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &length) != 0 || length != sizeof cred) {
        return std::nullopt;
    }
    return cred.uid;
}

}  // namespace SocketTransport

}  // namespace norvane::Automation
