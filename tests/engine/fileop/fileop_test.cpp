// Journal, log, delete, rename, copy, free space and digit grouping.
#include <gtest/gtest.h>

#include <climits>
#include <fcntl.h>
#include <regex>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/app/app.h"
#include "platform/fs/driveinfo.h"
#include "platform/fs/winpath.h"
#include "tests/engine/fileop/fileop_fixture.h"

namespace fs = std::filesystem;
using fotest::FileOpTest;
using fotest::MakeReadOnly;
using testutil::ReadFile;
using testutil::WriteFile;

namespace {

// Returns an empty string when nothing was logged, so the find checks fail instead of calling
// back() on an empty vector.
std::string LastLog(const MyFileOp& op) { return op.Log.empty() ? std::string() : op.Log.back(); }

// Every file or folder name below a host folder, relative, sorted.
std::vector<std::string> Tree(const fs::path& root) {
    std::vector<std::string> out;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it)
        out.push_back(fs::relative(it->path(), root).string());
    std::sort(out.begin(), out.end());
    return out;
}

// Clears the message pump on scope exit, including when an exception leaves the loop body early.
struct PumpReset {
    ~PumpReset() { plat::SetMessagePump({}); }
};

// ------------------------------------------------------------- log and version

TEST_F(FileOpTest, LogLinesCarryTheTimeOfDay) {
    Op().WriteLog("Zmiana nazwy");
    ASSERT_FALSE(Op().Log.empty());
    // The line is the time as hh:mm:ss, a colon and a space, then the text.
    EXPECT_TRUE(std::regex_match(Op().Log.back(), std::regex(R"(\d\d:\d\d:\d\d: Zmiana nazwy)"))) << Op().Log.back();
    Op().LoggingOn = false;
    const size_t before = Op().Log.size();
    // With LoggingOn false, WriteLog adds nothing.
    Op().WriteLog("not kept");
    EXPECT_EQ(Op().Log.size(), before);
}

TEST(MyFileOpVersion, UnsupportedSystemIsLoggedDuringConstruction) {
    struct Case {
        TOsVersionInfo version;
        bool supported;
    };
    const Case cases[] = {{{0, 19045}, false}, {{2, 1000}, false}, {{2, 1001}, true}, {{1, 2222}, true}};
    // VersionSource is a static hook read by the constructor; it is swapped for each case and put
    // back after the loop.
    const auto saved = MyFileOp::VersionSource;
    for (const Case& c : cases) {
        MyFileOp::VersionSource = [&] { return c.version; };
        MyFileOp op;
        EXPECT_EQ(op.SystemSupported, c.supported);
        if (c.supported) {
            EXPECT_TRUE(op.Log.empty());
        } else {
            ASSERT_EQ(op.Log.size(), 1u);
            const std::string tail = ": Wykryto nieobslugiwaną wersję systemu operacyjnego";
            // Only the tail is compared, because each line starts with the time.
            EXPECT_EQ(op.Log[0].substr(op.Log[0].size() - tail.size()), tail);
        }
    }
    MyFileOp::VersionSource = saved;
}

TEST_F(FileOpTest, ConstructionFillsTheDriveLettersAndTheShell) {
    EXPECT_EQ(Op().DriveLetters, "ABCDEFGHIJKLMNOPQRSTUVWXYZ");
    ASSERT_NE(Op().Shell, nullptr);
    EXPECT_TRUE(Op().Operations.empty());
    // AddOperation returns the journal's new length: 1, then 2.
    EXPECT_EQ(Op().AddOperation("C:\\a", "C:\\b", MyFileOp::kOpRename), 1);
    EXPECT_EQ(Op().AddOperation("C:\\c", "", MyFileOp::kOpDelete), 2);
    EXPECT_EQ(Op().Operations[1].Source, "C:\\c");
    EXPECT_EQ(Op().Operations[1].Kind, MyFileOp::kOpDelete);
    EXPECT_TRUE(std::regex_match(Op().Operations[1].Time, std::regex(R"(\d\d:\d\d:\d\d)")));
}

