/*
 * Tests the process helpers: name matching, reading processes from a proc-style folder, closing
 * processes, splitting Windows command lines, and spawning a program to wait for its exit code.
 * ProcProcessSource is tried first on a fake folder laid out like /proc. It is then tried on the
 * real one, with sleep children started by Child, which Listed polls for until their argv[0]
 * appears. ProcessInfo carries the pid, executable path, argv[0] and start time from Read or List
 * into ProcessNameMatches and Close.
 */
#include "platform/process/process.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "platform/app/app.h"
#include "tests/common/test_util.h"

namespace fs = std::filesystem;

// environ is passed to posix_spawn so the child inherits this process's environment.
extern char** environ;

namespace {

struct MatchCase {
    const char* exe;
    const char* argv0;
    const char* name;
    bool match;
};

// A child process started from a host path with argv[0] as given.
class Child {
public:
    // Both branches run path with argv[0] as given and 300 as its one argument, so a sleep binary
    // stays up long enough. pid_ stays -1 if posix_spawn fails.
    Child(const std::string& path, const std::string& argv0, bool ignoreTerm = false) {
        if (ignoreTerm) {
            // The ignored disposition survives exec.
            pid_ = fork();
            if (pid_ == 0) {
                signal(SIGTERM, SIG_IGN);
                execl(path.c_str(), argv0.c_str(), "300", static_cast<char*>(nullptr));
                // Reached only if execl fails. _exit leaves the parent's atexit handlers and stdio
                // buffers alone in the child.
                _exit(127);
            }
        } else {
            std::vector<std::string> args = {argv0, "300"};
            // args owns the strings and argv points into them, so args must outlive the
            // posix_spawn call.
            char* argv[] = {args[0].data(), args[1].data(), nullptr};
            if (posix_spawn(&pid_, path.c_str(), nullptr, nullptr, argv, environ) != 0) pid_ = -1;
        }
    }
    // Kills and reaps any child the test did not Reap, so no sleep keeps running and no zombie is
    // left.
    ~Child() {
        if (pid_ > 0 && !reaped_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    pid_t pid() const { return pid_; }
    // Waits for the end and gives the signal that ended it (0: none).
    int Reap() {
        int status = 0;
        waitpid(pid_, &status, 0);
        reaped_ = true;
        return WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    }

private:
    pid_t pid_ = -1;
    bool reaped_ = false;
};

// The child shows up in /proc once it has exec'd: wait for its argv[0]
// (at least 20 s: a loaded machine may take its time, a pass does not wait).
bool Listed(plat::ProcProcessSource& src, pid_t pid, const std::string& argv0, plat::ProcessInfo& out) {
    for (int i = 0; i < 20000; ++i) {
        // The pid alone is not enough: before exec, the entry still shows the parent's argv[0].
        if (src.Read(pid, out) && out.argv0 == argv0) return true;
        usleep(1000);
    }
    return false;
}

}  // namespace

// Matching ignores case and the blanks around the name. It accepts the executable's file name or
// the last part of argv[0], split by / or \, so Z:\opt/cad\Icad.Exe matches. icad.exe.bak does not
// match, and neither an empty name nor a process with no paths ever does.
TEST(ProcessName, MatchesExecutableOrFirstArgument) {
    const std::vector<MatchCase> cases = {
        {"/opt/cad/ICAD.EXE", "", "icad.exe", true},
        {"/usr/bin/wine64-preloader", "C:\\Program Files\\Lumetra\\icad.exe", "ICAD.EXE ", true},
        {"/usr/bin/wine64-preloader", "Z:\\opt/cad\\Icad.Exe", " icad.exe", true},
        {"/usr/bin/sleep", "icad.exe", "icad.exe", true},
        {"/usr/bin/sleep", "/tmp/icad.exe.bak", "icad.exe", false},
        {"/usr/bin/sleep", "sleep", "cad.exe", false},
        {"/usr/bin/icad.exe", "x", "", false},
        {"", "", "icad.exe", false},
    };
    for (const MatchCase& c : cases) {
        plat::ProcessInfo p;
        p.exePath = c.exe;
        p.argv0 = c.argv0;
        EXPECT_EQ(plat::ProcessNameMatches(p, c.name), c.match) << c.exe << " | " << c.argv0 << " | " << c.name;
    }
}

TEST(ProcessList, FakeProcFolder) {
    // A proc folder laid out as the kernel does, with more entries than any
    // fixed-size list would hold, and the kinds of entries that never match.
    testutil::TempDir dir;
    const fs::path root = dir.path();
    auto add = [&](int pid, const std::string& stat, const std::string& exe, const std::string& cmdline) {
        const fs::path p = root / std::to_string(pid);
        fs::create_directories(p);
        testutil::WriteFile(p / "stat", stat);
        if (!exe.empty()) fs::create_symlink(exe, p / "exe");
        testutil::WriteFile(p / "cmdline", cmdline);
    };
    // tail fills stat fields 4 to 21 after the pid, name and state, so the next number (777, 4242
    // and so on) is field 22, the start time.
    const std::string tail = " 1 1 1 0 -1 4194560 100 0 0 0 0 0 0 0 20 0 1 0 ";
    for (int pid = 100; pid < 1300; ++pid) {
        add(pid, std::to_string(pid) + " (proc) S" + tail + "777 1000 10", "/usr/bin/proc" + std::to_string(pid),
            std::string("proc\0-x\0", 8));
    }
    // The name holds ) and spaces, so the start time comes out as 4242 only if stat is split at
    // the last ). The exe link ends in (deleted), which Read strips.
    add(5000, "5000 (a) b) (c) S" + tail + "4242 1000 10", "/opt/x/icad.exe (deleted)", std::string("icad\0", 5));
    add(5001, "5001 (kworker/0:1) I" + tail + "5 0 0", "", "");  // kernel thread: no exe
    add(5002, "5002 (icad.exe) Z" + tail + "6 0 0", "", "");     // zombie
    // This entry matches only through argv[0], whose last backslash-separated part is ICAD.EXE.
    add(5003, "5003 (x) S" + tail + "7 0 0", "/usr/bin/wine", std::string("C:\\P\\ICAD.EXE\0-s\0", 17));
    // Non-numeric entries such as self and sys must be skipped rather than read as processes.
    fs::create_directories(root / "self");
    fs::create_directories(root / "sys");

    plat::ProcProcessSource src(root.string());
    const std::vector<plat::ProcessInfo> list = src.List();
    std::vector<int> matching;
    bool sawThousandth = false;
    for (const plat::ProcessInfo& p : list) {
        if (plat::ProcessNameMatches(p, "icad.exe")) matching.push_back(p.pid);
        // pid 1299 is the last of the 1200 generated entries. Its argv[0] is the cmdline text
        // before the first NUL.
        if (p.pid == 1299) sawThousandth = p.argv0 == "proc" && p.startTime == 777;
    }
    std::sort(matching.begin(), matching.end());
    EXPECT_EQ(matching, (std::vector<int>{5000, 5003}));
    EXPECT_TRUE(sawThousandth);
    plat::ProcessInfo deleted;
    ASSERT_TRUE(src.Read(5000, deleted));
    EXPECT_EQ(deleted.exePath, "/opt/x/icad.exe");
    EXPECT_EQ(deleted.startTime, 4242u);
    plat::ProcessInfo none;
    // A process with no exe link, a zombie and a pid with no folder all make Read fail.
    EXPECT_FALSE(src.Read(5001, none));
    EXPECT_FALSE(src.Read(5002, none));
    EXPECT_FALSE(src.Read(99999, none));
}

class RealProcessTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Two routes to sleep under the name icad.exe: a symlink, whose exe resolves to
        // /bin/sleep, and a copy under bin, whose exe is the copy itself.
        link = (dir / "icad.exe").string();
        fs::create_symlink("/bin/sleep", link);
        copy = (dir / "bin" / "icad.exe").string();
        fs::create_directories(dir / "bin");
        fs::copy_file("/bin/sleep", copy);
    }
    testutil::TempDir dir;
    std::string link, copy;
    plat::ProcProcessSource src;
};

