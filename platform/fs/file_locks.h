#pragma once
// What taking a flock on a file takes: opening the file for it, seeing that
// the name still names the file once it is locked, and waiting a while for
// a lock another process holds.
#include <chrono>
#include <functional>
#include <sys/types.h>

namespace plat {

// Opens the regular file `name` in the folder open at dirFd (AT_FDCWD: a
// path) to lock it: for writing where it may be (an NFS lock that stands
// for a flock needs it), else read-only (a flock needs no write right).
// `flags` may add O_CREAT, with `mode`. A link is refused, the open never
// waits and the descriptor is close-on-exec. -1 otherwise, with errno from
// the read-only open when the one for writing was refused for want of a
// right (EACCES, EPERM, EROFS, ETXTBSY), else from that one. `writeError`,
// when given, gets the errno of a failed open for writing (0 when it
// opened so).
int OpenToLock(int dirFd, const char* name, int flags = 0, mode_t mode = 0, int* writeError = nullptr);

// Whether `name` in the folder open at dirFd (AT_FDCWD: a path), not
// followed, still names the file open at fd: between an open and its lock
// the name may have been removed or given to another file.
bool NamesOpenFile(int dirFd, const char* name, int fd);

// Calls `attempt` until it says it is done or `bound` has passed, with
// pauses between that grow from 1 ms to 50 ms: a holder keeps a lock for a
// moment, unless it is stopped. Whether the last attempt said it was done.
bool RetryWithBackoff(std::chrono::milliseconds bound, const std::function<bool()>& attempt);

}  // namespace plat
