#include "Automation/Instance/AppInstance.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <system_error>
#include <utility>

#include "Automation/Socket/SocketTransport.hpp"
#include "CoreTypes/AppIdentity.hpp"
#include "CoreTypes/Errors/AutomationError.hpp"
#include "CoreTypes/Support/DanglingLink.hpp"
#include "Platform/Security/Digest.hpp"

namespace norvane::Automation {

using CoreTypes::AutomationError;

std::filesystem::path AppInstance::lockFile(const std::filesystem::path& supportFolder) {
    return supportFolder / "instance.lock";
}

std::filesystem::path AppInstance::socketFile(const std::filesystem::path& supportFolder) {
    return supportFolder / "instance.sock";
}

AppInstance::LocalLockPlaces AppInstance::LocalLockPlaces::standard() {
    return {.runtimeRoot = "/run/user", .temporaryRoot = "/tmp", .user = ::getuid()};
}

namespace {

/// Why `info` is no folder the claim's lock may go in: one of `user`'s that
/// nobody else can write to; empty when it is one.
std::string unfitFolder(const struct stat& info, unsigned user) {
    if (S_ISLNK(info.st_mode)) {
        return "is a link";
    }
    if (!S_ISDIR(info.st_mode)) {
        return "is not a folder";
    }
    if (info.st_uid != user) {
        return "is another user's";
    }
    if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        return "is writable by other users";
    }
    return {};
}

std::filesystem::path runtimeFolder(const AppInstance::LocalLockPlaces& places) {
    return places.runtimeRoot / std::to_string(places.user);
}

}  // namespace

std::filesystem::path AppInstance::localLockFolder(const LocalLockPlaces& places) {
    // Not XDG_RUNTIME_DIR nor TMPDIR: launches from other environments
    // (cron, `su -`, ssh) must find the same file.
    const auto runtime = runtimeFolder(places);
    struct stat info {};
    if (::lstat(runtime.c_str(), &info) == 0 && unfitFolder(info, places.user).empty()) {
        return runtime;
    }
    return places.temporaryRoot /
           (std::string(CoreTypes::AppIdentity::bundleID) + "-" + std::to_string(places.user));
}

std::filesystem::path AppInstance::localLockFile(const std::filesystem::path& supportFolder,
                                                 const LocalLockPlaces& places) {
    namespace fs = std::filesystem;
    std::error_code error;
    fs::path real = fs::weakly_canonical(supportFolder, error);
    if (error || real.empty()) {
        real = supportFolder.lexically_normal();
    }
    if (!real.has_filename() && real.has_parent_path()) {
        real = real.parent_path();
    }
    // A digest names the file: no part of the path reaches its name.
    Platform::Sha256 digest;
    digest.update(real.native());
    const std::string name = Platform::Sha256::hex(digest.finish()).substr(0, 32) + ".lock";
    return localLockFolder(places) / (std::string(CoreTypes::AppIdentity::bundleID) + "." + name);
}

// MARK: The claim

namespace {

/// What a try for the claim's local lock came to.
struct LocalLock {
    /// The locked file, when taken.
    int fd = -1;
    bool heldElsewhere = false;
    /// Why it was neither taken nor found held.
    std::string reason;
};

/// The local file's folder, open, once it is fit to hold the lock: made
/// private when it is the temporary one and missing.
int openLocalFolder(const std::filesystem::path& folder, const AppInstance::LocalLockPlaces& places,
                    std::string& reason) {
    if (folder != runtimeFolder(places) && ::mkdir(folder.c_str(), S_IRWXU) != 0 &&
        errno != EEXIST) {
        reason = folder.string() + ": " + std::strerror(errno);
        return -1;
    }
    // Checked on what was opened, without following a link, so that nothing
    // swapped in after the check is used.
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        const int err = errno;
        struct stat info {};
        const std::string unfit =
            ::lstat(folder.c_str(), &info) == 0 ? unfitFolder(info, places.user) : std::string();
        reason = folder.string() +
                 (unfit.empty() ? ": " + std::string(std::strerror(err)) : " " + unfit);
        return -1;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        reason = folder.string() + ": " + std::strerror(errno);
        ::close(fd);
        return -1;
    }
    if (const std::string unfit = unfitFolder(info, places.user); !unfit.empty()) {
        reason = folder.string() + " " + unfit;
        ::close(fd);
        return -1;
    }
    return fd;
}