TEST_F(RealProcessTest, FoundByArgumentOrExecutable) {
    Child byArg(link, link);       // exe resolves to sleep; argv[0] names icad.exe
    Child byExe(copy, "renamed");  // argv[0] says otherwise; the executable is icad.exe
    ASSERT_GT(byArg.pid(), 0);
    ASSERT_GT(byExe.pid(), 0);
    plat::ProcessInfo a, b;
    ASSERT_TRUE(Listed(src, byArg.pid(), link, a));
    ASSERT_TRUE(Listed(src, byExe.pid(), "renamed", b));
    fs::remove(copy);  // the kernel then says "(deleted)"
    ASSERT_TRUE(src.Read(byExe.pid(), b));
    // The kernel reports the resolved path, so the expected path is built from the canonical
    // folder. The (deleted) suffix must be stripped to match.
    EXPECT_EQ(b.exePath, fs::canonical(dir.path()).string() + "/bin/icad.exe");

    std::vector<int> found;
    for (const plat::ProcessInfo& p : src.List()) {
        if (plat::ProcessNameMatches(p, "ICAD.EXE")) found.push_back(p.pid);
    }
    EXPECT_NE(std::find(found.begin(), found.end(), byArg.pid()), found.end());
    EXPECT_NE(std::find(found.begin(), found.end(), byExe.pid()), found.end());
}

