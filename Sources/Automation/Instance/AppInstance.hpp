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

    /// How long a later launch tries to reach the app that holds the claim.
    static constexpr CoreTypes::Duration handOverTimeout = std::chrono::seconds(5);
    /// How long the app gives a connection to deliver its URLs.
    static constexpr CoreTypes::Duration requestTimeout = std::chrono::seconds(2);
    /// How long the app's main thread has to take them; shorter than the
    /// launch's wait, so that URLs a launch reported as not taken are as a
    /// rule dropped rather than opened later.
    static constexpr CoreTypes::Duration takeTimeout = std::chrono::seconds(3);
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
    /// system cannot lock, the claim is made unlocked (`isLocked`). Throws
    /// AutomationError::socketUnavailable ("cannot claim <file>: <why>") when
    /// the file cannot be opened, is not a regular file, or its lock fails
    /// otherwise. `lock` stands in for flock in tests.
    static std::optional<InstanceClaim> tryClaim(const std::filesystem::path& lockFile,
                                                 const CoreTypes::FileLockCall& lock = {});

    /// False where the file system cannot lock (an NFS home without its lock
    /// service): the claim then keeps out only launches that find this app
    /// answering on its hand-over socket.
    [[nodiscard]] bool isLocked() const { return lockError_ == 0; }
    /// Why the claim is not locked: the system's text, e.g. "No locks
    /// available"; empty when it is.
    [[nodiscard]] std::string unlockedReason() const;

    InstanceClaim(InstanceClaim&& other) noexcept;
    InstanceClaim& operator=(InstanceClaim&& other) noexcept;
    InstanceClaim(const InstanceClaim&) = delete;
    InstanceClaim& operator=(const InstanceClaim&) = delete;
    ~InstanceClaim();

private:
    InstanceClaim(int fd, int lockError) : fd_(fd), lockError_(lockError) {}
    int fd_ = -1;
    /// The error number of the lock the file system could not give.
    int lockError_ = 0;
};

/// The bytes of a hand-over: the number of URLs, then each URL, every one
/// ended by a NUL byte (which no argument can hold), so that any URL arrives
/// byte for byte.
std::string encodeHandOver(const std::vector<std::string>& urls);

/// Gathers one hand-over from the bytes as they arrive.
class HandOverAssembler {
public:
    /// Takes the next bytes; true once the whole hand-over came. Throws
    /// AutomationError::socketUnavailable ("malformed hand-over", or
    /// "hand-over exceeds <n> bytes").
    bool append(std::string_view bytes);
    /// The URLs, in order, once `append` returned true.
    [[nodiscard]] const std::vector<std::string>& urls() const { return urls_; }

private:
    std::string pending_;
    std::size_t received_ = 0;
    std::optional<std::size_t> count_;
    std::vector<std::string> urls_;
};

/// Claims `supportFolder` for this process, or hands `urls` to the app that
/// holds it and returns nothing once that app has taken them. While the
/// holder has not answered (it may be starting, or ending), both are tried
/// again until `timeout` has passed on `clock`. Where the claim cannot be
/// locked, the app that answers on the hand-over socket holds the folder,
/// and the claim (unlocked) is this process's once nobody listens there. Throws
/// AutomationError::socketUnavailable with a one-line reason when neither
/// came about: the running app did not answer in time, refused the URLs, or
/// the claim cannot be made at all.
std::optional<InstanceClaim> claimOrHandOver(
    const std::filesystem::path& supportFolder, const std::vector<std::string>& urls,
    CoreTypes::Clock& clock, CoreTypes::Duration timeout = AppInstance::handOverTimeout);

}  // namespace norvane::Automation
