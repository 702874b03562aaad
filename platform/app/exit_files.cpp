#include "platform/app/exit_files.h"

#include "platform/app/app.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <pthread.h>
#include <signal.h>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace plat {

namespace {

// An entry's state word: its generation above the two bits of its state.
// Free -> filling (one registering thread) -> armed -> free again, when
// dropped or through taken (by a removal). Each registration gives the entry
// a new generation, which its handle carries: a stale handle drops nothing.
enum : uint64_t { kFree = 0, kFilling = 1, kArmed = 2, kTaken = 3, kStateBits = 3 };
constexpr uint64_t kGenerationMask = 0x7FFFFFFF;  // what a handle has room for
static_assert(std::atomic<uint64_t>::is_always_lock_free);
static_assert(std::atomic<pid_t>::is_always_lock_free);

constexpr uint64_t Word(uint64_t generation, uint64_t state) { return generation << 2 | state; }
constexpr uint64_t GenerationOf(uint64_t word) { return word >> 2; }

struct Target {
    pid_t owner;
    int folderFd;
    int lockFd;
    char name[PATH_MAX];
};

constexpr int kBlockEntries = 64;

// The states lie together: looking for a free entry reads a few cache lines.
struct Block {
    std::atomic<uint64_t> state[kBlockEntries];
    std::atomic<Block*> next{nullptr};
    Target target[kBlockEntries];
};

// The first block needs no allocation; the others are linked in after it.
constinit Block g_first{};

// Every signal whose default action ends the process, but SIGKILL and
// SIGSTOP, which no handler sees, and SIGXFSZ and SIGPIPE, which the program
// ignores (a write then fails with its error).
constexpr int kEndingSignals[] = {SIGTERM, SIGINT,  SIGHUP,  SIGQUIT, SIGABRT,   SIGSEGV, SIGBUS,  SIGILL, SIGFPE,
                                  SIGSYS,  SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU, SIGPWR};

// This process as the entries record it; 0 until its first registration or
// hold, which installs the handlers.
std::atomic<pid_t> g_self{0};
std::atomic<bool> g_hooksSet{false};

// The holds of all threads together: their number, the first signal they
// held back, and whether the process is ending (its files being removed).
// One word, so that the last hold to end and a handler that comes at that
// moment agree on who ends the process.
constexpr uint64_t kHoldCount = 0xFFFFFFFF, kEnding = uint64_t{1} << 40;
constexpr int kPendingShift = 32;
std::atomic<uint64_t> g_holds{0};

[[gnu::tls_model("initial-exec")]] thread_local bool t_prepared = false;
// This thread's share of the holds: all a forked child has.
thread_local uint64_t t_holds = 0;

sigset_t EndingSignals() {
    sigset_t set;
    ::sigemptyset(&set);
    for (const int sig : kEndingSignals) ::sigaddset(&set, sig);
    return set;
}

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

// A signal the thread brought on itself: a fault of its own instruction,
// or abort(). It cannot wait for a hold: the thread would fault again, or
// abort() would end the process by the default action.
bool SelfInflicted(int sig, const siginfo_t* info) {
    if (info == nullptr) return false;
    if (sig == SIGABRT) return info->si_code == SI_TKILL && info->si_pid == ::getpid();
    return (sig == SIGSEGV || sig == SIGBUS || sig == SIGILL || sig == SIGFPE || sig == SIGSYS) && info->si_code > 0;
}

// A fault that comes again when the handler returns (a system call a
// filter refused does not: it returns).
bool Repeats(int sig) { return sig == SIGSEGV || sig == SIGBUS || sig == SIGILL || sig == SIGFPE; }

extern "C" void RemoveAndEnd(int sig, siginfo_t* info, void*) {
    const int savedErrno = errno;
    if (SelfInflicted(sig, info)) {
        g_holds.fetch_or(kEnding);
        if (!Repeats(sig)) End(sig);
        RemoveFilesAtExit();
        // The default action, by the fault again on return: a core (where
        // the system makes one) shows where it happened.
        struct sigaction dfl {};
        dfl.sa_handler = SIG_DFL;
        ::sigemptyset(&dfl.sa_mask);
        ::sigaction(sig, &dfl, nullptr);
        errno = savedErrno;
        return;
    }
    uint64_t s = g_holds.load();
    while (true) {
        // Another thread is ending the process already.
        if (s & kEnding) {
            errno = savedErrno;
            return;
        }
        uint64_t next = s | kEnding;
        if ((s & kHoldCount) != 0) {
            // Held back: the last hold to end ends the process.
            next = s;
            if ((s >> kPendingShift & 0xFF) == 0) next |= static_cast<uint64_t>(sig) << kPendingShift;
        }
        if (g_holds.compare_exchange_weak(s, next)) break;
    }
    if ((s & kHoldCount) != 0) {
        errno = savedErrno;
        return;
    }
    End(sig);
}

// The child's only thread is the one that forked; its first registration
// or hold looks at the handlers again. A hold of another thread of the
// parent is none of the child's.
void AfterForkInChild() {
    g_self.store(0);
    g_holds.store(t_holds);
    t_prepared = false;
}

// An alternate stack for this thread's handler, so that a fault from a
// stack overflow still removes the files; none where the thread has one.
struct AltStack {
    void* memory = nullptr;
    size_t size = 0;

