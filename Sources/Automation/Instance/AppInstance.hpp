#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "CoreTypes/Support/Clock.hpp"
#include "CoreTypes/Support/FileLock.hpp"

namespace norvane::Automation {

/// One app per support folder: the app claims the folder for its whole life,
/// and a later launch hands its URLs to that app instead of running a second
/// one over the same files.
struct AppInstance {
    AppInstance() = delete;

    /// "instance.lock" in the support folder: the app holds an exclusive
    /// flock on it, which the kernel drops however the process ends.
    static std::filesystem::path lockFile(const std::filesystem::path& supportFolder);
    /// "instance.sock" beside it: where the app takes a later launch's URLs.
    static std::filesystem::path socketFile(const std::filesystem::path& supportFolder);

    /// Where the claim's local lock may go. Found from the user and fixed
    /// roots alone, never from a launch's environment, so that every launch
    /// of the user, from the desktop, cron or ssh alike, finds one file.
    struct LocalLockPlaces {
        /// The user's runtime folder is `<runtimeRoot>/<user>`, taken when
        /// it is a folder of the user's that no one else can write to.
        std::filesystem::path runtimeRoot;
        /// Otherwise `<temporaryRoot>/<bundle ID>-<user>`, made private to
        /// the user when missing, and refused when it is a link, not a
        /// folder, another user's or writable by others.
        std::filesystem::path temporaryRoot;
        unsigned user = 0;
        /// /run/user and /tmp, for this process's user.
        static LocalLockPlaces standard();
    };
    /// The folder the claim's local lock goes in (see `LocalLockPlaces`);
    /// not made or checked beyond the choice.
    static std::filesystem::path localLockFolder(
        const LocalLockPlaces& places = LocalLockPlaces::standard());
    /// Where the claim is locked instead when the support folder's file
    /// system cannot lock: a file in `localLockFolder`, named after a digest
    /// of the folder's real path, so that the claim holds at least among the
    /// apps of this machine.
    static std::filesystem::path localLockFile(
        const std::filesystem::path& supportFolder,
        const LocalLockPlaces& places = LocalLockPlaces::standard());

    /// How long a later launch tries to reach the app that holds the claim.
    static constexpr CoreTypes::Duration handOverTimeout = std::chrono::seconds(5);
    /// How long the app gives a connection to deliver its URLs.
    static constexpr CoreTypes::Duration requestTimeout = std::chrono::seconds(2);
    /// The longest the app waits for its main thread to take a launch's URLs.
    /// The launch's own deadline, which it sends, ends the wait first as a
    /// rule; this bounds a deadline far off.
    static constexpr CoreTypes::Duration takeTimeout = handOverTimeout;
    /// The largest hand-over the app reads.
    static constexpr std::size_t maximumRequestBytes = 256 * 1024;
    /// The app's answer, one line, once it has taken the URLs.
    static constexpr std::string_view takenReply = "ok";
};

/// This process's claim on a support folder; dropped when destroyed or when
/// the process ends, however it ends.
class InstanceClaim {
public:
    /// The claim on `lockFile` (made, with its folder, when missing), or
    /// nothing while another process holds it. Never waits. Where the file
    /// system cannot lock, the claim is locked on the folder's
    /// `AppInstance::localLockFile` instead, and made unlocked (`isLocked`)
    /// where that cannot be locked either. Throws
    /// AutomationError::socketUnavailable ("cannot claim <file>: <why>") when
    /// `lockFile` cannot be opened, is not a regular file, or its lock fails
    /// otherwise. `lock` stands in for flock, and `places` for the local
    /// file's folders, in tests.
    static std::optional<InstanceClaim> tryClaim(
        const std::filesystem::path& lockFile, const CoreTypes::FileLockCall& lock = {},
        const AppInstance::LocalLockPlaces& places = AppInstance::LocalLockPlaces::standard());

