#include "Persistence/FileOperations.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <mutex>
#include <system_error>

#include "CoreTypes/Logging/Log.hpp"
#include "CoreTypes/Support/DanglingLink.hpp"
#include "CoreTypes/Support/RegularFile.hpp"

namespace norvane::Persistence {

namespace fs = std::filesystem;

namespace {

[[noreturn]] void fail(int code) {
    throw FileError(code);
}

[[noreturn]] void failWithErrno() {
    fail(errno);
}

FileIdentity identityOf(const struct stat& st) {
    return FileIdentity{
        .device = static_cast<std::uint64_t>(st.st_dev),
        .inode = static_cast<std::uint64_t>(st.st_ino),
        .size = static_cast<std::int64_t>(st.st_size),
        .modifiedNanoseconds = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 +
                               static_cast<std::int64_t>(st.st_mtim.tv_nsec),
        .changedNanoseconds = static_cast<std::int64_t>(st.st_ctim.tv_sec) * 1'000'000'000 +
                              static_cast<std::int64_t>(st.st_ctim.tv_nsec),
    };
}

/// What a try for a file's lock came to.
enum class HeldLock {
    taken,
    /// Another holds it.
    refused,
    /// The file system cannot lock (see CoreTypes::fileLocksUnsupported).
    unsupported,
};

/// One try for the lock, never waiting, through interruptions; any other
/// failure throws.
HeldLock tryLockFile(const CoreTypes::FileLockCall& lock, int fd) {
    const int code = CoreTypes::tryExclusiveLock(lock, fd);
    if (code == 0) {
        return HeldLock::taken;
    }
    if (code == EWOULDBLOCK) {
        return HeldLock::refused;
    }
    if (CoreTypes::fileLocksUnsupported(code)) {
        return HeldLock::unsupported;
    }
    fail(code);
}

/// A new file at `path`, locked for as long as it stays open, so that a sweep
/// of leftovers, perhaps in another process, never takes it from its writer.
/// The lock is never waited for: a new file can be held only by a sweep, and
/// a sweep that holds it, or removed its name before the lock was taken, is
/// taking it away; the file is then made again once the name is free. Where
/// the file system cannot lock, the file is made unlocked.
int createHeld(const CoreTypes::FileLockCall& lock, CoreTypes::Clock& clock, const fs::path& path,
               mode_t mode) {
    // A sweep in another process may be descheduled between its lock and
    // the removal, so the name is waited for by time; the bound keeps a file
    // that some stranger holds from stalling its writer.
    const auto deadline = clock.now() + FileOperations::sweepWait;
    bool madeBefore = false;
    for (;;) {
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (fd < 0) {
            const int code = errno;
            // Our earlier file, whose sweep has not yet removed the name.
            if (code == EEXIST && madeBefore && clock.now() < deadline) {
                clock.sleepFor(FileOperations::sweepRetryInterval);
                continue;
            }
            fail(code);
        }
        madeBefore = true;
        struct stat st {};
        HeldLock held = HeldLock::refused;
        try {
            held = tryLockFile(lock, fd);
            if (held != HeldLock::refused && ::fstat(fd, &st) != 0) {
                failWithErrno();
            }
        } catch (const FileError&) {
            ::close(fd);
            (void)::unlink(path.c_str());
            throw;
        }
        if (held != HeldLock::refused && st.st_nlink > 0) {
            return fd;
        }
        // The name is the sweep's to remove: removed here, it could take a
        // file made again under it.
        ::close(fd);
        if (clock.now() >= deadline) {
            fail(EAGAIN);
        }
        clock.sleepFor(FileOperations::sweepRetryInterval);
    }
}

/// All of `bytes` written to `file`, through short writes and interruptions.
void writeAll(int file, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(file, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            failWithErrno();
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
}

/// All that is left to read of `source`, appended to `target`, in pieces;
/// how many bytes that was.
std::uint64_t copyContents(int source, int target) {
    char piece[64 * 1024];
    std::uint64_t copied = 0;
    for (;;) {
        const ssize_t n = ::read(source, piece, sizeof piece);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            failWithErrno();
        }
        if (n == 0) {
            return copied;
        }
        writeAll(target, std::string_view(piece, static_cast<std::size_t>(n)));
        copied += static_cast<std::uint64_t>(n);
    }
}

/// Whether the file behind `fd` changed within `age` of now, by the system's
/// wall clock; a change dated in the future (a server's clock ahead) counts.
bool changedWithin(int fd, std::chrono::seconds age) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        failWithErrno();
    }
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    const auto changed =
        std::chrono::seconds(st.st_mtim.tv_sec) + std::chrono::nanoseconds(st.st_mtim.tv_nsec);
    const auto current = std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
    return current - changed <= age;
}

