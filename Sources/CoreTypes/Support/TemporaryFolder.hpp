#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace norvane::CoreTypes {

/// The folder for this process's temporary files, or why there is none.
struct TemporaryFolder {
    /// Nothing where no folder could be had.
    std::optional<std::filesystem::path> path;
    /// Each folder passed over and why, e.g. "TMPDIR (/tmp/gone): No such
    /// file or directory"; empty where the first choice was taken.
    std::string passedOver;

    bool operator==(const TemporaryFolder&) const = default;
};

/// Finds the folder as the C library and the compiler do: the one TMPDIR
/// names where this process may make files in it, else `fallback`. A TMPDIR
/// left over from another login, naming a file or a folder since removed,
/// is passed over rather than fatal. Looked up at each call: a folder can
/// come and go while the app runs.
TemporaryFolder findTemporaryFolder(const std::filesystem::path& fallback = "/tmp");

/// As `findTemporaryFolder`, and where TMPDIR was passed over for a folder,
/// sets TMPDIR to it for the process: Qt takes TMPDIR as it is, and one that
/// names no folder would have it make its folders at the root of the file
/// system. Call it before other threads start; the caller says what was
/// passed over.
TemporaryFolder useUsableTemporaryFolder();

}  // namespace norvane::CoreTypes
