#include <gtest/gtest.h>

#include <stdexcept>
#include <type_traits>

#include "platform/app/app.h"
#include "platform/app/exit_files.h"
#include "tests/common/child_process.h"
#include "tests/common/test_util.h"

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <thread>
#include <vector>

using namespace plat;

static_assert(!std::is_base_of_v<std::exception, ProcessExit>, "handlers for std::exception must not stop an exit");

TEST(App, DebugOutputKeepsEveryEntryInOrder) {
    ClearDebugOutput();
    OutputDebugString("id");
    OutputDebugString("");
    OutputDebugString("1045");
    EXPECT_EQ(DebugOutputLines(), (std::vector<std::string>{"id", "", "1045"}));
    ClearDebugOutput();
    EXPECT_TRUE(DebugOutputLines().empty());
}

TEST(App, ExitSeamPassesThroughStandardHandlers) {
    SetExitThrows(true);
    int code = -1;
    try {
        try {
            ExitProcess(2);
        } catch (const std::exception&) {
            FAIL() << "the exit must not be swallowed";
        }
    } catch (const ProcessExit& e) {
        code = e.code;
    }
    EXPECT_EQ(code, 2);
    SetExitThrows(false);
}

namespace {

// Every signal whose default action ends the process and that a handler
// can see, but SIGXFSZ and SIGPIPE.
constexpr int kEndingSignals[] = {SIGTERM, SIGINT,  SIGHUP,  SIGQUIT, SIGABRT,   SIGSEGV, SIGBUS,  SIGILL, SIGFPE,
                                  SIGSYS,  SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU, SIGPWR};

// A pointer into the first page, which is never mapped (not null itself,
// so that a sanitizer lets the fault happen); the compiler cannot see it.
[[gnu::noinline]] int* UnmappedPointer() {
    static volatile std::uintptr_t unmapped = 64;
    return reinterpret_cast<int*>(unmapped);
}

// A recursion without end that no compiler turns into a loop.
[[gnu::noinline]] int Deep(int n) {
    static volatile int bound = INT32_MAX;
    volatile char frame[512];
    frame[0] = static_cast<char>(n);
    return n < bound ? Deep(n + 1) + frame[0] : 0;
}

// No core file from a test's own SIGQUIT.
void NoCoreFile() {
    rlimit none{0, 0};
    ::setrlimit(RLIMIT_CORE, &none);
}

}  // namespace

// Every way out removes the files registered for it, however many: by path
// and by name in an open folder; a file registered and dropped again stays.
// The signals each end the process as their default action does, faults of
// the program's own (one that leaves no stack) too.
TEST(App, EveryWayOutRemovesEveryRegisteredFile) {
    constexpr int kFiles = 300;
    testutil::TempDir dir;
    const auto path = [&](int i) { return (dir.path() / ("f" + std::to_string(i))).string(); };
    // Every seventh one is dropped again.
    const auto kept = [](int i) { return i % 7 == 3; };
    struct Way {
        const char* name;
        std::function<void()> leave;
        std::function<bool(int)> ended;
    };
    const auto bySignal = [](int sig) {
        return [sig] {
            ::raise(sig);
            ::_exit(9);
        };
    };
    std::vector<Way> ways = {
        {"ExitProcess", [] { ExitProcess(3); }, ::testing::ExitedWithCode(3)},
        {"exit", [] { std::exit(1); }, ::testing::ExitedWithCode(1)},
        {"abort", [] { std::abort(); }, ::testing::KilledBySignal(SIGABRT)},
        {"a read from an unmapped page", [] { std::printf("%d", *UnmappedPointer()); },
         ::testing::KilledBySignal(SIGSEGV)},
        {"a stack overflow", [] { std::printf("%d", Deep(1)); }, ::testing::KilledBySignal(SIGSEGV)},
    };
    for (const int sig : kEndingSignals)
        ways.push_back({strsignal(sig), bySignal(sig), ::testing::KilledBySignal(sig)});
    for (const Way& way : ways) {
        SCOPED_TRACE(way.name);
        for (int i = 0; i < kFiles; ++i) testutil::WriteFile(path(i), "x");
        EXPECT_EXIT(
            {
                NoCoreFile();
                // A sanitizer's own handlers of faults give way here.
                for (const int sig : kEndingSignals) ::signal(sig, SIG_DFL);
                const int folder = ::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
                for (int i = 0; i < kFiles; ++i) {
                    const std::string name = "f" + std::to_string(i);
                    const ExitFile entry = i % 2 ? RemoveAtExitIn(folder, name) : RemoveAtExit(path(i));
                    if (entry == kNoExitFile) ::_exit(20);
                    if (kept(i)) DropAtExit(entry);
                }
                way.leave();
            },
            way.ended, "");
        for (int i = 0; i < kFiles; ++i) EXPECT_EQ(std::filesystem::exists(path(i)), kept(i)) << i;
    }
}

