#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>

#include "Platform/KeyValueStore/KeyValueStore.hpp"
#include "Platform/Notifications/NotificationCenter.hpp"

namespace norvane::Platform {

/// A cloud store kept in a folder, one file per key, so that every running
/// instance pointed at the same folder shares it: what one writes, the others
/// read, and they are told through the external-change notification, which
/// is posted from a watcher thread (inotify). An instance is not told of its
/// own writes. A folder removed or moved away is waited for and watched again
/// once it is back; its return is told as one change, whether or not any
/// value differs (the store was unusable meanwhile).
///
/// Values are replaced atomically (a hidden temporary file renamed over the
/// old one); file names are the keys' bytes in hexadecimal, so no key can
/// name a path outside the folder.
///
/// Nothing touches the disk until the store is first synchronized or
/// written: then the folder is made and watched. Users synchronize before
/// anything else, and a machine that never uses its store leaves no trace.
class FileKeyValueStore final : public KeyValueStore {
public:
    /// The folder is made (mode 0700) on first use; while it cannot be made
    /// or watched, the store answers `synchronize` with false.
    FileKeyValueStore(std::filesystem::path folder, std::shared_ptr<NotificationCenter> center,
                      KeyValueStoreLimits limits = {});
    ~FileKeyValueStore() override;
    FileKeyValueStore(const FileKeyValueStore&) = delete;
    FileKeyValueStore& operator=(const FileKeyValueStore&) = delete;

    /// True while the folder is usable and the store is switched available.
    bool synchronize() override;
    [[nodiscard]] std::optional<Bytes> data(std::string_view key) const override;
    void setData(std::string_view key, Bytes value) override;

    /// The simulated machine's switch for a signed-out account.
    void setAvailable(bool available);
    [[nodiscard]] const std::filesystem::path& folder() const { return folder_; }

private:
    [[nodiscard]] std::filesystem::path pathFor(std::string_view key) const;
    /// Makes and watches the folder once; false while that fails.
    bool start();
    /// The watcher thread, from the folder's first watch on. While the folder
    /// is missing it waits for it, and once it is back tells of its return.
    void watch(const std::stop_token& stop, int folderWatch);

    const std::filesystem::path folder_;
    const std::shared_ptr<NotificationCenter> center_;
    const KeyValueStoreLimits limits_;
    /// Marks this instance's temporary files, so its watcher can tell its own
    /// renames from those of other instances, in this process or another.
    const std::string tempPrefix_;
    std::atomic<std::uint64_t> writeCounter_{0};
    std::atomic<bool> available_{true};
    std::mutex startMutex_;  // guards the members below
    bool started_ = false;
    bool reportedFailure_ = false;
    int inotifyFd_ = -1;
    int wakeFd_ = -1;
    std::jthread watcher_;
};

}  // namespace norvane::Platform