    void Install() {
        stack_t old{};
        if (::sigaltstack(nullptr, &old) != 0 || (old.ss_flags & SS_DISABLE) == 0) return;
        size = 64 * 1024;
        memory = std::malloc(size);
        if (memory == nullptr) return;
        stack_t ss{};
        ss.ss_sp = memory;
        ss.ss_size = size;
        if (::sigaltstack(&ss, nullptr) != 0) {
            std::free(memory);
            memory = nullptr;
        }
    }
    ~AltStack() {
        if (memory == nullptr) return;
        stack_t now{};
        if (::sigaltstack(nullptr, &now) == 0 && now.ss_sp == memory) {
            stack_t off{};
            off.ss_flags = SS_DISABLE;
            if (::sigaltstack(&off, nullptr) != 0) return;  // in use: left to the process's end
        }
        std::free(memory);
    }
};

// Installs the handler where a signal has its default action; a forked
// child that set one back to the default gets it again here. The calling
// thread gets its alternate stack.
void Prepare() {
    if (t_prepared) return;
    t_prepared = true;
    thread_local AltStack altStack;
    altStack.Install();
    if (g_self.load() != 0) return;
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
        sa.sa_sigaction = RemoveAndEnd;
        // A hold lets the interrupted call go on.
        sa.sa_flags = SA_SIGINFO | SA_RESTART | SA_ONSTACK;
        sa.sa_mask = EndingSignals();
        ::sigaction(sig, &sa, nullptr);
    }
    g_self.store(::getpid());
}

ExitFile Refused(std::string_view name, const char* why) {
    OutputDebugString("The file " + std::string(name) + " would stay if the program ended now: " + why);
    return kNoExitFile;
}

ExitFile Register(int folderFd, std::string_view name, int lockFd) {
    if (name.empty() || name.size() >= PATH_MAX || name.find('\0') != std::string_view::npos)
        return Refused(name, "not a name a file can have");
    Prepare();
    const pid_t self = g_self.load(std::memory_order_relaxed);
    int64_t first = 0;
    for (Block* block = &g_first;;) {
        for (int i = 0; i < kBlockEntries; ++i) {
            std::atomic<uint64_t>& state = block->state[i];
            uint64_t word = state.load(std::memory_order_relaxed);
            if ((word & kStateBits) != kFree) continue;
            const uint64_t generation = (GenerationOf(word) + 1) & kGenerationMask;
            if (!state.compare_exchange_strong(word, Word(generation, kFilling))) continue;
            Target& t = block->target[i];
            t.owner = self;
            t.folderFd = folderFd;
            t.lockFd = lockFd;
            std::memcpy(t.name, name.data(), name.size());
            t.name[name.size()] = '\0';
            state.store(Word(generation, kArmed));
            return static_cast<int64_t>(generation) << 32 | (first + i);
        }
        first += kBlockEntries;
        if (first > INT32_MAX - kBlockEntries) return Refused(name, "no room for more entries");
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
// A copy of NamesOpenFile (platform/fs/file_locks.h) that calls nothing
// but fstat and fstatat, for the signal handler.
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
    Prepare();
    uint64_t s = g_holds.load();
    while (true) {
        if (s & kEnding) {
            // The process ends in another thread and removes its files:
            // this one makes no more.
            const sigset_t ending = EndingSignals();
            ::pthread_sigmask(SIG_BLOCK, &ending, nullptr);
            while (true) ::pause();
        }
        if (g_holds.compare_exchange_weak(s, s + 1)) break;
    }
    ++t_holds;
}

ExitSignalsHeld::~ExitSignalsHeld() {
    --t_holds;
    uint64_t s = g_holds.load();
    int sig = 0;
    while (true) {
        uint64_t next = s - 1;
        sig = 0;
        if ((s & kHoldCount) == 1 && (s >> kPendingShift & 0xFF) != 0) {
            sig = static_cast<int>(s >> kPendingShift & 0xFF);
            next = kEnding;
        }
        if (g_holds.compare_exchange_weak(s, next)) break;
    }
    if (sig == 0) return;
    // Ends as the handler would have, with the other signals kept out.
    const sigset_t ending = EndingSignals();
    ::pthread_sigmask(SIG_BLOCK, &ending, nullptr);
    End(sig);
}

void DropAtExit(ExitFile entry) {
    if (entry < 0) return;
    const int64_t index = entry & 0xFFFFFFFF;
    const uint64_t generation = static_cast<uint64_t>(entry >> 32);
    Block* block = &g_first;
    for (int64_t n = index / kBlockEntries; n > 0 && block != nullptr; --n) block = block->next.load();
    if (block == nullptr) return;
    uint64_t expected = Word(generation, kArmed);
    block->state[index % kBlockEntries].compare_exchange_strong(expected, Word(generation, kFree));
}

void RemoveFilesAtExit() {
    // A handler that interrupted this walk would skip the entry being
    // removed and end the process before it is gone: the ending signals wait
    // for the walk (a handler already has them held).
    const sigset_t ending = EndingSignals();
    sigset_t before;
    ::pthread_sigmask(SIG_BLOCK, &ending, &before);
    const pid_t self = ::getpid();
    for (Block* block = &g_first; block != nullptr; block = block->next.load()) {
        for (int i = 0; i < kBlockEntries; ++i) {
            std::atomic<uint64_t>& state = block->state[i];
            uint64_t word = state.load();
            if ((word & kStateBits) != kArmed) continue;
            const uint64_t generation = GenerationOf(word);
            if (!state.compare_exchange_strong(word, Word(generation, kTaken))) continue;
            const Target& t = block->target[i];
            if (t.owner != self) {
                state.store(Word(generation, kArmed));
                continue;
            }
            // A file other processes hold stays theirs.
            if (t.lockFd < 0 || (::flock(t.lockFd, LOCK_EX | LOCK_NB) == 0 && NamesLockedFile(t)))
                ::unlinkat(t.folderFd, t.name, 0);
            state.store(Word(generation, kFree));
        }
    }
    ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

}  // namespace plat
