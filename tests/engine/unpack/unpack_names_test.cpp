// Unpacking and flattening onto names that differ only in case, anti-items
// of differential archives, and the exit seam at the closing pump.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "engine/archive_password.h"
#include "platform/app/app.h"
#include "platform/archive/archive.h"
#include "platform/fs/prefix.h"
#include "platform/text/text.h"
#include "platform/ui/progress.h"
#include "tests/engine/unpack/unpack_fixture.h"

namespace fs = std::filesystem;
using testutil::ReadFile;
using testutil::WriteFile;
using unptest::Tree;

namespace {

using unptest::kPw;

class UnpackNamesTest : public unptest::FileOpWorkerTest {
protected:
    // The archive's item paths in the order they are extracted.
    std::vector<std::string> ItemOrder(const std::string& archiveWin) {
        const int fd = ::open(Host(archiveWin).c_str(), O_RDONLY | O_CLOEXEC);
        EXPECT_GE(fd, 0);
        std::vector<std::string> paths;
        {
            plat::FdArchiveSource source(fd);
            plat::SevenZipArchive arc(source);
            arc.SetPassword(kArchivePassword);
            arc.ListFiles();
            for (uint32_t i = 0; i < arc.ItemCount(); ++i) paths.push_back(arc.Item(i).path);
        }
        ::close(fd);
        return paths;
    }
};

// A folder that already holds names in another case (files and folders,
// non-ASCII ones, one among hundreds, and a name in two cases): every item
// goes to the entry it names on Windows, the exact name first, else the
// first in byte order; nothing is made beside them.
TEST_F(UnpackNamesTest, ItemsReuseNamesOnDiskThatDifferOnlyInCase) {
    const std::string target = NewFolder("names");
    const fs::path host = Host(target);
    std::map<std::string, std::string> expected;
    auto put = [&](const std::string& rel, const std::string& content) {
        WriteFile(host / rel, content);
        expected[rel] = content;
    };
    put("Tekstury/Stara.jpg", "old picture");
    put("Opis.INI", "old ini");
    fs::create_directories(host / "Łódź Wzory");
    for (int i = 0; i < 300; ++i) put("plik_" + std::to_string(1000 + i) + ".txt", "old " + std::to_string(i));
    put("Readme.txt", "old mixed");
    put("README.TXT", "old upper");
    expected["Tekstury/"] = "";
    expected["Łódź Wzory/"] = "";

    const std::string archive = MakeArchive({{"tekstury/nowa.jpg", "new picture"},
                                             {"TEKSTURY/STARA.JPG", "replaced picture"},
                                             {"opis.ini", "new ini"},
                                             {"ŁÓDŹ WZORY/plan.txt", "plan"},
                                             {"PLIK_1150.TXT", "replaced 150"},
                                             {"readme.TXT", "to the first in byte order"},
                                             {"Readme.txt", "to the exact name"}},
                                            kPw + " -mhe=on");
    ASSERT_TRUE(Op().UnpackArchive(archive, target, nullptr, nullptr));

    expected["Tekstury/nowa.jpg"] = "new picture";
    expected["Tekstury/Stara.jpg"] = "replaced picture";
    expected["Opis.INI"] = "new ini";
    expected["Łódź Wzory/plan.txt"] = "plan";
    expected["plik_1150.txt"] = "replaced 150";
    expected["README.TXT"] = "to the first in byte order";
    expected["Readme.txt"] = "to the exact name";
    EXPECT_EQ(Tree(host), expected);
}

// Items of one archive whose paths differ only in case: the later ones go
// where the first one went, at every depth, whichever folder came between.
TEST_F(UnpackNamesTest, LaterItemsGoWhereTheFirstSpellingWent) {
    const std::map<std::string, std::string> files = {
        {"Docs/a.txt", "a"},  {"DOCS/b.txt", "b"},  {"docs/A.TXT", "A"},  {"x/y/z/f.txt", "f"}, {"X/Y/w.txt", "w"},
        {"x/Y/Z/g.txt", "g"}, {"other/n.txt", "n"}, {"OTHER/N.TXT", "N"}, {"Zebra.txt", "z"},   {"zebra.TXT", "Z"},
    };
    const std::string archive = MakeArchive(files, kPw);
    const std::vector<std::string> order = ItemOrder(archive);
    const std::string target = NewFolder("later");
    ASSERT_TRUE(Op().UnpackArchive(archive, target, nullptr, nullptr));

    // What Windows would show: each path component as first met in the
    // extraction order, each file with the content of the last item naming it.
    std::map<std::string, std::string> spelling;  // folded path -> path as first met
    std::map<std::string, std::string> expected;
    for (const std::string& item : order) {
        std::string path, folded;
        for (size_t start = 0; start <= item.size();) {
            const size_t end = std::min(item.find('/', start), item.size());
            folded += (folded.empty() ? "" : "/") + plat::AnsiUpperCase(item.substr(start, end - start));
            const std::string own = item.substr(start, end - start);
            auto [it, fresh] = spelling.emplace(folded, (path.empty() ? "" : path + "/") + own);
            path = it->second;
            start = end + 1;
        }
        const auto file = files.find(item);
        if (file != files.end()) expected[path] = file->second;
        else expected[path + "/"] = "";
    }
    EXPECT_EQ(Tree(Host(target)), expected);
    // One folder per name, one file per name.
    EXPECT_EQ(expected.size(), 12u);
}

// Names Windows cannot hold are written as names it can, each change said
// once on the debugger output; an item with ":" stops nothing, and two items
// whose names become one go to one file, the later one winning.
TEST_F(UnpackNamesTest, NamesWindowsCannotHoldAreChangedAndEveryItemIsWritten) {
    const std::map<std::string, std::string> files = {
        {"a:b.txt", "colon"},
        {"dot.", "dot"},
        {"space ", "space"},
        {"CON", "con"},
        {"aux", "aux"},
        {"nul.txt", "nul"},
        {"Com3.dat", "com3"},
        {"lt<gt>.txt", "angles"},
        {"q\"p|.txt", "quote bar"},
        {"ctl\x01x.txt", "control"},
        {"dir:x./in.txt", "in"},
        {"dir:x./deep.txt", "deep"},
        {"*/readme.txt", "star"},
        {"z.txt", "last"},
        {"m?", "question"},
        {"m*", "star file"},
        {"CON .txt", "con blank"},
        {"NUL .dwx", "nul blank"},
        {"COM1 .txt", "com1 blank"},
        {"COM\u00b9", "com superscript"},
        {"LPT\u00b2.txt", "lpt superscript"},
    };
    const std::string archive = MakeArchive(files, kPw + " -mhe=on");
    const std::vector<std::string> order = ItemOrder(archive);
    // The colon item comes before others, so they show that the extraction goes on.
    const auto colon = std::find(order.begin(), order.end(), "a:b.txt");
    ASSERT_NE(colon, order.end());
    ASSERT_LT(colon - order.begin(), static_cast<std::ptrdiff_t>(order.size()) - 3);
    const bool questionLast = std::find(order.begin(), order.end(), "m?") > std::find(order.begin(), order.end(), "m*");

    const std::string target = NewFolder("odd");
    plat::ClearDebugOutput();
    ASSERT_TRUE(Op().UnpackArchive(archive, target, nullptr, nullptr));
    EXPECT_EQ(Tree(Host(target)), (std::map<std::string, std::string>{
                                      {"a_b.txt", "colon"},
                                      {"dot", "dot"},
                                      {"space", "space"},
                                      {"_CON", "con"},
                                      {"_aux", "aux"},
                                      {"_nul.txt", "nul"},
                                      {"_Com3.dat", "com3"},
                                      {"lt_gt_.txt", "angles"},
                                      {"q_p_.txt", "quote bar"},
                                      {"ctl_x.txt", "control"},
                                      {"dir_x/", ""},
                                      {"dir_x/in.txt", "in"},
                                      {"dir_x/deep.txt", "deep"},
                                      {"_/", ""},
                                      {"_/readme.txt", "star"},
                                      {"z.txt", "last"},
                                      {"m_", questionLast ? "question" : "star file"},
                                      {"_CON .txt", "con blank"},
                                      {"_NUL .dwx", "nul blank"},
                                      {"_COM1 .txt", "com1 blank"},
                                      {"_COM\u00b9", "com superscript"},
                                      {"_LPT\u00b2.txt", "lpt superscript"},
                                  }));
    // One line per changed name, the folder's too, however many items it holds.
    const std::vector<std::string> lines = plat::DebugOutputLines();
    const auto said = [&](const std::string& name) {
        return std::count_if(lines.begin(), lines.end(), [&](const std::string& l) {
            return l.starts_with("Archive item name \"" + name + "\" written as ");
        });
    };
    for (const char* name :
         {"a:b.txt", "dot.", "space ", "CON", "aux", "nul.txt", "Com3.dat", "lt<gt>.txt", "q\"p|.txt", "ctl\x01x.txt",
          "dir:x.", "*", "m?", "m*", "CON .txt", "NUL .dwx", "COM1 .txt", "COM\u00b9", "LPT\u00b2.txt"})
        EXPECT_EQ(said(name), 1) << name;
    EXPECT_EQ(said("z.txt"), 0);
}

// A name that the "_" in front of a device name makes one byte longer than
// the host takes is cut to fit, its extension kept, and said; a folder's name
// too, with every item below it in the one folder. The items after them are
// written and the unpacking succeeds.
TEST_F(UnpackNamesTest, NamesTooLongForTheHostAreCutAndTheItemsAfterThemWritten) {
    const std::string longFile = "con." + std::string(251, 'r');
    const std::string longFolder = "aux." + std::string(251, 'd');
    ASSERT_EQ(longFile.size(), 255u);
    const std::map<std::string, std::string> files = {
        {longFile, "long device"}, {longFolder + "/a.txt", "a"},  {longFolder + "/b.txt", "b"},
        {"zz.txt", "after"},       {"zz/after.txt", "after too"},
    };
    const std::string archive = MakeArchive(files, kPw + " -mhe=on");
    const std::vector<std::string> order = ItemOrder(archive);
    const auto longAt = std::find(order.begin(), order.end(), longFile);
    ASSERT_NE(longAt, order.end());
    ASSERT_TRUE(std::any_of(longAt + 1, order.end(), [&](const std::string& p) { return files.count(p) != 0; }));

    const std::string target = NewFolder("long");
    plat::ClearDebugOutput();
    ASSERT_TRUE(Op().UnpackArchive(archive, target, nullptr, nullptr));
    const std::string cutFile = "_co." + std::string(251, 'r');
    const std::string cutFolder = "_au." + std::string(251, 'd');
    EXPECT_EQ(Tree(Host(target)), (std::map<std::string, std::string>{
                                      {cutFile, "long device"},
                                      {cutFolder + "/", ""},
                                      {cutFolder + "/a.txt", "a"},
                                      {cutFolder + "/b.txt", "b"},
                                      {"zz.txt", "after"},
                                      {"zz/", ""},
                                      {"zz/after.txt", "after too"},
                                  }));
    const std::vector<std::string> lines = plat::DebugOutputLines();
    for (const auto& [spelled, written] : {std::pair{longFile, cutFile}, std::pair{longFolder, cutFolder}}) {
        const std::string line = "Archive item name \"" + spelled + "\" written as \"" + written + "\"";
        EXPECT_EQ(std::count(lines.begin(), lines.end(), line), 1) << spelled;
    }
}

// Items whose paths become one once their names are changed for Windows, or
// that differ in case only, go to one entry, the later file replacing the
// earlier: each meeting is one line naming both items, a folder's once
// however many items and folders it holds; an item that meets none is not
// named.
TEST_F(UnpackNamesTest, ItemsThatEndUpWithOneNameAreSaid) {
    const std::string longFile = "con." + std::string(251, 'r');
    const std::string cutFile = "_co." + std::string(251, 'r');
    const std::map<std::string, std::string> files = {
        {"a:b", "colon"},
        {"a_b", "underscore"},
        {"x.", "dot"},
        {"x", "plain"},
        {"Case.txt", "mixed"},
        {"CASE.TXT", "upper"},
        {longFile, "long"},
        {cutFile, "cut"},
        {"d:1/f.txt", "f"},
        {"d_1/g.txt", "g"},
        {"d:1/h.txt", "h"},
        {"alone.txt", "alone"},
        {"d:1/sub/i.txt", "i"},
        {"d_1/sub/j.txt", "j"},
        {"d:1/same.txt", "same colon"},
        {"d_1/same.txt", "same underscore"},
    };
    const std::string archive = MakeArchive(files, kPw);
    const std::vector<std::string> order = ItemOrder(archive);
    const auto at = [&](const std::string& p) { return std::find(order.begin(), order.end(), p) - order.begin(); };
    const std::string target = NewFolder("meet");
    const auto first = [&](const std::string& a, const std::string& b) { return at(a) < at(b) ? a : b; };

    std::map<std::string, std::string> expectedTree = {
        {"d_1/", ""},     {"d_1/f.txt", "f"},     {"d_1/g.txt", "g"},     {"d_1/h.txt", "h"},
        {"d_1/sub/", ""}, {"d_1/sub/i.txt", "i"}, {"d_1/sub/j.txt", "j"}, {"alone.txt", "alone"}};
    std::set<std::string> expectedLines;
    const auto windows = [](std::string path) {
        std::replace(path.begin(), path.end(), '/', '\\');
        return path;
    };
    struct Pair {
        std::string a, b, written;
    };
    for (const Pair& p :
         {Pair{"a:b", "a_b", "a_b"}, Pair{"x.", "x", "x"}, Pair{"Case.txt", "CASE.TXT", first("Case.txt", "CASE.TXT")},
          Pair{longFile, cutFile, cutFile}, Pair{"d:1/same.txt", "d_1/same.txt", "d_1/same.txt"}}) {
        const std::string earlier = first(p.a, p.b), later = earlier == p.a ? p.b : p.a;
        expectedTree[p.written] = files.at(later);
        expectedLines.insert("Archive item \"" + later + "\" replaces \"" + earlier + "\": both are written as \"" +
                             target + "\\" + windows(p.written) + "\"");
    }
    // The folder as the first of its items spells it, then the other spelling.
    const bool colonFolderFirst = std::find_if(order.begin(), order.end(), [](const std::string& p) {
                                      return p.starts_with("d:1") || p.starts_with("d_1");
                                  })->starts_with("d:1");
    expectedLines.insert("Archive items \"" + std::string(colonFolderFirst ? "d:1" : "d_1") + "\" and \"" +
                         (colonFolderFirst ? "d_1" : "d:1") + "\" go into one folder \"" + target + "\\d_1\"");

    plat::ClearDebugOutput();
    ASSERT_TRUE(Op().UnpackArchive(archive, target, nullptr, nullptr));
    EXPECT_EQ(Tree(Host(target)), expectedTree);
    std::set<std::string> said;
    for (const std::string& line : plat::DebugOutputLines())
        if (line.find(" replaces ") != std::string::npos || line.find(" go into one folder ") != std::string::npos)
            EXPECT_TRUE(said.insert(line).second) << line;
    EXPECT_EQ(said, expectedLines);
}

// A differential archive's anti-items would delete files and folders; here
// they touch nothing, and each leaves a log line. Its other items unpack.
TEST_F(UnpackNamesTest, AntiItemsTouchNoExistingFile) {
    const fs::path src = tmp / "anti_src";
    WriteFile(src / "keep.txt", "base keep");
    WriteFile(src / "sub" / "inner.txt", "base inner");
    WriteFile(src / "stays.txt", "base stays");
    const fs::path base = tmp / "anti_base.7z";
    const std::string diffWin = NewFolder("diff") + "\\diff.7z";
    const fs::path diff = Host(diffWin);
    fs::create_directories(diff.parent_path());
    ASSERT_EQ(unptest::SevenZip(src, "a -bd -y " + kPw + " " + unptest::Quote(base.string()) + " ."), 0);
    fs::remove(src / "keep.txt");
    fs::remove_all(src / "sub");
    WriteFile(src / "added.txt", "added");
    // Items gone from the folder become anti-items of the difference.
    ASSERT_EQ(unptest::SevenZip(src, "u -bd -y " + kPw + " " + unptest::Quote(base.string()) + " -u- " +
                                         unptest::Quote("-up0q3r2x2y2z0w2!" + diff.string()) + " '*'"),
              0);

    const std::string target = NewFolder("anti");
    const fs::path host = Host(target);
    WriteFile(host / "keep.txt", "installed keep");
    WriteFile(host / "Sub" / "Inner.txt", "installed inner");
    WriteFile(host / "stays.txt", "installed stays");
    const size_t logBefore = Op().Log.size();

    EXPECT_TRUE(Op().UnpackArchive(diffWin, target, nullptr, nullptr));
    EXPECT_EQ(Tree(host), (std::map<std::string, std::string>{{"keep.txt", "installed keep"},
                                                              {"Sub/", ""},
                                                              {"Sub/Inner.txt", "installed inner"},
                                                              {"stays.txt", "installed stays"},
                                                              {"added.txt", "added"}}));
    std::vector<std::string> logged(Op().Log.begin() + static_cast<std::ptrdiff_t>(logBefore), Op().Log.end());
    ASSERT_EQ(logged.size(), 3u);  // keep.txt, sub, sub/inner.txt
    for (const char* name : {"keep.txt", "sub/inner.txt"}) {
        EXPECT_EQ(std::count_if(logged.begin(), logged.end(),
                                [&](const std::string& l) { return l.find(name) != std::string::npos; }),
                  1)
            << name;
    }
}

// A confirmed cancel at the closing pump (the exit seam's throw) leaves
// UnpackArchive as that exit, after a complete unpacking, with the members
// cleared; it never meets a destructor.
TEST_F(UnpackNamesTest, ExitAtTheClosingPumpComesOut) {
    const std::map<std::string, std::string> files = {{"a.txt", "a"}, {"b.txt", "b"}, {"c.txt", "c"}};
    const std::string archive = MakeArchive(files, kPw);
    const std::string target = NewFolder("exit");
    plat::ui::ProgressBar mainBar, itemBar;
    int closingPumps = 0;
    // Whether this process still has the archive open.
    const fs::path archiveHost = fs::canonical(Host(archive));
    const auto archiveOpen = [&] {
        for (const auto& fd : fs::directory_iterator("/proc/self/fd")) {
            std::error_code ec;
            if (fs::read_symlink(fd.path(), ec) == archiveHost) return true;
        }
        return false;
    };
    // The closing pump is the one that sees the members set, every file in
    // place and the archive already released (earlier pumps of the progress
    // handlers do not).
    plat::SetMessagePump([&] {
        if (Op().ItemCount == 0 || Tree(Host(target)) != files || archiveOpen()) return;
        ++closingPumps;
        throw plat::ProcessExit{2};
    });
    try {
        Op().UnpackArchive(archive, target, &mainBar, &itemBar);
        ADD_FAILURE() << "the exit did not come through";
    } catch (const plat::ProcessExit& e) {
        EXPECT_EQ(e.code, 2);
    }
    plat::SetMessagePump({});
    EXPECT_EQ(closingPumps, 1);
    EXPECT_EQ(Tree(Host(target)), files);
    EXPECT_EQ(Op().ItemCount, 0);
    EXPECT_EQ(Op().SubBar, nullptr);
    EXPECT_EQ(Op().MainBar, nullptr);
    EXPECT_EQ(Op().TotalItemBytes, 0);
}

// Flattening a folder of many pictures, named in another case than on disk:
// pictures whose names differ only in case end up as one file (the later one
// wins, in the spelling met first), also onto a picture already in the folder.
TEST_F(UnpackNamesTest, FlatteningMovesPicturesOfOneNameInAnyCaseOntoOneFile) {
    const std::string type = NewFolder("Materialy");
    const fs::path stone = Host(type) / "Stone";
    std::map<std::string, std::string> expected;
    for (int i = 0; i < 150; ++i) {
        const std::string name = "p" + std::to_string(1000 + i) + ".jpg";
        WriteFile(stone / ("sub" + std::to_string(i % 3)) / name, name);
        expected["Stone/" + name] = name;
    }
    WriteFile(stone / "alt" / "A.jpg", "alt");
    WriteFile(stone / "tex" / "a.jpg", "tex");
    WriteFile(stone / "Shade.jpg", "in the folder");
    WriteFile(stone / "x" / "SHADE.jpg", "from below");
    expected["Stone/"] = "";
    expected["Stone/A.jpg"] = "tex";
    expected["Stone/Shade.jpg"] = "from below";

    Op().FlattenDatabaseFolder(type + "\\STONE");
    EXPECT_EQ(Tree(Host(type)), expected);
}

}  // namespace
