/*
 * Opens a file for flock read-write when allowed, else read-only, checks after locking that the
 * name still names it, and retries an attempt with a capped doubling pause until a deadline.
 */
#include "platform/fs/file_locks.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>

#include "platform/fs/fdio.h"

namespace plat {

int OpenToLock(int dirFd, const char* name, int flags, mode_t mode, int* writeError) {
    int fd = OpenRegularFileAt(dirFd, name, O_RDWR | O_NOFOLLOW | flags, mode);
    const int refused = fd < 0 ? errno : 0;
    if (writeError) *writeError = refused;
    // Only a refusal for want of a right falls back to read-only; any other failure, such as
    // ENOENT, returns with the first errno restored.
    if (fd < 0 && (refused == EACCES || refused == EPERM || refused == EROFS || refused == ETXTBSY))
        fd = OpenRegularFileAt(dirFd, name, O_RDONLY | O_NOFOLLOW);
    else if (fd < 0) errno = refused;
    return fd;
}

bool NamesOpenFile(int dirFd, const char* name, int fd) {
    struct stat held, named;
    return ::fstat(fd, &held) == 0 && ::fstatat(dirFd, name, &named, AT_SYMLINK_NOFOLLOW) == 0 &&
           held.st_dev == named.st_dev && held.st_ino == named.st_ino;
}

bool RetryWithBackoff(std::chrono::milliseconds bound, const std::function<bool()>& attempt) {
    const auto deadline = std::chrono::steady_clock::now() + bound;
    auto pause = std::chrono::milliseconds(1);
    while (!attempt()) {
        // The deadline is checked only after a failed attempt, so attempt runs at least once even
        // with a zero bound.
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(pause);
        pause = std::min(pause * 2, std::chrono::milliseconds(50));
    }
    return true;
}

}  // namespace plat
