/*
 * UniqueFd owns one descriptor, the read and write loops retry EINTR and partial transfers, and
 * the open helpers except CreateNewFile go through OpenRegularFileAt, which opens non-blocking and
 * keeps only regular files.
 */
#include "platform/fs/fdio.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace plat {

void UniqueFd::Reset(int fd) {
    // Resetting to the descriptor already held must not close it, or the owner would keep a closed
    // number.
    if (fd_ >= 0 && fd_ != fd) ::close(fd_);
    fd_ = fd;
}

bool UniqueFd::Close() {
    const int fd = Release();
    // Releasing first leaves the object empty even when close fails.
    return fd < 0 || ::close(fd) == 0;
}

bool WriteAll(int fd, const void* data, std::size_t n) {
    const char* p = static_cast<const char*>(data);
    while (n > 0) {
        const ssize_t w = ::write(fd, p, n);
        if (w < 0 && errno == EINTR) continue;
        // A write of zero bytes sets ENOSPC so the caller sees a reason instead of a stale errno.
        if (w == 0) errno = ENOSPC;
        if (w <= 0) return false;
        p += w;
        n -= static_cast<std::size_t>(w);
    }
    return true;
}

bool ReadAll(int fd, void* data, std::size_t n) {
    char* p = static_cast<char*>(data);
    while (n > 0) {
        const ssize_t r = ::read(fd, p, n);
        if (r < 0 && errno == EINTR) continue;
        // Zero here is end of file before n bytes.
        if (r <= 0) return false;
        p += r;
        n -= static_cast<std::size_t>(r);
    }
    return true;
}

int64_t ReadSome(int fd, void* data, std::size_t n) {
    for (;;) {
        const ssize_t r = ::read(fd, data, n);
        if (r < 0 && errno == EINTR) continue;
        return r;
    }
}

int OpenRegularFile(const char* hostPath, int flags, mode_t mode) {
    return OpenRegularFileAt(AT_FDCWD, hostPath, flags, mode);
}

int OpenRegularFileAt(int dirFd, const char* name, int flags, mode_t mode) {
    int fd;
    do {
        fd = ::openat(dirFd, name, flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, mode);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return -1;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        // st was zero-initialised, so a failed fstat gives EINVAL rather than EISDIR.
        const int why = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
        ::close(fd);
        errno = why;
        return -1;
    }
    const int fl = ::fcntl(fd, F_GETFL);
    // O_NONBLOCK served only the open; clearing it gives callers ordinary blocking reads and
    // writes.
    if (fl >= 0 && (fl & O_NONBLOCK) != 0) ::fcntl(fd, F_SETFL, fl & ~O_NONBLOCK);
    return fd;
}

UniqueFd OpenRegularForReading(const std::string& hostPath, bool follow) {
    return UniqueFd(OpenRegularFile(hostPath.c_str(), O_RDONLY | (follow ? 0 : O_NOFOLLOW)));
}

UniqueFd OpenRegularForWriting(const std::string& hostPath, mode_t mode) {
    return UniqueFd(OpenRegularFile(hostPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW, mode));
}

UniqueFd CreateNewFile(const std::string& hostPath, mode_t mode) {
    int fd;
    do {
        // O_EXCL with O_NOFOLLOW fails with EEXIST on any existing name, a dangling link included.
        fd = ::open(hostPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    } while (fd < 0 && errno == EINTR);
    return UniqueFd(fd);
}

}  // namespace plat
