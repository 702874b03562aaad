#pragma once
// One run of the installer per prefix: two runs at once would share the work
// folder and the progress blocks. A run holds a lock on a file inside the
// prefix for the rest of its life; the system lets go of it when the process
// ends, however it ends, so a killed run never keeps the next one out.
#include <string>

namespace plat {

enum class RunLock {
    Held,         // this process has the prefix to itself from now on
    Busy,         // another live process holds it
    Unavailable,  // no lock could be made (no such folder, not writable, ...)
};

// The lock file's name inside the prefix folder.
inline constexpr const char* kRunLockName = ".dbinstall-run.lock";

// The lock file's host path in that prefix folder.
std::string RunLockPath(const std::string& prefixHostDir);

// Takes the prefix's run lock without waiting. Asking again while it is
// held gives Held. When it is Unavailable, `cause` (if given) gets the
// errno of the step that failed.
RunLock LockPrefixForThisRun(const std::string& prefixHostDir, int* cause = nullptr);

}  // namespace plat
