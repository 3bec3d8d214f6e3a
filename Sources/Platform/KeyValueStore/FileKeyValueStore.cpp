#include "Platform/KeyValueStore/FileKeyValueStore.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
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
    if (inotifyFd_ < 0 || wakeFd_ < 0 ||
        ::inotify_add_watch(inotifyFd_, folder_.c_str(),
                            IN_CLOSE_WRITE | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE | IN_ONLYDIR) <
            0) {
        return fail("watch");
    }
    started_ = true;
    watcher_ = std::jthread([this](const std::stop_token& stop) { watch(stop); });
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

void FileKeyValueStore::watch(const std::stop_token& stop) {
    // Renames of this instance's own temporary files, by inotify cookie: the
    // matching arrival under a value name is our own write.
    std::set<std::uint32_t> ownRenames;
    alignas(inotify_event) std::array<char, 16 * 1024> buffer{};
    while (!stop.stop_requested()) {
        std::array<pollfd, 2> fds{{{inotifyFd_, POLLIN, 0}, {wakeFd_, POLLIN, 0}}};
        if (::poll(fds.data(), fds.size(), -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            return;
        }
        if ((fds[1].revents & POLLIN) != 0 || stop.stop_requested()) {
            return;
        }
        const ssize_t length = ::read(inotifyFd_, buffer.data(), buffer.size());
        if (length <= 0) {
            continue;
        }
        bool foreignChange = false;
        bool folderGone = false;
        for (ssize_t offset = 0; offset < length;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer.data() + offset);
            offset += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            if ((event->mask & IN_Q_OVERFLOW) != 0) {
                foreignChange = true;
                continue;
            }
            if ((event->mask & IN_IGNORED) != 0) {
                folderGone = true;
                continue;
            }
            const std::string_view name = event->len > 0 ? std::string_view(event->name) : "";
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
            if ((event->mask & IN_MOVED_TO) != 0 && ownRenames.erase(event->cookie) > 0) {
                continue;
            }
            foreignChange = true;
        }
        if (foreignChange && center_) {
            center_->post(didChangeExternallyNotification);
        }
        if (folderGone) {
            return;
        }
    }
}

}  // namespace norvane::Platform
