#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "ExtraDocks/Model/DockConfig.hpp"
#include "ExtraDocks/Preferences/DockFileSystem.hpp"

namespace norvane::ExtraDocks {

/// Reads the native Dock's preference property list (XML or binary). Only
/// "show-recents", "persistent-apps", "recent-apps", "persistent-others",
/// "tilesize" and "orientation" are read; everything else is ignored.
struct DockConfigParser {
    DockConfigParser() = delete;

    /// Never fails: bytes that are no property list, or whose root is no
    /// dictionary, give `DockConfig::empty()`; a malformed value gives its
    /// default, a malformed list no tiles, a malformed tile is skipped. The
    /// only side effects are `files`' queries about the tiles' URLs.
    static DockConfig parse(std::string_view data,
                            const DockFileSystem& files = DockFileSystem::local());

    struct Reading {
        DockConfig config;
        /// Why the bytes were refused unread (`plistShapeProblem`), in which
        /// case `config` is `DockConfig::empty()`.
        std::optional<std::string> refusal;
    };
    /// `parse`, telling a file refused for its shape from an ordinary one.
    static Reading read(std::string_view data,
                        const DockFileSystem& files = DockFileSystem::local());
};

}  // namespace norvane::ExtraDocks
