#pragma once

#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "CoreTypes/Date.hpp"
#include "CoreTypes/Error.hpp"
#include "CoreTypes/Errors/PersistenceError.hpp"
#include "CoreTypes/Support/Clock.hpp"
#include "CoreTypes/Support/DanglingLink.hpp"
#include "CoreTypes/Support/FileLock.hpp"

namespace norvane::Persistence {

/// A failed file-system call: the error number and the system's text for it,
/// or a file that a read refused, with what is wrong with it.
class FileError final : public norvane::Error {
public:
    explicit FileError(int code) : code_(code) {}
    /// A refusal: `reason` says what is wrong, e.g. "not a regular file".
    FileError(int code, std::string reason) : code_(code), reason_(std::move(reason)) {}
    /// Something that is there but could not be got at, where the error
    /// number alone would say otherwise: a symbolic link whose target is
    /// missing fails its open with ENOENT, yet the link is no file gone.
    /// `detail` says what is there, e.g. "a link to /Volumes/dots/config.json".
    static FileError outOfReach(int code, std::string detail) {
        FileError error(code);
        error.detail_ = std::move(detail);
        error.unreachable_ = true;
        return error;
    }
    /// Out of reach through `link`, the link at or above `path` whose target
    /// is missing.
    static FileError outOfReach(int code, CoreTypes::DanglingLink link,
                                const std::filesystem::path& path) {
        FileError error = outOfReach(code, link.describeFrom(path));
        error.link_ = std::move(link);
        return error;
    }
    /// A copy whose source changed while it was read (another program
    /// rewriting it in place): what was copied may be a state the file
    /// never held.
    static FileError changedWhileCopied() {
        FileError error(EAGAIN);
        error.detail_ = "it changed while it was copied";
        return error;
    }
    /// The error number; 0 for a refusal that no system call reported.
    [[nodiscard]] int code() const { return code_; }
    /// Whether a read refused the file for what it is (its kind or size).
    [[nodiscard]] bool isRefusal() const { return !reason_.empty(); }
    /// Whether a read failed to get at a file that is there (no permission,
    /// an I/O error, a link whose target is away), rather than refused it
    /// for what it is (its kind or size) or found it gone.
    [[nodiscard]] bool isOutOfReach() const {
        return unreachable_ || (reason_.empty() && code_ != ENOENT);
    }
    /// The refusal's reason, else the system's text for the error number,
    /// e.g. "Permission denied", followed by any detail in parentheses.
    [[nodiscard]] std::string description() const override;
    /// The description as told of `path`, a name at or below the link that
    /// put it out of reach: "a link to …" where `path` is that link.
    [[nodiscard]] std::string descriptionFrom(const std::filesystem::path& path) const;

private:
    int code_;
    std::string reason_;
    std::string detail_;
    std::optional<CoreTypes::DanglingLink> link_;
    bool unreachable_ = false;
};

/// Whether a failed exchange or no-replace rename says that the file system
/// cannot do it at all (an old kernel, many network and FUSE file systems),
/// rather than that this one failed. (ENOTSUP is EOPNOTSUPP on Linux.)
inline bool renameFlagsUnsupported(int code) {
    return code == EINVAL || code == ENOSYS || code == EOPNOTSUPP;
}

/// Which file a name refers to and which contents it has, as far as the file
/// system tells: the same identity means the same, unchanged file.
///
/// The change time is part of it: a change of permissions, or a copy that
/// keeps the modification time (`cp -p`), leaves inode, size and
/// modification time alone, yet the file may no longer read as it did.
/// Linking, renaming and swapping a file change it too, so a writer that
/// asks whether a name still holds a file after doing so itself compares
/// `sameContents`.
struct FileIdentity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::int64_t size = 0;
    std::int64_t modifiedNanoseconds = 0;
    std::int64_t changedNanoseconds = 0;

    [[nodiscard]] CoreTypes::Date modifiedAt() const;
    /// The same file with the same contents, whatever happened to its
    /// status (permissions, links, names) meanwhile.
    [[nodiscard]] bool sameContents(const FileIdentity& other) const {
        return device == other.device && inode == other.inode && size == other.size &&
               modifiedNanoseconds == other.modifiedNanoseconds;
    }
    bool operator==(const FileIdentity&) const = default;
};

/// The file-system calls whose failures storage handles, behind one interface
/// so that every failure can be provoked in tests. Every throwing call throws
/// FileError.
class FileOperations {
public:
    /// An open file, written through `write` and `flush`.
    using Handle = int;

    virtual ~FileOperations() = default;

    /// Opens a file as open(2) does without a mode: the descriptor, or -1
    /// with errno set.
    using OpenCall = std::function<int(const char* path, int flags)>;

    /// The calls the real file system goes through, each standing in for its
    /// system call where given: for tests of a file system without locks, of
    /// a sweep that holds a file, or of a process out of descriptors.
    struct SystemCalls {
        /// flock(2).
        CoreTypes::FileLockCall lock = {};
        /// The sweep's open of a leftover.
        OpenCall open = {};
        /// Times a writer's wait for a sweep that has its file; the system's
        /// monotonic clock when absent.
        std::shared_ptr<CoreTypes::Clock> clock = {};
    };