LocalLock lockLocally(const std::filesystem::path& file, const CoreTypes::FileLockCall& lock,
                      const AppInstance::LocalLockPlaces& places) {
    std::string unfit;
    const int folder = openLocalFolder(file.parent_path(), places, unfit);
    if (folder < 0) {
        return {.fd = -1, .heldElsewhere = false, .reason = std::move(unfit)};
    }
    const int fd =
        ::openat(folder, file.filename().c_str(),
                 O_RDONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, S_IRUSR | S_IWUSR);
    const int openError = errno;
    ::close(folder);
    if (fd < 0) {
        return {.fd = -1, .heldElsewhere = false, .reason = std::strerror(openError)};
    }
    // Only this user's own file is this user's lock.
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != places.user) {
        ::close(fd);
        return {.fd = -1, .heldElsewhere = false, .reason = "not a regular file of this user"};
    }
    const int err = CoreTypes::tryExclusiveLock(lock, fd);
    if (err == 0) {
        return {.fd = fd, .heldElsewhere = false, .reason = {}};
    }
    ::close(fd);
    if (err == EWOULDBLOCK) {
        return {.fd = -1, .heldElsewhere = true, .reason = {}};
    }
    return {.fd = -1, .heldElsewhere = false, .reason = std::strerror(err)};
}

bool isSameFile(int fd, const std::filesystem::path& path) {
    struct stat held {};
    struct stat there {};
    return fd >= 0 && ::fstat(fd, &held) == 0 && ::lstat(path.c_str(), &there) == 0 &&
           held.st_dev == there.st_dev && held.st_ino == there.st_ino;
}

}  // namespace

std::optional<InstanceClaim> InstanceClaim::tryClaim(const std::filesystem::path& lockFile,
                                                     const CoreTypes::FileLockCall& lock,
                                                     const AppInstance::LocalLockPlaces& places) {
    const auto refuse = [&](const std::string& why) {
        return AutomationError::socketUnavailable("cannot claim " + lockFile.string() + ": " + why);
    };
    std::error_code error;
    std::filesystem::create_directories(lockFile.parent_path(), error);
    if (error) {
        // The support folder, or one above it, a link to a folder that is
        // away stands where the folder would be made: "File exists" would
        // hide why.
        if (const auto dangling = CoreTypes::danglingLinkOnTheWay(lockFile.parent_path())) {
            throw refuse(dangling->whyFrom(lockFile));
        }
        throw refuse(error.message());
    }
    // Opened for reading only: closing a file opened for writing is an
    // event that the app's folder watcher would take for a change.
    const int fd =
        ::open(lockFile.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK,
               S_IRUSR | S_IWUSR);
    if (fd < 0) {
        throw refuse(std::strerror(errno));
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        throw refuse("not a regular file");
    }
    const CoreTypes::FileLockCall lockCall = lock ? lock : CoreTypes::FileLockCall(&::flock);
    const int err = CoreTypes::tryExclusiveLock(lockCall, fd);
    if (err == 0) {
        return InstanceClaim(fd, 0);
    }
    if (CoreTypes::fileLocksUnsupported(err)) {
        // A file system without locks (a home on NFS, say): the claim is
        // locked in a local folder instead, which keeps out the apps of this
        // machine. Where that fails too, the app runs as it did before it
        // claimed its folder, and the hand-over socket says who runs.
        InstanceClaim claim(fd, err);
        const auto localFile = AppInstance::localLockFile(lockFile.parent_path(), places);
        LocalLock local = lockLocally(localFile, lockCall, places);
        if (local.heldElsewhere) {
            return std::nullopt;
        }
        claim.localFd_ = local.fd;
        if (local.fd >= 0) {
            claim.localFile_ = localFile;
        } else {
            claim.localReason_ = std::move(local.reason);
        }
        return claim;
    }
    ::close(fd);
    if (err == EWOULDBLOCK) {
        return std::nullopt;
    }
    throw refuse(std::strerror(err));
}

std::string InstanceClaim::unlockedReason() const {
    return lockError_ == 0 ? std::string() : std::string(std::strerror(lockError_));
}

