#include "platform/fs/temp_files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/app/app.h"
#include "platform/fs/fdio.h"
#include "platform/fs/host_files.h"
#include "platform/text/text.h"
#include "tests/common/child_process.h"
#include "tests/common/test_util.h"

namespace fs = std::filesystem;

namespace {

// No process has the number pid_max: numbers run below it.
std::string GonePid() { return plat::Trim(testutil::ReadFile("/proc/sys/kernel/pid_max")); }

std::vector<std::string> Names(const fs::path& dir) {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
}

}  // namespace

TEST(TempFilesTest, NameCarriesTheTargetAndTheOwner) {
    EXPECT_EQ(plat::TempFileName("m09.dwx", 4321, 0), ".m09.dwx.dbi-4321-0.tmp");
    EXPECT_EQ(plat::TempFileName("7z.dll", 7, 15), ".7z.dll.dbi-7-15.tmp");
    EXPECT_EQ(plat::TempFileOwner(plat::TempFileName("huge.jpg", 99, 3)), 99);

    // The longest target name, two-byte characters after a one-byte one: cut
    // between two characters, and the whole still one entry of at most 255
    // bytes.
    std::string longName = "x";
    while (longName.size() < 255) longName += "\xc5\x82";  // "ł"
    const std::string name = plat::TempFileName(longName, 2147483647, 4294967295u);
    EXPECT_LE(name.size(), 255u);
    EXPECT_EQ(plat::TempFileOwner(name), 2147483647);
    const size_t mark = name.rfind(".dbi-");
    ASSERT_NE(mark, std::string::npos);
    const std::string kept = name.substr(1, mark - 1);
    EXPECT_EQ(kept.size() % 2, 1u) << "cut inside a character";
    EXPECT_EQ(kept, longName.substr(0, kept.size()));
}

TEST(TempFilesTest, OwnerIsReadFromTemporaryNamesOnly) {
    struct Case {
        const char* name;
        int owner;
    };
    const Case cases[] = {
        {".m09.dwx.dbi-123-0.tmp", 123},
        {".a.dbi-3-4.dbi-77-0.tmp", 77},  // the last mark counts
        {".x.dbi-1-12345678901234567890.tmp", 1},
        {".dbi-42-7.part", 42},  // the unpacked items' name of earlier versions
        // Look-alikes
        {"m09.dwx.dbi-123-0.tmp", 0},  // not hidden
        {".m09.dwx.dbi-123-0.tmp.bak", 0},
        {".x.dbi-1.tmp", 0},
        {".x.dbi--0.tmp", 0},
        {".x.dbi-1-.tmp", 0},
        {".x.dbi-a-0.tmp", 0},
        {".x.dbi-1-x.tmp", 0},
        {".x.dbi-+1-0.tmp", 0},
        {".x.dbi- 1-0.tmp", 0},
        {".x.dbi-0-0.tmp", 0},
        {".x.dbi-99999999999-0.tmp", 0},  // no process number
        {".dbi-1-0.tmp", 0},              // no target
        {"..dbi-1-0.tmp", 0},
        {".x.dbi-1-0.part", 0},
        {".m09.dwx.Ab12Cd.tmp", 0},             // earlier model files' temporaries carry no owner
        {".huge.jpg.0123456789abcdef.tmp", 0},  // nor did other earlier temporaries
        {".dbi-5.part", 0},
        {".dbi-5-x.part", 0},
        {".dbi-.part", 0},
        {".dbi-part", 0},
        {"notes.part", 0},
        {".tmp", 0},
        {"", 0},
    };
    for (const Case& c : cases) EXPECT_EQ(plat::TempFileOwner(c.name), c.owner) << c.name;
}

