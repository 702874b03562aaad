#include "platform/app/exit_files.h"

#include "platform/app/app.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <pthread.h>
#include <signal.h>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace plat {

namespace {

// An entry's life: free -> filling (one registering thread) -> armed ->
// free again, when dropped or through taken (by a removal).
enum : int { kFree = 0, kFilling = 1, kArmed = 2, kTaken = 3 };
static_assert(std::atomic<int>::is_always_lock_free);
static_assert(std::atomic<pid_t>::is_always_lock_free);

struct Target {
    pid_t owner;
    int folderFd;
    int lockFd;
    char name[PATH_MAX];
};

constexpr int kBlockEntries = 64;

// The states lie together: looking for a free entry reads a few cache lines.
struct Block {
    std::atomic<int> state[kBlockEntries];
    std::atomic<Block*> next{nullptr};
    Target target[kBlockEntries];
};

// The first block needs no allocation; the others are linked in after it.
constinit Block g_first{};

constexpr int kEndingSignals[] = {SIGTERM, SIGINT, SIGHUP, SIGQUIT};

// This process as the entries record it; 0 until its first registration or
// hold, which installs the handlers.
std::atomic<pid_t> g_self{0};
// The thread that registers files: the one that makes them. The handler
// runs there, so that it never races that thread making the next file.
std::atomic<pid_t> g_makerThread{0};
std::atomic<bool> g_hooksSet{false};

// This thread's id (0: not read yet), its holds and the first signal they
// held back.
[[gnu::tls_model("initial-exec")]] thread_local pid_t t_thread = 0;
[[gnu::tls_model("initial-exec")]] thread_local std::atomic<int> t_holds{0};
[[gnu::tls_model("initial-exec")]] thread_local std::atomic<int> t_heldSignal{0};

[[noreturn]] void End(int sig) {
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

extern "C" void RemoveAndEnd(int sig) {
    const int savedErrno = errno;
    if (t_holds.load() > 0) {
        int none = 0;
        t_heldSignal.compare_exchange_strong(none, sig);
        errno = savedErrno;
        return;
    }
    const pid_t maker = g_makerThread.load();
    const pid_t self = static_cast<pid_t>(::syscall(SYS_gettid));
    if (maker != 0 && maker != self && ::syscall(SYS_tgkill, ::getpid(), maker, sig) == 0) {
        errno = savedErrno;
        return;
    }
    End(sig);
}

// The child's only thread is the one that forked; its first registration
// or hold looks at the handlers again.
void AfterForkInChild() {
    g_self.store(0);
    g_makerThread.store(0);
    t_thread = 0;
}

// Installs the handler where a signal has its default action; a forked
// child that set one back to the default gets it again here.
pid_t Prepare() {
    if (!g_hooksSet.exchange(true)) {
        std::atexit(RemoveFilesAtExit);
        ::pthread_atfork(nullptr, nullptr, AfterForkInChild);
    }
    for (const int sig : kEndingSignals) {
        struct sigaction old {};
        if (::sigaction(sig, nullptr, &old) != 0) continue;
        // An ignored signal (nohup) stays ignored; a handler of someone
        // else's stays theirs.
        if ((old.sa_flags & SA_SIGINFO) != 0 || old.sa_handler != SIG_DFL) continue;
        struct sigaction sa {};
        sa.sa_handler = RemoveAndEnd;
        // A hold lets the interrupted call go on.
        sa.sa_flags = SA_RESTART;
        ::sigemptyset(&sa.sa_mask);
        for (const int other : kEndingSignals) ::sigaddset(&sa.sa_mask, other);
        ::sigaction(sig, &sa, nullptr);
    }
    const pid_t self = ::getpid();
    g_self.store(self);
    return self;
}

ExitFile Refused(std::string_view name, const char* why) {
    OutputDebugString("The file " + std::string(name) + " would stay if the program ended now: " + why);
    return kNoExitFile;
}

ExitFile Register(int folderFd, std::string_view name, int lockFd) {
    if (name.empty() || name.size() >= PATH_MAX || name.find('\0') != std::string_view::npos)
        return Refused(name, "not a name a file can have");
    pid_t self = g_self.load(std::memory_order_relaxed);
    if (self == 0) self = Prepare();
    if (t_thread == 0) t_thread = static_cast<pid_t>(::syscall(SYS_gettid));
    g_makerThread.store(t_thread, std::memory_order_relaxed);
    ExitFile first = 0;
    for (Block* block = &g_first;;) {
        for (int i = 0; i < kBlockEntries; ++i) {
            std::atomic<int>& state = block->state[i];
            int expected = kFree;
            if (state.load(std::memory_order_relaxed) != kFree || !state.compare_exchange_strong(expected, kFilling))
                continue;
            Target& t = block->target[i];
            t.owner = self;
            t.folderFd = folderFd;
            t.lockFd = lockFd;
            std::memcpy(t.name, name.data(), name.size());
            t.name[name.size()] = '\0';
            state.store(kArmed);
            return first + i;
        }
        first += kBlockEntries;
        Block* next = block->next.load();
        if (next == nullptr) {
            // Made here, never in the handler; linked in complete.
            Block* made = new (std::nothrow) Block;
            if (made == nullptr) return Refused(name, "no memory for more entries");
            if (block->next.compare_exchange_strong(next, made)) next = made;
            else delete made;  // another thread linked one in first
        }
        block = next;
    }
}

// Whether the entry's name still refers to the file open at its lock
// descriptor: it may have been removed and made again by another process.
bool NamesLockedFile(const Target& e) {
    struct stat held, named;
    return ::fstat(e.lockFd, &held) == 0 && ::fstatat(e.folderFd, e.name, &named, AT_SYMLINK_NOFOLLOW) == 0 &&
           held.st_dev == named.st_dev && held.st_ino == named.st_ino;
}

}  // namespace

ExitFile RemoveAtExit(std::string_view hostPath) { return Register(AT_FDCWD, hostPath, -1); }

ExitFile RemoveAtExitIn(int folderFd, std::string_view name) {
    if (folderFd < 0 || name.find('/') != std::string_view::npos) return Refused(name, "not a name in a folder");
    return Register(folderFd, name, -1);
}

ExitFile RemoveAtExitUnlessShared(std::string_view hostPath, int lockFd) {
    if (lockFd < 0) return Refused(hostPath, "no lock to ask");
    return Register(AT_FDCWD, hostPath, lockFd);
}

ExitSignalsHeld::ExitSignalsHeld() {
    // The handlers are in place before anything is held back.
    if (g_self.load(std::memory_order_relaxed) == 0) Prepare();
    t_holds.fetch_add(1);
    // A hold makes a file: the handler runs here from now on, so that it
    // never removes the files while this thread has one made and not yet
    // registered.
    if (t_thread == 0) t_thread = static_cast<pid_t>(::syscall(SYS_gettid));
    g_makerThread.store(t_thread, std::memory_order_relaxed);
}

ExitSignalsHeld::~ExitSignalsHeld() {
    if (t_holds.fetch_sub(1) != 1) return;
    const int sig = t_heldSignal.exchange(0);
    if (sig == 0) return;
    // Ends as the handler would have, with the other signals kept out.
    sigset_t all;
    ::sigemptyset(&all);
    for (const int other : kEndingSignals) ::sigaddset(&all, other);
    ::pthread_sigmask(SIG_BLOCK, &all, nullptr);
    End(sig);
}

void DropAtExit(ExitFile entry) {
    if (entry < 0) return;
    Block* block = &g_first;
    for (int n = entry / kBlockEntries; n > 0 && block != nullptr; --n) block = block->next.load();
    if (block == nullptr) return;
    int expected = kArmed;
    block->state[entry % kBlockEntries].compare_exchange_strong(expected, kFree);
}

void RemoveFilesAtExit() {
    // A handler that interrupted this walk would skip the entry being
    // removed and end the process before it is gone: the ending signals wait
    // for the walk (a handler already has them held).
    sigset_t ending, before;
    ::sigemptyset(&ending);
    for (const int sig : kEndingSignals) ::sigaddset(&ending, sig);
    ::pthread_sigmask(SIG_BLOCK, &ending, &before);
    const pid_t self = ::getpid();
    for (Block* block = &g_first; block != nullptr; block = block->next.load()) {
        for (int i = 0; i < kBlockEntries; ++i) {
            std::atomic<int>& state = block->state[i];
            int expected = kArmed;
            if (!state.compare_exchange_strong(expected, kTaken)) continue;
            const Target& t = block->target[i];
            if (t.owner != self) {
                state.store(kArmed);
                continue;
            }
            // A file other processes hold stays theirs.
            if (t.lockFd < 0 || (::flock(t.lockFd, LOCK_EX | LOCK_NB) == 0 && NamesLockedFile(t)))
                ::unlinkat(t.folderFd, t.name, 0);
            state.store(kFree);
        }
    }
    ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

}  // namespace plat
