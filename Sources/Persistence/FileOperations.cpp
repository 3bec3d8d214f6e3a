#include "Persistence/FileOperations.hpp"

#include <dirent.h>
#include <stdio.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

#include "CoreTypes/Logging/Log.hpp"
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
    };
}

/// flock, through interruptions; false when another holds the lock.
bool lock(int fd, int operation) {
    while (::flock(fd, operation) != 0) {
        if (errno == EWOULDBLOCK) {
            return false;
        }
        if (errno != EINTR) {
            failWithErrno();
        }
    }
    return true;
}

/// A new file at `path`, locked for as long as it stays open, so that a sweep
/// of leftovers, perhaps in another process, never takes it from its writer.
/// A sweep that removed the name between the creation and the lock leaves
/// the file without links: it is then made again.
int createHeld(const fs::path& path, mode_t mode) {
    constexpr int kAttempts = 8;
    for (int attempt = 1;; ++attempt) {
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (fd < 0) {
            failWithErrno();
        }
        struct stat st {};
        try {
            (void)lock(fd, LOCK_EX);
            if (::fstat(fd, &st) != 0) {
                failWithErrno();
            }
        } catch (const FileError&) {
            ::close(fd);
            (void)::unlink(path.c_str());
            throw;
        }
        if (st.st_nlink > 0) {
            return fd;
        }
        ::close(fd);
        if (attempt == kAttempts) {
            fail(EAGAIN);
        }
    }
}

class PosixFileOperations final : public FileOperations {
public:
    bool exists(const fs::path& path) override {
        struct stat st {};
        return ::lstat(path.c_str(), &st) == 0;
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
        return createHeld(path, 0666);
    }

    Handle createPrivate(const fs::path& path) override {
        const int fd = createHeld(path, 0600);
        // The umask may have taken away more than group and others' access.
        if (::fchmod(fd, 0600) != 0) {
            const int code = errno;
            ::close(fd);
            ::unlink(path.c_str());
            fail(code);
        }
        return fd;
    }

    void write(Handle file, std::string_view bytes) override {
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

    void flush(Handle file) override {
        while (::fsync(file) != 0) {
            if (errno != EINTR) {
                failWithErrno();
            }
        }
    }

    void close(Handle file) noexcept override { ::close(file); }

    void link(const fs::path& existing, const fs::path& newName) override {
        if (::link(existing.c_str(), newName.c_str()) != 0) {
            failWithErrno();
        }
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

    void remove(const fs::path& path) override {
        if (::unlink(path.c_str()) != 0) {
            failWithErrno();
        }
    }

    bool removeUnlessHeld(const fs::path& path) override {
        const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) {
            // Nothing our writers hold (a link, a file we may not read):
            // removed as any name is, or the reason why not.
            remove(path);
            return true;
        }
        if (!lock(fd, LOCK_EX | LOCK_NB)) {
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
            failWithErrno();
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
};

}  // namespace

std::string FileError::description() const {
    return reason_.empty() ? std::generic_category().message(code_) : reason_;
}

CoreTypes::Date FileIdentity::modifiedAt() const {
    return CoreTypes::Date::fromUnixSeconds(static_cast<double>(modifiedNanoseconds) / 1e9);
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
    static const std::shared_ptr<FileOperations> shared = std::make_shared<PosixFileOperations>();
    return shared;
}

}  // namespace norvane::Persistence
