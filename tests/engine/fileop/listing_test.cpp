// Existence, sizes, dates, listings and the removal of empty folder trees.
#include <gtest/gtest.h>

#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>

#include "tests/engine/fileop/fileop_fixture.h"

namespace fs = std::filesystem;
using fotest::FileOpTest;
using testutil::WriteFile;

namespace {

using Paths = std::vector<std::string>;

// Names match without case, and a mask exists when any file fits it. A trailing backslash, an
// empty path and the unmapped drive M: all give false.
TEST_F(FileOpTest, PathExistsFindsFilesFoldersAndMasks) {
    Put("d/file.txt");
    // The link's target is never made, yet the link is expected to exist: the link itself is what
    // counts.
    fs::create_directory_symlink(Outside() / "gone", C("dangling"));
    const std::pair<const char*, bool> cases[] = {
        {"C:\\d", true},         {"C:\\d\\", false},        {"C:\\D\\FILE.TXT", true}, {"C:\\d\\*.TXT", true},
        {"C:\\d\\*.bin", false}, {"C:\\d\\fil?.txt", true}, {"C:\\missing", false},    {"", false},
        {"C:\\dangling", true},  {"M:\\d", false},
    };
    for (const auto& [path, exists] : cases) EXPECT_EQ(MyFileOp::PathExists(path), exists) << path;
}

// A folder gives 0, while a missing path or one ending in a backslash gives -1. 70000 is above
// 65535, so a size kept in 16 bits would not pass.
TEST_F(FileOpTest, FileSizeOfFilesFoldersAndMissingPaths) {
    Put("d/file.bin", std::string(70000, 'a'));
    Put("d/empty.bin", "");
    EXPECT_EQ(Op().GetFileSize64("C:\\d\\file.bin"), 70000);
    EXPECT_EQ(Op().GetFileSize64("C:\\d\\empty.bin"), 0);
    EXPECT_EQ(Op().GetFileSize64("C:\\d"), 0);
    EXPECT_EQ(Op().GetFileSize64("C:\\d\\missing"), -1);
    EXPECT_EQ(Op().GetFileSize64("C:\\d\\"), -1);
}

TEST_F(FileOpTest, FileDatePartsInLocalTime) {
    Put("dated.txt");
    std::tm tm{};
    tm.tm_year = 2021 - 1900;
    // tm_mon counts from zero and tm_year from 1900, so the 2 here is month 3 below.
    tm.tm_mon = 2;
    tm.tm_mday = 14;
    tm.tm_hour = 12;
    tm.tm_isdst = -1;
    // Only the modification time is set, and UTIME_OMIT keeps the access time, so the expected
    // parts come from the modification time in local time. At noon, an hour of daylight saving
    // shift cannot move the day.
    const struct timespec times[2] = {{0, UTIME_OMIT}, {std::mktime(&tm), 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, C("dated.txt").c_str(), times, 0), 0);
    EXPECT_EQ(Op().GetFileDateParts("C:\\dated.txt"), (TDatabaseDate{2021, 3, 14}));
    EXPECT_EQ(Op().GetFileDateParts("C:\\missing.txt"), (TDatabaseDate{0, 0, 0}));
    EXPECT_EQ(Op().GetFileDateParts("C:\\"), (TDatabaseDate{0, 0, 0}));
}

// A dot file or a subfolder makes a folder non-empty, and a missing folder counts as empty.
TEST_F(FileOpTest, FolderEmptiness) {
    fs::create_directories(C("empty"));
    Put("dotonly/.x");
    fs::create_directories(C("subonly/s"));
    EXPECT_TRUE(Op().IsFolderEmpty("C:\\empty"));
    EXPECT_TRUE(Op().IsFolderEmpty("C:\\empty\\"));
    EXPECT_TRUE(Op().IsFolderEmpty("C:\\missing"));
    EXPECT_FALSE(Op().IsFolderEmpty("C:\\dotonly"));
    EXPECT_FALSE(Op().IsFolderEmpty("C:\\subonly\\"));
}

TEST_F(FileOpTest, ListFilesIsSortedAndMatchesWithoutCase) {
    for (const char* n : {"b.txt", "a.TXT", "A.txt", ".hidden.txt", "c.log", "noext", "\xC4\x85.txt"})
        Put(std::string("l/") + n);
    // A folder whose name fits *.txt and a link to a folder are never listed, but a link to a file
    // is.
    fs::create_directories(C("l/sub.txt"));
    WriteFile(Outside() / "target.txt", "t");
    fs::create_symlink(Outside() / "target.txt", C("l/link.txt"));
    fs::create_directory_symlink(Outside(), C("l/dirlink.txt"));

    struct Case {
        const char* mask;
        Paths names;
    };
    // Expected names are in byte order: the dot first, upper case before lower case, and the
    // two-byte name last. *.* also takes names without a dot.
    const Case cases[] = {
        {"*.txt", {".hidden.txt", "A.txt", "a.TXT", "b.txt", "link.txt", "\xC4\x85.txt"}},
        {"*.*", {".hidden.txt", "A.txt", "a.TXT", "b.txt", "c.log", "link.txt", "noext", "\xC4\x85.txt"}},
        {"?.txt", {"A.txt", "a.TXT", "b.txt", "\xC4\x85.txt"}},  // "?" is one character, not one byte
        {"NOEXT", {"noext"}},
        {"*.bin", {}},
    };
    for (const Case& c : cases) {
        Paths expected;
        for (const std::string& n : c.names) expected.push_back("C:\\l\\" + n);
        EXPECT_EQ(Op().ListFiles("C:\\l", c.mask), expected) << c.mask;
        EXPECT_EQ(Op().ListFiles("C:\\l\\", c.mask), expected) << c.mask;
        // Even a doubled backslash works. The first match is the front of the sorted list, or an
        // empty string when nothing fits.
        EXPECT_EQ(Op().FirstMatchingFile("C:\\l\\\\", c.mask), expected.empty() ? "" : expected.front()) << c.mask;
    }
    EXPECT_TRUE(Op().ListFiles("C:\\missing", "*.*").empty());
    EXPECT_EQ(Op().FirstMatchingFile("C:\\missing", "*.*"), "");
}

// Here the order ignores case, so alpha comes before Beta. Dot folders, links and plain files are
// left out.
TEST_F(FileOpTest, ListSubfoldersLeavesOutHiddenFoldersLinksAndFiles) {
    for (const char* d : {"s/Beta", "s/alpha", "s/.hidden", "s/gamma.d"}) fs::create_directories(C(d));
    Put("s/file.txt");
    fs::create_directory_symlink(Outside(), C("s/link"));
    EXPECT_EQ(Op().ListSubfolders("C:\\s"), (Paths{"C:\\s\\alpha", "C:\\s\\Beta", "C:\\s\\gamma.d"}));
    EXPECT_TRUE(Op().ListSubfolders("C:\\missing").empty());
}

// Removal goes bottom up, so e2 and d go once e3 and e4 are gone. A remaining file keeps t and
// makes the result true.
TEST_F(FileOpTest, RemoveEmptyFoldersKeepsThePathsToFiles) {
    Put("t/a/b/c/file.txt");
    fs::create_directories(C("t/a/e1"));
    fs::create_directories(C("t/a/b/e2/e3"));
    fs::create_directories(C("t/d/e4"));
    EXPECT_TRUE(Op().RemoveEmptyFolders("C:\\t"));
    Paths left;
    for (auto it = fs::recursive_directory_iterator(C("t")); it != fs::recursive_directory_iterator(); ++it)
        left.push_back(fs::relative(it->path(), C("t")).string());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (Paths{"a", "a/b", "a/b/c", "a/b/c/file.txt"}));
}

