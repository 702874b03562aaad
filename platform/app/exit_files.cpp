#include "platform/app/exit_files.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <signal.h>
#include <sys/file.h>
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

extern "C" void RemoveAndEnd(int sig) {
    const int savedErrno = errno;
    RemoveFilesAtExit();
    // The signal is blocked while this runs: re-raised with the default
    // action, it ends the process as soon as the handler returns.
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    ::sigemptyset(&dfl.sa_mask);
    ::sigaction(sig, &dfl, nullptr);
    ::raise(sig);
    errno = savedErrno;
}

extern "C" void RemoveAtNormalExit() { RemoveFilesAtExit(); }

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
    std::atexit(RemoveAtNormalExit);
}

ExitFile Register(int folderFd, std::string_view name, int lockFd) {
    if (name.empty() || name.size() >= PATH_MAX || name.find('\0') != std::string_view::npos) return kNoExitFile;
    static std::once_flag installed;
    std::call_once(installed, InstallHandlers);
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
        if (e.lockFd < 0 || ::flock(e.lockFd, LOCK_EX | LOCK_NB) == 0) ::unlinkat(e.folderFd, e.name, 0);
        e.state.store(kFree);
    }
}

}  // namespace plat
