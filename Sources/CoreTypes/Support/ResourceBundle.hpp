#pragma once

// Resource bundles are folders of shipped data (string tables, the display
// catalogue) copied beside the programs. Each module that ships one looks for
// it in its own list of places; the search over that list is shared.

#include <filesystem>
#include <optional>
#include <span>
#include <string_view>

namespace norvane::CoreTypes::ResourceBundle {

/// What a candidate path must be to count as found.
enum class Match {
    folder,    // a directory
    anything,  // a directory, a file or anything else that exists
};

/// The first `<candidate>/<name>` that exists (as `match` asks), trying the
/// candidates in order and skipping the absent ones; nothing when none does.
[[nodiscard]] std::optional<std::filesystem::path> firstExisting(
    std::span<const std::optional<std::filesystem::path>> candidates, std::string_view name,
    Match match);

/// The folder of the running program.
[[nodiscard]] std::optional<std::filesystem::path> executableFolder();

/// The folder of the binary (program or shared library) this code is linked
/// into.
[[nodiscard]] std::optional<std::filesystem::path> codeFolder();

}  // namespace norvane::CoreTypes::ResourceBundle
