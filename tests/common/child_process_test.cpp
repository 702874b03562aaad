#include "tests/common/child_process.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tests/common/test_util.h"

namespace {

using namespace std::chrono_literals;
using testutil::Child;

// Whether this process has no child at all, running or unreaped.
bool NoChildLeft() {
    siginfo_t info{};
    return ::waitid(P_ALL, 0, &info, WEXITED | WNOHANG | WNOWAIT) != 0 && errno == ECHILD;
}

// A program has the descriptors it is given, at their numbers, and no
// other: not the files the test has open without close-on-exec, nor the
// helper's own.
TEST(ChildProcess, AProgramHasOnlyTheDescriptorsItIsGiven) {
    testutil::TempDir dir;
    std::ofstream log(dir / "log.txt");
    ASSERT_TRUE(log);
    const int plain = ::open((dir / "log.txt").c_str(), O_RDONLY);
    ASSERT_GE(plain, 0);
    testutil::Pipe a, b;
    Child::Options o;
    o.fds = {{3, a.Write()}, {5, b.Read()}, {70, -1}};
    const auto r = testutil::RunTool({DBI_FD_LIST}, o);
    ::close(plain);
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out, "0\n1\n2\n3\n5\n70\n");
}

// A program's mounts are its own: a small file system in memory that fills
// up, a folder seen behind another's path, a read-only folder; and its
// limits are the ones given. Nothing of it is seen outside.
TEST(ChildProcess, AProgramHasItsOwnMountsAndLimits) {
    testutil::TempDir dir;
    for (const char* f : {"small", "source", "target", "fixed"}) std::filesystem::create_directories(dir / f);
    testutil::WriteFile(dir / "source" / "a.txt", "behind");
    Child::Options o;
    o.tmpfs = {{dir / "small", 65536}};
    o.binds = {{dir / "source", dir / "target"}};
    o.readOnly = {dir / "fixed"};
    o.limits = {{RLIMIT_CORE, 0}, {RLIMIT_FSIZE, 512 * 100}};
    const std::string script =
        "head -c 200000 /dev/zero > small/z 2>/dev/null && echo room || echo full; cat target/a.txt; echo; "
        "touch fixed/x 2>/dev/null && echo written || echo refused; ulimit -c; ulimit -f";
    o.cwd = dir.path();
    const auto r = testutil::RunTool({"/bin/sh", "-c", script}, o);
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out, "full\nbehind\nrefused\n0\n100\n");
    EXPECT_TRUE(std::filesystem::is_empty(dir / "small"));
    EXPECT_TRUE(std::filesystem::is_empty(dir / "target"));
    EXPECT_TRUE(std::filesystem::is_empty(dir / "fixed"));
}

// A program that never gets to start (its output file is a FIFO nobody
// reads) is a failure at its bound, and is killed.
TEST(ChildProcess, AProgramThatNeverStartsFailsAtItsBound) {
    testutil::TempDir dir;
    ASSERT_EQ(::mkfifo((dir / "out").c_str(), 0600), 0);
    Child::Options o;
    o.out = dir / "out";
    o.startBound = 100ms;
    std::unique_ptr<Child> child;
    EXPECT_NONFATAL_FAILURE(child = std::make_unique<Child>(std::vector<std::string>{"/bin/true"}, o),
                            "/bin/true did not start within 100 ms");
    EXPECT_EQ(child->Pid(), -1);
    EXPECT_TRUE(NoChildLeft());
}

// A waiting child that never gets ready, or gives up, is a failure, and
// is gone.
TEST(ChildProcess, AWaitingChildThatIsNotReadyFails) {
    struct Case {
        std::function<bool()> setUp;
        const char* failure;
    };
    const Case cases[] = {{[] {
                               for (;;) ::pause();
                               return true;
                           },
                           "was not ready within 100 ms"},
                          {[] { return false; }, "gave up in its set-up (exit 10)"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.failure);
        std::unique_ptr<Child> child;
        EXPECT_NONFATAL_FAILURE(child = testutil::StartWaitingChild(c.setUp, 100ms), c.failure);
        EXPECT_EQ(child, nullptr);
        EXPECT_TRUE(NoChildLeft());
    }
}

// A child that outlives SIGKILL as far as its parent can see: one that
// another process traces is reaped only once its tracer lets go. Kill fails
// at its bound; the tracer gone, the child is reaped.
TEST(ChildProcess, AChildThatDoesNotEndFailsKillAtItsBound) {
    auto traced = testutil::StartWaitingChild([] {
        // Yama may let only an ancestor trace, unless told otherwise.
        ::prctl(PR_SET_PTRACER, PR_SET_PTRACER_ANY, 0, 0, 0);
        return true;
    });
    ASSERT_TRUE(traced);
    const pid_t pid = traced->Pid();
    if (testutil::RunInChild([pid] { return ::ptrace(PTRACE_SEIZE, pid, nullptr, nullptr) == 0 ? 0 : 1; }) != 0)
        GTEST_SKIP() << "no tracing here";
    auto tracer = testutil::StartWaitingChild([pid] { return ::ptrace(PTRACE_SEIZE, pid, nullptr, nullptr) == 0; });
    ASSERT_TRUE(tracer);
    EXPECT_NONFATAL_FAILURE(traced->Kill(100ms), "did not end within 100 ms of SIGKILL");
    tracer.reset();
    traced.reset();
    EXPECT_TRUE(NoChildLeft());
}

}  // namespace