// A dead run's temporaries go, of both forms: a gone process's, one whose
// number a process started after the file was written has now, and one
// named with this process's own number. A live process's, names of another
// form, entries that are no file and a sub-folder's content stay.
TEST(TempFilesTest, SweepRemovesDeadRunsTemporariesOnly) {
    testutil::TempDir dir;
    const std::string gone = GonePid(), self = std::to_string(::getpid()), live = std::to_string(::getppid());
    struct Entry {
        std::string name;
        bool stays;
    };
    const std::vector<Entry> files = {
        {".m09.dwx.dbi-" + gone + "-0.tmp", false},
        {".huge.jpg.dbi-" + self + "-3.tmp", false},
        {".7z.dll.dbi-" + live + "-1.tmp", false},  // written long before that process started
        {".dbi-" + gone + "-0.part", false},
        {".dbi-" + self + "-7.part", false},
        {".dbi-" + live + "-2.part", false},  // as old
        {".cennik.pdf.dbi-" + live + "-0.tmp", true},
        {".dbi-" + live + "-0.part", true},
        {".x.dbi-" + gone + ".tmp", true},
        {"x.dbi-" + gone + "-0.tmp", true},
        {".x.dbi-" + gone + "-0.tmp.bak", true},
        {".dbi-" + gone + "-x.part", true},
        {".m09.dwx.Ab12Cd.tmp", true},
        {"m09.dwx", true},
    };
    for (const Entry& f : files) testutil::WriteFile(dir / f.name, "half");
    for (const std::string& old : {".7z.dll.dbi-" + live + "-1.tmp", ".dbi-" + live + "-2.part"})
        fs::last_write_time(dir / old, fs::file_time_type::clock::now() - std::chrono::hours(24 * 365 * 20));
    const std::string folder = ".f.dbi-" + gone + "-0.tmp", link = ".l.dbi-" + gone + "-0.tmp";
    fs::create_directory(dir / folder);
    fs::create_symlink("m09.dwx", dir / link);
    testutil::WriteFile(dir / "sub" / (".in.dbi-" + gone + "-0.tmp"), "half");

    const plat::UniqueFd fd(::open(dir.str().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    ASSERT_TRUE(fd.valid());
    std::vector<std::string> removed = plat::SweepDeadTempFiles(fd.get());
    std::sort(removed.begin(), removed.end());

    std::vector<std::string> expectRemoved, expectLeft = {folder, link, "sub"};
    for (const Entry& f : files) (f.stays ? expectLeft : expectRemoved).push_back(f.name);
    std::sort(expectRemoved.begin(), expectRemoved.end());
    std::sort(expectLeft.begin(), expectLeft.end());
    EXPECT_EQ(removed, expectRemoved);
    EXPECT_EQ(Names(dir.path()), expectLeft);
    EXPECT_EQ(Names(dir / "sub"), std::vector<std::string>{".in.dbi-" + gone + "-0.tmp"});
}

// A folder is swept once in a process: it is listed again neither by the
// sweep nor by the writes into it. A forked child sweeps it anew. Run in
// a child of its own, which has swept nothing yet.
TEST(TempFilesTest, AFolderIsSweptOncePerProcess) {
    testutil::TempDir dir;
    const std::string dead = ".a.dbi-" + GonePid() + "-0.tmp";
    const int code = testutil::RunInChild([&] {
        const plat::UniqueFd fd(::open(dir.str().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        testutil::WriteFile(dir / dead, "half");
        plat::AtomicFileWrite first(dir.str() + "/a", {});
        if (!first.valid() || fs::exists(dir / dead)) return 20;  // swept before the first write
        if (!first.Commit()) return 21;
        testutil::WriteFile(dir / dead, "half");
        plat::SweepDeadTempFilesOnce(fd.get());
        plat::AtomicFileWrite second(dir.str() + "/a", {});
        if (!second.valid() || !fs::exists(dir / dead)) return 22;  // not swept again
        if (!second.Commit()) return 23;
        // A forked child is another process: it sweeps the folder anew.
        const int child = testutil::RunInChild([&] {
            plat::SweepDeadTempFilesOnce(fd.get());
            return fs::exists(dir / dead) ? 1 : 0;
        });
        return child == 0 ? 0 : 24;
    });
    EXPECT_EQ(code, 0);
    EXPECT_EQ(Names(dir.path()), std::vector<std::string>{"a"});
}

// A write cut short by any way out of the program leaves no temporary: the
// program's exit, exit(), and a termination signal.
TEST(TempFilesTest, EveryWayOutRemovesTheTemporaryBeingWritten) {
    const std::pair<const char*, void (*)()> ways[] = {
        {"ExitProcess", [] { plat::ExitProcess(3); }}, {"exit", [] { std::exit(1); }},
        {"SIGTERM", [] { ::raise(SIGTERM); }},         {"SIGINT", [] { ::raise(SIGINT); }},
        {"SIGHUP", [] { ::raise(SIGHUP); }},
    };
    for (const auto& [way, leave] : ways) {
        SCOPED_TRACE(way);
        testutil::TempDir dir;
        testutil::WriteFile(dir / "t.bin", "old");
        EXPECT_EXIT(
            {
                plat::SetExitThrows(false);
                for (const int sig : {SIGTERM, SIGINT, SIGHUP}) ::signal(sig, SIG_DFL);
                plat::AtomicFileWrite w(dir.str() + "/t.bin", {});
                if (!w.valid() || !fs::exists(w.TempPath())) ::_exit(20);
                if (!plat::WriteAll(w.fd(), "new", 3)) ::_exit(21);
                leave();
                ::_exit(22);
            },
            [](int status) { return status != 0 && !(WIFEXITED(status) && WEXITSTATUS(status) >= 20); }, "");
        EXPECT_EQ(Names(dir.path()), std::vector<std::string>{"t.bin"});
        EXPECT_EQ(testutil::ReadFile(dir / "t.bin"), "old");
    }
}
