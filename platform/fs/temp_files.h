#pragma once
// The names of the files the program writes under a temporary name, and the
// sweep that removes those a run left behind when it was killed.
//
// A temporary is hidden and carries the number of the process writing it:
// ".<target>.dbi-<pid>-<n>.tmp". Earlier versions named the unpacked items'
// temporaries ".dbi-<pid>-<n>.part"; the sweep knows those too. Whoever makes
// one registers it for removal at exit (platform/app/exit_files.h) before its
// first byte, so only a kill -9 leaves one, for the next run's sweep.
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

// Removes from the folder open at `dirFd` the temporary files of runs that
// ended without removing them: those whose process is gone or whose number
// now belongs to a process started after the file was last written, and
// those named with this process's own number (a dead run's, the number given
// out again: this process sweeps a folder before it writes its own there).
// A live process's are left to it. Returns the names removed.
std::vector<std::string> SweepDeadTempFiles(int dirFd);

// SweepDeadTempFiles, once per folder in this process: a folder swept
// already (known by its device and inode) is not listed again, and nothing
// is removed from it.
std::vector<std::string> SweepDeadTempFilesOnce(int dirFd);

}  // namespace plat
