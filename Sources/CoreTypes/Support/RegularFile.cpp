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

}  // namespace

std::string readRegularFile(const std::filesystem::path& path, std::size_t cap,
                            RegularFileOptions options) {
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
    std::string contents;
    contents.reserve(static_cast<std::size_t>(info.st_size));
    char buffer[64 * 1024];
    for (;;) {
        const auto n = ::read(file.fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            throw RegularFileError(RegularFileError::Kind::unreadable, path, errno);
        }
        if (n == 0) {
            break;
        }
        // The file may grow while it is read; the cap holds regardless.
        if (contents.size() + static_cast<std::size_t>(n) > cap) {
            throw RegularFileError(RegularFileError::Kind::tooLarge, path, 0, cap);
        }
        contents.append(buffer, static_cast<std::size_t>(n));
    }
    return contents;
}

}  // namespace norvane::CoreTypes
