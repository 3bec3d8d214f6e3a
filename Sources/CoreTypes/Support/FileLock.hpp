#pragma once

#include <sys/file.h>

#include <cerrno>
#include <functional>

namespace norvane::CoreTypes {

/// Takes or drops a file lock as flock(2) does: 0, or -1 with errno set.
/// The real call in the app; tests stand in a file system without locks.
using FileLockCall = std::function<int(int fd, int operation)>;

/// Whether a failed flock says that the file system cannot lock at all (an
/// NFS home without a reachable lock service, some FUSE and CIFS mounts),
/// rather than that this lock cannot be had. Such a file system is worked
/// with unlocked, never refused. (ENOTSUP is EOPNOTSUPP on Linux.)
inline bool fileLocksUnsupported(int code) {
    return code == ENOLCK || code == ENOSYS || code == EOPNOTSUPP;
}

/// One try for an exclusive lock on `fd`, never waiting, through
/// interruptions: 0 when taken, else the error number (EWOULDBLOCK while
/// another holds it).
inline int tryExclusiveLock(const FileLockCall& lock, int fd) {
    while (lock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno != EINTR) {
            return errno;
        }
    }
    return 0;
}

}  // namespace norvane::CoreTypes
