#include "platform/app/exit_files.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace plat {

namespace {

// An entry's life: free -> filling (one registering thread) -> armed ->
// free again, when dropped or through taken (by a removal).
enum : int { kFree = 0, kFilling = 1, kArmed = 2, kTaken = 3 };

struct Entry {
    std::atomic<int> state{kFree};
    pid_t owner = 0;
    int folderFd = AT_FDCWD;
    int lockFd = -1;
    char name[PATH_MAX];
};
static_assert(std::atomic<int>::is_always_lock_free);

Entry g_entries[kMaxExitFiles];

constexpr int kTerminationSignals[] = {SIGTERM, SIGINT, SIGHUP};

// The thread that registers files: the one that makes them. The handler
// runs there, so that it never races that thread making the next file.
std::atomic<pid_t> g_makerThread{0};
static_assert(std::atomic<pid_t>::is_always_lock_free);

extern "C" void RemoveAndEnd(int sig) {
    const int savedErrno = errno;
    const pid_t maker = g_makerThread.load();
    const pid_t self = static_cast<pid_t>(::syscall(SYS_gettid));
    if (maker != 0 && maker != self && ::syscall(SYS_tgkill, ::getpid(), maker, sig) == 0) {
        errno = savedErrno;
        return;
    }
    RemoveFilesAtExit();
    // Re-raised with the default action and let in, it ends the process by
    // that signal. The first process of a PID namespace (a container's)
    // never gets a default action it sends itself: it ends by exit code.
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    ::sigemptyset(&dfl.sa_mask);
    ::sigaction(sig, &dfl, nullptr);
    ::raise(sig);
    sigset_t only;
    ::sigemptyset(&only);
    ::sigaddset(&only, sig);
    ::sigprocmask(SIG_UNBLOCK, &only, nullptr);
    ::_exit(128 + sig);
}

// Installed where the signal has its default action, at every
// registration: a signal set back to the default since (a forked child
// does that) gets the handler again.
void InstallHandlers() {
    for (const int sig : kTerminationSignals) {
        struct sigaction old {};
        if (::sigaction(sig, nullptr, &old) != 0) continue;
        // An ignored signal (nohup) stays ignored; a handler of someone
        // else's stays theirs.
        if ((old.sa_flags & SA_SIGINFO) != 0 || old.sa_handler != SIG_DFL) continue;
        struct sigaction sa {};
        sa.sa_handler = RemoveAndEnd;
        ::sigemptyset(&sa.sa_mask);
        for (const int other : kTerminationSignals) ::sigaddset(&sa.sa_mask, other);
        ::sigaction(sig, &sa, nullptr);
    }
}

ExitFile Register(int folderFd, std::string_view name, int lockFd) {
    if (name.empty() || name.size() >= PATH_MAX || name.find('\0') != std::string_view::npos) return kNoExitFile;
    g_makerThread.store(static_cast<pid_t>(::syscall(SYS_gettid)));
    static std::once_flag atExit;
    std::call_once(atExit, [] { std::atexit(RemoveFilesAtExit); });
    {
        static std::mutex mutex;
        std::lock_guard<std::mutex> lock(mutex);
        InstallHandlers();
    }
    for (int i = 0; i < kMaxExitFiles; ++i) {
        Entry& e = g_entries[i];
        int expected = kFree;
        if (!e.state.compare_exchange_strong(expected, kFilling)) continue;
        e.owner = ::getpid();
        e.folderFd = folderFd;
        e.lockFd = lockFd;
        std::memcpy(e.name, name.data(), name.size());
        e.name[name.size()] = '\0';
        e.state.store(kArmed);
        return i;
    }
    return kNoExitFile;
}

// Whether the entry's name still refers to the file open at its lock
// descriptor: it may have been removed and made again by another process.
bool NamesLockedFile(const Entry& e) {
    struct stat held, named;
    return ::fstat(e.lockFd, &held) == 0 && ::fstatat(e.folderFd, e.name, &named, AT_SYMLINK_NOFOLLOW) == 0 &&
           held.st_dev == named.st_dev && held.st_ino == named.st_ino;
}

}  // namespace

ExitFile RemoveAtExit(std::string_view hostPath) { return Register(AT_FDCWD, hostPath, -1); }

ExitFile RemoveAtExitIn(int folderFd, std::string_view name) {
    if (folderFd < 0 || name.find('/') != std::string_view::npos) return kNoExitFile;
    return Register(folderFd, name, -1);
}

ExitFile RemoveAtExitUnlessShared(std::string_view hostPath, int lockFd) {
    if (lockFd < 0) return kNoExitFile;
    return Register(AT_FDCWD, hostPath, lockFd);
}

ExitSignalsHeld::ExitSignalsHeld() {
    sigset_t held;
    ::sigemptyset(&held);
    for (const int sig : kTerminationSignals) ::sigaddset(&held, sig);
    static_assert(sizeof old_ >= sizeof(sigset_t));
    ::pthread_sigmask(SIG_BLOCK, &held, reinterpret_cast<sigset_t*>(old_));
}

ExitSignalsHeld::~ExitSignalsHeld() { ::pthread_sigmask(SIG_SETMASK, reinterpret_cast<sigset_t*>(old_), nullptr); }

void DropAtExit(ExitFile entry) {
    if (entry < 0 || entry >= kMaxExitFiles) return;
    int expected = kArmed;
    g_entries[entry].state.compare_exchange_strong(expected, kFree);
}

void RemoveFilesAtExit() {
    const pid_t self = ::getpid();
    for (Entry& e : g_entries) {
        int expected = kArmed;
        if (!e.state.compare_exchange_strong(expected, kTaken)) continue;
        if (e.owner != self) {
            e.state.store(kArmed);
            continue;
        }
        // A file other processes hold stays theirs.
        if (e.lockFd < 0 || (::flock(e.lockFd, LOCK_EX | LOCK_NB) == 0 && NamesLockedFile(e)))
            ::unlinkat(e.folderFd, e.name, 0);
        e.state.store(kFree);
    }
}

}  // namespace plat
