#include "Persistence/AtomicFileWriter.hpp"

#include <string>

#include "CoreTypes/Errors/PersistenceError.hpp"
#include "CoreTypes/Uuid.hpp"

namespace norvane::Persistence {

namespace fs = std::filesystem;
using CoreTypes::PersistenceError;

namespace {

/// A hidden name in `folder` that no other write will ever pick.
fs::path hiddenTemporary(const fs::path& folder, const fs::path& forName) {
    return folder /
           ("." + forName.filename().string() + ".tmp-" + CoreTypes::Uuid::random().string());
}

void rename(FileOperations& files, const fs::path& from, const fs::path& to) {
    try {
        files.rename(from, to);
    } catch (const FileError& e) {
        throw PersistenceError::writeFailed("renaming to " + to.filename().string() + ": " +
                                            e.description());
    }
}

/// The temporary, written and flushed, still open: while it is, a sweep of
/// leftovers in another process leaves it alone.
FileOperations::Handle writeAndSync(FileOperations& files, std::string_view data,
                                    const fs::path& temporary) {
    const std::string name = temporary.filename().string();
    FileOperations::Handle file{};
    try {
        file = files.create(temporary);
    } catch (const FileError&) {
        throw PersistenceError::writeFailed("could not create " + name);
    }
    try {
        files.write(file, data);
        files.flush(file);
    } catch (const FileError& e) {
        files.close(file);
        throw PersistenceError::writeFailed("writing " + name + ": " + e.description());
    }
    return file;
}

/// Puts the current target under `backup` as well, through a staged hard
/// link renamed onto the backup name, so the backup name is never missing.
void rotate(FileOperations& files, const fs::path& target, const fs::path& backup,
            const fs::path& folder) {
    const fs::path staged = hiddenTemporary(folder, backup);
    try {
        files.link(target, staged);
    } catch (const FileError& e) {
        throw PersistenceError::writeFailed("could not stage the backup: " + e.description());
    }
    try {
        rename(files, staged, backup);
    } catch (...) {
        removeQuietly(files, staged);
        throw;
    }
}

}  // namespace

void AtomicFileWriter::write(std::string_view data, const fs::path& url,
                             const std::optional<fs::path>& backup, FileOperations& files) {
    fs::path folder = url.parent_path();
    if (folder.empty()) {
        folder = ".";
    }
    try {
        files.createDirectories(folder);
    } catch (const FileError& e) {
        throw PersistenceError::writeFailed("could not create " + folder.string() + ": " +
                                            e.description());
    }

    const fs::path temporary = hiddenTemporary(folder, url);
    FileOperations::Handle file{};
    try {
        file = writeAndSync(files, data, temporary);
    } catch (const PersistenceError&) {
        removeQuietly(files, temporary);
        throw;
    }

    try {
        if (backup && files.exists(url)) {
            rotate(files, url, *backup, folder);
        }
        rename(files, temporary, url);
    } catch (const PersistenceError&) {
        removeQuietly(files, temporary);
        files.close(file);
        throw;
    }
    files.close(file);

    // The rename is durable only once the folder is; a failure here cannot be
    // undone and the new contents are in place, so it is not reported.
    try {
        files.flushDirectory(folder);
    } catch (const FileError&) {
    }
}

}  // namespace norvane::Persistence
