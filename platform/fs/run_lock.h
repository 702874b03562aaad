#pragma once
// Locks over what runs of the installer share: one run at a time per prefix
// and per work folder (two prefixes may share a drive C:), and one writer at
// a time in the installer's own library folder.
//
// A lock is an exclusive flock on a lock file in the folder it guards and
// one on the folder itself, both taken without waiting. The kernel holds
// them on the file and the folder, so the folder may be reached through any
// link, and the system lets go of them when the process ends, however it
// ends: a killed run never keeps the next one out. The lock file is made
// 0644 and opened read-only where it may not be written (a lock needs no
// write right), so a file left by a run as another user (root) locks all
// the same; it counts only while its name still names the locked file (one
// removed or replaced between our open and our lock is opened again). A
// lock file removed or replaced under a live run does not let a second run
// in: the folder, which cannot be replaced under it, stays locked.
#include <chrono>
#include <string>
#include <sys/types.h>

#include "platform/fs/fdio.h"

namespace plat {

enum class RunLock {
    Held,         // this process has the folder to itself from now on
    Busy,         // another live process holds it
    Unavailable,  // no lock could be made (no such folder, not writable, ...)
};

// The lock file's name inside the folder it guards.
inline constexpr const char* kRunLockName = ".dbinstall-run.lock";

// The lock file's host path in that folder.
std::string RunLockPath(const std::string& folderHostPath);

// The descriptors that hold a lock.
struct HeldRunLock {
    UniqueFd file;
    UniqueFd folder;
};

// What taking a lock gave.
struct RunLockResult {
    RunLock state = RunLock::Unavailable;
    // The lock file's host path.
    std::string path;
    // Unavailable: the errno value of the step that failed.
    int error = 0;
    // Unavailable because there is no lock file and none can be made.
    bool notMade = false;
    // Unavailable because the file is there but this user may open it
    // neither way: the name of its owner (the uid as a number when it has
    // no name); "" otherwise.
    std::string owner;
};

// Takes the folder's run lock without waiting, for the rest of the process.
// Asking again for a folder this process holds (by any path) gives Held.
RunLockResult LockFolderForThisRun(const std::string& folderHostPath);

// The folder's lock for a while (writing into a folder every run of the
// user shares): waited for up to `bound`, let go when the object goes.
class FolderWriteLock {
public:
    FolderWriteLock(const std::string& folderHostPath, std::chrono::milliseconds bound);
    FolderWriteLock(const FolderWriteLock&) = delete;
    FolderWriteLock& operator=(const FolderWriteLock&) = delete;

    // Held, Busy (another kept it all the while) or Unavailable.
    const RunLockResult& Result() const { return result_; }
    bool Held() const { return result_.state == RunLock::Held; }

private:
    RunLockResult result_;
    HeldRunLock lock_;
};

}  // namespace plat
