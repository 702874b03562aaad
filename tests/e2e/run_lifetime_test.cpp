// The installer's life as a process, end to end: one run per prefix, and
// nothing left behind by a run that ends before its time.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "tests/e2e/e2e_fixture.h"

namespace {

using namespace e2e;

// The message of a run that another run keeps out of the folder.
std::string AnotherRunText(const fs::path& folder) {
    return "Another copy of the installer is already working in the directory " + folder.string() +
           ". Let it finish, then start the installer again.";
}

// An installer that carries one interior catalogue big enough that its
// unpacking can be caught in the middle: files of random bytes, so that
// every item file is written over many calls. Made once per test process.
struct BigCatalogue {
    fs::path setup, archive, expected;

    static const BigCatalogue& Get() {
        static const BigCatalogue c = Make();
        return c;
    }

    static BigCatalogue Make() {
        const Databases& d = Databases::Get();
        BigCatalogue c;
        const fs::path root = d.root / "big";
        const fs::path content = root / "content";
        fs::create_directories(content / "models");
        std::mt19937 rng(20261212);
        for (int i = 0; i < 6; ++i) {
            std::string bytes(8 << 20, '\0');
            for (char& b : bytes) b = static_cast<char>(rng());
            testutil::WriteFile(content / (i % 2 ? "models" : ".") / ("part" + std::to_string(i) + ".bin"), bytes);
        }
        testutil::WriteFile(content / "readme.txt", "big catalogue\n");
        arcfix::PinMetadata(content);
        c.archive = root / "DB01.7z";
        const fs::path log = root / "tools.log";
        if (ArchiveFolder(content, c.archive, log, {"-mx1"}) != 0)
            throw std::runtime_error("7z failed, see " + log.string());
        // What the 7z program itself makes of the archive.
        c.expected = root / "expected";
        fs::create_directories(c.expected);
        if (RunTool({DBI_E2E_7Z, "x", "-bd", "-y", std::string("-p") + kArchivePassword, c.archive.string()},
                    c.expected, log) != 0)
            throw std::runtime_error("7z failed, see " + log.string());
        c.setup = root / "setup";
        if (PackInstaller(c.setup, {{"DB01INI", d.db01Ini}, {"DB01FULL", c.archive}}, log) != 0)
            throw std::runtime_error("dbipack failed, see " + log.string());
        return c;
    }
};

class RunLifetime : public EndToEnd {
protected:
    const BigCatalogue& big = BigCatalogue::Get();

    // Drives the run into the unpacking of the big catalogue and holds it
    // (SIGSTOP) while an item file is being written: the signal that
    // follows lands in the middle of the unpacking, whatever the speed.
    void StopWhileAnItemIsWritten(Installer& run) {
        ASSERT_NO_FATAL_FAILURE(run.Start());
        run.Do("click ButtonMkay", "page " + std::to_string(kChoosePath));
        run.Send("click ButtonMkay");
        ASSERT_TRUE(run.WaitFor("pause after-copy"));
        ASSERT_FALSE(prefix.ArchiveCopies().empty());
        run.Send("continue");
        // Still there with the program held: it is being written.
        if (!run.StopWhen([&] { return WritesItemFileUnder(run.Pid(), prefix.program); }))
            FAIL() << "no item file was seen being written";
    }

