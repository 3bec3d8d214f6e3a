#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace norvane::Diagnostics {

/// Chooses the files of the support folder that go into a support bundle.
/// The walk reads only file metadata, never follows a symbolic link, skips
/// every name that begins with a dot (and everything below such a folder),
/// and visits each folder's entries in name order. Refusals become notes.
struct SupportDirectoryCollector {
    static constexpr std::int64_t defaultMaximumFileBytes = 4194304;
    static constexpr std::int64_t defaultMaximumTotalBytes = 16777216;

    /// One accepted file.
    struct Item {
        /// Below the root, components joined by "/", no leading "/".
        std::string relativePath;
        /// Where the walk found it: the resolved root joined with the relative path.
        std::filesystem::path url;
        /// Its size when the walk saw it; the copy takes no more.
        std::int64_t byteCount = 0;

        bool operator==(const Item&) const = default;
    };

    struct Outcome {
        std::vector<Item> items;
        std::vector<std::string> notes;
        /// The root with its links resolved; absent when it was unusable.
        std::optional<std::filesystem::path> resolvedRoot;

        bool operator==(const Outcome&) const = default;
    };

    std::filesystem::path root;
    /// Largest accepted file, inclusive.
    std::int64_t maximumFileBytes = defaultMaximumFileBytes;
    /// Largest sum of accepted sizes, inclusive.
    std::int64_t maximumTotalBytes = defaultMaximumTotalBytes;

    /// Never fails; every problem is a note.
    [[nodiscard]] Outcome collect() const;

    /// The path of `url` below `root` once the links in it are resolved;
    /// nothing when it does not lie below `root` or cannot be resolved.
    static std::optional<std::string> relativePath(const std::filesystem::path& url,
                                                   const std::filesystem::path& root);
};

}  // namespace norvane::Diagnostics
