// The prefix's run lock at the start of a run: a run that cannot take it
// stops before it touches anything and says why; a run that takes it
// publishes its progress blocks before it reads the prefix's registry.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/ptrace.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "tests/e2e/e2e_fixture.h"

namespace {

using namespace e2e;

// The message of a run that cannot take the lock at `path`, in English and
// in Polish (its cause given by the caller).
std::string EnglishLockText(const std::string& path, const std::string& cause) {
    return "Notice|The lock file " + path + " cannot be used (" + cause +
           "). The installer needs it so that only one copy works in this Windows installation at a time: remove "
           "what stands in its place or make the directory writable, then start the installer again.";
}
std::string PolishLockText(const std::string& path, const std::string& cause) {
    return "Uwaga|Nie można użyć pliku blokady " + path + " (" + cause +
           "). Instalator potrzebuje go, aby w tej instalacji systemu Windows pracowała naraz tylko jedna jego "
           "kopia: usuń to, co znajduje się w jego miejscu, lub zezwól na zapis w katalogu, a następnie uruchom "
           "instalator ponownie.";
}

// The cause the message names for an errno: the common ones in the
// section's words, any other in the system's.
std::string CauseText(int err) {
    switch (err) {
    case EISDIR: return "a directory stands where a file belongs";
    case EACCES: return "you have no permission to write there";
    case ELOOP: return "a symbolic link stands in that place";
    default: return std::strerror(err);
    }
}

// Every entry below a folder (links not followed), with its kind.
std::vector<std::string> EntriesUnder(const fs::path& dir) {
    std::vector<std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(dir))
        out.push_back(fs::relative(e.path(), dir).string() + " " +
                      std::to_string(static_cast<int>(e.symlink_status().type())));
    std::sort(out.begin(), out.end());
    return out;
}

// An executable shell script.
fs::path Script(const fs::path& path, const std::string& body) {
    testutil::WriteFile(path, "#!/bin/sh\n" + body);
    fs::permissions(path, fs::perms::owner_all);
    return path;
}

