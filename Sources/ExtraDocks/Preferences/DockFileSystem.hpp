#pragma once

#include <optional>
#include <string_view>

#include "ExtraDocks/Model/FileURL.hpp"

namespace norvane::ExtraDocks {

/// The file-system questions the Dock's tiles raise.
class DockFileSystem {
public:
    virtual ~DockFileSystem() = default;

    /// Whether the URL names a folder now; a failed query counts as no.
    [[nodiscard]] virtual bool isDirectory(const FileURL& url) const = 0;
    /// The file a bookmark points to, without asking the user or mounting
    /// anything; nothing when it cannot be resolved.
    [[nodiscard]] virtual std::optional<FileURL> resolveBookmark(std::string_view data) const = 0;

    /// The local file system. Linux keeps no bookmarks, so none resolves.
    static const DockFileSystem& local();
};

}  // namespace norvane::ExtraDocks
