#include "Persistence/AtomicFileWriter.hpp"

#include <atomic>
#include <cerrno>
#include <string>

#include "CoreTypes/Errors/PersistenceError.hpp"
#include "CoreTypes/Logging/Log.hpp"
#include "CoreTypes/Uuid.hpp"

namespace norvane::Persistence {

namespace fs = std::filesystem;
using CoreTypes::PersistenceError;

namespace {

/// Whether `a` and `b` are the same file with the same contents: the
/// write's own links and swaps change its status, not what it is.
bool sameFile(const std::optional<FileIdentity>& a, const std::optional<FileIdentity>& b) {
    return a && b ? a->sameContents(*b) : a.has_value() == b.has_value();
}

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
    } catch (const FileError& e) {
        throw PersistenceError::writeFailed("could not create " + name + ": " + e.description());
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
/// Where the link is refused (another file system, one without hard links,
/// a file the kernel protects from this user), the staged name is a copy,
/// held until it has its name. A target that is a symbolic link puts its
/// file there, never the link: a backup must hold a state, not whatever the
/// link leads to later. A link to something that is no regular file (a
/// device, say) holds no state: the backup keeps the one it holds.
void rotate(FileOperations& files, const fs::path& target, const fs::path& backup,
            const fs::path& folder) {
    const fs::path staged = hiddenTemporary(folder, backup);
    std::optional<FileOperations::Handle> copy;
    try {
        copy = linkOrCopy(files, target, staged);
    } catch (const FileError& e) {
        if (e.isRefusal()) {
            return;
        }
        throw PersistenceError::writeFailed("could not stage the backup: " + e.description());
    }
    try {
        rename(files, staged, backup);
    } catch (...) {
        removeQuietly(files, staged);
        if (copy) {
            files.close(*copy);
        }
        throw;
    }
    if (copy) {
        files.close(*copy);
    }
}

/// `rotate`, or false when its failure came from the target being replaced
/// in that instant (a link to a name just replaced finds no file).
bool rotatedIfHeld(FileOperations& files, const fs::path& target, const fs::path& backup,
                   const fs::path& folder, const AtomicFileWriter::Expected& expected) {
    try {
        rotate(files, target, backup, folder);
        return true;
    } catch (const PersistenceError&) {
        if (AtomicFileWriter::holds(target, expected, files)) {
            throw;
        }
        return false;
    }
}

/// The new contents, written and flushed at a hidden name beside the target.
struct Staged {
    fs::path folder;
    fs::path temporary;
    FileOperations::Handle file{};
};

Staged stage(FileOperations& files, std::string_view data, const fs::path& url) {
    Staged staged;
    staged.folder = url.parent_path();
    if (staged.folder.empty()) {
        staged.folder = ".";
    }
    try {
        files.createDirectories(staged.folder);
    } catch (const FileError& e) {
        throw PersistenceError::writeFailed("could not create " + staged.folder.string() + ": " +
                                            e.description());
    }
    staged.temporary = hiddenTemporary(staged.folder, url);
    try {
        staged.file = writeAndSync(files, data, staged.temporary);
    } catch (const PersistenceError&) {
        removeQuietly(files, staged.temporary);
        throw;
    }
    return staged;
}

/// The rename is durable only once the folder is; a failure here cannot be
/// undone and the new contents are in place, so it is not reported.
void flushFolder(FileOperations& files, const fs::path& folder) {
    try {
        files.flushDirectory(folder);
    } catch (const FileError&) {
    }
}

/// Where the file system cannot swap or refuse to replace, a write looks at
/// the name just before its rename instead, which leaves a narrow window.
void noteLookBeforeRename(const fs::path& url, const FileError& e) {
    static std::atomic<bool> noted{false};
    if (!noted.exchange(true)) {
        CoreTypes::Log::persistence().log(
            "The file system of %{public}s cannot swap or keep files in a rename (%{public}s); "
            "%{public}s is looked at just before it is replaced.",
            url.parent_path().c_str(), e.description().c_str(), url.filename().c_str());
    }
}

/// Gives the new file the name `url`, which held nothing when the write
/// began: false, with nothing replaced, when something is there now.
bool placeNew(FileOperations& files, const fs::path& temporary, const fs::path& url) {
    try {
        return renameIfFree(files, temporary, url,
                            [&url](const FileError& e) { noteLookBeforeRename(url, e); });
    } catch (const FileError& e) {
        throw PersistenceError::writeFailed("renaming to " + url.filename().string() + ": " +
                                            e.description());
    }
}

/// How many times a write puts another's file back in place before it keeps
/// what came out instead: each round is a window of a few microseconds.
constexpr int kPutBackRounds = 3;

/// Swaps the new file at `temporary` with the expected one at `url`: false
/// when what came out was another's file, which is then put back. While
/// another's file is at `temporary`, `othersAtTemporary` says so.
bool swapInto(FileOperations& files, const fs::path& temporary, const fs::path& url,
              const AtomicFileWriter::Expected& expected, bool& othersAtTemporary,
              const std::function<void(const fs::path&)>& keepStray) {
    const auto ours = files.identity(temporary);
    try {
        files.exchange(temporary, url);
    } catch (const FileError& e) {
        if (e.code() == ENOENT) {
            return false;  // the name was removed meanwhile
        }
        if (!renameFlagsUnsupported(e.code())) {
            throw PersistenceError::writeFailed("renaming to " + url.filename().string() + ": " +
                                                e.description());
        }
        noteLookBeforeRename(url, e);
        if (!AtomicFileWriter::holds(url, expected, files)) {
            return false;
        }
        rename(files, temporary, url);
        return true;
    }
    if (sameFile(files.identity(temporary), expected.identity)) {
        return true;
    }
    // Theirs goes straight back. Should yet another writer replace ours in
    // that instant, what comes out is newer than what went in: that goes in
    // instead, and so on, until what comes out is what went in last.
    othersAtTemporary = true;
    std::optional<FileIdentity> placed = ours;
    for (int round = 1;; ++round) {
        const auto goingIn = files.identity(temporary);
        try {
            files.exchange(temporary, url);
        } catch (const FileError& e) {
            keepStray(temporary);
            othersAtTemporary = false;
            throw PersistenceError::writeFailed("renaming to " + url.filename().string() + ": " +
                                                e.description());
        }
        const auto out = files.identity(temporary);
        if (sameFile(out, ours)) {
            othersAtTemporary = false;
            return false;
        }
        if (sameFile(out, placed) || round == kPutBackRounds) {
            break;
        }
        placed = goingIn;
    }
    // Another's earlier file, superseded in place but never thrown away.
    keepStray(temporary);
    othersAtTemporary = false;
    return false;
}

}  // namespace

void AtomicFileWriter::write(std::string_view data, const fs::path& url,
                             const std::optional<fs::path>& backup, FileOperations& files) {
    const Staged staged = stage(files, data, url);
    try {
        if (backup && isThere(files, url, LookingFor::write)) {
            rotate(files, url, *backup, staged.folder);
        }
        rename(files, staged.temporary, url);
    } catch (const PersistenceError&) {
        removeQuietly(files, staged.temporary);
        files.close(staged.file);
        throw;
    }
    files.close(staged.file);
    flushFolder(files, staged.folder);
}

bool AtomicFileWriter::holds(const fs::path& url, const Expected& expected, FileOperations& files) {
    if (!expected.identity) {
        return !isThere(files, url, LookingFor::write);
    }
    return sameFile(files.identity(url), expected.identity);
}

bool AtomicFileWriter::writeInPlaceOf(const Expected& expected, std::string_view data,
                                      const fs::path& url, const std::optional<fs::path>& backup,
                                      FileOperations& files,
                                      const std::function<void(const fs::path&)>& keepStray) {
    const Staged staged = stage(files, data, url);
    bool written = false;
    bool othersAtTemporary = false;
    try {
        // Looked at after the slow part, so that a change made during it
        // never reaches the backup.
        if (!holds(url, expected, files)) {
            written = false;
        } else if (!expected.identity) {
            written = placeNew(files, staged.temporary, url);
        } else if (backup && !rotatedIfHeld(files, url, *backup, staged.folder, expected)) {
            written = false;
        } else {
            written =
                swapInto(files, staged.temporary, url, expected, othersAtTemporary, keepStray);
        }
    } catch (...) {
        if (!othersAtTemporary) {
            removeQuietly(files, staged.temporary);
        }
        files.close(staged.file);
        throw;
    }
    // Ours when nothing was written; else the file replaced, which lives on
    // as the backup if anywhere.
    removeQuietly(files, staged.temporary);
    files.close(staged.file);
    if (written) {
        flushFolder(files, staged.folder);
    }
    return written;
}

}  // namespace norvane::Persistence
