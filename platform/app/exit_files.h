#pragma once
// Files that go when the process ends: at ExitProcess, exit() (the toolkit's
// own too, when its display connection breaks) and a return from main, and
// at every signal whose default action ends the process but SIGKILL and
// SIGSTOP: SIGTERM, SIGINT, SIGHUP, SIGQUIT, SIGABRT, SIGSEGV, SIGBUS,
// SIGILL, SIGFPE, SIGSYS, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF,
// SIGXCPU and SIGPWR. The handler removes them and then ends the process by
// the same signal (with a core where the system makes one; a fault of the
// program's own comes again once the handler returns, so the core shows
// where). A signal that was ignored when the handlers were installed (nohup,
// a background job) stays ignored, and one with another handler keeps it.
// The program ignores SIGXFSZ and SIGPIPE: a write past a file-size limit or
// into a pipe nobody reads fails with its error, which the run reports. The
// first process of a PID namespace cannot end itself by a signal: it ends
// with exit code 128 + the signal. SIGKILL (and anything that ends the
// process without running it) leaves the files; the next run clears what it
// can (temporaries: platform/fs/temp_files.h).
//
// There is room for as many entries as a run makes: blocks of entries that
// are never freed, each new one made by the registering thread and linked in
// when complete, so the handler walks only finished blocks and makes only
// async-signal-safe calls: getpid, sigemptyset, sigaddset and
// pthread_sigmask around the walk, unlinkat for each entry (after flock,
// fstat and fstatat for a shared one), then sigaction, raise, sigprocmask
// and _exit to end by the signal. A handler
// runs on an alternate stack in the threads that registered or held (a
// stack overflow there still removes the files). Only the process that made
// an entry removes its file: a forked child that exits leaves its parent's
// files alone.
//
// The handlers are installed once per process, at its first registration or
// hold (a forked child's first one checks them again), and the process id is
// read once: registering, dropping and holding make no system call but a
// thread's first, which sets its alternate stack.
#include <cstdint>
#include <string_view>

namespace plat {

// An entry, with the generation of its slot: a handle dropped twice, or
// kept after its drop, drops nothing that was registered since. kNoExitFile
// when the name is not one (empty, too long) or no memory was left for more
// entries.
using ExitFile = std::int64_t;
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

// Holds the removal back for its life, in every thread of the process, so
// that no signal finds a file made but not yet registered, whichever thread
// takes it: make and register the file while one lives. A signal that comes
// meanwhile ends the process when the last hold of any thread ends; a hold
// begun while the process ends (its files being removed) waits for the end.
// Not held back: a fault of a thread's own instruction or its abort(), which
// cannot wait; the file of a hold in another thread may then stay.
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
