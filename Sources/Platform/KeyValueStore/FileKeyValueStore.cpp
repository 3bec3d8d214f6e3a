#include "Platform/KeyValueStore/FileKeyValueStore.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <functional>
#include <map>
#include <set>
#include <system_error>
#include <utility>

#include "CoreTypes/Logging/Log.hpp"
#include "CoreTypes/Support/RegularFile.hpp"
#include "CoreTypes/Uuid.hpp"

namespace norvane::Platform {

namespace {

constexpr std::string_view kValuePrefix = "v-";

std::string hexEncoded(std::string_view key) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    out.reserve(key.size() * 2);
    for (const char c : key) {
        const auto byte = static_cast<unsigned char>(c);
        out += kHex[byte >> 4];
        out += kHex[byte & 0xF];
    }
    return out;
}

/// Bytes of the key a value file stands for: half its hex digits.
std::optional<std::size_t> keyBytesOfFile(std::string_view fileName) {
    if (!fileName.starts_with(kValuePrefix)) {
        return std::nullopt;
    }
    return (fileName.size() - kValuePrefix.size()) / 2;
}

bool writeAll(int fd, const Bytes& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

/// The key a value file stands for, for a log line: its bytes decoded, with
/// anything unprintable shown as "?".
std::string keyOfFile(std::string_view fileName) {
    const auto digit = [](char c) -> int {
        if (c >= '0' && c <= '9') {
            return c - '0';
        }
        if (c >= 'a' && c <= 'f') {
            return c - 'a' + 10;
        }
        return -1;
    };
    std::string key;
    const std::string_view hex = fileName.substr(kValuePrefix.size());
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
        const int high = digit(hex[i]);
        const int low = digit(hex[i + 1]);
        const int byte = high < 0 || low < 0 ? '?' : high * 16 + low;
        key += byte >= 0x20 && byte < 0x7F ? static_cast<char>(byte) : '?';
    }
    return key;
}

/// The folder's removal ends its watch (IN_IGNORED) without being asked for.
constexpr std::uint32_t kFolderEvents =
    IN_CLOSE_WRITE | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE | IN_MOVE_SELF | IN_ONLYDIR;
/// On the nearest existing folder above a missing store folder: whatever
/// could bring the store folder, or a folder on its way, into being.
constexpr std::uint32_t kAncestorEvents = IN_CREATE | IN_MOVED_TO | IN_MOVE_SELF | IN_ONLYDIR;
/// Where no folder above a missing store folder can be watched, how often
/// to look for it.
constexpr int kLookAgainMilliseconds = 5000;

/// The watcher thread's state: the watch on the store folder, or while the
/// folder is missing, the watch on the nearest folder above it that exists;
/// and what the values were when last seen, so that the changes made while
/// the folder was not watched can be told once it is watched again. Touched
/// by the watcher thread only.
class FolderWatch {
public:
    FolderWatch(int inotifyFd, int folderWatch, std::filesystem::path folder,
                std::size_t maxValueBytes)
        : inotifyFd_(inotifyFd),
          folderWatch_(folderWatch),
          folder_(std::move(folder)),
          maxValueBytes_(maxValueBytes) {
        rescan();
    }

    [[nodiscard]] bool watchesFolder(int wd) const { return wd >= 0 && wd == folderWatch_; }
    [[nodiscard]] bool watchesAncestor(int wd) const { return wd >= 0 && wd == ancestorWatch_; }
    [[nodiscard]] bool waiting() const { return folderWatch_ < 0; }
    /// How long the watcher may wait for an event: for ever, unless the
    /// missing folder can only be looked for now and then.
    [[nodiscard]] int pollTimeout() const {
        return waiting() && ancestorWatch_ < 0 ? kLookAgainMilliseconds : -1;
    }

    /// The folder's watch has ended: the folder was removed, or the file
    /// system under it went away.
    void folderGone() {
        folderWatch_ = -1;
        CoreTypes::Log::persistence().info(
            "The key-value store folder %{public}s is gone; waiting for it to be made again.",
            folder_.c_str());
    }

    /// Whether the folder's path still leads to the folder watched, after it
    /// was moved (perhaps onto that path: a move's note can follow the watch
    /// that the move itself made possible) or after events were lost. If not,
    /// that watch is given up and the folder is to be looked for.
    bool stillThere() {
        if (waiting()) {
            return false;
        }
        if (leadsToWatchedFolder()) {
            return true;
        }
        (void)::inotify_rm_watch(inotifyFd_, folderWatch_);
        folderGone();
        return false;
    }