// With no file left, t itself goes and the result is false, the same as for a missing start
// folder.
TEST_F(FileOpTest, RemoveEmptyFoldersRemovesAFilelessTreeCompletely) {
    fs::create_directories(C("t/a/b"));
    fs::create_directories(C("t/c"));
    EXPECT_FALSE(Op().RemoveEmptyFolders("C:\\t\\"));
    EXPECT_FALSE(fs::exists(C("t")));
    EXPECT_FALSE(Op().RemoveEmptyFolders("C:\\missing"));
}

// Links count as content and are not entered. So t stays, the outside folder survives, and the
// link back to t cannot loop.
TEST_F(FileOpTest, RemoveEmptyFoldersTreatsLinksAsFiles) {
    fs::create_directories(Outside() / "emptyout");
    fs::create_directories(C("t/e"));
    fs::create_directory_symlink(Outside(), C("t/link"));
    fs::create_directory_symlink(C("t"), C("t/e2"));  // a cycle
    EXPECT_TRUE(Op().RemoveEmptyFolders("C:\\t"));
    EXPECT_TRUE(fs::is_symlink(C("t/link")));
    EXPECT_TRUE(fs::is_symlink(C("t/e2")));
    EXPECT_FALSE(fs::exists(C("t/e")));
    EXPECT_TRUE(fs::is_directory(Outside() / "emptyout"));
    // A start folder that is a link is not entered.
    fs::create_directory_symlink(Outside(), C("startlink"));
    EXPECT_TRUE(Op().RemoveEmptyFolders("C:\\startlink"));
    EXPECT_TRUE(fs::is_directory(Outside() / "emptyout"));
}

}  // namespace
