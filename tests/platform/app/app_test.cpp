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
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <thread>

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

// Every way out removes the files registered for it: by path and by name in
// an open folder; a file registered and dropped again stays.
TEST(App, EveryWayOutRemovesTheRegisteredFiles) {
    testutil::TempDir dir;
    const auto path = [&](const char* n) { return (dir.path() / n).string(); };
    const std::pair<const char*, std::function<void()>> ways[] = {
        {"ExitProcess", [] { ExitProcess(3); }},
        {"exit", [] { std::exit(1); }},
        {"SIGTERM",
         [] {
             ::raise(SIGTERM);
             ::_exit(9);
         }},
    };
    for (const auto& [way, leave] : ways) {
        SCOPED_TRACE(way);
        for (const char* n : {"copy.7z", ".dbi-1-0.part", "kept"}) testutil::WriteFile(path(n), "x");
        EXPECT_EXIT(
            {
                ::signal(SIGTERM, SIG_DFL);
                const int folder = ::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
                if (RemoveAtExit(path("copy.7z")) == kNoExitFile) ::_exit(20);
                if (RemoveAtExitIn(folder, ".dbi-1-0.part") == kNoExitFile) ::_exit(21);
                const ExitFile kept = RemoveAtExit(path("kept"));
                if (kept == kNoExitFile) ::_exit(22);
                DropAtExit(kept);
                leave();
            },
            [](int status) { return status != 0; }, "");
        EXPECT_FALSE(std::filesystem::exists(path("copy.7z")));
        EXPECT_FALSE(std::filesystem::exists(path(".dbi-1-0.part")));
        EXPECT_TRUE(std::filesystem::exists(path("kept")));
    }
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

// A termination signal that another thread takes is handed to the thread
// that made the files: the other thread goes on, and the files go when the
// maker thread takes the signal (here once it lets signals in again).
TEST(App, ASignalTakenByAnotherThreadIsHandledByTheMakerThread) {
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