    /// The folder watched while waiting went away or moved elsewhere.
    void ancestorGone(bool moved) {
        if (moved) {
            (void)::inotify_rm_watch(inotifyFd_, ancestorWatch_);
        }
        ancestorWatch_ = -1;
    }

    /// Watches the folder again once it exists, else the nearest folder above
    /// it; true when the folder is watched again.
    bool lookForFolder() {
        // Each round goes one folder further down, unless folders are
        // removed as fast as they are made; the next event goes on then.
        for (int round = 0; round < 64; ++round) {
            const int wd = ::inotify_add_watch(inotifyFd_, folder_.c_str(), kFolderEvents);
            if (wd >= 0) {
                dropAncestorWatch();
                folderWatch_ = wd;
                folderBack();
                return true;
            }
            const std::filesystem::path ancestor = nearestExistingAbove(folder_);
            if (ancestorWatch_ >= 0 && ancestor == ancestorPath_) {
                return false;
            }
            dropAncestorWatch();
            ancestorWatch_ = ::inotify_add_watch(inotifyFd_, ancestor.c_str(), kAncestorEvents);
            if (ancestorWatch_ < 0) {
                if (!reportedLooking_) {
                    reportedLooking_ = true;
                    CoreTypes::Log::persistence().error(
                        "Cannot watch %{public}s for the key-value store folder: %{public}s; "
                        "looking for the folder every %d seconds.",
                        ancestor.c_str(), std::generic_category().message(errno).c_str(),
                        kLookAgainMilliseconds / 1000);
                }
                return false;
            }
            ancestorPath_ = ancestor;
            // A folder made before this watch began is found by the next
            // round.
        }
        return false;
    }

    /// Records what a value file holds now, after an event on it. The file is
    /// read by its path, which may lead to another folder by now (the event
    /// came before a move or removal not yet read): the value is then not
    /// known, so that it counts as changed once the folder is back.
    void refresh(const std::string& name) {
        const auto value = fingerprint(name);
        if (value && leadsToWatchedFolder()) {
            known_[name] = *value;
        } else {
            known_.erase(name);
        }
    }

    /// Records every value file anew, at the start and after events were
    /// lost; none is known if the path led elsewhere meanwhile (see
    /// `refresh`).
    void rescan() {
        known_ = scan();
        if (!leadsToWatchedFolder()) {
            known_.clear();
        }
    }

private:
    /// The folder's contents as a fingerprint of each value file.
    using Fingerprints = std::map<std::string, std::size_t>;

    static std::filesystem::path nearestExistingAbove(const std::filesystem::path& folder) {
        std::filesystem::path path = folder.parent_path();
        std::error_code ec;
        while (!path.empty() && path != path.parent_path() &&
               !std::filesystem::is_directory(path, ec)) {
            path = path.parent_path();
        }
        return path.empty() ? std::filesystem::path(".") : path;
    }

    /// Whether the folder's path leads to the folder watched.
    bool leadsToWatchedFolder() {
        // The same folder gives back the same watch.
        const int wd = ::inotify_add_watch(inotifyFd_, folder_.c_str(), kFolderEvents);
        if (wd >= 0 && wd != folderWatch_) {
            (void)::inotify_rm_watch(inotifyFd_, wd);
        }
        return wd >= 0 && wd == folderWatch_;
    }

    void dropAncestorWatch() {
        if (ancestorWatch_ >= 0) {
            (void)::inotify_rm_watch(inotifyFd_, ancestorWatch_);
            ancestorWatch_ = -1;
        }
    }

    /// The folder is watched again: the values that differ from those last
    /// seen changed while nobody watched. Its return is a change even when
    /// none differs: the store was unusable meanwhile, so its users may hold
    /// changes of their own to publish (and a removal's deletions, seen
    /// before the folder went, leave an empty folder that matches them).
    void folderBack() {
        reportedLooking_ = false;
        Fingerprints now = scan();
        std::string changedKeys;
        std::size_t changed = 0;
        const auto note = [&](const std::string& name) {
            changedKeys += (changed++ == 0 ? "" : ", ") + keyOfFile(name);
        };
        for (const auto& [name, value] : now) {
            const auto known = known_.find(name);
            if (known == known_.end() || known->second != value) {
                note(name);
            }
        }
        for (const auto& entry : known_) {
            if (!now.contains(entry.first)) {
                note(entry.first);
            }
        }
        known_ = std::move(now);
        if (changed == 0) {
            CoreTypes::Log::persistence().info(
                "Watching the key-value store folder %{public}s again.", folder_.c_str());
            return;
        }
        CoreTypes::Log::persistence().info(
            "Watching the key-value store folder %{public}s again; changed meanwhile: %{public}s.",
            folder_.c_str(), changedKeys.c_str());
    }