/// Where a look or an open failed as if nothing were there (no entry, a path
/// through something that is no folder, links that never end), but the
/// nearest name on the way is a symbolic link whose target is missing (the
/// name itself, the support folder or a folder above): what lies beyond it
/// is out of reach, as when the volume or folder it points into is away.
void failIfALinkOutOfReach(const fs::path& path, int code) {
    if (code != ENOENT && code != ENOTDIR && code != ELOOP) {
        return;
    }
    if (auto dangling = CoreTypes::danglingLinkOnTheWay(path)) {
        throw FileError::outOfReach(code, std::move(*dangling), path);
    }
}

class PosixFileOperations final : public FileOperations {
public:
    explicit PosixFileOperations(SystemCalls calls)
        : lock_(calls.lock ? std::move(calls.lock) : CoreTypes::FileLockCall(&::flock)),
          open_(calls.open ? std::move(calls.open) : OpenCall([](const char* path, int flags) {
              return ::open(path, flags);
          })),
          clock_(calls.clock ? std::move(calls.clock) : CoreTypes::SystemClock::shared()) {}

    bool exists(const fs::path& path) override {
        struct stat st {};
        if (::lstat(path.c_str(), &st) == 0) {
            return true;
        }
        // Only "no such entry" says that nothing is there; a folder on the
        // way that cannot be searched, or that is a link whose target is
        // away, hides what it holds.
        const int code = errno;
        if (code == ENOENT) {
            failIfALinkOutOfReach(path, code);
            return false;
        }
        fail(code);
    }

    std::optional<FileIdentity> identity(const fs::path& path) override {
        struct stat st {};
        if (::stat(path.c_str(), &st) != 0) {
            return std::nullopt;
        }
        return identityOf(st);
    }

    std::string read(const fs::path& path, std::size_t cap) override {
        return readInto(path, cap, {});
    }

    std::string readInto(const fs::path& path, std::size_t cap, std::string buffer) override {
        using CoreTypes::RegularFileError;
        try {
            return CoreTypes::readRegularFile(path, cap, {}, std::move(buffer));
        } catch (const RegularFileError& e) {
            failIfALinkOutOfReach(path, e.code());
            switch (e.kind()) {
                case RegularFileError::Kind::notRegular:
                    throw FileError(e.code(), "not a regular file");
                case RegularFileError::Kind::tooLarge:
                    throw FileError(e.code(), "larger than " + std::to_string(cap) + " bytes");
                case RegularFileError::Kind::missing:
                case RegularFileError::Kind::unreadable:
                    break;
            }
            fail(e.code());
        }
    }

    void createDirectories(const fs::path& path) override {
        std::error_code ec;
        fs::create_directories(path, ec);
        if (ec) {
            // A link on the way whose target is away stands where a folder
            // would be made ("File exists"): say so instead.
            if (auto dangling = CoreTypes::danglingLinkOnTheWay(path)) {
                const int code = dangling->goesRound() ? ELOOP : ENOENT;
                throw FileError::outOfReach(code, std::move(*dangling), path);
            }
            fail(ec.value());
        }
    }

    void makeDirectory(const fs::path& path, unsigned mode) override {
        if (::mkdir(path.c_str(), static_cast<mode_t>(mode)) != 0) {
            failWithErrno();
        }
    }

    Handle create(const fs::path& path) override {
        // 0666 under the umask: the platform's default permissions.
        return createHeld(lock_, *clock_, path, 0666);
    }

    Handle createPrivate(const fs::path& path) override {
        const int fd = createHeld(lock_, *clock_, path, 0600);
        // The umask may have taken away more than group and others' access.
        if (::fchmod(fd, 0600) != 0) {
            const int code = errno;
            ::close(fd);
            ::unlink(path.c_str());
            fail(code);
        }
        return fd;
    }

    void write(Handle file, std::string_view bytes) override { writeAll(file, bytes); }

    void flush(Handle file) override {
        while (::fsync(file) != 0) {
            if (errno != EINTR) {
                failWithErrno();
            }
        }
    }

    void close(Handle file) noexcept override { ::close(file); }

    bool isSymbolicLink(const fs::path& path) override {
        struct stat st {};
        return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
    }