// ------------------------------------------------------------- delete

TEST_F(FileOpTest, DeleteWithTrailingDelimiterEmptiesTheFolderAndKeepsIt) {
    // Hidden, extensionless and read-only entries all go, as does a nested read-only folder.
    Put("x/a.txt");
    Put("x/.hidden");
    Put("x/noext");
    Put("x/sub/deep/f.bin");
    MakeReadOnly(C("x/a.txt"));
    MakeReadOnly(C("x/sub/deep"));
    ASSERT_TRUE(Op().DeletePath("C:\\x\\", true));
    EXPECT_TRUE(fs::is_directory(C("x")));
    EXPECT_TRUE(fs::is_empty(C("x")));
    ASSERT_EQ(Op().Operations.size(), 1u);
    // The journal records the content deletion as the folder with "*.*" appended.
    EXPECT_EQ(Op().Operations[0].Source, "C:\\x\\*.*");
    EXPECT_EQ(Op().Operations[0].Target, "");
    EXPECT_EQ(Op().Operations[0].Kind, MyFileOp::kOpDelete);
}

TEST_F(FileOpTest, DeleteWithoutDelimiterRemovesTheFolder) {
    Put("x/sub/f.bin");
    // Both the folder and its subfolder are read-only, yet the whole tree is removed.
    MakeReadOnly(C("x/sub"));
    MakeReadOnly(C("x"));
    ASSERT_TRUE(Op().DeletePath("c:\\X", true));  // names match without regard to case
    EXPECT_FALSE(fs::exists(C("x")));
    // The journal keeps the path as written, in the caller's case.
    EXPECT_EQ(Op().Operations.back().Source, "c:\\X");
}

TEST_F(FileOpTest, DeleteOfAnEmptyFoldersContentSucceeds) {
    fs::create_directories(C("empty"));
    // Nothing to delete still counts as success and is journaled.
    EXPECT_TRUE(Op().DeletePath("C:\\empty\\", true));
    EXPECT_TRUE(fs::is_directory(C("empty")));
    EXPECT_EQ(Op().Operations.size(), 1u);
}

TEST_F(FileOpTest, DeleteWithMaskTakesOnlyMatchingEntries) {
    Put("m/a.txt");
    Put("m/B.TXT");
    Put("m/c.log");
    Put("m/dir.txt/inner");
    // "*.txt" matches B.TXT regardless of case, and also the folder dir.txt with its content; only
    // c.log is left.
    ASSERT_TRUE(Op().DeletePath("C:\\m\\\\*.txt", false));  // doubled delimiter tolerated
    EXPECT_EQ(Tree(C("m")), std::vector<std::string>{"c.log"});
}

// Entries a listing found go by their host paths: a folder named like a
// pattern is that folder alone.
TEST_F(FileOpTest, FoundSubfoldersAreDeletedAsTheyAre) {
    Put("f/*/readme.txt");
    Put("f/*.jpg/b.jpg");
    Put("f/plain/c.txt");
    Put("f/a.jpg");
    Put("f/notes.txt");
    // Only the three folders are listed (named "*", "*.jpg" and "plain"); the files a.jpg and
    // notes.txt are not.
    const std::vector<MyFileOp::FoundEntry> subs = Op().FindSubfolders("C:\\f");
    ASSERT_EQ(subs.size(), 3u);
    for (const MyFileOp::FoundEntry& sub : subs) {
        // HostPath is the host folder joined with the entry's literal name, not expanded as a
        // pattern.
        EXPECT_EQ(sub.HostPath, (C("f") / plat::ExtractFileName(sub.WindowsPath)).string());
        EXPECT_TRUE(Op().DeleteFoundEntry(sub)) << sub.WindowsPath;
    }
    EXPECT_EQ(Tree(C("f")), (std::vector<std::string>{"a.jpg", "notes.txt"}));
    ASSERT_EQ(Op().Operations.size(), 3u);
    // The first entry found is the folder named "*", journaled under its Windows path.
    EXPECT_EQ(Op().Operations[0].Source, "C:\\f\\*");
    EXPECT_EQ(Op().Operations[0].Kind, MyFileOp::kOpDelete);
    // Gone already: refused and logged.
    EXPECT_FALSE(Op().DeleteFoundEntry(subs[0]));
    EXPECT_NE(LastLog(Op()).find("Kasowanie C:\\f\\* nie powiodło się"), std::string::npos);
}

