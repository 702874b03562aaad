#include "platform/fs/temp_files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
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

// The sweep removes what no writer holds, whatever number its name carries
// (a live process's, this process's own, pid 1 as in every PID namespace, a
// gone one's), of both forms; a held one stays, also one named with this
// process's number or pid 1 (a run of another PID namespace), and so does
// one being written right now. Names of another form, entries that are no
// file and a sub-folder's content stay.
TEST(TempFilesTest, SweepRemovesWhatNoWriterHolds) {
    testutil::TempDir dir;
    const std::string gone = GonePid(), self = std::to_string(::getpid()), live = std::to_string(::getppid());
    struct Entry {
        std::string name;
        bool held, stays;
    };
    const std::vector<Entry> files = {
        {".m09.dwx.dbi-" + gone + "-0.tmp", false, false},
        {".huge.jpg.dbi-" + self + "-3.tmp", false, false},
        {".7z.dll.dbi-" + live + "-1.tmp", false, false},
        {".cennik.pdf.dbi-1-0.tmp", false, false},
        {".dbi-" + gone + "-0.part", false, false},
        {".dbi-1-7.part", false, false},
        {".cennik.pdf.dbi-1-1.tmp", true, true},
        {".huge.jpg.dbi-" + self + "-4.tmp", true, true},
        {".m09.dwx.dbi-" + gone + "-1.tmp", true, true},
        {".dbi-" + live + "-2.part", true, true},
        {".x.dbi-" + gone + ".tmp", false, true},
        {"x.dbi-" + gone + "-0.tmp", false, true},
        {".x.dbi-" + gone + "-0.tmp.bak", false, true},
        {".dbi-" + gone + "-x.part", false, true},
        {".m09.dwx.Ab12Cd.tmp", false, true},
        {"m09.dwx", false, true},
    };
    // A lock of its own open file, as another process's would be.
    std::vector<plat::UniqueFd> holds;
    for (const Entry& f : files) {
        testutil::WriteFile(dir / f.name, "half");
        if (!f.held) continue;
        holds.emplace_back(::open((dir / f.name).c_str(), O_RDONLY | O_CLOEXEC));
        ASSERT_EQ(::flock(holds.back().get(), LOCK_EX | LOCK_NB), 0) << f.name;
    }
    const std::string folder = ".f.dbi-" + gone + "-0.tmp", link = ".l.dbi-" + gone + "-0.tmp";
    fs::create_directory(dir / folder);
    fs::create_symlink("m09.dwx", dir / link);
    testutil::WriteFile(dir / "sub" / (".in.dbi-" + gone + "-0.tmp"), "half");

    const plat::UniqueFd fd(::open(dir.str().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    ASSERT_TRUE(fd.valid());
    // Just made and half written by this process.
    plat::AtomicFileWrite writing(fd.get(), "b.jpg", {.folderSwept = true});
    ASSERT_TRUE(writing.valid());
    ASSERT_TRUE(plat::WriteAll(writing.fd(), "half", 4));
    std::vector<std::string> removed = plat::SweepDeadTempFiles(fd.get());
    std::sort(removed.begin(), removed.end());

    std::vector<std::string> expectRemoved, expectLeft = {folder, link, "sub", writing.TempName()};
    for (const Entry& f : files) (f.stays ? expectLeft : expectRemoved).push_back(f.name);
    std::sort(expectRemoved.begin(), expectRemoved.end());
    std::sort(expectLeft.begin(), expectLeft.end());
    EXPECT_EQ(removed, expectRemoved);
    EXPECT_EQ(Names(dir.path()), expectLeft);
    EXPECT_EQ(Names(dir / "sub"), std::vector<std::string>{".in.dbi-" + gone + "-0.tmp"});
    EXPECT_TRUE(writing.Commit());
    EXPECT_EQ(testutil::ReadFile(dir / "b.jpg"), "half");
}

// Writers in several processes, each sweeping the folder before every
// write, as runs that start one after another do: no sweep takes a
// temporary its writer still uses, so every write is committed.
TEST(TempFilesTest, SweepsBetweenWritersTakeNoWritersTemporary) {
    constexpr int kWriters = 4, kWrites = 150;
    testutil::TempDir dir;
    std::vector<std::unique_ptr<testutil::Child>> writers;
    for (int w = 0; w < kWriters; ++w)
        writers.push_back(std::make_unique<testutil::Child>([&, w] {
            const plat::UniqueFd fd(::open(dir.str().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
            for (int i = 0; i < kWrites; ++i) {
                plat::SweepDeadTempFiles(fd.get());
                // The same targets in every writer: their temporaries lie
                // side by side, several at a time.
                plat::AtomicFileWrite out(fd.get(), "item" + std::to_string(i % 5), {.folderSwept = true});
                if (!out.valid()) return 20;
                const std::string bytes(4096, static_cast<char>('a' + w));
                if (!plat::WriteAll(out.fd(), bytes.data(), bytes.size())) return 21;
                if (!out.Commit()) return 22;
            }
            return 0;
        }));
    for (int w = 0; w < kWriters; ++w) EXPECT_EQ(writers[w]->Finish(std::chrono::seconds(120)), 0) << w;
    EXPECT_EQ(Names(dir.path()), (std::vector<std::string>{"item0", "item1", "item2", "item3", "item4"}));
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
