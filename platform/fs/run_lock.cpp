#include "platform/fs/run_lock.h"

#include <cerrno>
#include <fcntl.h>
#include <mutex>
#include <sys/file.h>

#include "platform/fs/fdio.h"

namespace plat {

std::string RunLockPath(const std::string& prefixHostDir) { return prefixHostDir + "/" + kRunLockName; }

RunLock LockPrefixForThisRun(const std::string& prefixHostDir, int* cause) {
    static std::mutex mutex;
    // Kept open on purpose: the lock lasts as long as the process.
    static UniqueFd held;
    static std::string heldDir;
    std::lock_guard<std::mutex> guard(mutex);
    if (held.valid() && heldDir == prefixHostDir) return RunLock::Held;
    const auto unavailable = [cause] {
        if (cause) *cause = errno;
        return RunLock::Unavailable;
    };
    const std::string path = RunLockPath(prefixHostDir);
    // Close-on-exec: a program the installer starts must not keep the lock.
    // A link in its place is refused, not followed to a file elsewhere.
    UniqueFd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fd.valid()) return unavailable();
    // Without waiting, flock never sleeps, so no signal interrupts it.
    if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) return errno == EWOULDBLOCK ? RunLock::Busy : unavailable();
    held = std::move(fd);
    heldDir = prefixHostDir;
    return RunLock::Held;
}

}  // namespace plat