TEST_F(FileOpTest, DeleteOfMissingPathFailsAndLogs) {
    EXPECT_FALSE(Op().DeletePath("C:\\nope", true));
    // A failed delete adds no journal entry.
    EXPECT_TRUE(Op().Operations.empty());
    const std::string tail = ": Kasowanie C:\\nope nie powiodło się";
    const std::string line = LastLog(Op());
    ASSERT_GE(line.size(), tail.size());
    EXPECT_EQ(line.substr(line.size() - tail.size()), tail);
}

TEST_F(FileOpTest, DeleteRefusesEmptyDrivelessAndRootPaths) {
    Put("keep/file.txt");
    const std::string before = ReadFile(C("keep/file.txt"));
    for (const std::string p :
         {"", "\\", "\\*.*", "keep", "C:", "C:\\", "C:\\*.*", "C:\\..", "C:\\..\\..\\", "Z:\\", "C:\\keep\\..\\"}) {
        EXPECT_FALSE(Op().DeletePath(p, true)) << p;
    }
    EXPECT_TRUE(Op().Operations.empty());
    EXPECT_EQ(ReadFile(C("keep/file.txt")), before);
    // The prefix skeleton's windows folder still existing shows drive C was not emptied.
    EXPECT_TRUE(fs::is_directory(DriveC() / "windows"));
}

TEST_F(FileOpTest, DeleteNeverFollowsLinks) {
    WriteFile(Outside() / "precious.txt", "keep me");
    fs::create_directories(Outside() / "sub");
    fs::create_directories(C("x"));
    // Two links to the outside folder: one at C:\link, one inside C:\x.
    fs::create_directory_symlink(Outside(), C("link"));
    fs::create_directory_symlink(Outside(), C("x/inner"));

    // The content of a linked folder is not this folder's content.
    EXPECT_FALSE(Op().DeletePath("C:\\link\\", true));
    // A link inside a deleted folder goes, its target stays.
    EXPECT_TRUE(Op().DeletePath("C:\\x", true));
    EXPECT_FALSE(fs::exists(C("x")));
    // The link itself is removed, not what it points to.
    EXPECT_TRUE(Op().DeletePath("C:\\link", true));
    EXPECT_FALSE(fs::is_symlink(C("link")));
    EXPECT_EQ(ReadFile(Outside() / "precious.txt"), "keep me");
    EXPECT_TRUE(fs::is_directory(Outside() / "sub"));
}

// ------------------------------------------------------------- rename

TEST_F(FileOpTest, RenameDropsTrailingDelimitersAndJournals) {
    Put("a/f.txt", "data");
    // Trailing delimiters are dropped both for the move and in the journal.
    ASSERT_TRUE(Op().RenamePath("C:\\a\\", "C:\\b\\"));
    EXPECT_FALSE(fs::exists(C("a")));
    EXPECT_EQ(ReadFile(C("b/f.txt")), "data");
    ASSERT_EQ(Op().Operations.size(), 1u);
    EXPECT_EQ(Op().Operations[0].Source, "C:\\a");
    EXPECT_EQ(Op().Operations[0].Target, "C:\\b");
    EXPECT_EQ(Op().Operations[0].Kind, MyFileOp::kOpRename);
}

