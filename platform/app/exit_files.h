#pragma once
// Files that go on every way out of the process: ExitProcess, exit() (the
// toolkit's own too, when its display connection breaks) and a return from
// main, and SIGTERM, SIGINT, SIGHUP and SIGQUIT, whose handler removes them
// and then ends the process by the same signal (SIGQUIT with a core where the
// system makes one; a signal that was ignored stays ignored). The first
// process of a PID namespace cannot end itself by a signal: it ends with exit
// code 128 + the signal. A SIGKILL leaves the files behind; the next run
// clears what it can.
//
// There is room for as many entries as a run makes: blocks of entries that
// are never freed, each new one made by the registering thread and linked in
// when complete, so the handler walks only finished blocks and calls nothing
// but unlink/unlinkat (and flock and fstat for a shared entry). A signal that another
// thread takes is handed to the thread that registers the files, so that the
// removal never races it making the next one. Only the process that made an
// entry removes its file: a forked child that exits leaves its parent's files
// alone.
//
// The handlers are installed once per process, at its first registration or
// hold (a forked child's first one checks them again), and the process and
// thread ids are read once: registering, dropping and holding make no system
// call.
#include <string_view>

namespace plat {

// An entry; kNoExitFile when the name is not one (empty, too long) or no
// memory was left for more entries.
using ExitFile = int;
inline constexpr ExitFile kNoExitFile = -1;

// A host path.
ExitFile RemoveAtExit(std::string_view hostPath);
// A name in an open folder; the descriptor stays open while the entry lasts.
ExitFile RemoveAtExitIn(int folderFd, std::string_view name);
// A host path that is removed only when an exclusive flock on `lockFd` can
// be had, i.e. when no other process holds a lock on the same file, and the
// path still names that file.
ExitFile RemoveAtExitUnlessShared(std::string_view hostPath, int lockFd);
// The file needs no removing any more (finished, renamed or removed by its
// owner). kNoExitFile is ignored.
void DropAtExit(ExitFile entry);

// Holds the removal of SIGTERM, SIGINT, SIGHUP and SIGQUIT back for its life
// (in this thread), so that none finds a file made but not yet registered:
// make and register the file while one lives. A signal that comes meanwhile
// ends the process when the last hold of the thread ends.
class ExitSignalsHeld {
public:
    ExitSignalsHeld();
    ~ExitSignalsHeld();
    ExitSignalsHeld(const ExitSignalsHeld&) = delete;
    ExitSignalsHeld& operator=(const ExitSignalsHeld&) = delete;
};

// Removes every file registered by this process now. ExitProcess and exit()
// call it; safe in a signal handler.
void RemoveFilesAtExit();

}  // namespace plat