    void link(const fs::path& existing, const fs::path& newName) override {
        // link(2) would name the link itself: a second name for a link whose
        // target later goes away holds nothing.
        if (::linkat(AT_FDCWD, existing.c_str(), AT_FDCWD, newName.c_str(), AT_SYMLINK_FOLLOW) !=
            0) {
            failWithErrno();
        }
    }

    Handle copy(const fs::path& existing, const fs::path& newName) override {
        const int source = ::open(existing.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
        if (source < 0) {
            const int code = errno;
            failIfALinkOutOfReach(existing, code);
            if (code == ENXIO) {
                throw FileError(code, "not a regular file");  // a socket
            }
            fail(code);
        }
        struct stat st {};
        if (::fstat(source, &st) != 0) {
            const int code = errno;
            ::close(source);
            fail(code);
        }
        if (!S_ISREG(st.st_mode)) {
            ::close(source);
            // Reading a FIFO or a device could block or never end.
            throw FileError(0, "not a regular file");
        }
        int copied = -1;
        try {
            copied = createHeld(lock_, *clock_, newName, 0666);
            const std::uint64_t bytes = copyContents(source, copied);
            // Read to its end with no check, a file another program rewrites
            // meanwhile gives a copy of no state it ever held.
            struct stat after {};
            if (::fstat(source, &after) != 0) {
                failWithErrno();
            }
            if (bytes != static_cast<std::uint64_t>(st.st_size) ||
                !identityOf(st).sameContents(identityOf(after))) {
                throw FileError::changedWhileCopied();
            }
            flush(copied);
        } catch (const FileError&) {
            ::close(source);
            if (copied >= 0) {
                ::close(copied);
                (void)::unlink(newName.c_str());
            }
            throw;
        }
        ::close(source);
        return copied;
    }

    void rename(const fs::path& from, const fs::path& to) override {
        if (::rename(from.c_str(), to.c_str()) != 0) {
            failWithErrno();
        }
    }

    void renameNoReplace(const fs::path& from, const fs::path& to) override {
        if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) != 0) {
            failWithErrno();
        }
    }

    void exchange(const fs::path& a, const fs::path& b) override {
        if (::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) != 0) {
            failWithErrno();
        }
    }

    void remove(const fs::path& path) override {
        if (::unlink(path.c_str()) != 0) {
            failWithErrno();
        }
    }

    bool removeUnlessHeld(const fs::path& path) override {
        const int fd = open_(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) {
            const int code = errno;
            // A symbolic link is nothing our writers make: removed as any
            // name is. Any other failure (no descriptor or memory to spare,
            // a stale or slow network file system) says nothing of a writer's
            // hold or of the file's age: it stays for the next sweep.
            if (code != ELOOP) {
                fail(code);
            }
            remove(path);
            return true;
        }
        bool held = false;
        try {
            switch (tryLockFile(lock_, fd)) {
                case HeldLock::taken:
                    break;
                case HeldLock::refused:
                    held = true;
                    break;
                case HeldLock::unsupported:
                    // No writer's hold can be seen: only a file long left
                    // alone is no write in flight.
                    held = changedWithin(fd, unlockedLeftoverAge);
                    break;
            }
        } catch (const FileError&) {
            ::close(fd);
            throw;
        }
        if (held) {
            ::close(fd);
            return false;
        }
        // Removed while the lock is ours, so that no writer takes the file
        // in between (see `createHeld`).
        const int removed = ::unlink(path.c_str());
        const int code = errno;
        ::close(fd);
        if (removed != 0) {
            fail(code);
        }
        return true;
    }

    void flushDirectory(const fs::path& path) override {
        const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) {
            failWithErrno();
        }
        const int result = ::fsync(fd);
        const int code = errno;
        ::close(fd);
        if (result != 0) {
            fail(code);
        }
    }

    std::vector<std::string> list(const fs::path& directory) override {
        DIR* dir = ::opendir(directory.c_str());
        if (dir == nullptr) {
            const int code = errno;
            failIfALinkOutOfReach(directory, code);
            fail(code);
        }
        std::vector<std::string> names;
        errno = 0;
        while (const dirent* entry = ::readdir(dir)) {
            const std::string_view name(entry->d_name);
            if (name != "." && name != "..") {
                names.emplace_back(name);
            }
        }
        const int code = errno;
        ::closedir(dir);
        if (code != 0) {
            fail(code);
        }
        return names;
    }

    void removeAll(const fs::path& path) override {
        std::error_code ec;
        fs::remove_all(path, ec);
        if (ec) {
            fail(ec.value());
        }
    }