TEST_F(FileOpTest, RenameNeverReplacesAnExistingEntry) {
    struct Case {
        const char* to;
        const char* existing;  // made before the rename
    };
    // An "existing" value ending in "/" is made as a folder, otherwise as a file. "OTHER" collides
    // with "other" only because names match without regard to case.
    const Case cases[] = {{"C:\\emptydir", "emptydir/"}, {"C:\\file.txt", "file.txt"}, {"C:\\OTHER", "other/"}};
    for (const Case& c : cases) {
        Put("src/f.txt", "s");
        const std::string existing = c.existing;
        if (existing.back() == '/') fs::create_directories(C(existing));
        else Put(existing, "old");
        EXPECT_FALSE(Op().RenamePath("C:\\src", c.to)) << c.to;
        EXPECT_EQ(ReadFile(C("src/f.txt")), "s");
        EXPECT_TRUE(fs::exists(C(existing)));
        // Removed so the next case starts without it; src stays in place every time.
        fs::remove_all(C(existing));
    }
    EXPECT_TRUE(Op().Operations.empty());
    const std::string line = LastLog(Op());
    // The last log line comes from the last case.
    EXPECT_NE(line.find(": Zmiana nazwy z C:\\src na C:\\OTHER nie powiodło się"), std::string::npos) << line;
}

TEST_F(FileOpTest, RenameThatOnlyChangesCaseSucceeds) {
    Put("stone/f.txt", "s");
    // A rename is allowed when source and target differ only in case.
    ASSERT_TRUE(Op().RenamePath("C:\\stone", "C:\\Stone"));
    // On the case-sensitive host, the folder now has the new spelling and the old one is gone.
    EXPECT_EQ(Tree(DriveC() / "Stone"), std::vector<std::string>{"f.txt"});
    EXPECT_FALSE(fs::exists(C("stone")));
}

TEST_F(FileOpTest, RenameOfMissingSourceOrIntoMissingFolderFails) {
    Put("src.txt");
    EXPECT_FALSE(Op().RenamePath("C:\\missing", "C:\\b"));
    EXPECT_FALSE(Op().RenamePath("C:\\src.txt", "C:\\no\\such\\b.txt"));
    // A drive root is refused as a source.
    EXPECT_FALSE(Op().RenamePath("C:\\", "C:\\b"));
    EXPECT_TRUE(fs::exists(C("src.txt")));
}

// ------------------------------------------------------------- copy

TEST_F(FileOpTest, CopyKeepsContentAndDateForEveryBlockBoundary) {
    // The sizes straddle 0x4000 and 32768, covering empty, single-byte, exact-block and
    // one-past-block copies.
    for (size_t size : {size_t{0}, size_t{1}, size_t{0x4000}, size_t{0x4001}, size_t{32768}, size_t{100000}}) {
        std::string bytes(size, '\0');
        // The pattern depends on size, so content left from a previous pass would not match.
        for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i * 7 + size);
        Put("src.bin", bytes);
        // UTIME_OMIT leaves the access time alone. The modification time gets a value with
        // nanoseconds, which the copy must carry over exactly.
        const struct timespec times[2] = {{0, UTIME_OMIT}, {1600000000, 123456789}};
        ASSERT_EQ(::utimensat(AT_FDCWD, C("src.bin").c_str(), times, 0), 0);
        ASSERT_TRUE(Op().CopyFileBuffered("C:\\src.bin", "C:\\dst.bin", true)) << size;
        EXPECT_EQ(ReadFile(C("dst.bin")), bytes);
        struct stat st;
        ASSERT_EQ(::stat(C("dst.bin").c_str(), &st), 0);
        EXPECT_EQ(st.st_mtim.tv_sec, 1600000000);
        EXPECT_EQ(st.st_mtim.tv_nsec, 123456789);
    }
    // No temporary file stays beside the target.
    for (const auto& e : fs::directory_iterator(DriveC()))
        EXPECT_EQ(e.path().filename().string().find(".tmp"), std::string::npos) << e.path();
}

TEST_F(FileOpTest, CopyOverReadOnlyTargetReplacesIt) {
    Put("src.txt", "new");
    Put("dst.txt", "old");
    MakeReadOnly(C("dst.txt"));
    // The target is given in another case; the copy writes to the existing dst.txt.
    ASSERT_TRUE(Op().CopyFileBuffered("C:\\src.txt", "C:\\DST.TXT", true));
    EXPECT_EQ(ReadFile(C("dst.txt")), "new");
    // The replaced file is no longer read-only.
    EXPECT_FALSE(fotest::IsReadOnly(C("dst.txt")));
    EXPECT_FALSE(fs::exists(DriveC() / "DST.TXT"));  // the existing name was reused
}

