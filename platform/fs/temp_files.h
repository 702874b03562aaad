#pragma once
// The names of the files the program writes under a temporary name, how one
// is made, and the sweep that removes those whose writer is gone.
//
// A temporary is hidden: ".<target>.dbi-<pid>-<n>.tmp" (earlier versions
// named the unpacked items' ".dbi-<pid>-<n>.part"; the sweep knows those
// too). The number in the name is for people only: the writer holds an
// exclusive flock on the file from before its name is visible until it is
// renamed into place or removed, and a sweep removes only a temporary it can
// lock, whoever made it, in whatever PID namespace or on whatever host. The
// writer registers it for removal at exit (platform/app/exit_files.h) before
// its first byte; what a way out that removes nothing leaves (SIGKILL, a
// power cut) has no lock any more, and the next sweep of its folder takes it.
#include <string>
#include <string_view>
#include <vector>

namespace plat {

// This process's number, read once (and again in a forked child).
int CurrentProcessId();

// The temporary name of attempt `n` at writing `target` in process `pid`; a
// long target is cut so that the name stays one folder entry.
std::string TempFileName(std::string_view target, int pid, unsigned n);

// The process a temporary file's name carries; 0 when the name is none.
int TempFileOwner(std::string_view name);

// Makes a new temporary for `target` in the folder open at `dirFd` (which may
// be an O_PATH descriptor), open for writing with `mode` (& ~umask) and
// locked: an unnamed file (O_TMPFILE) is locked and then linked under its
// name, so that no sweep ever sees it unlocked. Where the file system or the
// system cannot do that, it is made under its name and locked at once; a
// sweep that takes it in between removes it before its first byte, which the
// writer sees (the name no longer names its file) and takes the next name.
// On a file system that locks nothing it stays unlocked, and no sweep can
// take it either. The descriptor (-1, errno set, when none could be made) and the name in
// `name`.
int CreateTempFile(int dirFd, std::string_view target, unsigned mode, std::string& name);

// Removes from the folder open at `dirFd` the temporary files no writer holds:
// each regular file named as a temporary that this process can lock
// exclusively without waiting, and that its name still names once locked.
// Returns the names removed.
std::vector<std::string> SweepDeadTempFiles(int dirFd);

// SweepDeadTempFiles, once per folder in this process: a folder swept
// already (known by its device and inode) is not listed again, and nothing
// is removed from it.
std::vector<std::string> SweepDeadTempFilesOnce(int dirFd);

}  // namespace plat
