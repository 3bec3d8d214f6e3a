#include "Platform/FileWatch/InotifyFileWatching.hpp"

#include <sys/inotify.h>

#include <utility>

#include "Platform/FileWatch/InotifyReader.hpp"

namespace norvane::Platform {

static_assert(InotifyFileWatching::kMask ==
              (IN_MODIFY | IN_ATTRIB | IN_MOVE_SELF | IN_DELETE_SELF));

namespace {

class InotifyFileWatch final : public FileWatch {
public:
    explicit InotifyFileWatch(std::unique_ptr<InotifyReader> reader) : reader_(std::move(reader)) {}

private:
    std::unique_ptr<InotifyReader> reader_;
};

}  // namespace

std::unique_ptr<FileWatch> InotifyFileWatching::watchFile(const std::filesystem::path& path,
                                                          EventHandler onEvent) {
    auto reader = InotifyReader::open(
        [onEvent = std::move(onEvent)](const InotifyReader::Event& event) {
            // The kernel's note that the watch is gone carries no news of the
            // file; the event that removed it was reported already.
            if ((event.mask & IN_IGNORED) == 0) {
                onEvent();
            }
        });
    if (!reader || reader->addWatch(path, kMask) < 0) {
        return nullptr;
    }
    return std::make_unique<InotifyFileWatch>(std::move(reader));
}

}  // namespace norvane::Platform
