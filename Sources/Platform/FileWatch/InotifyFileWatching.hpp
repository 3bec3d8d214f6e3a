#pragma once

#include "Platform/FileWatch/DirectoryWatching.hpp"
#include "Platform/FileWatch/FileWatching.hpp"

namespace norvane::Platform {

/// Single-file watches over inotify, one instance and one reader thread per
/// watch. The watch holds no descriptor on the file itself.
class InotifyFileWatching final : public FileWatching {
public:
    /// Writes, attribute changes, and the file itself moved or deleted. A
    /// rename over the watched path reports IN_ATTRIB (its link count drops),
    /// then IN_DELETE_SELF, on the old file.
    static constexpr std::uint32_t kMask = 0x00000002 /* IN_MODIFY */ |
                                           0x00000004 /* IN_ATTRIB */ |
                                           0x00000800 /* IN_MOVE_SELF */ |
                                           0x00000400 /* IN_DELETE_SELF */;

    [[nodiscard]] std::unique_ptr<FileWatch> watchFile(const std::filesystem::path& path,
                                                       EventHandler onEvent) override;
};

/// Folder watches over inotify, one instance and one reader thread per
/// watch, on the folder's own entries only.
class InotifyDirectoryWatching final : public DirectoryWatching {
public:
    /// Entries created, deleted, moved out and in; files written and closed;
    /// the folder itself moved or deleted; refused unless it is a folder.
    static constexpr std::uint32_t kMask = 0x00000100 /* IN_CREATE */ |
                                           0x00000200 /* IN_DELETE */ |
                                           0x00000040 /* IN_MOVED_FROM */ |
                                           0x00000080 /* IN_MOVED_TO */ |
                                           0x00000008 /* IN_CLOSE_WRITE */ |
                                           0x00000800 /* IN_MOVE_SELF */ |
                                           0x00000400 /* IN_DELETE_SELF */ |
                                           0x01000000 /* IN_ONLYDIR */;

    [[nodiscard]] std::unique_ptr<FileWatch> watchDirectory(const std::filesystem::path& path,
                                                            EventHandler onEvent) override;
};

}  // namespace norvane::Platform
