#include "platform/fs/run_lock.h"

#include <cerrno>
#include <fcntl.h>
#include <mutex>
#include <sys/file.h>

#include "platform/fs/fdio.h"

namespace plat {

RunLock LockPrefixForThisRun(const std::string& prefixHostDir) {
    static std::mutex mutex;
    // Kept open on purpose: the lock lasts as long as the process.
    static UniqueFd held;
    static std::string heldDir;
    std::lock_guard<std::mutex> guard(mutex);
    if (held.valid() && heldDir == prefixHostDir) return RunLock::Held;
    const std::string path = prefixHostDir + "/" + kRunLockName;
    // Close-on-exec: a program the installer starts must not keep the lock.
    UniqueFd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fd.valid()) return RunLock::Unavailable;
    // Without waiting, flock never sleeps, so no signal interrupts it.
    if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) return errno == EWOULDBLOCK ? RunLock::Busy : RunLock::Unavailable;
    held = std::move(fd);
    heldDir = prefixHostDir;
    return RunLock::Held;
}

}  // namespace plat
