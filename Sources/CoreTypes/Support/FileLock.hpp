#pragma once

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

}  // namespace norvane::CoreTypes