TEST_F(FileOpTest, CopyCasesThatLeaveTheTargetAlone) {
    Put("src.txt", "new");
    Put("dst.txt", "old");
    fs::create_directories(C("dir"));
    // A FIFO at pipe.txt; per the message below, Sprung reports that the copy waited on it.
    testutil::FifoTrap pipe(C("pipe.txt"));
    struct Case {
        const char* source;
        const char* target;
        bool overwrite;
        bool result;
    };
    const Case cases[] = {
        {"C:\\src.txt", "C:\\dst.txt", false, true},          // exists, no overwrite
        {"C:\\src.txt", "C:\\src.txt", true, true},           // onto itself
        {"C:\\src.txt", "C:\\SRC.txt", true, true},           // onto itself through another case
        {"C:\\missing.txt", "C:\\dst.txt", true, false},      // no source
        {"C:\\dir", "C:\\dst.txt", true, false},              // source is a folder
        {"C:\\pipe.txt", "C:\\dst.txt", true, false},         // source is a FIFO: never waited on
        {"C:\\src.txt", "C:\\dir", true, false},              // target is a folder
        {"C:\\src.txt", "C:\\nofolder\\x.txt", true, false},  // target's folder is never made
        {"", "C:\\dst.txt", true, false},
        {"C:\\src.txt", "", true, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Op().CopyFileBuffered(c.source, c.target, c.overwrite), c.result) << c.source << " -> " << c.target;
        // Every case, successful or not, leaves both files' content unchanged.
        EXPECT_EQ(ReadFile(C("src.txt")), "new");
        EXPECT_EQ(ReadFile(C("dst.txt")), "old");
    }
    EXPECT_FALSE(fs::exists(C("nofolder")));
    EXPECT_TRUE(fs::is_directory(C("dir")));
    EXPECT_FALSE(pipe.Sprung()) << "the copy waited on the FIFO";
}

// Ended in the middle of a copy, by the program's exit (which ends the
// process at once) or by the exit seam of the tests unwinding through it:
// the old target stays and no temporary file does.
TEST_F(FileOpTest, CopyInterruptedByExitLeavesNoPartialFile) {
    Put("big.bin", std::string(5 * 0x4000, 'b'));
    // With false, the real exit ends the process, so it runs in a death-test child. With true,
    // ProcessExit unwinds through the copy.
    for (const bool throws : {false, true}) {
        SCOPED_TRACE(throws ? "the exit seam" : "the program's exit");
        Put("dst.bin", "old");
        // Declared inside the loop so each pass clears the pump, even after a throw.
        PumpReset reset;
        int calls = 0;
        plat::SetMessagePump([&] {
            if (++calls != 3) return;
            if (throws) throw plat::ProcessExit{2};
            plat::ExitProcess(2);
        });
        if (throws) {
            EXPECT_THROW(Op().CopyFileBuffered("C:\\big.bin", "C:\\dst.bin", true), plat::ProcessExit);
        } else {
            EXPECT_EXIT(
                {
                    Op().CopyFileBuffered("C:\\big.bin", "C:\\dst.bin", true);
                    ::_exit(5);  // the copy ended without the exit
                },
                ::testing::ExitedWithCode(2), "");
        }
        // The death-test child wrote to the same disk, so anything it left behind is visible here.
        EXPECT_EQ(ReadFile(C("dst.bin")), "old");
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(DriveC()))
            if (e.is_regular_file()) names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        // Only the two named files remain: no temporary file survives either kind of exit.
        EXPECT_EQ(names, (std::vector<std::string>{"big.bin", "dst.bin"}));
    }
}

