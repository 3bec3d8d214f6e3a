/* Preloaded into the app by its tests: a home whose file system cannot lock,
 * as an NFS home without a reachable lock service answers every flock. Files
 * outside $HOME lock as usual, unless NORVANE_NO_FILE_LOCKS_ANYWHERE is set:
 * then none does. */

#define _GNU_SOURCE
#include <errno.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/syscall.h>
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

int flock(int fd, int operation) {
    const char* anywhere = getenv("NORVANE_NO_FILE_LOCKS_ANYWHERE");
    if ((anywhere != NULL && anywhere[0] != '\0') || isUnderHome(fd)) {
        errno = ENOLCK;
        return -1;
    }
    return (int)syscall(SYS_flock, fd, operation);
}
