// Tidying a materials database folder.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "tests/common/child_process.h"
#include "tests/engine/unpack/unpack_fixture.h"

namespace fs = std::filesystem;
using testutil::ReadFile;
using testutil::WriteFile;
using unptest::Tree;

namespace {

using Files = std::map<std::string, std::string>;

class FlattenTest : public unptest::FileOpWorkerTest {
protected:
    // A materials type folder holding the database folder "Stone" and a
    // sibling database; returns the type folder.
    std::string Materials(const Files& stone) {
        const std::string type = NewFolder("Materialy");
        for (const auto& [rel, content] : stone) WriteFile(Host(type) / "Stone" / rel, content);
        WriteFile(Host(type) / "Other" / "sub" / "o.jpg", "other");
        return type;
    }
    static Files Sibling() { return {{"Other/", ""}, {"Other/sub/", ""}, {"Other/sub/o.jpg", "other"}}; }
    static Files Plus(Files a, const Files& b) {
        a.insert(b.begin(), b.end());
        return a;
    }
};

TEST_F(FlattenTest, PicturesMoveUpAndTheFolderTakesItsCatalogueName) {
    const std::string type = Materials({{"tex/a.jpg", "A"},
                                        {"tex/b.jpg", "B"},
                                        {"tex/info.txt", "info"},
                                        {"thumbs/a_s.jpg", "AS"},
                                        {"stone.ini", "[info]\nBAZA=Granite\n"}});
    Op().FlattenDatabaseFolder(type + "\\Stone");
    EXPECT_EQ(Tree(Host(type)), Plus(Sibling(), {{"Granite/", ""},
                                                 {"Granite/a.jpg", "A"},
                                                 {"Granite/b.jpg", "B"},
                                                 {"Granite/a_s.jpg", "AS"},
                                                 {"Granite/stone.ini", "[info]\nBAZA=Granite\n"}}));
}

TEST_F(FlattenTest, WithoutADescriptionTheFolderKeepsItsNameAndWhatIsNoPicture) {
    const std::string type =
        Materials({{"tex/a.jpg", "A"}, {"tex/b.jpg", "B"}, {"tex/info.txt", "info"}, {"thumbs/a_s.jpg", "AS"}});
    Op().FlattenDatabaseFolder(type + "\\Stone\\");
    EXPECT_EQ(Tree(Host(type)), Plus(Sibling(), {{"Stone/", ""},
                                                 {"Stone/a.jpg", "A"},
                                                 {"Stone/b.jpg", "B"},
                                                 {"Stone/a_s.jpg", "AS"},
                                                 {"Stone/tex/", ""},
                                                 {"Stone/tex/info.txt", "info"}}));
}

// Pictures of one name: the sub-folder met later (in case-folded name order)
// wins. The pattern is case-sensitive: A.JPG stays in its sub-folder and goes
// with it. A picture already in the folder stays as it is.
TEST_F(FlattenTest, WhichPicturesMoveAndWhichWins) {
    const std::string type = Materials({{"alt/a.jpg", "alt"},
                                        {"Tex/a.jpg", "tex"},
                                        {"up/A.JPG", "upper"},
                                        {"up/xjpg", "no dot"},
                                        {"top.jpg", "top"},
                                        {"d.jpg/inner.txt", "folder named like a picture"},
                                        {"stone.ini", "[info]\nBAZA=Granite\n"}});
    Op().FlattenDatabaseFolder(type + "\\Stone");
    EXPECT_EQ(Tree(Host(type)), Plus(Sibling(), {{"Granite/", ""},
                                                 {"Granite/a.jpg", "tex"},
                                                 {"Granite/xjpg", "no dot"},
                                                 {"Granite/top.jpg", "top"},
                                                 {"Granite/stone.ini", "[info]\nBAZA=Granite\n"}}));
}

// A catalogue name that cannot be taken: the pictures move and emptied
// folders go, but nothing is renamed and no folder is deleted.
TEST_F(FlattenTest, UnusableCatalogueNamesRenameAndDeleteNothing) {
    const std::pair<const char*, std::string> cases[] = {
        {"no BAZA", "[info]\nDATA=2023-10-25\n"},
        {"empty", "[info]\nBAZA=\n"},
        {"dot-dot", "[info]\nBAZA=..\n"},
        {"dot", "[info]\nBAZA=.\n"},
        {"a path", "[info]\nBAZA=..\\Other\n"},
        {"a drive", "[info]\nBAZA=C:\\x\n"},
        {"own name in other case", "[info]\nBAZA=STONE\n"},
        {"the sibling's name", "[info]\nBAZA=other\n"},
    };
    for (const auto& [name, ini] : cases) {
        SCOPED_TRACE(name);
        const std::string type = Materials({{"tex/a.jpg", "A"}, {"tex/info.txt", "info"}, {"stone.ini", ini}});
        Op().FlattenDatabaseFolder(type + "\\Stone");
        EXPECT_EQ(Tree(Host(type)), Plus(Sibling(), {{"Stone/", ""},
                                                     {"Stone/a.jpg", "A"},
                                                     {"Stone/stone.ini", ini},
                                                     {"Stone/tex/", ""},
                                                     {"Stone/tex/info.txt", "info"}}));
    }
}

// Sub-folders named like patterns ("*", "*.jpg", ...) go as the folders they
// are once the folder has its catalogue name: its pictures, files and the
// database beside it stay.
TEST_F(FlattenTest, SubFoldersNamedLikePatternsGoAloneAfterTheRename) {
    for (const std::string odd : {"*", "*.jpg", "*.*", "?", "a?.jpg"}) {
        SCOPED_TRACE(odd);
        const std::string type = Materials({{"tex/a.jpg", "A"},
                                            {odd + "/inner.jpg", "inner"},
                                            {odd + "/readme.txt", "odd"},
                                            {"top.jpg", "top"},
                                            {"notes.txt", "notes"},
                                            {"stone.ini", "[info]\nBAZA=Granite\n"}});
        Op().FlattenDatabaseFolder(type + "\\Stone");
        EXPECT_EQ(Tree(Host(type)), Plus(Sibling(), {{"Granite/", ""},
                                                     {"Granite/a.jpg", "A"},
                                                     {"Granite/inner.jpg", "inner"},
                                                     {"Granite/top.jpg", "top"},
                                                     {"Granite/notes.txt", "notes"},
                                                     {"Granite/stone.ini", "[info]\nBAZA=Granite\n"}}));
    }
}

// A picture that cannot be put in place stays where it was.
TEST_F(FlattenTest, ASourceIsDeletedOnlyAfterItsCopy) {
    const std::string type = Materials({{"tex/a.jpg", "A"}, {"a.jpg/keep.txt", "a folder in the way"}});
    Op().FlattenDatabaseFolder(type + "\\Stone");
    EXPECT_EQ(Tree(Host(type)), Plus(Sibling(), {{"Stone/", ""},
                                                 {"Stone/tex/", ""},
                                                 {"Stone/tex/a.jpg", "A"},
                                                 {"Stone/a.jpg/", ""},
                                                 {"Stone/a.jpg/keep.txt", "a folder in the way"}}));
}

// A picture whose copy failed keeps its sub-folder, and all that folder
// holds, when the folder takes its catalogue name; the other sub-folders go
// as ever (here the folder in the picture's way, and the one whose picture
// moved). The failure names the picture where it is now, with
// the cause.
TEST_F(FlattenTest, AFailedCopyKeepsItsSubFolderAfterTheRename) {
    const std::string type = Materials({{"tex/a.jpg", "A"},
                                        {"tex/info.txt", "info"},
                                        {"thumbs/b.jpg", "B"},
                                        {"thumbs/note.txt", "note"},
                                        {"a.jpg/keep.txt", "a folder in the way"},
                                        {"stone.ini", "[info]\nBAZA=Granite\n"}});
    std::vector<plat::WriteFailure> failures;
    EXPECT_EQ(Op().FlattenDatabaseFolder(type + "\\Stone", &failures), type + "\\Granite");
    EXPECT_EQ(Tree(Host(type)), Plus(Sibling(), {{"Granite/", ""},
                                                 {"Granite/b.jpg", "B"},
                                                 {"Granite/tex/", ""},
                                                 {"Granite/tex/a.jpg", "A"},
                                                 {"Granite/tex/info.txt", "info"},
                                                 {"Granite/stone.ini", "[info]\nBAZA=Granite\n"}}));
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(failures[0].path, (Host(type) / "Granite" / "tex" / "a.jpg").string());
    EXPECT_EQ(failures[0].error, EISDIR);
}

// A sub-folder the walk cannot read to its end (here a picture deeper than
// any path can name) may hold pictures: it stays, with all it holds, and the
// failure names what could not be read.
TEST_F(FlattenTest, WhatCannotBeReadKeepsItsSubFolder) {
    const std::string type = Materials({{"tex/a.jpg", "A"}, {"stone.ini", "[info]\nBAZA=Granite\n"}});
    const std::string level(200, 'd');
    int fd = ::open((Host(type) / "Stone").c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(fd, 0);
    for (const char* name : {"deep", level.c_str()}) {
        for (int i = 0; i < (name == level.c_str() ? 22 : 1); ++i) {
            ASSERT_EQ(::mkdirat(fd, name, 0755), 0);
            const int sub = ::openat(fd, name, O_RDONLY | O_DIRECTORY);
            ::close(fd);
            ASSERT_GE(sub, 0);
            fd = sub;
        }
    }
    const int pic = ::openat(fd, "z.jpg", O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(pic, 0);
    ASSERT_EQ(::write(pic, "Z", 1), 1);
    ::close(pic);
    ::close(fd);

    std::vector<plat::WriteFailure> failures;
    EXPECT_EQ(Op().FlattenDatabaseFolder(type + "\\Stone", &failures), type + "\\Granite");
    EXPECT_EQ(ReadFile(Host(type) / "Granite" / "a.jpg"), "A");
    EXPECT_TRUE(fs::is_directory(Host(type) / "Granite" / "deep" / level));
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(failures[0].path.rfind((Host(type) / "Granite" / "deep" / level).string(), 0), 0u) << failures[0].path;
    EXPECT_EQ(failures[0].error, ENAMETOOLONG);
    // What a path cannot name goes by the one tool that walks it.
    EXPECT_EQ(testutil::RunTool({"/bin/rm", "-rf", (Host(type) / "Granite" / "deep").string()}).code, 0);
}

// Links are neither entered nor collected; what they point at is untouched.
TEST_F(FlattenTest, LinksAreNotFollowed) {
    WriteFile(tmp / "outside" / "far.jpg", "far");
    const std::string type = Materials({{"tex/a.jpg", "A"}});
    fs::create_directory_symlink(tmp / "outside", Host(type) / "Stone" / "linked");
    fs::create_symlink(tmp / "outside" / "far.jpg", Host(type) / "Stone" / "tex" / "l.jpg");
    Op().FlattenDatabaseFolder(type + "\\Stone");
    EXPECT_EQ(Tree(tmp / "outside"), (Files{{"far.jpg", "far"}}));
    const Files tree = Tree(Host(type) / "Stone");
    EXPECT_EQ(tree.at("a.jpg"), "A");
    EXPECT_EQ(tree.count("far.jpg"), 0u);
    EXPECT_EQ(tree.count("l.jpg"), 0u);
    EXPECT_EQ(tree.at("tex/l.jpg"), "->" + (tmp / "outside" / "far.jpg").string());
    EXPECT_EQ(tree.at("linked"), "->" + (tmp / "outside").string());
}

// An entry the walk cannot reach (here: its path is longer than the system
// takes, which stops root too) is skipped and logged, not thrown.
TEST_F(FlattenTest, AnUnreachableEntryIsSkippedAndLogged) {
    const std::string type = Materials({{"tex/a.jpg", "A"}});
    const fs::path stone = Host(type) / "Stone";
    const std::string level(200, 'd');
    int fd = ::open(stone.c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(fd, 0);
    for (int i = 0; i < 22; ++i) {
        ASSERT_EQ(::mkdirat(fd, level.c_str(), 0777), 0);
        const int next = ::openat(fd, level.c_str(), O_RDONLY | O_DIRECTORY);
        ::close(fd);
        ASSERT_GE(next, 0);
        fd = next;
    }
    const int file = ::openat(fd, "deep.jpg", O_WRONLY | O_CREAT, 0644);
    ASSERT_EQ(::write(file, "D", 1), 1);
    ::close(file);
    struct Cleanup {
        fs::path dir;
        ~Cleanup() { testutil::RunTool({"/bin/rm", "-rf", dir.string()}); }
    } cleanup{stone};

    EXPECT_NO_THROW(Op().FlattenDatabaseFolder(type + "\\Stone"));
    EXPECT_EQ(ReadFile(stone / "a.jpg"), "A");
    // The deep picture is where it was.
    char byte = 0;
    const int deep = ::openat(fd, "deep.jpg", O_RDONLY);
    EXPECT_EQ(::read(deep, &byte, 1), 1);
    EXPECT_EQ(byte, 'D');
    ::close(deep);
    ::close(fd);
    bool logged = false;
    for (const std::string& line : Op().Log) logged |= line.find(level) != std::string::npos;
    EXPECT_TRUE(logged);
}

TEST_F(FlattenTest, CollectsInNameOrderWithWindowsPaths) {
    const std::string dir = NewFolder("pics");
    for (const char* rel : {"b/z.jpg", "B2/y.jpg", "a.jpg", "c.txt", "A/x.jpg"}) WriteFile(Host(dir) / rel, "x");
    std::vector<std::string> list;
    Op().CollectJpgFiles(dir, list);
    EXPECT_EQ(list,
              (std::vector<std::string>{dir + "\\A\\x.jpg", dir + "\\a.jpg", dir + "\\b\\z.jpg", dir + "\\B2\\y.jpg"}));
}

}  // namespace
