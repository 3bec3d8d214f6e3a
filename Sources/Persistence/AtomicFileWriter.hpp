#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

#include "Persistence/FileOperations.hpp"

namespace norvane::Persistence {

/// Replaces a file so that its name always holds either the complete old or
/// the complete new contents: the new contents go to a hidden temporary file,
/// are flushed, and a rename gives them the name; then the folder is flushed.
/// The old file can be kept under a backup name through a hard link, so that
/// nothing is copied and the target name is never missing.
struct AtomicFileWriter {
    AtomicFileWriter() = delete;

    /// Replaces the file at `url` by `data`. When `backup` is given and a file
    /// exists at `url`, that file ends up under `backup` (same file, linked).
    /// Creates the folder when needed. Throws
    /// CoreTypes::PersistenceError::writeFailed; a failure leaves the target
    /// as it was, and the backup too unless only the final rename failed.
    static void write(std::string_view data, const std::filesystem::path& url,
                      const std::optional<std::filesystem::path>& backup,
                      FileOperations& files = *FileOperations::posix());
};

}  // namespace norvane::Persistence