private:
    CoreTypes::FileLockCall lock_;
    OpenCall open_;
    std::shared_ptr<CoreTypes::Clock> clock_;
};

}  // namespace

std::string FileError::description() const {
    if (!reason_.empty()) {
        return reason_;
    }
    std::string text = std::generic_category().message(code_);
    if (!detail_.empty()) {
        text += " (" + detail_ + ")";
    }
    return text;
}

std::string FileError::descriptionFrom(const fs::path& path) const {
    if (!link_) {
        return description();
    }
    return std::generic_category().message(code_) + " (" + link_->describeFrom(path) + ")";
}

CoreTypes::Date FileIdentity::modifiedAt() const {
    return CoreTypes::Date::fromUnixSeconds(static_cast<double>(modifiedNanoseconds) / 1e9);
}

std::string couldNotLookIn(const fs::path& folder, const FileError& error) {
    return "could not look in " + folder.string() + ": " + error.descriptionFrom(folder);
}

CoreTypes::PersistenceError cannotLookIn(const fs::path& folder, const FileError& error,
                                         LookingFor purpose) {
    const std::string reason = couldNotLookIn(folder, error);
    return purpose == LookingFor::write ? CoreTypes::PersistenceError::writeFailed(reason)
                                        : CoreTypes::PersistenceError::unreadable(reason);
}

bool isThere(FileOperations& files, const fs::path& path, LookingFor purpose) {
    try {
        return files.exists(path);
    } catch (const FileError& e) {
        // Not a first launch, nor a file to recover from or write over: what
        // the folder holds cannot be told.
        throw cannotLookIn(path.parent_path(), e, purpose);
    }
}

std::optional<FileOperations::Handle> linkOrCopy(FileOperations& files, const fs::path& existing,
                                                 const fs::path& newName) {
    try {
        files.link(existing, newName);
        return std::nullopt;
    } catch (const FileError& e) {
        // A link is only a shortcut: wherever it is refused (another file
        // system, one without hard links, a file the kernel protects from
        // this user), a copy does as well. Only a name taken stops both.
        if (e.code() == EEXIST) {
            throw;
        }
    }
    return files.copy(existing, newName);
}

bool renameIfFree(FileOperations& files, const fs::path& from, const fs::path& to,
                  const std::function<void(const FileError&)>& noFlags) {
    try {
        files.renameNoReplace(from, to);
        return true;
    } catch (const FileError& e) {
        if (e.code() == EEXIST) {
            return false;
        }
        if (!renameFlagsUnsupported(e.code())) {
            throw;
        }
        if (noFlags) {
            noFlags(e);
        }
    }
    static std::mutex naming;
    std::lock_guard lock(naming);
    if (files.exists(to)) {
        return false;
    }
    files.rename(from, to);
    return true;
}

bool nameIfFree(FileOperations& files, const fs::path& temporary, const fs::path& to) {
    try {
        files.link(temporary, to);
        return true;
    } catch (const FileError& e) {
        if (e.code() == EEXIST) {
            return false;
        }
    }
    return renameIfFree(files, temporary, to);
}

void removeQuietly(FileOperations& files, const fs::path& path) {
    try {
        files.remove(path);
    } catch (const FileError&) {
    }
}

void removeLeftovers(FileOperations& files, const fs::path& folder,
                     const std::function<bool(std::string_view name)>& isLeftover) {
    std::vector<std::string> names;
    try {
        names = files.list(folder);
    } catch (const FileError&) {
        return;  // no folder yet, or none to read: nothing left over either
    }
    for (const auto& name : names) {
        if (!isLeftover(name)) {
            continue;
        }
        try {
            if (!files.removeUnlessHeld(folder / name)) {
                continue;  // a write in flight
            }
            CoreTypes::Log::persistence().info("Removed the leftover %{public}s.", name.c_str());
        } catch (const FileError& e) {
            CoreTypes::Log::persistence().error(
                "Could not remove the leftover %{public}s: %{public}s", name.c_str(),
                e.description().c_str());
        }
    }
}

std::shared_ptr<FileOperations> FileOperations::posix() {
    static const std::shared_ptr<FileOperations> shared =
        std::make_shared<PosixFileOperations>(SystemCalls{});
    return shared;
}

std::shared_ptr<FileOperations> FileOperations::posix(CoreTypes::FileLockCall lock) {
    return posix(SystemCalls{.lock = std::move(lock)});
}

std::shared_ptr<FileOperations> FileOperations::posix(SystemCalls calls) {
    return std::make_shared<PosixFileOperations>(std::move(calls));
}

}  // namespace norvane::Persistence
