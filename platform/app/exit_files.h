#pragma once
// Files that go on every way out of the process: ExitProcess, exit() (the
// toolkit's own too, when its display connection breaks) and a return from
// main, and SIGTERM, SIGINT and SIGHUP, whose handler removes them and then
// ends the process by the same signal (a signal that was ignored stays
// ignored). A SIGKILL leaves them behind; the next run clears what it can.
//
// The entries live in fixed storage, so the handler reads only finished
// entries and calls nothing but unlink/unlinkat (and flock and fstat for a
// shared entry). A signal that another thread takes is handed to the thread that
// registers the files, so that the removal never races it making the next
// one. Only the process that made an entry removes its file: a forked child
// that exits leaves its parent's files alone.
#include <string_view>

namespace plat {

// An entry; kNoExitFile when there was no room or the name is too long.
using ExitFile = int;
inline constexpr ExitFile kNoExitFile = -1;
inline constexpr int kMaxExitFiles = 64;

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

// Holds SIGTERM, SIGINT and SIGHUP back for its life (in this thread), so
// that none finds a file made but not yet registered: make and register
// the file while one lives.
class ExitSignalsHeld {
public:
    ExitSignalsHeld();
    ~ExitSignalsHeld();
    ExitSignalsHeld(const ExitSignalsHeld&) = delete;
    ExitSignalsHeld& operator=(const ExitSignalsHeld&) = delete;

private:
    alignas(8) unsigned char old_[128];  // the thread's signal mask before
};

// Removes every file registered by this process now. ExitProcess and exit()
// call it; safe in a signal handler.
void RemoveFilesAtExit();

}  // namespace plat