TEST_F(RealProcessTest, CloseTerminatesThenKills) {
    Child polite(link, link);
    Child stubborn(link, link, /*ignoreTerm=*/true);
    plat::ProcessInfo p, s;
    ASSERT_TRUE(Listed(src, polite.pid(), link, p));
    ASSERT_TRUE(Listed(src, stubborn.pid(), link, s));
    // Close sends SIGTERM and falls back to SIGKILL if the process outlives the wait given. The
    // polite child gets a long wait and dies by SIGTERM. The stubborn one ignores SIGTERM, so the
    // short wait of 20 must end in SIGKILL.
    EXPECT_TRUE(src.Close(p, 5000));
    EXPECT_EQ(polite.Reap(), SIGTERM);
    EXPECT_TRUE(src.Close(s, 20));
    EXPECT_EQ(stubborn.Reap(), SIGKILL);
}

TEST_F(RealProcessTest, ZombiesAndReusedPidsAreLeftAlone) {
    Child child(link, link);
    plat::ProcessInfo p;
    ASSERT_TRUE(Listed(src, child.pid(), link, p));
    // Another start time: the pid now belongs to someone else; nothing is sent.
    plat::ProcessInfo other = p;
    other.startTime = p.startTime + 1;
    // Close still returns true when it takes the process to be gone, and the child stays readable
    // afterwards.
    EXPECT_TRUE(src.Close(other, 0));
    plat::ProcessInfo again;
    EXPECT_TRUE(src.Read(child.pid(), again));

    kill(child.pid(), SIGKILL);
    // Unreaped, it is a zombie now: no longer listed.
    for (int i = 0; i < 20000 && src.Read(child.pid(), again); ++i) usleep(1000);
    // The loop above polls for up to about 20 s. If Read still succeeds afterwards, the zombie was
    // never hidden.
    EXPECT_FALSE(src.Read(child.pid(), again));
    // The test reaps the child only now, so Read hid it while it was still a zombie.
    EXPECT_EQ(child.Reap(), SIGKILL);
}

