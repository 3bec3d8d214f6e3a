#pragma once

#include <filesystem>
#include <string>

namespace norvane::Diagnostics {

/// Writes a new ZIP archive at `archive` holding every regular file below
/// `folder`, each named `topLevel` + "/" + its path below `folder` (UTF-8,
/// "/"-separated, without "." or ".." parts). The archive gets mode 0600.
/// Throws DiagnosticsError exportFailed("archive: …"); a failed archive is
/// removed.
void writeZipArchive(const std::filesystem::path& folder, const std::string& topLevel,
                     const std::filesystem::path& archive);

}  // namespace norvane::Diagnostics
