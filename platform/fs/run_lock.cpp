#include "platform/fs/run_lock.h"

#include <cerrno>
#include <fcntl.h>
#include <mutex>
#include <sys/file.h>
#include <unistd.h>

namespace plat {

RunLock LockPrefixForThisRun(const std::string& prefixHostDir) {
    static std::mutex mutex;
    static int heldFd = -1;
    static std::string heldDir;
    std::lock_guard<std::mutex> guard(mutex);
    if (heldFd >= 0 && heldDir == prefixHostDir) return RunLock::Held;
    const std::string path = prefixHostDir + "/" + kRunLockName;
    // Close-on-exec: a program the installer starts must not keep the lock.
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return RunLock::Unavailable;
    while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EINTR) continue;
        const int e = errno;
        ::close(fd);
        return e == EWOULDBLOCK ? RunLock::Busy : RunLock::Unavailable;
    }
    // Kept open on purpose: the lock lasts as long as the process.
    if (heldFd >= 0) ::close(heldFd);
    heldFd = fd;
    heldDir = prefixHostDir;
    return RunLock::Held;
}

}  // namespace plat
