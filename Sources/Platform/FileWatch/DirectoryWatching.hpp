#pragma once

#include <filesystem>
#include <functional>
#include <memory>

#include "Platform/FileWatch/FileWatching.hpp"

namespace norvane::Platform {

/// Watches one folder, not its subfolders: entries created, deleted or moved
/// in or out, files in it written and closed, and the folder itself moved or
/// deleted. A watch follows the folder it found when it was armed; after the
/// folder is moved or deleted it goes quiet, and callers re-arm by path.
class DirectoryWatching {
public:
    /// Called on a thread of the watcher's own for every event, whatever it
    /// was; must return quickly and must not destroy its own watch.
    using EventHandler = std::function<void()>;

    virtual ~DirectoryWatching() = default;

    /// Nothing when the folder cannot be watched (missing, unreadable, or
    /// not a folder).
    [[nodiscard]] virtual std::unique_ptr<FileWatch> watchDirectory(
        const std::filesystem::path& path, EventHandler onEvent) = 0;
};

}  // namespace norvane::Platform