// Backslashes are literal unless a quote follows them. An even run before a quote gives half as
// many backslashes and opens or closes a quoted part; an odd run gives half, rounded down, plus a
// literal quote. Two quotes inside a quoted part give one quote, and an unclosed quote runs to the
// end.
TEST(CommandLine, WindowsSplittingRules) {
    struct Case {
        const char* text;
        std::vector<std::string> args;
    };
    const std::vector<Case> cases = {
        {"", {}},
        {"  \t ", {}},
        {"a b\tc", {"a", "b", "c"}},
        {"\"C:\\Program Files\\x.7z\" -y", {"C:\\Program Files\\x.7z", "-y"}},
        {"a\\b c\\\\d", {"a\\b", "c\\\\d"}},
        {"a\\\"b", {"a\"b"}},
        {"a\\\\\"b c\"", {"a\\b c"}},
        {"a\\\\\\\"b", {"a\\\"b"}},
        {"\"\"", {""}},
        {"\"a\"\"b\" c", {"a\"b", "c"}},
        {"x\"y z\"w", {"xy zw"}},
        {"\"open", {"open"}},
    };
    for (const Case& c : cases) EXPECT_EQ(plat::SplitCommandLine(c.text), c.args) << c.text;
}

TEST(Spawn, ExitCodesAndFailures) {
    testutil::TempDir dir;
    const std::string noExec = (dir / "plain.exe").string();
    testutil::WriteFile(noExec, "MZ not a program here");
    const std::string badFormat = (dir / "image.exe").string();
    testutil::WriteFile(badFormat, std::string("MZ\0\0", 4) + std::string(200, 'x'));
    // owner_all grants execute permission, so this file fails at exec because of its contents, not
    // its permissions.
    fs::permissions(badFormat, fs::perms::owner_all);
    struct Case {
        std::string program;
        std::vector<std::string> args;
        int expect;
    };
    const std::vector<Case> cases = {
        {"/bin/sh", {"sh", "-c", "exit 7"}, 7},
        {"/bin/sh", {"sh", "-c", "exit 0"}, 0},
        {"/bin/sh", {"sh", "-c", "kill -9 $$"}, -3},  // no exit code after a signal
        {(dir / "missing").string(), {"missing"}, -3},
        {noExec, {"plain.exe"}, -3},
        {badFormat, {"image.exe"}, -3},
    };
    // SpawnAndWait gives the exit code. It gives -3 when the child died by a signal or could not
    // be started: missing, not executable, or executable but not in a format that runs.
    for (const Case& c : cases) EXPECT_EQ(plat::SpawnAndWait(c.program, c.args, 100), c.expect) << c.program;
}

TEST(Spawn, WaitsWithSigchldIgnored) {
    struct sigaction old {};
    struct sigaction ign {};
    ign.sa_handler = SIG_IGN;
    sigemptyset(&ign.sa_mask);
    // With SIGCHLD ignored, children may be reaped without a wait, yet exit code 9 must still come
    // back. The old disposition is put back afterwards for later tests.
    sigaction(SIGCHLD, &ign, &old);
    EXPECT_EQ(plat::SpawnAndWait("/bin/sh", {"sh", "-c", "exit 9"}, 100), 9);
    sigaction(SIGCHLD, &old, nullptr);
}

TEST(Spawn, MessagesRunWhileWaiting) {
    // The child ends only once the pump has run: the call returning proves it.
    testutil::TempDir dir;
    const std::string flag = (dir / "pumped").string();
    plat::SetMessagePump([&flag] { testutil::WriteFile(flag, "1"); });
    // The script checks for the flag every 10 ms and exits with 4 once it exists.
    const std::string script = "while [ ! -e '" + flag + "' ]; do sleep 0.01; done; exit 4";
    EXPECT_EQ(plat::SpawnAndWait("/bin/sh", {"sh", "-c", script}, 20), 4);
    // The pump captures flag by reference, so it is cleared before flag goes out of scope.
    plat::SetMessagePump(nullptr);
}
