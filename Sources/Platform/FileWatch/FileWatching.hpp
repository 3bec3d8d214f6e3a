#pragma once

#include <filesystem>
#include <functional>
#include <memory>

namespace norvane::Platform {

/// One armed watch. Destroying it ends the watch: once the destructor has
/// returned, its handler is not called again.
class FileWatch {
public:
    virtual ~FileWatch() = default;
};

/// Watches single files: writes to the file, changes of its attributes (link
/// count included), and the file being moved or deleted. A watch follows the
/// file it found when it was armed, not the name: after a rename over the
/// path or a deletion the old file reports its end and the watch goes quiet,
/// so callers re-arm by path to follow a replaced file.
class FileWatching {
public:
    /// Called on a thread of the watcher's own for every event, whatever it
    /// was; must return quickly and must not destroy its own watch.
    using EventHandler = std::function<void()>;

    virtual ~FileWatching() = default;

    /// Nothing when the file cannot be watched (for example it does not exist).
    [[nodiscard]] virtual std::unique_ptr<FileWatch> watchFile(const std::filesystem::path& path,
                                                               EventHandler onEvent) = 0;
};

}  // namespace norvane::Platform
