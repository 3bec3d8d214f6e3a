#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace norvane::CoreTypes {

/// A symbolic link whose target is not there: a dotfiles folder moved away,
/// a volume not mounted yet.
struct DanglingLink {
    std::filesystem::path link;
    /// What the link says, as it says it.
    std::filesystem::path target;

    /// What it is, seen from `path`, a name at or below the link: "a link to
    /// <target>" for the link itself, else "<link> is a link to <target>".
    [[nodiscard]] std::string describeFrom(const std::filesystem::path& path) const;
    bool operator==(const DanglingLink&) const = default;
};

/// Why `path`, which a look found absent (ENOENT or ENOTDIR), is out of reach
/// rather than gone: the nearest name on its way that is there (`path`
/// itself, or a folder above it) is a symbolic link whose target is missing,
/// so nothing can be told of what lies beyond it. Nothing when that name is
/// no such link, or when it cannot be told.
std::optional<DanglingLink> danglingLinkOnTheWay(const std::filesystem::path& path);

}  // namespace norvane::CoreTypes