    /// The real file system.
    static std::shared_ptr<FileOperations> posix();
    /// The real file system, locking through `lock` instead of flock.
    static std::shared_ptr<FileOperations> posix(CoreTypes::FileLockCall lock);
    /// The real file system through `calls`.
    static std::shared_ptr<FileOperations> posix(SystemCalls calls);

    /// How long a writer waits for a sweep that has its new file to remove
    /// the name, trying again about every `sweepRetryInterval`: a sweep's
    /// step from its lock to the removal takes microseconds, yet a busy
    /// machine can stall it for milliseconds.
    static constexpr std::chrono::milliseconds sweepWait{100};
    static constexpr std::chrono::milliseconds sweepRetryInterval{1};

    /// Where the file system cannot lock, how long after its last change a
    /// hidden file may still be a write in flight: a sweep leaves it until then.
    static constexpr std::chrono::seconds unlockedLeftoverAge = std::chrono::hours(1);

    /// Whether any file system object exists at `path` (a dangling symbolic
    /// link counts). Throws FileError where that cannot be told: a folder on
    /// the way that cannot be searched, say, is not an empty one, nor is one
    /// that is a symbolic link whose target is away (out of reach).
    virtual bool exists(const std::filesystem::path& path) = 0;
    /// The identity of the file at `path`, following links; nothing when it
    /// cannot be examined.
    virtual std::optional<FileIdentity> identity(const std::filesystem::path& path) = 0;
    /// The largest configuration document read: far beyond any real one,
    /// yet small enough to hold in memory.
    static constexpr std::size_t kConfigurationReadCap = 64u * 1024u * 1024u;

    /// The whole contents of a regular file of at most `cap` bytes. A FIFO,
    /// a device, a folder or a larger file is refused (without blocking and
    /// without reading it) with a FileError whose description says why. A
    /// symbolic link whose target cannot be reached, at `path` or a folder on
    /// its way, fails out of reach (`FileError::outOfReach`), not as a file
    /// gone.
    virtual std::string read(const std::filesystem::path& path, std::size_t cap) = 0;
    /// The same, into `buffer`'s storage where the implementation can reuse
    /// it (a large file read again and again then needs no fresh memory).
    virtual std::string readInto(const std::filesystem::path& path, std::size_t cap,
                                 std::string buffer) {
        (void)buffer;
        return read(path, cap);
    }
    /// The folder and any missing parents; an existing folder is fine.
    virtual void createDirectories(const std::filesystem::path& path) = 0;
    /// One new folder with `mode` (less the umask); fails when anything
    /// exists at `path`.
    virtual void makeDirectory(const std::filesystem::path& path, unsigned mode) = 0;
    /// Creates a new, empty file (never an existing one) with the default
    /// permissions and opens it for writing. The file is held while the
    /// handle is open: `removeUnlessHeld` leaves it alone, in any process.
    /// Never waits for the hold: a sweep that has the file is taking it away,
    /// and the file is made again once the name is free (for up to
    /// `sweepWait`). Where the file system cannot lock, the file is made
    /// unheld (a sweep then goes by its age).
    virtual Handle create(const std::filesystem::path& path) = 0;
    /// Creates a new, empty file (never an existing one) that only its owner
    /// may read and write (0600, whatever the umask) and opens it for writing,
    /// held as `create` holds it.
    virtual Handle createPrivate(const std::filesystem::path& path) = 0;
    /// Writes all of `bytes`.
    virtual void write(Handle file, std::string_view bytes) = 0;
    /// Forces the file's contents to stable storage.
    virtual void flush(Handle file) = 0;
    /// Errors are not reported: by then the outcome is already decided.
    virtual void close(Handle file) noexcept = 0;
    /// Whether the name `path` itself is a symbolic link (not followed);
    /// false when nothing is there or that cannot be told.
    virtual bool isSymbolicLink(const std::filesystem::path& path) = 0;
    /// A second name for the file at `existing`, following a symbolic link
    /// there to its file: never a second name for the link itself. Fails when
    /// `newName` exists, and wherever the kernel or the file system refuses
    /// the link: EXDEV where the link leads to another file system, EPERM for
    /// a file the kernel protects from this user (`fs.protected_hardlinks`)
    /// or on a file system without hard links (exFAT, many FUSE ones), and
    /// ENOTSUP, EMLINK, ENOSYS and others.
    virtual void link(const std::filesystem::path& existing,
                      const std::filesystem::path& newName) = 0;
    /// Creates `newName` as `create` does (never over an existing name, held
    /// while the handle is open) holding a copy of the regular file at
    /// `existing`, following a symbolic link there, flushed. Copied in pieces,
    /// whatever its size. A FIFO, a device or a folder is refused without
    /// blocking (a FileError whose description says so), and a link whose
    /// target is away fails out of reach, as a read does; a failure leaves
    /// nothing at `newName`.
    virtual Handle copy(const std::filesystem::path& existing,
                        const std::filesystem::path& newName) = 0;
    /// Moves `from` onto `to` in one step, replacing a file at `to`.
    virtual void rename(const std::filesystem::path& from, const std::filesystem::path& to) = 0;
    /// Moves `from` to `to` in one step, failing with EEXIST when anything is
    /// at `to` (and with EXDEV across file systems).
    virtual void renameNoReplace(const std::filesystem::path& from,
                                 const std::filesystem::path& to) = 0;
    /// Swaps the files at `a` and `b` in one step; both must exist. Fails as
    /// `renameFlagsUnsupported` tells where the file system cannot.
    virtual void exchange(const std::filesystem::path& a, const std::filesystem::path& b) = 0;
    /// Removes one name (not a folder).
    virtual void remove(const std::filesystem::path& path) = 0;
    /// Removes one name (not a folder) unless the file is held open by the
    /// handle that created it: false when it is, and the name stays. Where
    /// the file system cannot lock, no hold can be seen: a file changed
    /// within `unlockedLeftoverAge` counts as held. A file that cannot be
    /// opened to look (out of descriptors or memory, a stale or slow network
    /// file system) fails, and the name stays; only a symbolic link, which
    /// no writer makes, is removed unopened.
    virtual bool removeUnlessHeld(const std::filesystem::path& path) = 0;
    /// Forces the folder's entries to stable storage.
    virtual void flushDirectory(const std::filesystem::path& path) = 0;
    /// The names in a folder, not recursive, "." and ".." left out. A folder
    /// that is, or lies below, a symbolic link whose target is away fails out
    /// of reach, not as a folder that is not there.
    virtual std::vector<std::string> list(const std::filesystem::path& directory) = 0;
    /// Removes `path` and everything below it.
    virtual void removeAll(const std::filesystem::path& path) = 0;
};