    void ExpectTheArchivesTree() {
        ASSERT_TRUE(fs::is_directory(Interior()));
        EXPECT_EQ(FilesUnder(Interior()), FilesUnder(big.expected));
        for (const auto& rel : FilesUnder(big.expected))
            EXPECT_TRUE(testutil::ReadFile(Interior() / rel) == testutil::ReadFile(big.expected / rel)) << rel;
    }
};

// Killed outright in the middle of the unpacking, the run leaves no item
// file behind (the one being written had no name yet); the next run on the
// prefix installs exactly the archive's tree and leaves no archive copy.
TEST_F(RunLifetime, ReinstallAfterAKilledRunGivesExactlyTheArchivesTree) {
    {
        Installer run(big.setup, prefix, RunFolder("killed"), suffix);
        ASSERT_NO_FATAL_FAILURE(StopWhileAnItemIsWritten(run));
        run.Signal(SIGKILL);
        EXPECT_EQ(run.ExitCode(), -1);
        EXPECT_EQ(run.TermSignal(), SIGKILL);
        EXPECT_EQ(TemporariesUnder(prefix.program), std::vector<std::string>{});
    }
    Installer again(big.setup, prefix, RunFolder("again"), suffix);
    EXPECT_EQ(again.InstallAndFinish(), 0) << again.Joined();
    ExpectTheArchivesTree();
    EXPECT_EQ(TemporariesUnder(prefix.program), std::vector<std::string>{});
    EXPECT_FALSE(fs::exists(prefix.WorkFolder()));
}

// Ended by a signal in the middle of the unpacking, whichever ends it by
// default (an abort and a fault as if from a library among them): no item
// file, no archive copy and no block is left, and the signal ends it.
TEST_F(RunLifetime, EndedBySignalDuringTheUnpackingLeavesNothing) {
    // No core file, and a sanitizer's own fault handlers give way.
    const char* asan = std::getenv("ASAN_OPTIONS");
    Confinement confine;
    confine.limits[RLIMIT_CORE] = 0;
    confine.env["ASAN_OPTIONS"] =
        std::string(asan ? asan : "") + ":handle_segv=0:handle_sigbus=0:handle_sigfpe=0:handle_abort=0";
    for (const int sig : {SIGTERM, SIGABRT, SIGSEGV, SIGUSR1}) {
        SCOPED_TRACE(strsignal(sig));
        const std::string tag = "signal" + std::to_string(sig);
        const std::string ownSuffix = suffix + tag;
        {
            Installer run(big.setup, prefix, RunFolder(tag), ownSuffix, "C.UTF-8", true, confine);
            ASSERT_NO_FATAL_FAILURE(StopWhileAnItemIsWritten(run));
            run.Signal(sig);
            run.Signal(SIGCONT);
            EXPECT_EQ(run.ExitCode(), -1);
            EXPECT_EQ(run.TermSignal(), sig);
        }
        EXPECT_EQ(TemporariesUnder(prefix.program), std::vector<std::string>{});
        EXPECT_EQ(prefix.ArchiveCopies(), std::vector<std::string>{});
        EXPECT_FALSE(fs::exists("/dev/shm/CAD_UpdateProgress" + ownSuffix));
        EXPECT_FALSE(fs::exists("/dev/shm/CAD_DbInstall" + ownSuffix));
        RemoveBlocks(ownSuffix);
        if (HasFailure()) break;
    }
}

// A run in a PID namespace of its own (as in a container) held with an item
// file half written under a temporary name (it replaces an installed one),
// while a run on another prefix, in a namespace of its own too, installs
// the same catalogue into the same folder: their temporaries carry the same
// number (both are the first process of their namespace), yet the second
// leaves the first's alone, and both install everything.
TEST_F(RunLifetime, ARunInAnotherPidNamespaceKeepsItsItemFile) {
    // Installed before: every item replaces a file, through a named temporary.
    fs::create_directories(Interior());
    fs::copy(big.expected, Interior(), fs::copy_options::recursive);
    Confinement own;
    own.ownPidNamespace = true;
    Installer first(big.setup, prefix, RunFolder("first"), suffix, "C.UTF-8", true, own);
    ASSERT_NO_FATAL_FAILURE(first.StartToTheCopy());
    first.Send("continue");
    ASSERT_TRUE(first.StopWhen([&] { return !TemporariesUnder(prefix.program).empty(); }))
        << "no temporary was seen being written";
    const std::vector<std::string> held = TemporariesUnder(prefix.program);
    ASSERT_FALSE(held.empty());

    const Prefix other(scenario.path() / "other");
    Confinement shared = own;
    // The other prefix's program folder is this one's.
    shared.binds = {{prefix.program, other.program}};
    {
        Installer second(big.setup, other, RunFolder("second"), suffix + "second", "C.UTF-8", true, shared);
        // The catalogue's folder is there already: the overwrite question.
        ASSERT_NO_FATAL_FAILURE(second.StartToTheCopy());
        second.Send("continue");
        ASSERT_TRUE(second.WaitFor("pause final"));
        // The first run's item file is still there.
        for (const std::string& rel : held) EXPECT_TRUE(fs::exists(prefix.program / rel)) << rel;
        second.Send("continue");
        ASSERT_TRUE(second.WaitFor("done click ButtonMkay"));
        EXPECT_EQ(second.ClickToExit("ButtonMkay"), 0) << second.Joined();
    }

    first.Signal(SIGCONT);
    ASSERT_TRUE(first.WaitFor("pause final"));
    first.Send("continue");
    ASSERT_TRUE(first.WaitFor("done click ButtonMkay"));
    EXPECT_EQ(first.ClickToExit("ButtonMkay"), 0) << first.Joined();
    ExpectTheArchivesTree();
    EXPECT_EQ(TemporariesUnder(prefix.program), std::vector<std::string>{});
}

struct Snapshot {
    std::vector<std::string> work;
    std::string update, install;
    ino_t workInode = 0, updateInode = 0, installInode = 0;
};

// A second run while the first one holds the prefix says so and ends with
// 3, touching neither the first's work folder nor its blocks; the first
// then installs everything.
TEST_F(RunLifetime, ASecondRunOnTheSamePrefixStopsWithItsMessage) {
    Installer first(db.setup, prefix, RunFolder("first"), suffix);
    ASSERT_TRUE(first.WaitFor("pause start"));
    testutil::WriteFile(prefix.WorkFolder() / "marker", "first run's");
    const auto snap = [&] {
        Snapshot s;
        s.work = FilesUnder(prefix.WorkFolder());
        s.update = ReadBlock("/CAD_UpdateProgress" + suffix, 4096);
        s.install = ReadBlock("/CAD_DbInstall" + suffix, 1024);
        struct stat st {};
        if (stat(prefix.WorkFolder().c_str(), &st) == 0) s.workInode = st.st_ino;
        if (stat(BlockPath("CAD_UpdateProgress").c_str(), &st) == 0) s.updateInode = st.st_ino;
        if (stat(BlockPath("CAD_DbInstall").c_str(), &st) == 0) s.installInode = st.st_ino;
        return s;
    };
    const Snapshot before = snap();
    ASSERT_NE(before.updateInode, 0u);
    {
        Installer second(db.setup, prefix, RunFolder("second"), suffix);
        EXPECT_EQ(second.ExitCode(), 3) << second.Joined();
        EXPECT_EQ(second.Since(0), std::vector<std::string>{"box Notice|" + AnotherRunText(prefix.dir)});
    }
    const Snapshot after = snap();
    EXPECT_EQ(after.work, before.work);
    EXPECT_EQ(after.workInode, before.workInode);
    EXPECT_TRUE(after.update == before.update);
    EXPECT_TRUE(after.install == before.install);
    EXPECT_EQ(after.updateInode, before.updateInode);
    EXPECT_EQ(after.installInode, before.installInode);

    first.Send("continue");
    ASSERT_TRUE(first.WaitFor("page 0"));
    EXPECT_EQ(first.InstallFromWelcome(), 0) << first.Joined();
    ExpectInstalled();
}

// Two prefixes whose drive C: is one folder (a cloned prefix) share the
// temporary folder, and so the work folder. A run on the other prefix while
// the first holds its archive copy stops with its message naming that
// folder; a run on the first prefix once the prefix's lock file is gone
// stops at the prefix, which is still locked. The first then installs
// everything.
TEST_F(RunLifetime, TwoPrefixesSharingDriveCRunOneAtATime) {
    const Prefix other(scenario.path() / "other");
    fs::remove(other.dir / "dosdevices/c:");
    fs::create_directory_symlink(prefix.dir / "drive_c", other.dir / "dosdevices/c:");
    const fs::path temp = fs::canonical(prefix.dir / "drive_c/users" / UserName() / "Temp");

    Installer first(db.setup, prefix, RunFolder("first"), suffix);
    ASSERT_NO_FATAL_FAILURE(first.Start());
    first.Do("click ButtonMkay", "page " + std::to_string(kChoosePath));
    first.Send("click ButtonMkay");
    ASSERT_TRUE(first.WaitFor("pause after-copy"));
    const std::vector<std::string> copies = prefix.ArchiveCopies();
    ASSERT_FALSE(copies.empty());
    for (const bool onTheFirstPrefix : {false, true}) {
        SCOPED_TRACE(onTheFirstPrefix ? "the first prefix, its lock file removed" : "the other prefix");
        if (onTheFirstPrefix) ASSERT_TRUE(fs::remove(prefix.dir / ".dbinstall-run.lock"));
        Installer second(db.setup, onTheFirstPrefix ? prefix : other, RunFolder(onTheFirstPrefix ? "again" : "second"),
                         suffix);
        EXPECT_EQ(second.ExitCode(), 3) << second.Joined();
        // With its lock file gone, the prefix folder itself is still locked.
        EXPECT_EQ(second.Since(0),
                  std::vector<std::string>{"box Notice|" + AnotherRunText(onTheFirstPrefix ? prefix.dir : temp)});
        EXPECT_EQ(prefix.ArchiveCopies(), copies);
    }

    EXPECT_EQ(first.FinishFromTheCopy(), 0) << first.Joined();
    ExpectInstalled();
}

// Started at once on one prefix: one of the two installs everything and
// ends with 0, the other stops with its message and 3.
TEST_F(RunLifetime, TwoRunsStartedAtOnceInstallOnce) {
    Installer a(db.setup, prefix, RunFolder("a"), suffix);
    Installer b(db.setup, prefix, RunFolder("b"), suffix);
    // Each one's first event tells which it is.
    const auto first = [](Installer& run) {
        const auto line = run.WaitFor("");
        return line ? *line : std::string();
    };
    const std::string fromA = first(a), fromB = first(b);
    ASSERT_NE(fromA == "pause start", fromB == "pause start") << fromA << " / " << fromB;
    Installer& winner = fromA == "pause start" ? a : b;
    Installer& loser = fromA == "pause start" ? b : a;
    EXPECT_EQ(loser.ExitCode(), 3) << loser.Joined();
    EXPECT_EQ(loser.Since(0), std::vector<std::string>{"box Notice|" + AnotherRunText(prefix.dir)});

    winner.Send("continue");
    ASSERT_TRUE(winner.WaitFor("page 0"));
    EXPECT_EQ(winner.InstallFromWelcome(), 0) << winner.Joined();
    ExpectInstalled();
}

// The inode of the process's mapping of the file at `path` (one removed
// meanwhile included); 0 when it maps no such file.
ino_t MappedInode(int pid, const std::string& path) {
    std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
    std::string line;
    while (std::getline(maps, line)) {
        std::istringstream fields(line);
        std::string range, perms, offset, device, file;
        ino_t inode = 0;
        fields >> range >> perms >> offset >> device >> inode;
        std::getline(fields >> std::ws, file);
        if (file == path || file == path + " (deleted)") return inode;
    }
    return 0;
}

// Runs on two prefixes share the blocks' names. Started at the same moment,
// again and again, both map both blocks, the same object each; ended
// together, they leave neither block.
TEST_F(EndToEnd, TwoRunsOnTwoPrefixesStartedTogetherBothMapBothBlocks) {
    const Prefix other(scenario.path() / "other");
    for (int round = 0; round < 40; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const fs::path dir = scenario.path() / ("round-" + std::to_string(round));
        StartGate gate;
        Installer a(db.setup, prefix, dir / "a", suffix, "C.UTF-8", true, {}, &gate);
        Installer b(db.setup, other, dir / "b", suffix, "C.UTF-8", true, {}, &gate);
        gate.Open();
        ASSERT_TRUE(a.WaitFor("pause start"));
        ASSERT_TRUE(b.WaitFor("pause start"));
        for (const char* base : {"CAD_UpdateProgress", "CAD_DbInstall"}) {
            const std::string path = "/dev/shm/" + std::string(base) + suffix;
            struct stat st {};
            ASSERT_EQ(stat(path.c_str(), &st), 0) << path;
            EXPECT_EQ(MappedInode(a.Pid(), path), st.st_ino) << base << " in the run on the first prefix";
            EXPECT_EQ(MappedInode(b.Pid(), path), st.st_ino) << base << " in the run on the other prefix";
        }
        a.Signal(SIGTERM);
        b.Signal(SIGTERM);
        for (Installer* run : {&a, &b}) {
            EXPECT_EQ(run->ExitCode(), -1);
            EXPECT_EQ(run->TermSignal(), SIGTERM);
        }
        for (const char* base : {"CAD_UpdateProgress", "CAD_DbInstall"})
            EXPECT_FALSE(fs::exists("/dev/shm/" + std::string(base) + suffix)) << base;
        if (HasFailure()) break;
    }
}

}  // namespace