InstanceClaim::InstanceClaim(InstanceClaim&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      lockError_(other.lockError_),
      localFd_(std::exchange(other.localFd_, -1)),
      localFile_(std::move(other.localFile_)),
      localReason_(std::move(other.localReason_)) {}

InstanceClaim& InstanceClaim::operator=(InstanceClaim&& other) noexcept {
    if (this != &other) {
        release();
        fd_ = std::exchange(other.fd_, -1);
        lockError_ = other.lockError_;
        localFd_ = std::exchange(other.localFd_, -1);
        localFile_ = std::move(other.localFile_);
        localReason_ = std::move(other.localReason_);
    }
    return *this;
}

InstanceClaim::~InstanceClaim() {
    release();
}

void InstanceClaim::release() noexcept {
    for (const int fd : {std::exchange(fd_, -1), std::exchange(localFd_, -1)}) {
        if (fd >= 0) {
            ::close(fd);
        }
    }
}

bool InstanceClaim::isOn(const std::filesystem::path& lockFile) const {
    return localFd_ >= 0 ? isSameFile(localFd_, localFile_) : isSameFile(fd_, lockFile);
}

// MARK: The wire form

std::string encodeHandOver(const std::vector<std::string>& urls,
                           CoreTypes::Clock::Instant deadline) {
    std::string bytes =
        std::to_string(std::max<std::int64_t>(deadline.time_since_epoch().count(), 0));
    bytes.push_back('\0');
    bytes.append(std::to_string(urls.size()));
    bytes.push_back('\0');
    for (const auto& url : urls) {
        bytes.append(url);
        bytes.push_back('\0');
    }
    return bytes;
}

bool HandOverAssembler::append(std::string_view bytes) {
    received_ += bytes.size();
    if (received_ > AppInstance::maximumRequestBytes) {
        throw AutomationError::socketUnavailable(
            "hand-over exceeds " + std::to_string(AppInstance::maximumRequestBytes) + " bytes");
    }
    pending_.append(bytes);
    const auto malformed = [] { return AutomationError::socketUnavailable("malformed hand-over"); };
    // The deadline, the count, then each URL, each ended by a NUL; then the
    // line feed. The two numbers are plain decimals of bounded length.
    constexpr std::size_t longestDeadline = 19;
    constexpr std::size_t longestCount = 6;
    const auto number = [&](const std::string& field, std::size_t longest) {
        std::int64_t value = 0;
        const auto [last, failure] =
            std::from_chars(field.data(), field.data() + field.size(), value);
        if (field.empty() || field.size() > longest || failure != std::errc() ||
            last != field.data() + field.size() || value < 0) {
            throw malformed();
        }
        return value;
    };
    for (;;) {
        if (count_ && urls_.size() == *count_) {
            if (pending_.empty()) {
                return false;
            }
            if (pending_.front() != '\n') {
                throw malformed();
            }
            return true;
        }
        const auto end = pending_.find('\0');
        if (end == std::string::npos) {
            const std::size_t longest = !deadline_ ? longestDeadline : longestCount;
            if (!count_ && pending_.size() > longest) {
                throw malformed();
            }
            return false;
        }
        std::string field = pending_.substr(0, end);
        pending_.erase(0, end + 1);
        if (count_) {
            urls_.push_back(std::move(field));
        } else if (!deadline_) {
            deadline_ =
                CoreTypes::Clock::Instant(CoreTypes::Duration(number(field, longestDeadline)));
        } else {
            count_ = static_cast<std::size_t>(number(field, longestCount));
        }
    }
}

// MARK: A later launch

namespace {

/// A connection to the running app that has sent it the URLs.
class HandOverConnection {
public:
    explicit HandOverConnection(int fd) : fd_(fd) {}
    HandOverConnection(HandOverConnection&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    HandOverConnection& operator=(HandOverConnection&& other) noexcept {
        std::swap(fd_, other.fd_);
        return *this;
    }
    HandOverConnection(const HandOverConnection&) = delete;
    HandOverConnection& operator=(const HandOverConnection&) = delete;
    ~HandOverConnection() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    [[nodiscard]] int fd() const { return fd_; }

private:
    int fd_;
};

/// Connected to the app's socket with the URLs sent, or nothing while nobody
/// listens there yet (or any more); `nobodyListens` then tells a socket
/// missing or refusing from one too busy for now. Throws for a socket that
/// can never serve.
std::optional<HandOverConnection> connectAndSend(const std::filesystem::path& socket,
                                                 const std::string& message,
                                                 CoreTypes::Duration sendTimeout,
                                                 bool& nobodyListens) {
    const sockaddr_un addr = SocketTransport::address(socket);
    HandOverConnection connection(SocketTransport::makeSocket());
    SocketTransport::applyTimeout(sendTimeout, connection.fd());
    nobodyListens = false;
    if (::connect(connection.fd(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
        const int err = errno;
        nobodyListens = err == ENOENT || err == ECONNREFUSED;
        if (err == ENOENT || err == ECONNREFUSED || err == EAGAIN || err == EINTR) {
            return std::nullopt;
        }
        throw AutomationError::socketUnavailable(std::strerror(err));
    }
    try {
        SocketTransport::writeMessage(connection.fd(), message);
    } catch (const AutomationError&) {
        // Gone while we wrote, or too slow to take the bytes: no answer.
        return std::nullopt;
    }
    return connection;
}

enum class Answer { none, taken, refused };

/// What the app has answered so far on `connection`, without waiting.
Answer readAnswer(const HandOverConnection& connection, std::string& received) {
    const std::string taken = std::string(AppInstance::takenReply) + "\n";
    char buffer[64];
    for (;;) {
        const ssize_t n = ::recv(connection.fd(), buffer, sizeof buffer, MSG_DONTWAIT);
        if (n > 0) {
            received.append(buffer, static_cast<std::size_t>(n));
            if (received.size() >= taken.size()) {
                return received.starts_with(taken) ? Answer::taken : Answer::refused;
            }
            continue;
        }
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            return Answer::none;
        }
        return Answer::refused;  // closed without taking them
    }
}

}  // namespace

std::optional<InstanceClaim> claimOrHandOver(const std::filesystem::path& supportFolder,
                                             const std::vector<std::string>& urls,
                                             CoreTypes::Clock& clock, CoreTypes::Duration timeout) {
    constexpr CoreTypes::Duration retryInterval = std::chrono::milliseconds(10);
    const auto deadline = clock.now() + timeout;
    const auto lockFile = AppInstance::lockFile(supportFolder);
    const auto socket = AppInstance::socketFile(supportFolder);
    const std::string message = encodeHandOver(urls, deadline);
    // The app would refuse it each time it is offered.
    if (message.size() + 1 > AppInstance::maximumRequestBytes) {
        throw AutomationError::socketUnavailable(
            "the URLs exceed " + std::to_string(AppInstance::maximumRequestBytes) + " bytes");
    }
    std::optional<HandOverConnection> connection;
    std::string received;
    // Closed on us unanswered: an app on its way out, whose claim may come
    // free, or one that will not take them; not offered again.
    bool refused = false;
    for (;;) {
        if (!connection) {
            auto claim = InstanceClaim::tryClaim(lockFile);
            if (claim && claim->isLockedOnFolder()) {
                return claim;
            }
            // Unlocked, the claim tells nothing of a running app, and locked
            // on the local file only, too little: a cleaner may have removed
            // the file the app holds. The socket tells, and is asked again
            // after a refusal until nobody listens.
            if (!refused || claim) {
                received.clear();
                bool nobodyListens = false;
                try {
                    connection = connectAndSend(
                        socket, message,
                        std::max<CoreTypes::Duration>(deadline - clock.now(), retryInterval),
                        nobodyListens);
                } catch (const AutomationError&) {
                    // Where the socket cannot be asked at all (a path too
                    // long for one, say), the local lock has the last word.
                    if (claim && claim->isLocked()) {
                        return claim;
                    }
                    throw;
                }
                if (!connection && nobodyListens && claim) {
                    return claim;
                }
            }
        }
        if (connection) {
            switch (readAnswer(*connection, received)) {
                case Answer::taken:
                    return std::nullopt;
                case Answer::refused:
                    refused = true;
                    connection.reset();
                    break;
                case Answer::none:
                    break;
            }
        }
        if (clock.now() >= deadline) {
            // Our end is shut first: from then on the app's answer can no
            // longer be written (it then drops the URLs), so one is either
            // here already or never given.
            if (connection) {
                (void)::shutdown(connection->fd(), SHUT_RDWR);
                if (readAnswer(*connection, received) == Answer::taken) {
                    return std::nullopt;
                }
            }
            if (refused) {
                throw AutomationError::socketUnavailable("the running app did not take the URLs");
            }
            const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(timeout).count();
            throw AutomationError::socketUnavailable("the running app did not answer within " +
                                                     std::to_string(seconds) + " s");
        }
        clock.sleepUntil(std::min(deadline, clock.now() + retryInterval));
    }
}

}  // namespace norvane::Automation
