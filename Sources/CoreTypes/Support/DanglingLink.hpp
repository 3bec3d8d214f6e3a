#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace norvane::CoreTypes {

/// A symbolic link whose target is not there: a dotfiles folder moved away,
/// a volume not mounted yet. Or one that leads on through other links to one
/// whose target is not there, or whose links lead round, so that the way
/// never ends.
struct DanglingLink {
    std::filesystem::path link;
    /// What the link says, as it says it.
    std::filesystem::path target;
    /// Where `target` is, or lies behind, another link: the last link of the
    /// chain (the one whose target is missing, or that leads back to one met
    /// before) and what it says. Both empty where `link` is that one.
    std::filesystem::path lastLink;
    std::filesystem::path lastTarget;
    /// Where the links lead round rather than to a missing target: the link
    /// they come back to (`link` itself for a link to itself). Empty
    /// otherwise.
    std::filesystem::path roundTo;

    [[nodiscard]] bool goesRound() const { return !roundTo.empty(); }

    /// What it is, seen from `path`, a name at or below `link`: "a link to
    /// <target>" for the link itself, else "<link> is a link to <target>";
    /// then, for a chain, ", a link to <last target>" where `target` names
    /// the last link, else ", which leads on to <last link>, a link to <last
    /// target>"; for links that go round, ", which leads round to <link met
    /// again>" (or "to itself" where that is the one `target` names), and
    /// "a link to itself" for a link whose target is itself.
    [[nodiscard]] std::string describeFrom(const std::filesystem::path& path) const;
    /// `describeFrom`, followed by ", which is not there" where a target is
    /// missing: why nothing can be told beyond it.
    [[nodiscard]] std::string whyFrom(const std::filesystem::path& path) const;
    bool operator==(const DanglingLink&) const = default;
};

/// Why `path`, which a look found absent (ENOENT or ENOTDIR) or behind links
/// that never end (ELOOP), is out of reach rather than gone: the nearest
/// name on its way that is there (`path` itself, or a folder above it) is a
/// symbolic link whose target is missing, directly or at the end of a chain
/// of links, or whose links lead round, so nothing can be told of what lies
/// beyond it. Nothing when that name is no such link, or when it cannot be
/// told (a chain merely too long to follow in one look).
std::optional<DanglingLink> danglingLinkOnTheWay(const std::filesystem::path& path);

}  // namespace norvane::CoreTypes