// Threads registering at once, past the first block of entries, each get
// entries of their own, and every file goes at exit.
TEST(App, ThreadsRegisteringAtOnceGetEntriesOfTheirOwn) {
    constexpr int kThreads = 4, kEach = 100;
    testutil::TempDir dir;
    const auto path = [&](int i) { return (dir.path() / ("f" + std::to_string(i))).string(); };
    for (int i = 0; i < kThreads * kEach; ++i) testutil::WriteFile(path(i), "x");
    const int code = testutil::RunInChild([&] {
        std::vector<ExitFile> entries(kThreads * kEach, kNoExitFile);
        std::atomic<int> ready{0};
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t)
            threads.emplace_back([&, t] {
                ++ready;
                while (ready < kThreads) std::this_thread::yield();
                for (int i = t * kEach; i < (t + 1) * kEach; ++i) entries[i] = RemoveAtExit(path(i));
            });
        for (auto& t : threads) t.join();
        std::sort(entries.begin(), entries.end());
        if (entries.front() == kNoExitFile) return 20;
        if (std::adjacent_find(entries.begin(), entries.end()) != entries.end()) return 21;
        std::exit(0);
    });
    EXPECT_EQ(code, 0);
    for (int i = 0; i < kThreads * kEach; ++i) EXPECT_FALSE(std::filesystem::exists(path(i))) << i;
}

// A signal that comes while the thread holds the signals back ends the
// process once the hold ends, with the file registered meanwhile removed.
TEST(App, ASignalDuringAHoldEndsTheProcessAfterIt) {
    testutil::TempDir dir;
    const std::string file = (dir.path() / ".dbi-1-0.part").string();
    for (const int sig : {SIGTERM, SIGINT, SIGHUP, SIGQUIT}) {
        SCOPED_TRACE(strsignal(sig));
        EXPECT_EXIT(
            {
                NoCoreFile();
                ::signal(sig, SIG_DFL);
                {
                    ExitSignalsHeld hold;
                    ::raise(sig);
                    testutil::WriteFile(file, "x");
                    if (RemoveAtExit(file) == kNoExitFile) ::_exit(20);
                    std::fputs("made and registered\n", stderr);
                }
                ::_exit(21);  // the signal was lost
            },
            ::testing::KilledBySignal(sig), "made and registered");
        EXPECT_FALSE(std::filesystem::exists(file));
    }
}

// A forked child that set a signal back to its default and registers a
// file of its own gets the handler again, and its entry is its own: the
// signal removes the child's file and leaves its parent's.
TEST(App, AForkedChildsFilesAreItsOwn) {
    testutil::TempDir dir;
    const std::string parents = (dir.path() / "parent.7z").string();
    const std::string childs = (dir.path() / "child.7z").string();
    testutil::WriteFile(parents, "x");
    testutil::WriteFile(childs, "x");
    const ExitFile entry = RemoveAtExit(parents);
    ASSERT_NE(entry, kNoExitFile);
    testutil::Child child([&] {
        ::signal(SIGTERM, SIG_DFL);
        if (RemoveAtExit(childs) == kNoExitFile) return 20;
        ::raise(SIGTERM);
        return 21;
    });
    EXPECT_EQ(child.Finish(std::chrono::seconds(60)), 128 + SIGTERM);
    EXPECT_EQ(child.TermSignal(), SIGTERM);
    EXPECT_FALSE(std::filesystem::exists(childs));
    EXPECT_TRUE(std::filesystem::exists(parents));
    DropAtExit(entry);
}

// What cannot be registered is refused and said in the debug output.
TEST(App, ARefusedRegistrationIsLogged) {
    const std::string tooLong(5000, 'a');
    const std::pair<const char*, std::function<ExitFile()>> refused[] = {
        {"a path too long", [&] { return RemoveAtExit("/tmp/" + tooLong); }},
        {"a path in place of a name", [] { return RemoveAtExitIn(0, "a/b"); }},
        {"no lock", [] { return RemoveAtExitUnlessShared("/dev/shm/x", -1); }},
    };
    for (const auto& [what, registration] : refused) {
        SCOPED_TRACE(what);
        ClearDebugOutput();
        EXPECT_EQ(registration(), kNoExitFile);
        const auto lines = DebugOutputLines();
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_NE(lines[0].find("would stay if the program ended now"), std::string::npos) << lines[0];
    }
    ClearDebugOutput();
}

// The first process of a PID namespace (as in a container) never gets a
// default action it sends itself: the signal still ends it, by exit code.
TEST(App, ATerminationSignalEndsTheFirstProcessOfANamespace) {
    testutil::TempDir dir;
    const std::string file = (dir.path() / "copy.7z").string();
    testutil::WriteFile(file, "x");
    EXPECT_EXIT(
        {
            if (::unshare(CLONE_NEWPID) != 0) ::_exit(0);  // not allowed here: nothing to show
            const int code = testutil::RunInChild([&] {
                ::signal(SIGTERM, SIG_DFL);
                if (RemoveAtExit(file) == kNoExitFile) return 20;
                ::raise(SIGTERM);
                return 21;  // went on after the signal
            });
            ::_exit(code < 0 ? 23 : code);
        },
        [](int status) {
            return WIFEXITED(status) && (WEXITSTATUS(status) == 128 + SIGTERM || WEXITSTATUS(status) == 0);
        },
        "");
    if (std::filesystem::exists(file)) GTEST_SKIP() << "no PID namespace could be made here";
}

