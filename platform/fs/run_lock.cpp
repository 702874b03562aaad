#include "platform/fs/run_lock.h"

#include <cerrno>
#include <fcntl.h>
#include <mutex>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "platform/fs/file_locks.h"
#include "platform/fs/host_files.h"

namespace plat {

namespace {

std::string UserNameOf(uid_t uid) {
    std::vector<char> buf(16384);
    passwd pw{};
    passwd* found = nullptr;
    if (::getpwuid_r(uid, &pw, buf.data(), buf.size(), &found) == 0 && found && found->pw_name && *found->pw_name)
        return found->pw_name;
    return std::to_string(uid);
}

// Opens the lock file, made 0644 when missing; read-only where it may not
// be written. Invalid with `r` saying why otherwise. Close-on-exec: a
// program the installer starts must not keep the lock. A link in its place
// is refused, not followed to a file elsewhere; a FIFO never holds us up.
UniqueFd OpenLockFile(RunLockResult& r) {
    int writeError = 0;
    UniqueFd fd(OpenToLock(AT_FDCWD, r.path.c_str(), O_CREAT, 0644, &writeError));
    const int readError = errno;
    if (fd.valid()) {
        // Whatever the umask: a run as another user must be able to open it.
        struct stat st {};
        if (writeError == 0 && ::fstat(fd.get(), &st) == 0 && (st.st_mode & 07777) != 0644 && st.st_uid == ::geteuid())
            ::fchmod(fd.get(), 0644);
        return fd;
    }
    r.error = writeError;
    if (r.error != EACCES && r.error != EPERM && r.error != EROFS && r.error != ETXTBSY) {
        r.notMade = r.error == ENOSPC || r.error == EDQUOT;
        return fd;
    }
    // Missing, and not to be made: the first failure is the cause.
    if (readError == ENOENT) {
        r.notMade = true;
        return fd;
    }
    r.error = readError;
    struct stat st {};
    if (r.error == EACCES && ::lstat(r.path.c_str(), &st) == 0 && st.st_uid != ::geteuid())
        r.owner = UserNameOf(st.st_uid);
    return fd;
}

// The folder's own lock: its inode cannot be removed or replaced under a
// live run the way its lock file can. Busy or Unavailable in `r` when it is
// not had; the descriptor, close-on-exec, otherwise.
UniqueFd LockFolderItself(const std::string& folderHostPath, RunLockResult& r) {
    UniqueFd fd(::open(folderHostPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.valid() && ::flock(fd.get(), LOCK_EX | LOCK_NB) == 0) return fd;
    r.error = errno;
    r.state = r.error == EWOULDBLOCK ? RunLock::Busy : RunLock::Unavailable;
    return {};
}

// One try at the lock without waiting. Held leaves the descriptors in
// `out`.
RunLockResult TryLock(const std::string& folderHostPath, HeldRunLock& out) {
    RunLockResult r;
    r.path = RunLockPath(folderHostPath);
    // A name removed or replaced between the open and the lock is opened
    // anew; a few rounds are plenty.
    for (int round = 0; round < 8; ++round) {
        r.error = 0;
        r.notMade = false;
        r.owner.clear();
        UniqueFd fd = OpenLockFile(r);
        if (!fd.valid()) {
            r.state = RunLock::Unavailable;
            return r;
        }
        // Without waiting, flock never sleeps, so no signal interrupts it.
        if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
            r.error = errno;
            r.state = r.error == EWOULDBLOCK ? RunLock::Busy : RunLock::Unavailable;
            return r;
        }
        if (NamesOpenFile(AT_FDCWD, r.path.c_str(), fd.get())) {
            UniqueFd folder = LockFolderItself(folderHostPath, r);
            if (!folder.valid()) return r;
            r.state = RunLock::Held;
            out.file = std::move(fd);
            out.folder = std::move(folder);
            return r;
        }
    }
    r.state = RunLock::Unavailable;
    r.error = EAGAIN;
    return r;
}

}  // namespace

std::string RunLockPath(const std::string& folderHostPath) { return folderHostPath + "/" + kRunLockName; }

RunLockResult LockFolderForThisRun(const std::string& folderHostPath) {
    static std::mutex mutex;
    // Kept open on purpose: the locks last as long as the process.
    static std::vector<HeldRunLock> held;
    std::lock_guard<std::mutex> guard(mutex);
    RunLockResult r;
    r.path = RunLockPath(folderHostPath);
    // A second descriptor of a folder we hold would find it locked by us.
    const EntryInfo folder = HostTargetInfo(folderHostPath);
    for (const HeldRunLock& lock : held)
        if (folder.SameObject(OpenFileInfo(lock.folder.get()))) {
            r.state = RunLock::Held;
            return r;
        }
    HeldRunLock lock;
    r = TryLock(folderHostPath, lock);
    if (r.state == RunLock::Held) held.push_back(std::move(lock));
    return r;
}

FolderWriteLock::FolderWriteLock(const std::string& folderHostPath, std::chrono::milliseconds bound) {
    RetryWithBackoff(bound, [&] {
        result_ = TryLock(folderHostPath, lock_);
        return result_.state != RunLock::Busy;
    });
}

}  // namespace plat