    [[nodiscard]] Fingerprints scan() const {
        Fingerprints values;
        std::error_code ec;
        // Stepped with the error code: this runs on the watcher thread, where
        // a throw would end the process.
        for (std::filesystem::directory_iterator item(folder_, ec), end; !ec && item != end;
             item.increment(ec)) {
            const std::string name = item->path().filename().string();
            if (name.starts_with(kValuePrefix)) {
                if (const auto value = fingerprint(name)) {
                    values.emplace(name, *value);
                }
            }
        }
        return values;
    }

    /// A digest of what the value file holds; nothing when it reads as no
    /// value (see `data`).
    [[nodiscard]] std::optional<std::size_t> fingerprint(const std::string& name) const {
        try {
            return std::hash<std::string>{}(
                CoreTypes::readRegularFile(folder_ / name, maxValueBytes_));
        } catch (const CoreTypes::RegularFileError&) {
            return std::nullopt;
        }
    }

    const int inotifyFd_;
    int folderWatch_;
    int ancestorWatch_ = -1;
    std::filesystem::path ancestorPath_;
    const std::filesystem::path folder_;
    const std::size_t maxValueBytes_;
    Fingerprints known_;
    bool reportedLooking_ = false;
};

}  // namespace

FileKeyValueStore::FileKeyValueStore(std::filesystem::path folder,
                                     std::shared_ptr<NotificationCenter> center,
                                     KeyValueStoreLimits limits)
    : folder_(std::move(folder)),
      center_(std::move(center)),
      limits_(limits),
      tempPrefix_(".tmp-" + CoreTypes::Uuid::random().string() + "-") {}

bool FileKeyValueStore::start() {
    std::lock_guard lock(startMutex_);
    if (started_) {
        return true;
    }
    const auto fail = [&](const char* what) {
        // Once per store: availability is read often and would repeat it.
        if (!reportedFailure_) {
            reportedFailure_ = true;
            CoreTypes::Log::persistence().error(
                "Cannot %{public}s the key-value store folder %{public}s: %{public}s", what,
                folder_.c_str(), std::generic_category().message(errno).c_str());
        }
        return false;
    };
    std::error_code ec;
    if (!folder_.parent_path().empty()) {
        std::filesystem::create_directories(folder_.parent_path(), ec);
    }
    // The values are the user's own data: nobody else reads them.
    if (::mkdir(folder_.c_str(), 0700) != 0 && errno != EEXIST) {
        return fail("create");
    }
    if (inotifyFd_ < 0) {
        inotifyFd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    }
    if (wakeFd_ < 0) {
        wakeFd_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    }
    const int folderWatch =
        inotifyFd_ < 0 ? -1 : ::inotify_add_watch(inotifyFd_, folder_.c_str(), kFolderEvents);
    if (wakeFd_ < 0 || folderWatch < 0) {
        return fail("watch");
    }
    started_ = true;
    watcher_ = std::jthread(
        [this, folderWatch](const std::stop_token& stop) { watch(stop, folderWatch); });
    return true;
}

FileKeyValueStore::~FileKeyValueStore() {
    if (watcher_.joinable()) {
        watcher_.request_stop();
        const std::uint64_t one = 1;
        (void)!::write(wakeFd_, &one, sizeof one);
        watcher_.join();
    }
    if (inotifyFd_ >= 0) {
        ::close(inotifyFd_);
    }
    if (wakeFd_ >= 0) {
        ::close(wakeFd_);
    }
}

bool FileKeyValueStore::synchronize() {
    if (!available_.load() || !start()) {
        return false;
    }
    std::error_code ec;
    return std::filesystem::is_directory(folder_, ec) && ::access(folder_.c_str(), W_OK) == 0;
}

std::optional<Bytes> FileKeyValueStore::data(std::string_view key) const {
    if (key.empty()) {
        return std::nullopt;
    }
    // No store writes a value over the limit, so a larger file is not one.
    std::string bytes;
    try {
        bytes = CoreTypes::readRegularFile(pathFor(key), limits_.maxValueBytes);
    } catch (const CoreTypes::RegularFileError& e) {
        if (e.kind() != CoreTypes::RegularFileError::Kind::missing) {
            CoreTypes::Log::persistence().error("Ignoring a key-value store value: %{public}s",
                                                e.description().c_str());
        }
        return std::nullopt;
    }
    return Bytes(bytes.begin(), bytes.end());
}