// A termination signal that another thread takes while a thread holds: the
// other thread goes on, and the files go when the hold ends.
TEST(App, ASignalTakenByAnotherThreadWaitsForTheHold) {
    testutil::TempDir dir;
    const std::string file = (dir.path() / "copy.7z").string();
    testutil::WriteFile(file, "x");
    EXPECT_EXIT(
        {
            ::signal(SIGTERM, SIG_DFL);
            if (RemoveAtExit(file) == kNoExitFile) ::_exit(20);
            std::atomic<bool> held{false};
            std::atomic<bool> wentOn{false};
            std::thread other([&] {
                while (!held) std::this_thread::yield();
                ::syscall(SYS_tgkill, ::getpid(), ::syscall(SYS_gettid), SIGTERM);
                std::fputs("the other thread went on\n", stderr);
                wentOn = true;
            });
            {
                ExitSignalsHeld hold;
                held = true;
                while (!wentOn) std::this_thread::yield();
            }
            ::_exit(21);  // the signal never came
        },
        ::testing::KilledBySignal(SIGTERM), "the other thread went on");
    EXPECT_FALSE(std::filesystem::exists(file));
}

// Holds in two threads at once: a signal that comes meanwhile waits for the
// last of them, so the file the slower thread has made but not registered
// when the faster one lets go is removed too.
TEST(App, ASignalWaitsForTheHoldsOfEveryThread) {
    testutil::TempDir dir;
    const std::string first = (dir.path() / "first.7z").string(), second = (dir.path() / "second.7z").string();
    EXPECT_EXIT(
        {
            ::signal(SIGTERM, SIG_DFL);
            std::atomic<int> step{0};
            std::thread slower([&] {
                ExitSignalsHeld hold;
                testutil::WriteFile(second, "x");
                step = 1;
                while (step < 2) std::this_thread::yield();
                // Registered well after the faster thread's hold has ended.
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
                if (RemoveAtExit(second) == kNoExitFile) ::_exit(20);
            });
            {
                ExitSignalsHeld hold;
                while (step < 1) std::this_thread::yield();
                testutil::WriteFile(first, "x");
                if (RemoveAtExit(first) == kNoExitFile) ::_exit(20);
                ::raise(SIGTERM);
                step = 2;
            }
            slower.join();
            ::_exit(21);  // the signal was lost
        },
        ::testing::KilledBySignal(SIGTERM), "");
    EXPECT_FALSE(std::filesystem::exists(first));
    EXPECT_FALSE(std::filesystem::exists(second));
}

// A handle dropped twice drops nothing registered since in its slot.
TEST(App, AStaleHandleDropsNothing) {
    testutil::TempDir dir;
    const std::string earlier = (dir.path() / "earlier").string(), later = (dir.path() / "later").string();
    testutil::WriteFile(earlier, "x");
    testutil::WriteFile(later, "x");
    EXPECT_EXIT(
        {
            const ExitFile stale = RemoveAtExit(earlier);
            DropAtExit(stale);
            if (RemoveAtExit(later) == kNoExitFile) ::_exit(20);
            DropAtExit(stale);
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
    EXPECT_TRUE(std::filesystem::exists(earlier));
    EXPECT_FALSE(std::filesystem::exists(later));
}

// A forked child that exits leaves its parent's files alone.
TEST(App, AChildsExitKeepsItsParentsFiles) {
    testutil::TempDir dir;
    const std::string file = (dir.path() / "copy.7z").string();
    testutil::WriteFile(file, "x");
    const ExitFile entry = RemoveAtExit(file);
    ASSERT_NE(entry, kNoExitFile);
    ASSERT_EQ(testutil::RunInChild([]() -> int { std::exit(0); }), 0);
    EXPECT_TRUE(std::filesystem::exists(file));
    DropAtExit(entry);
}

TEST(App, PumpAndMessageBoxSeams) {
    int pumped = 0;
    SetMessagePump([&] { ++pumped; });
    ProcessMessages();
    ProcessMessages();
    SetMessagePump(nullptr);
    ProcessMessages();
    EXPECT_EQ(pumped, 2);

    std::string seen;
    SetMessageBoxHandler([&](std::string_view caption, std::string_view text, MessageBoxKind) {
        seen = std::string(caption) + "|" + std::string(text);
    });
    ShowMessageBox("Notice", "The installer does not contain any databases");
    SetMessageBoxHandler(nullptr);
    EXPECT_EQ(seen, "Notice|The installer does not contain any databases");
}