// A file-size limit in a forked child: the write stops short (EFBIG), the copy
// fails, and neither a partial target nor a temporary file stays.
TEST_F(FileOpTest, CopyWithShortWriteFails) {
    Put("big.bin", std::string(100000, 'q'));
    // Under a 40,000-byte file-size limit, the lambda returns true when the copy reports failure.
    EXPECT_TRUE(testutil::FailsUnderFileSizeLimit(40000, [&] {
        return !Op().CopyFileBuffered("C:\\big.bin", "C:\\dst.bin", true);
    })) << "the copy reported success";
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(DriveC()))
        if (e.is_regular_file()) names.push_back(e.path().filename().string());
    // The partial target and any temporary file are gone; only the source remains.
    EXPECT_EQ(names, std::vector<std::string>{"big.bin"});
}

// ------------------------------------------------------------- free space

class FakeDrives : public plat::DriveInfo {
public:
    // Records every letter asked. C and Q have fixed answers; other letters get a
    // default-constructed DriveFacts.
    plat::DriveFacts Query(char letter) const override {
        asked.push_back(letter);
        if (letter == 'C') return {plat::DriveType::Fixed, 1000, 123456789};
        if (letter == 'Q') return {plat::DriveType::Fixed, 1000, 1000};
        return {};
    }
    mutable std::string asked;
};

TEST_F(FileOpTest, DiskFreeTakesTheDriveFromTheFirstLetter) {
    FakeDrives fake;
    plat::SetDriveInfo(&fake);
    struct Case {
        std::string path;
        int64_t result;
        std::string text;
        const char* asked;
    };
    // Letters are upper-cased before the query. A path without a letter, or whose first byte is
    // not ASCII, uses the current drive C. An unknown drive gives -1 in both result and text. An
    // empty path asks nothing and leaves the text as it was.
    const Case cases[] = {
        {"q:\\data", 1000, "1 000", "Q"},
        {"\\x", 123456789, "123 456 789", "C"},
        {"\xC4\x85:\\x", 123456789, "123 456 789", "C"},  // a non-ASCII first byte: the current drive
        {"M:\\", -1, "-1", "M"},
        {"", -1, "unchanged", ""},
    };
    for (const Case& c : cases) {
        fake.asked.clear();
        std::string text = "unchanged";
        EXPECT_EQ(Op().GetDiskFreeText(c.path, text), c.result) << c.path;
        EXPECT_EQ(text, c.text);
        EXPECT_EQ(fake.asked, c.asked);
    }
    // Unhooks the fake so later tests use the real drive info.
    plat::SetDriveInfo(nullptr);
}

TEST_F(FileOpTest, RealDriveInfoKnowsThePrefixDrives) {
    // Lowercase 'c' maps to the prefix's drive C.
    const plat::DriveFacts c = plat::CurrentDriveInfo().Query('c');
    EXPECT_EQ(c.type, plat::DriveType::Fixed);
    EXPECT_GT(c.totalBytes, 0);
    EXPECT_GE(c.freeBytes, 0);
    EXPECT_LE(c.freeBytes, c.totalBytes);
    // M: has no mapping in the prefix, so both sizes are -1; a character that is not a letter
    // gives -1 too.
    const plat::DriveFacts m = plat::CurrentDriveInfo().Query('M');
    EXPECT_EQ(m.totalBytes, -1);
    EXPECT_EQ(m.freeBytes, -1);
    EXPECT_EQ(plat::CurrentDriveInfo().Query('\\').freeBytes, -1);
}

TEST(GroupDigits, GroupsOfThreeWithTheSignAttached) {
    // Negating INT64_MIN overflows int64, so the last case checks that the most negative value
    // still formats with its sign.
    const std::pair<int64_t, const char*> cases[] = {
        {0, "0"},
        {999, "999"},
        {1000, "1 000"},
        {-1, "-1"},
        {-100, "-100"},
        {-1000, "-1 000"},
        {-100000, "-100 000"},
        {12345678, "12 345 678"},
        {INT64_MAX, "9 223 372 036 854 775 807"},
        {INT64_MIN, "-9 223 372 036 854 775 808"},
    };
    for (const auto& [value, text] : cases) EXPECT_EQ(MyFileOp::GroupDigits(value), text) << value;
}

}  // namespace
