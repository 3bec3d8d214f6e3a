/* Preloaded into the app by its tests: a home whose file system cannot lock,
 * as an NFS home without a reachable lock service answers every flock. Files
 * outside $HOME lock as usual, unless NORVANE_NO_FILE_LOCKS_ANYWHERE is set:
 * then none does.
 *
 * With NORVANE_NO_REOPEN set, a descriptor cannot be opened again through
 * /proc/self/fd: as a terminal that belongs to another user refuses it.
 *
 * With NORVANE_HOLD_OPEN naming a file, an open of it makes "<file>.held"
 * and then waits, up to a minute, until "<file>.go" exists: the app held at
 * a known point of its start, for as long as the test needs.
 *
 * With NORVANE_LOCAL_FOLDERS naming a folder, the machine's local folders
 * where the app locks its claim when its home cannot, /run/user/<uid> and
 * /tmp/net.norvane.app-<uid>, are that folder's run/user/<uid> and
 * tmp/net.norvane.app-<uid>, and files there lock as local files do: the
 * tests' apps leave nothing in the person's runtime or temporary folder. */

#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

static int isUnderHome(int fd) {
    const char* home = getenv("HOME");
    if (home == NULL || home[0] != '/') {
        return 1;
    }
    char link[64];
    char path[PATH_MAX];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t n = readlink(link, path, sizeof path - 1);
    if (n < 0) {
        return 1;
    }
    path[n] = '\0';
    size_t length = strlen(home);
    while (length > 1 && home[length - 1] == '/') {
        --length;
    }
    return strncmp(path, home, length) == 0 && (path[length] == '/' || path[length] == '\0');
}

static const char* localFolders(void) {
    const char* root = getenv("NORVANE_LOCAL_FOLDERS");
    return root != NULL && root[0] == '/' ? root : NULL;
}

/* Whether `path` is `folder` or lies in it. */
static int isIn(const char* path, const char* folder) {
    size_t length = strlen(folder);
    while (length > 1 && folder[length - 1] == '/') {
        --length;
    }
    return strncmp(path, folder, length) == 0 && (path[length] == '/' || path[length] == '\0');
}

static int isUnderLocalFolders(int fd) {
    const char* root = localFolders();
    char link[64];
    char path[PATH_MAX];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t n = root != NULL ? readlink(link, path, sizeof path - 1) : -1;
    if (n < 0) {
        return 0;
    }
    path[n] = '\0';
    return isIn(path, root);
}

/* `path`, or where NORVANE_LOCAL_FOLDERS keeps it, written into `buffer`. */
static const char* localPath(const char* path, char* buffer, size_t size) {
    const char* root = localFolders();
    if (root == NULL || path == NULL) {
        return path;
    }
    char folders[2][64];
    snprintf(folders[0], sizeof folders[0], "/run/user/%u", (unsigned)getuid());
    snprintf(folders[1], sizeof folders[1], "/tmp/net.norvane.app-%u", (unsigned)getuid());
    for (int i = 0; i < 2; ++i) {
        if (isIn(path, folders[i])) {
            const int n = snprintf(buffer, size, "%s%s", root, path);
            return n > 0 && (size_t)n < size ? buffer : path;
        }
    }
    return path;
}

int flock(int fd, int operation) {
    const char* anywhere = getenv("NORVANE_NO_FILE_LOCKS_ANYWHERE");
    if ((anywhere != NULL && anywhere[0] != '\0') ||
        (isUnderHome(fd) && !isUnderLocalFolders(fd))) {
        errno = ENOLCK;
        return -1;
    }
    return (int)syscall(SYS_flock, fd, operation);
}

static int refusesReopening(const char* path) {
    static const char prefix[] = "/proc/self/fd/";
    const char* refused = getenv("NORVANE_NO_REOPEN");
    return refused != NULL && refused[0] != '\0' && path != NULL &&
           strncmp(path, prefix, sizeof prefix - 1) == 0;
}

static void holdIfAsked(const char* path) {
    const char* held = getenv("NORVANE_HOLD_OPEN");
    if (held == NULL || held[0] == '\0' || path == NULL || strcmp(path, held) != 0) {
        return;
    }
    char marker[PATH_MAX];
    snprintf(marker, sizeof marker, "%s.held", held);
    const int made =
        (int)syscall(SYS_openat, AT_FDCWD, marker, O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (made >= 0) {
        close(made);
    }
    snprintf(marker, sizeof marker, "%s.go", held);
    const struct timespec tick = {0, 10 * 1000 * 1000};
    for (int n = 0; n < 6000 && access(marker, F_OK) != 0; ++n) {
        nanosleep(&tick, NULL);
    }
}

static int openOrRefuse(const char* path, int flags, mode_t mode) {
    if (refusesReopening(path)) {
        errno = EACCES;
        return -1;
    }
    holdIfAsked(path);
    char local[PATH_MAX];
    return (int)syscall(SYS_openat, AT_FDCWD, localPath(path, local, sizeof local), flags, mode);
}

int mkdir(const char* path, mode_t mode) {
    char local[PATH_MAX];
    return mkdirat(AT_FDCWD, localPath(path, local, sizeof local), mode);
}

int lstat(const char* path, struct stat* status) {
    char local[PATH_MAX];
    return fstatat(AT_FDCWD, localPath(path, local, sizeof local), status, AT_SYMLINK_NOFOLLOW);
}

int lstat64(const char* path, struct stat64* status) {
    char local[PATH_MAX];
    return fstatat64(AT_FDCWD, localPath(path, local, sizeof local), status, AT_SYMLINK_NOFOLLOW);
}

/* The mode is passed only where the flags ask for one. */
static int takesMode(int flags) {
    return (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE;
}

int open(const char* path, int flags, ...) {
    mode_t mode = 0;
    if (takesMode(flags)) {
        va_list arguments;
        va_start(arguments, flags);
        mode = va_arg(arguments, mode_t);
        va_end(arguments);
    }
    return openOrRefuse(path, flags, mode);
}

/* On 64-bit Linux the two are one call. */
int open64(const char* path, int flags, ...) __attribute__((alias("open")));

/* What fortified callers reach where the flags are not known at compile time. */
int __open_2(const char* path, int flags) {
    return openOrRefuse(path, flags, 0);
}

int __open64_2(const char* path, int flags) {
    return openOrRefuse(path, flags, 0);
}