    /// False where neither the support folder nor the local file could be
    /// locked: the claim then keeps out only launches that find this app
    /// answering on its hand-over socket.
    [[nodiscard]] bool isLocked() const { return lockError_ == 0 || localFd_ >= 0; }
    /// True only when the support folder's own file is locked. A claim
    /// locked on its local file alone is not enough to run on: that file
    /// may have been removed from under the app that holds it, so a launch
    /// asks the hand-over socket first.
    [[nodiscard]] bool isLockedOnFolder() const { return lockError_ == 0; }
    /// Why the support folder's own file is not locked: the system's text,
    /// e.g. "No locks available"; empty when it is.
    [[nodiscard]] std::string unlockedReason() const;
    /// The local file the claim is locked on instead of the folder's; empty
    /// unless it is.
    [[nodiscard]] const std::filesystem::path& localLockFile() const { return localFile_; }
    /// Why the local file was not locked either; empty unless it was tried
    /// and failed.
    [[nodiscard]] const std::string& localUnlockedReason() const { return localReason_; }

    InstanceClaim(InstanceClaim&& other) noexcept;
    InstanceClaim& operator=(InstanceClaim&& other) noexcept;
    InstanceClaim(const InstanceClaim&) = delete;
    InstanceClaim& operator=(const InstanceClaim&) = delete;
    ~InstanceClaim();

    /// Whether the claim still holds the file it is locked on: the file now
    /// at `lockFile`, or its local file when locked there (which removing
    /// the support folder leaves alone); not once that was removed, even
    /// when a new one stands there.
    [[nodiscard]] bool isOn(const std::filesystem::path& lockFile) const;

private:
    InstanceClaim(int fd, int lockError) : fd_(fd), lockError_(lockError) {}
    void release() noexcept;
    int fd_ = -1;
    /// The error number of the lock the file system could not give.
    int lockError_ = 0;
    /// The local file and its lock, when the claim is locked there.
    int localFd_ = -1;
    std::filesystem::path localFile_;
    std::string localReason_;
};

/// The bytes of a hand-over: when the launch stops waiting, the number of
/// URLs, then each URL, every one ended by a NUL byte (which no argument can
/// hold), so that any URL arrives byte for byte.
///
/// The launch's deadline goes as an instant of the boot clock (nanoseconds
/// since boot, CLOCK_BOOTTIME), which every process of the machine reads
/// alike. A time left would not do: the app cannot tell how long the bytes
/// lay in its socket's backlog before it read them.
std::string encodeHandOver(const std::vector<std::string>& urls,
                           CoreTypes::Clock::Instant deadline);

/// Gathers one hand-over from the bytes as they arrive.
class HandOverAssembler {
public:
    /// Takes the next bytes; true once the whole hand-over came. Throws
    /// AutomationError::socketUnavailable ("malformed hand-over", or
    /// "hand-over exceeds <n> bytes").
    bool append(std::string_view bytes);
    /// The URLs, in order, once `append` returned true.
    [[nodiscard]] const std::vector<std::string>& urls() const { return urls_; }
    /// When the launch stops waiting, once `append` returned true.
    [[nodiscard]] CoreTypes::Clock::Instant deadline() const {
        return deadline_.value_or(CoreTypes::Clock::Instant{});
    }

private:
    std::string pending_;
    std::size_t received_ = 0;
    std::optional<CoreTypes::Clock::Instant> deadline_;
    std::optional<std::size_t> count_;
    std::vector<std::string> urls_;
};

/// Claims `supportFolder` for this process, or hands `urls` to the app that
/// holds it and returns nothing once that app has taken them. While the
/// holder has not answered (it may be starting, or ending), both are tried
/// again until `timeout` has passed on `clock`. Where the support folder's
/// own file cannot be locked, the app that answers on the hand-over socket
/// holds the folder, and the claim (locked on the local file, or unlocked) is
/// this process's once nobody listens there. Throws
/// AutomationError::socketUnavailable with a one-line reason when neither
/// came about: the running app did not answer in time, refused the URLs, or
/// the claim cannot be made at all.
///
/// Returning nothing and throwing are final: the app opens the URLs exactly
/// when it told this launch it took them. It answers before it opens them,
/// and never once this launch has shut its end of the connection, which it
/// does when its time is up before it reads the last of the answer; so an
/// answer either reached this launch or was never given.
std::optional<InstanceClaim> claimOrHandOver(
    const std::filesystem::path& supportFolder, const std::vector<std::string>& urls,
    CoreTypes::Clock& clock, CoreTypes::Duration timeout = AppInstance::handOverTimeout);

}  // namespace norvane::Automation