/// What a failed look for a name in `folder` says, e.g. "could not look in
/// /home/ann/Library/Application Support/Norvane: Permission denied".
std::string couldNotLookIn(const std::filesystem::path& folder, const FileError& error);

/// What a look for a name is for: its failure is the error of a write or of
/// a load.
enum class LookingFor { write, load };

/// The error of a write or a load that could not look in `folder`, naming it
/// and why.
CoreTypes::PersistenceError cannotLookIn(const std::filesystem::path& folder,
                                         const FileError& error, LookingFor purpose);

/// Whether anything is at `path` (`FileOperations::exists`); where that cannot
/// be told, throws `cannotLookIn` its folder.
bool isThere(FileOperations& files, const std::filesystem::path& path, LookingFor purpose);

/// `newName` as a second name for the file at `existing` (`link`, which
/// follows a symbolic link to its file), or, wherever the link is refused for
/// any cause but the name being taken (another file system, one without hard
/// links, a file the kernel protects from this user), as a new file holding
/// a copy of it (`copy`): never a link, and a hard link only as a shortcut.
/// A copy comes back open, so that it stays held until the caller, having
/// given it its final name, closes it; a link comes back as nothing. Fails
/// with EEXIST where `newName` is taken, else as the copy does.
std::optional<FileOperations::Handle> linkOrCopy(FileOperations& files,
                                                 const std::filesystem::path& existing,
                                                 const std::filesystem::path& newName);

/// Moves `from` to `to` unless a name is at `to`: false, with nothing moved,
/// when one is. In one step where the file system can refuse a taken name in
/// a rename (`renameNoReplace`); where it cannot (`renameFlagsUnsupported`:
/// exFAT, many FUSE and network file systems), `noFlags` hears why, and `to`
/// is looked at just before a plain rename. Those two steps run one at a time
/// in the process, so that no two of its writers take one name; they are not
/// one step for another process. Fails with the rename's or the look's
/// FileError.
bool renameIfFree(FileOperations& files, const std::filesystem::path& from,
                  const std::filesystem::path& to,
                  const std::function<void(const FileError&)>& noFlags = {});

/// Gives the whole file at `temporary`, a hidden name its writer made, the
/// name `to` unless that is taken: false, with nothing named, when it is. A
/// hard link does it where the file system allows one (the caller removes
/// the hidden name afterwards); else `renameIfFree`. Nothing is made at `to`
/// before the whole file is, so a write cut short leaves only its hidden
/// file. Fails with the rename's or the look's FileError.
bool nameIfFree(FileOperations& files, const std::filesystem::path& temporary,
                const std::filesystem::path& to);

/// Removes one name, ignoring a failure: for leftovers whose removal changes
/// no outcome (a hidden leftover at worst).
void removeQuietly(FileOperations& files, const std::filesystem::path& path);

/// Removes the names in `folder` that `isLeftover` picks (the hidden files of
/// writes cut short), logging each removal and each failure. A file that its
/// writer still holds is a write in flight, perhaps another process's, and
/// stays; so does a recent one where the file system cannot lock (see
/// `removeUnlessHeld`). A folder that cannot be listed holds none.
void removeLeftovers(FileOperations& files, const std::filesystem::path& folder,
                     const std::function<bool(std::string_view name)>& isLeftover);

}  // namespace norvane::Persistence
