#include "Platform/FileWatch/InotifyFileWatching.hpp"

#include <sys/inotify.h>

#include <utility>

#include "Platform/FileWatch/InotifyReader.hpp"

namespace norvane::Platform {

static_assert(InotifyFileWatching::kMask ==
              (IN_MODIFY | IN_ATTRIB | IN_MOVE_SELF | IN_DELETE_SELF));
static_assert(InotifyDirectoryWatching::kMask ==
              (IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_CLOSE_WRITE |
               IN_MOVE_SELF | IN_DELETE_SELF | IN_ONLYDIR));

namespace {

class InotifyFileWatch final : public FileWatch {
public:
    explicit InotifyFileWatch(std::unique_ptr<InotifyReader> reader) : reader_(std::move(reader)) {}

private:
    std::unique_ptr<InotifyReader> reader_;
};

// One reader with one watch on `path`; every event but the kernel's note
// that the watch is gone reaches `onEvent` (that note carries no news: the
// event that removed the watch was reported already).
std::unique_ptr<FileWatch> watchPath(const std::filesystem::path& path, std::uint32_t mask,
                                     std::function<void()> onEvent) {
    auto reader = InotifyReader::open(
        [onEvent = std::move(onEvent)](const InotifyReader::Event& event) {
            if ((event.mask & IN_IGNORED) == 0) {
                onEvent();
            }
        });
    if (!reader || reader->addWatch(path, mask) < 0) {
        return nullptr;
    }
    return std::make_unique<InotifyFileWatch>(std::move(reader));
}

}  // namespace

std::unique_ptr<FileWatch> InotifyFileWatching::watchFile(const std::filesystem::path& path,
                                                          EventHandler onEvent) {
    return watchPath(path, kMask, std::move(onEvent));
}

std::unique_ptr<FileWatch> InotifyDirectoryWatching::watchDirectory(
    const std::filesystem::path& path, EventHandler onEvent) {
    // An overflowed queue arrives as an event too: something changed.
    return watchPath(path, kMask, std::move(onEvent));
}

}  // namespace norvane::Platform