// The two blocks made by the test as a dead run leaves them: a run that
// opens either finds no other user and zeroes it. Removed with the object.
class ForeignBlocks {
public:
    explicit ForeignBlocks(const std::string& suffix) : suffix_(suffix) {
        for (const auto& [name, size] : kBlocks) {
            const int fd = shm_open((name + suffix).c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
            const std::string bytes = Bytes(size);
            const bool ok = fd >= 0 && ftruncate(fd, static_cast<off_t>(size)) == 0 &&
                            pwrite(fd, bytes.data(), bytes.size(), 0) == static_cast<ssize_t>(bytes.size());
            if (fd >= 0) close(fd);
            if (!ok) {
                RemoveBlocks(suffix);
                throw std::runtime_error("cannot make the block " + name + suffix);
            }
        }
    }
    ~ForeignBlocks() { RemoveBlocks(suffix_); }

    // Each block as another process of the user sees it: its inode, and
    // whether its bytes are still the test's.
    std::vector<std::string> Read() const {
        std::vector<std::string> out;
        for (const auto& [name, size] : kBlocks) {
            struct stat st {};
            if (stat(("/dev/shm" + name + suffix_).c_str(), &st) != 0) {
                out.push_back(name + " gone");
                continue;
            }
            const bool same = ReadBlock(name + suffix_, size) == Bytes(size);
            out.push_back(name + " " + std::to_string(st.st_ino) + (same ? " as left" : " changed"));
        }
        return out;
    }

private:
    static std::string Bytes(size_t size) { return std::string("left by test").append(size - 12, '\0'); }
    static inline const std::pair<std::string, size_t> kBlocks[] = {{"/CAD_UpdateProgress", 4096},
                                                                    {"/CAD_DbInstall", 1024}};
    std::string suffix_;
};

// What a case gives the run, and the message box it must show.
struct LockRun {
    fs::path prefixDir;
    std::string box;
    const char* lang = "C.UTF-8";
};

struct LockCase {
    const char* name;
    // Puts what the run meets in place, beside the scenario's prefix.
    std::function<LockRun(const fs::path& prefixDir, const fs::path& outside)> arrange;
    // The prefix folder is made read-only: root runs with no capabilities.
    bool noWriteRight = false;
};

std::string LockPath(const fs::path& prefixDir) { return (prefixDir / ".dbinstall-run.lock").string(); }

const LockCase kLockCases[] = {
    {"AFolder",
     [](const fs::path& prefixDir, const fs::path&) {
         fs::create_directory(prefixDir / ".dbinstall-run.lock");
         return LockRun{prefixDir, EnglishLockText(LockPath(prefixDir), CauseText(EISDIR))};
     }},
    {"AFolderInPolish",
     [](const fs::path& prefixDir, const fs::path&) {
         fs::create_directory(prefixDir / ".dbinstall-run.lock");
         return LockRun{prefixDir, PolishLockText(LockPath(prefixDir), "w miejscu pliku znajduje się katalog"),
                        "pl_PL.UTF-8"};
     }},
    {"ALinkToAFileOutside",
     [](const fs::path& prefixDir, const fs::path& outside) {
         fs::create_symlink(outside / "kept.txt", prefixDir / ".dbinstall-run.lock");
         return LockRun{prefixDir, EnglishLockText(LockPath(prefixDir), CauseText(ELOOP))};
     }},
    {"ALinkToAMissingFileOutside",
     [](const fs::path& prefixDir, const fs::path& outside) {
         fs::create_symlink(outside / "missing.txt", prefixDir / ".dbinstall-run.lock");
         return LockRun{prefixDir, EnglishLockText(LockPath(prefixDir), CauseText(ELOOP))};
     }},
    {"NoWriteRightOnThePrefixFolder",
     [](const fs::path& prefixDir, const fs::path&) {
         fs::permissions(prefixDir, fs::perms::owner_read | fs::perms::owner_exec, fs::perm_options::replace);
         return LockRun{prefixDir, EnglishLockText(LockPath(prefixDir), CauseText(EACCES))};
     },
     true},
    // No lock file can be made where the prefix itself is wrong: that is
    // what the run names.
    {"AMissingPrefix",
     [](const fs::path&, const fs::path& outside) {
         const fs::path dir = outside / "no-prefix";
         return LockRun{dir, "Notice|The Wine prefix directory " + dir.string() +
                                 " does not exist. The installer does not create it: create the prefix or correct "
                                 "WINEPREFIX, then start the installer again."};
     }},
    {"APrefixThatIsAFile",
     [](const fs::path&, const fs::path& outside) {
         const fs::path file = outside / "kept.txt";
         return LockRun{file, "Notice|The Wine prefix " + file.string() +
                                  " is not a directory. Set WINEPREFIX to a prefix directory and start the "
                                  "installer again."};
     }},
};

class UnusableRunLock : public EndToEnd, public ::testing::WithParamInterface<LockCase> {};

// The run says which file and why, ends with 3, and has written nothing:
// the prefix's tree, a file a link leads to, and blocks of the same names
// are as they were.
TEST_P(UnusableRunLock, EndsTheRunWithItsMessageAndTouchesNothing) {
    const LockCase& c = GetParam();
    const fs::path here = scenario.path() / "run";
    const fs::path outside = scenario.path() / "outside";
    fs::create_directories(here);
    fs::create_directories(outside);
    testutil::WriteFile(outside / "kept.txt", "someone's file\n");
    const timespec kOld[2] = {{1700000000, 0}, {1700000000, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, (outside / "kept.txt").c_str(), kOld, 0), 0);
    const ForeignBlocks blocks(suffix);
    const std::vector<std::string> blocksBefore = blocks.Read();

    const LockRun r = c.arrange(prefix.dir, outside);
    const std::vector<std::string> prefixBefore = EntriesUnder(prefix.dir), outsideBefore = EntriesUnder(outside);
    fs::path program = db.setup;
    if (c.noWriteRight) {
        // Root writes anywhere: without its capabilities it meets the
        // folder's rights as anyone does.
        const std::string drop =
            geteuid() == 0 ? "setpriv --inh-caps=-all --ambient-caps=-all --bounding-set=-all " : "";
        if (!drop.empty())
            program = Script(here / "without-capabilities", "exec " + drop + "'" + db.setup.string() + "'\n");
        if (testutil::RunTool({"/bin/sh", "-c", drop + "/bin/sh -c 'test ! -w \"$0\"' '" + prefix.dir.string() + "'"})
                .code != 0) {
            fs::permissions(prefix.dir, fs::perms::owner_all, fs::perm_options::replace);
            GTEST_SKIP() << "this user writes into a read-only folder all the same (root, and setpriv cannot "
                            "drop its capabilities here)";
        }
    }

    Prefix where = prefix;
    where.dir = r.prefixDir;
    Installer run(program, where, here, suffix, r.lang);
    EXPECT_EQ(run.ExitCode(), 3) << run.Joined();
    const std::vector<std::string> events = run.Since(0);
    ASSERT_EQ(events.size(), 1u) << run.Joined();
    EXPECT_EQ(events[0], "box " + r.box);

    fs::permissions(prefix.dir, fs::perms::owner_all, fs::perm_options::replace);
    EXPECT_EQ(EntriesUnder(prefix.dir), prefixBefore);
    EXPECT_EQ(EntriesUnder(outside), outsideBefore);
    EXPECT_FALSE(fs::exists(prefix.WorkFolder()));
    EXPECT_FALSE(fs::exists(here / "data"));
    EXPECT_EQ(blocks.Read(), blocksBefore);
    EXPECT_EQ(testutil::ReadFile(outside / "kept.txt"), "someone's file\n");
    struct stat st {};
    ASSERT_EQ(stat((outside / "kept.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_mtim.tv_sec, kOld[1].tv_sec);
    EXPECT_EQ(st.st_mtim.tv_nsec, kOld[1].tv_nsec);
    ExpectNothingInstalled();
}

INSTANTIATE_TEST_SUITE_P(Cases, UnusableRunLock, ::testing::ValuesIn(kLockCases),
                         [](const ::testing::TestParamInfo<LockCase>& info) { return std::string(info.param.name); });

// The call the stopped process is entering opens exactly `path`.
bool OpensPath(pid_t pid, const __ptrace_syscall_info& call, const std::string& path) {
    if (call.op != PTRACE_SYSCALL_INFO_ENTRY) return false;
    uint64_t address = 0;
    if (call.entry.nr == SYS_openat) {
        address = call.entry.args[1];
#ifdef SYS_open
    } else if (call.entry.nr == SYS_open) {
        address = call.entry.args[0];
#endif
    } else {
        return false;
    }
    // The name with its NUL: a shorter name ends before, a longer one after.
    std::string name(path.size() + 1, '\x01');
    iovec local{name.data(), name.size()};
    iovec remote{reinterpret_cast<void*>(address), name.size()};
    if (process_vm_readv(pid, &local, 1, &remote, 1, 0) != static_cast<ssize_t>(name.size())) return false;
    return name == path + '\0';
}

// The call the stopped process is entering takes a shared flock (waiting
// or not) on a descriptor that names `path`.
bool LocksSharedPath(pid_t pid, const __ptrace_syscall_info& call, const std::string& path) {
    if (call.op != PTRACE_SYSCALL_INFO_ENTRY || call.entry.nr != SYS_flock) return false;
    if ((call.entry.args[1] & ~static_cast<uint64_t>(LOCK_NB)) != LOCK_SH) return false;
    std::error_code ec;
    const fs::path target =
        fs::read_symlink("/proc/" + std::to_string(pid) + "/fd/" + std::to_string(call.entry.args[0]), ec);
    return !ec && target == path;
}

using CallMatch = std::function<bool(pid_t, const __ptrace_syscall_info&)>;

// Follows a process that has stopped itself, from then on, to its first
// call that `matches` (`what` names it); holds it there, on entry, while
// `meanwhile` runs, then lets it go. False with the reason when that cannot
// be done; `refused` tells that the system lets no process be traced here.
bool HoldAtFirstCall(pid_t pid, const CallMatch& matches, const std::string& what,
                     const std::function<void()>& meanwhile, std::string& why, bool& refused) {
    refused = false;
    const auto deadline = std::chrono::steady_clock::now() + kWait;
    while (testutil::ProcessState(pid) != 'T') {
        if (std::chrono::steady_clock::now() > deadline) return why = "the process never stopped", false;
        usleep(1000);
    }
    const long options = PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL;
    if (ptrace(PTRACE_SEIZE, pid, nullptr, reinterpret_cast<void*>(options)) != 0) {
        refused = true;
        return why = std::string("no process can be traced here: ") + std::strerror(errno), false;
    }
    kill(pid, SIGCONT);
    while (std::chrono::steady_clock::now() < deadline) {
        // Looked at first and left in place when it is the end: the child
        // object reaps it.
        siginfo_t info{};
        if (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WSTOPPED | WNOHANG | WNOWAIT | __WALL) != 0)
            return why = std::string("waitid: ") + std::strerror(errno), false;
        if (info.si_pid == 0) {
            usleep(20);
            continue;
        }
        if (info.si_code != CLD_TRAPPED && info.si_code != CLD_STOPPED)
            return why = "the program ended before " + what, false;
        int status = 0;
        if (waitpid(pid, &status, __WALL) != pid) return why = "waitpid", false;
        long pass = 0;
        if ((status >> 8) == (SIGTRAP | 0x80)) {
            __ptrace_syscall_info call{};
            if (ptrace(PTRACE_GET_SYSCALL_INFO, pid, reinterpret_cast<void*>(sizeof call), &call) > 0 &&
                matches(pid, call)) {
                meanwhile();
                ptrace(PTRACE_DETACH, pid, nullptr, nullptr);
                return true;
            }
        } else if ((status >> 16) == 0) {
            pass = WSTOPSIG(status);  // a signal on its way is passed on
        }
        ptrace(PTRACE_SYSCALL, pid, nullptr, reinterpret_cast<void*>(pass));
    }
    return why = "not " + what + " within the bound", false;
}

// The progress blocks are there when the run first opens the prefix's
// registry file, so a monitor started with the installer finds them at once.
TEST_F(EndToEnd, TheBlocksExistBeforeTheRegistryIsRead) {
    const fs::path here = scenario.path() / "run";
    fs::create_directories(here);
    const fs::path program = Script(here / "stopped-first", "kill -STOP $$\nexec '" + db.setup.string() + "'\n");
    Installer run(program, prefix, here, suffix);
    std::vector<bool> blocks;
    std::string why;
    bool refused = false;
    const std::string registry = (prefix.dir / "system.reg").string();
    const bool held = HoldAtFirstCall(
        run.Pid(), [&](pid_t pid, const __ptrace_syscall_info& call) { return OpensPath(pid, call, registry); },
        "the open of " + registry,
        [&] {
            for (const char* name : {"/dev/shm/CAD_UpdateProgress", "/dev/shm/CAD_DbInstall"})
                blocks.push_back(fs::exists(name + suffix));
        },
        why, refused);
    if (refused) GTEST_SKIP() << why;
    ASSERT_TRUE(held) << why;
    EXPECT_EQ(blocks, std::vector<bool>({true, true}));

    // Let go, it runs on as ever.
    ASSERT_NO_FATAL_FAILURE(run.Start());
    run.Send("click ButtonExit");
    ASSERT_TRUE(run.WaitFor("modal FormMessage"));
    run.Send("click ButtonYes");
    EXPECT_EQ(run.ExitCode(), 2) << run.Joined();
}

// Where /dev/shm has no room left (a container's small one that other
// programs filled): the run publishes no block, says why on its debugger
// output, and installs everything.
TEST_F(EndToEnd, AFullSharedMemoryFolderLeavesTheRunWhole) {
    const fs::path here = scenario.path() / "run";
    fs::create_directories(here);
    // A tmpfs of one page over /dev/shm, in a mount namespace of the run's
    // own, filled up before the program starts.
    const std::string mount = "unshare -m --propagation private /bin/sh -c 'mount -t tmpfs -o size=4k tmpfs /dev/shm";
    if (testutil::RunTool({"/bin/sh", "-c", mount + "'"}).code != 0)
        GTEST_SKIP() << "no tmpfs can be mounted in a namespace of the run's own here";
    const fs::path program = Script(here / "full-shm", "exec " + mount +
                                                           " || exit 99; cat /dev/zero > /dev/shm/filler 2>/dev/null; "
                                                           "DBINSTALL_DEBUG_OUTPUT=1 exec \"$0\"' '" +
                                                           db.setup.string() + "'\n");
    Installer run(program, prefix, here, suffix);
    const auto first = run.WaitFor("");
    ASSERT_TRUE(first) << "exit " << run.ExitCode() << ", signal " << run.TermSignal();
    ASSERT_EQ(*first, "pause start");
    run.Send("continue");
    ASSERT_TRUE(run.WaitFor("page 0"));
    EXPECT_EQ(run.InstallFromWelcome(), 0) << run.Joined();
    ExpectInstalled();
    for (const char* base : {"CAD_UpdateProgress", "CAD_DbInstall"})
        EXPECT_NE(run.Stderr().find("Shared progress block " + std::string(base) +
                                    " is not available (no space for the block: "),
                  std::string::npos)
            << run.Stderr();
    EXPECT_FALSE(fs::exists(BlockPath("CAD_UpdateProgress")));
    EXPECT_FALSE(fs::exists(BlockPath("CAD_DbInstall")));
}

// A run stopped (a debugger) while it holds a block's lock exclusively, on
// its way to the shared one: a run on another prefix, which uses the same
// blocks, shows its window within a few seconds all the same.
TEST_F(EndToEnd, ARunStoppedHoldingABlocksLockKeepsNoOtherWaiting) {
    const Prefix other(scenario.path() / "other");
    const fs::path here = RunFolder("stopped");
    const fs::path program = Script(here / "stopped-first", "kill -STOP $$\nexec '" + db.setup.string() + "'\n");
    Installer first(program, prefix, here, suffix);
    const std::string block = BlockPath("CAD_UpdateProgress");
    std::chrono::steady_clock::duration took{};
    std::string why;
    bool refused = false;
    const bool held = HoldAtFirstCall(
        first.Pid(), [&](pid_t pid, const __ptrace_syscall_info& call) { return LocksSharedPath(pid, call, block); },
        "the shared lock of " + block,
        [&] {
            const auto start = std::chrono::steady_clock::now();
            Installer second(db.setup, other, RunFolder("second"), suffix);
            const bool shown = second.WaitFor("pause start").has_value();
            took = std::chrono::steady_clock::now() - start;
            ASSERT_TRUE(shown);
            second.Send("continue");
            ASSERT_TRUE(second.WaitFor("page 0"));
            second.Send("click ButtonExit");
            ASSERT_TRUE(second.WaitFor("modal FormMessage"));
            second.Send("click ButtonYes");
            EXPECT_EQ(second.ExitCode(), 2) << second.Joined();
        },
        why, refused);
    if (refused) GTEST_SKIP() << why;
    ASSERT_TRUE(held) << why;
    EXPECT_LT(took, std::chrono::seconds(5));

    // Let go, the first runs on as ever.
    ASSERT_NO_FATAL_FAILURE(first.Start());
    first.Send("click ButtonExit");
    ASSERT_TRUE(first.WaitFor("modal FormMessage"));
    first.Send("click ButtonYes");
    EXPECT_EQ(first.ExitCode(), 2) << first.Joined();
}

}  // namespace
