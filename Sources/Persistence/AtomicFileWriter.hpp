#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>

#include "Persistence/FileOperations.hpp"

namespace norvane::Persistence {

/// Replaces a file so that its name always holds either the complete old or
/// the complete new contents: the new contents go to a hidden temporary file,
/// are flushed, and a rename gives them the name; then the folder is flushed.
/// The old file can be kept under a backup name through a hard link, so that
/// nothing is copied and the target name is never missing; where the file
/// system or the kernel refuses the link, through a copy.
struct AtomicFileWriter {
    AtomicFileWriter() = delete;

    /// Replaces the file at `url` by `data`. When `backup` is given and a file
    /// exists at `url`, that file ends up under `backup` (same file, linked,
    /// or a copy where the link is refused; for a symbolic link at `url`, the
    /// file it leads to, never the link). The caller asks for a backup only
    /// of a file that holds a state.
    /// Creates the folder when needed. Throws
    /// CoreTypes::PersistenceError::writeFailed; a failure leaves the target
    /// as it was, and the backup too unless only the final rename failed.
    static void write(std::string_view data, const std::filesystem::path& url,
                      const std::optional<std::filesystem::path>& backup,
                      FileOperations& files = *FileOperations::posix());

    /// The file a write may take the place of: the one with `identity`, or,
    /// without one, no file at all.
    struct Expected {
        std::optional<FileIdentity> identity;
    };

    /// Whether the name `url` refers to the expected file, its contents
    /// unchanged (a change of its status alone, such as the links and swaps
    /// of a write, does not count).
    [[nodiscard]] static bool holds(const std::filesystem::path& url, const Expected& expected,
                                    FileOperations& files);

    /// As `write`, but only in place of the expected file: false, with
    /// nothing written, when `url` no longer holds it because someone else
    /// replaced, rewrote, made or removed it. The name is swapped with the
    /// new file in one step and what comes out is looked at: another's file
    /// is put straight back. Where the file system cannot swap, the name is
    /// looked at just before the rename (logged once). The backup, rotated
    /// from whatever `url` held just before, may then hold another's file.
    ///
    /// Should another writer replace the name again in the instant while
    /// their file is being put back, the newer file is put in place and the
    /// earlier one handed to `keepStray` (at a hidden name, removed
    /// afterwards) to be kept.
    static bool writeInPlaceOf(const Expected& expected, std::string_view data,
                               const std::filesystem::path& url,
                               const std::optional<std::filesystem::path>& backup,
                               FileOperations& files,
                               const std::function<void(const std::filesystem::path&)>& keepStray);
};

}  // namespace norvane::Persistence
