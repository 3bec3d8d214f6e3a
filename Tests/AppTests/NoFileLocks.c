/* Preloaded into the app by its tests: a file system that cannot lock, as an
 * NFS home without a reachable lock service answers every flock. */

#include <errno.h>
#include <sys/file.h>

int flock(int fd, int operation) {
    (void)fd;
    (void)operation;
    errno = ENOLCK;
    return -1;
}
