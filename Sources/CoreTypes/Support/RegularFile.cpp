#include "CoreTypes/Support/RegularFile.hpp"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace norvane::CoreTypes {

std::string RegularFileError::description() const {
    const auto name = path_.filename().empty() ? path_.string() : path_.filename().string();
    switch (kind_) {
    case Kind::missing:
        return name + " does not exist";
    case Kind::notRegular:
        return name + " is not a regular file";
    case Kind::tooLarge:
        return name + " is larger than " + std::to_string(cap_) + " bytes";
    case Kind::unreadable:
        return name + " could not be read: " + std::strerror(code_);
    }
    return name + " could not be read";
}

namespace {

struct Descriptor {
    int fd;
    ~Descriptor() {
        if (fd >= 0) {
            ::close(fd);
        }
    }
};

/// One read, retried when a signal interrupts it; 0 at the end of the file.
std::size_t readSome(int fd, char* into, std::size_t length, const std::filesystem::path& path) {
    for (;;) {
        const auto n = ::read(fd, into, length);
        if (n >= 0) {
            return static_cast<std::size_t>(n);
        }
        if (errno != EINTR) {
            throw RegularFileError(RegularFileError::Kind::unreadable, path, errno);
        }
    }
}

}  // namespace

std::string readRegularFile(const std::filesystem::path& path, std::size_t cap,
                            RegularFileOptions options, std::string buffer) {
    int flags = O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;
    if (options.noFollow) {
        flags |= O_NOFOLLOW;
    }
    Descriptor file{::open(path.c_str(), flags)};
    if (file.fd < 0) {
        const int error = errno;
        if (error == ENOENT) {
            throw RegularFileError(RegularFileError::Kind::missing, path, error);
        }
        if (error == ELOOP || error == ENXIO) {
            // A refused link, or a socket or FIFO without a writer.
            throw RegularFileError(RegularFileError::Kind::notRegular, path, error);
        }
        throw RegularFileError(RegularFileError::Kind::unreadable, path, error);
    }
    struct stat info {};
    if (::fstat(file.fd, &info) != 0) {
        throw RegularFileError(RegularFileError::Kind::unreadable, path, errno);
    }
    if (!S_ISREG(info.st_mode)) {
        throw RegularFileError(RegularFileError::Kind::notRegular, path);
    }
    if (info.st_size < 0 || static_cast<std::uintmax_t>(info.st_size) > cap) {
        throw RegularFileError(RegularFileError::Kind::tooLarge, path, 0, cap);
    }
    // Read straight into the result, which keeps room past its end so that a
    // parser reading in wide steps can take the bytes where they are.
    const auto expected = static_cast<std::size_t>(info.st_size);
    std::string contents = std::move(buffer);
    contents.reserve(expected + kRegularFileSlack);
    // Only what the old contents do not cover is cleared.
    contents.resize(expected);
    std::size_t filled = 0;
    while (filled < expected) {
        const std::size_t n = readSome(file.fd, contents.data() + filled, expected - filled, path);
        if (n == 0) {
            break;
        }
        filled += n;
    }
    contents.resize(filled);
    if (filled < expected) {
        return contents;
    }
    // The file may grow while it is read; the cap holds regardless.
    char more[64 * 1024];
    for (;;) {
        const std::size_t n = readSome(file.fd, more, sizeof more, path);
        if (n == 0) {
            break;
        }
        if (contents.size() + n > cap) {
            throw RegularFileError(RegularFileError::Kind::tooLarge, path, 0, cap);
        }
        contents.append(more, n);
    }
    return contents;
}

}  // namespace norvane::CoreTypes