void FileKeyValueStore::setData(std::string_view key, Bytes value) {
    if (!start()) {
        return;
    }
    const std::filesystem::path target = pathFor(key);
    const std::string targetName = target.filename().string();
    std::size_t total = 0;
    std::size_t count = 0;
    std::error_code ec;
    for (const auto& item : std::filesystem::directory_iterator(folder_, ec)) {
        const std::string name = item.path().filename().string();
        const auto keyBytes = keyBytesOfFile(name);
        if (!keyBytes || name == targetName) {
            continue;
        }
        std::error_code sizeError;
        const auto size = item.file_size(sizeError);
        if (!sizeError) {
            total += *keyBytes + static_cast<std::size_t>(size);
            ++count;
        }
    }
    if (ec || !limits_.accepts(key, value.size(), total, count)) {
        return;
    }

    const std::filesystem::path temp =
        folder_ / (tempPrefix_ + std::to_string(writeCounter_.fetch_add(1)));
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        return;
    }
    const bool written = writeAll(fd, value) && ::fsync(fd) == 0;
    const bool closed = ::close(fd) == 0;
    if (!written || !closed || ::rename(temp.c_str(), target.c_str()) != 0) {
        ::unlink(temp.c_str());
    }
}

void FileKeyValueStore::setAvailable(bool available) {
    available_.store(available);
}

std::filesystem::path FileKeyValueStore::pathFor(std::string_view key) const {
    return folder_ / (std::string(kValuePrefix) + hexEncoded(key));
}

void FileKeyValueStore::watch(const std::stop_token& stop, int folderWatch) {
    FolderWatch watch(inotifyFd_, folderWatch, folder_, limits_.maxValueBytes);
    // Renames of this instance's own temporary files, by inotify cookie: the
    // matching arrival under a value name is our own write.
    std::set<std::uint32_t> ownRenames;
    alignas(inotify_event) std::array<char, 16 * 1024> buffer{};
    while (!stop.stop_requested()) {
        std::array<pollfd, 2> fds{{{inotifyFd_, POLLIN, 0}, {wakeFd_, POLLIN, 0}}};
        const int ready = ::poll(fds.data(), fds.size(), watch.pollTimeout());
        if (ready < 0) {
            if (errno == EINTR) {
                continue;
            }
            return;
        }
        if ((fds[1].revents & POLLIN) != 0 || stop.stop_requested()) {
            return;
        }
        bool foreignChange = false;
        bool lookForFolder = ready == 0;  // the time to look again has come
        const ssize_t length = ready == 0 ? 0 : ::read(inotifyFd_, buffer.data(), buffer.size());
        for (ssize_t offset = 0; offset < length;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer.data() + offset);
            offset += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            if ((event->mask & IN_Q_OVERFLOW) != 0) {
                foreignChange = true;
                if (watch.stillThere()) {
                    watch.rescan();
                }
                lookForFolder = true;
                continue;
            }
            if (watch.watchesAncestor(event->wd)) {
                if ((event->mask & (IN_IGNORED | IN_MOVE_SELF)) != 0) {
                    watch.ancestorGone((event->mask & IN_MOVE_SELF) != 0);
                }
                lookForFolder = true;
                continue;
            }
            if (!watch.watchesFolder(event->wd)) {
                continue;  // a watch given up already
            }
            if ((event->mask & IN_IGNORED) != 0) {
                watch.folderGone();
                lookForFolder = true;
                continue;
            }
            if ((event->mask & IN_MOVE_SELF) != 0) {
                if (!watch.stillThere()) {
                    lookForFolder = true;
                }
                continue;
            }
            const std::string name = event->len > 0 ? std::string(event->name) : "";
            if ((event->mask & IN_MOVED_FROM) != 0 && name.starts_with(tempPrefix_)) {
                if (ownRenames.size() > 1024) {
                    ownRenames.clear();
                }
                ownRenames.insert(event->cookie);
                continue;
            }
            if (!name.starts_with(kValuePrefix)) {
                continue;
            }
            watch.refresh(name);
            if ((event->mask & IN_MOVED_TO) != 0 && ownRenames.erase(event->cookie) > 0) {
                continue;
            }
            foreignChange = true;
        }
        if (lookForFolder && watch.waiting() && watch.lookForFolder()) {
            foreignChange = true;
        }
        if (foreignChange && center_) {
            center_->post(didChangeExternallyNotification);
        }
    }
}

}  // namespace norvane::Platform
