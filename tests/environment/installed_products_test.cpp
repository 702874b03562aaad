/*
 * Checks how the data module finds installed product folders, the previous generation's folders
 * and the root path from a Wine registry written by each test. Every case rewrites system.reg and
 * user.reg through PrefixTest::WriteRegistry, creates the folders that are meant to exist, and
 * then reads through a fresh BareModule. Folders not created stand for installations that are
 * gone. Registry text uses Wine's file syntax, so each key separator inside a bracketed key name
 * is written as an escaped double backslash.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "tests/environment/prefix_fixture.h"

namespace {

using PathMap = std::map<EProductLine, std::string>;

// Registry date-time values (days since 1899-12-30 as a little-endian double).
const std::string k20120105 = "hex:00,00,00,00,20,fa,e3,40";
const std::string k20140301 = "hex:00,00,00,00,60,5c,e4,40";

// The machine key sits under Wow6432Node, because with the default "#arch=win64" the module reads
// the 32-bit view of the machine registry.
const std::string kLmInst = "[Software\\\\Wow6432Node\\\\VELMORA\\\\INSTALLATIONS] 1700000000\n";
const std::string kCuInst = "[Software\\\\VELMORA\\\\INSTALLATIONS] 1700000000\n";

// An INSTALLATIONS sub-key with its PATH, below the given INSTALLATIONS header.
std::string SubKey(const std::string& instHeader, const std::string& name, const std::string& pathValue) {
    // Inserts "\\name" before the closing bracket. For example, kLmInst with "M1" becomes
    // "[Software\\\\Wow6432Node\\\\VELMORA\\\\INSTALLATIONS\\\\M1] 1700000000", followed by its
    // "PATH" line.
    std::string h = instHeader;
    h.insert(h.find(']'), "\\\\" + name);
    return h + "\"PATH\"=" + pathValue + "\n";
}

// A user-registry key directly below the maker key, such as CADLUMETRA3, which holds a line's
// "runfrom" value.
std::string UserKey(const std::string& key) { return "[Software\\\\VELMORA\\\\" + key + "] 1700000000\n"; }

}  // namespace

using InstalledProductsTest = PrefixTest;

// Each case lists the registry text, the folders that exist, and the three path maps expected
// afterwards. Folders in CurrentInstallPaths and the other maps always end in a backslash, even
// when the registry value lacks one.
TEST_F(InstalledProductsTest, FoldersFromTheRegistry) {
    struct Case {
        const char* what;
        std::string machine, user;
        std::vector<std::string> folders;
        PathMap current, runFrom, elder;
        // Defaults to a 64-bit prefix. The "a 32-bit Windows has one view" case passes "win32", so
        // the key without Wow6432Node becomes the machine view.
        const char* arch = "win64";
    };
    // The "machine before user" case shows that a machine entry wins for the same code. In the
    // "runfrom naming the line's own folder" case, the runfrom map keeps the registry's spelling,
    // while the current map keeps the folder that was found.
    const Case cases[] = {
        {"no maker keys", "", "", {"C:\\A"}, {}, {}, {}},
        {"machine before user",
         kLmInst + "\"LM\"=\"M1\"\n" + SubKey(kLmInst, "M1", R"("C:\\Machine")"),
         kCuInst + "\"LM\"=\"U1\"\n" + SubKey(kCuInst, "U1", R"("C:\\User")"),
         {"C:\\Machine", "C:\\User"},
         {{plLumetra, "C:\\Machine\\"}},
         {},
         {}},
        {"user when the machine's folder is missing",
         kLmInst + "\"LM\"=\"M1\"\n" + SubKey(kLmInst, "M1", R"("C:\\Gone")"),
         kCuInst + "\"LM\"=\"U1\"\n" + SubKey(kCuInst, "U1", R"("C:\\User")"),
         {"C:\\User"},
         {{plLumetra, "C:\\User\\"}},
         {},
         {}},
        {"the 64-bit view is not the program's",
         "[Software\\\\VELMORA\\\\INSTALLATIONS] 1700000000\n\"LM\"=\"M1\"\n"
         "[Software\\\\VELMORA\\\\INSTALLATIONS\\\\M1] 1700000000\n\"PATH\"=\"C:\\\\Machine\"\n",
         "",
         {"C:\\Machine"},
         {},
         {},
         {}},
        {"a 32-bit Windows has one view",
         "[Software\\\\VELMORA\\\\INSTALLATIONS] 1700000000\n\"LM\"=\"M1\"\n"
         "[Software\\\\VELMORA\\\\INSTALLATIONS\\\\M1] 1700000000\n\"PATH\"=\"C:\\\\Machine\"\n",
         "",
         {"C:\\Machine"},
         {{plLumetra, "C:\\Machine\\"}},
         {},
         {},
         "win32"},
        {"one folder for two lines, line 5 first",
         kLmInst + "\"LM\"=\"L\"\n\"LPRO\"=\"P\"\n" + SubKey(kLmInst, "L", R"("c:\\prog\\designs\\")") +
             SubKey(kLmInst, "P", R"("C:\\Prog\\Designs")"),
         "",
         {"C:\\Prog\\Designs"},
         {{plLumetraPro, "C:\\Prog\\Designs\\"}},
         {},
         {}},
        {"runfrom replaces line 1's folder",
         kLmInst + "\"LM\"=\"L\"\n" + SubKey(kLmInst, "L", R"("C:\\A")"),
         UserKey("CADLUMETRA3") + R"("runfrom"="C:\\B")" + "\n",
         {"C:\\A", "C:\\B"},
         {{plLumetra, "C:\\B\\"}},
         {{plLumetra, "C:\\B\\"}, {plLumetraSarvik, "C:\\B\\"}, {plLumetraDemo, "C:\\B\\"}},
         {}},
        {"runfrom naming the line's own folder",
         kLmInst + "\"LM\"=\"L\"\n" + SubKey(kLmInst, "L", R"("C:\\A")"),
         UserKey("CADLUMETRA3") + R"("runfrom"="c:\\a")" + "\n",
         {"C:\\A"},
         {{plLumetra, "C:\\A\\"}},
         {{plLumetra, "c:\\a\\"}, {plLumetraSarvik, "c:\\a\\"}, {plLumetraDemo, "c:\\a\\"}},
         {}},
        {"runfrom adds a line",
         "",
         UserKey("CADBRENFOLD7") + R"("runfrom"="C:\\Bf")" + "\n" + UserKey("CADLUMETRAPRO3") +
             R"("runfrom"="C:\\Gone")" + "\n",
         {"C:\\Bf"},
         {{plBrenfold, "C:\\Bf\\"}},
         {{plBrenfold, "C:\\Bf\\"}},
         {}},
        {"wrongly typed values are passed over",
         kLmInst + "\"LM\"=dword:00000001\n\"BF\"=\"B\"\n\"LPRO\"=\"P\"\n" + SubKey(kLmInst, "B", "dword:00000001") +
             SubKey(kLmInst, "P", R"("C:\\Pro")"),
         kCuInst + "\"LM\"=\"U\"\n" + SubKey(kCuInst, "U", R"("C:\\User")") + UserKey("CADLUMETRA3") +
             "\"runfrom\"=hex:01\n" + UserKey("CADBRENFOLD7") + R"("runfrom"="C:\\Bf")" + "\n",
         {"C:\\Pro", "C:\\User", "C:\\Bf"},
         {{plLumetra, "C:\\User\\"}, {plBrenfold, "C:\\Bf\\"}, {plLumetraPro, "C:\\Pro\\"}},
         {{plBrenfold, "C:\\Bf\\"}},
         {}},
        {"previous generation: the newest date, the first of a tie",
         "",
         UserKey("CADLUMETRA\\\\INSTALLATIONS") + R"("C:\\Old1"=)" + k20120105 + "\n" + R"("C:\\Old2"=)" + k20140301 +
             "\n" + R"("C:\\Old3"=)" + k20140301 + "\n",
         {"C:\\Old1", "C:\\Old2", "C:\\Old3"},
         {},
         {},
         {{plLumetra, "C:\\Old2\\"}}},
        // The file lists values in Wine's order (lower-cased names: "\\" before "A").
        {"previous generation: a tie goes to the first name in Wine's order",
         "",
         UserKey("CADLUMETRA\\\\INSTALLATIONS") + R"("C:\\P\\A"=)" + k20140301 + "\n" + R"("C:\\PA"=)" + k20140301 +
             "\n",
         {"C:\\P\\A", "C:\\PA"},
         {},
         {},
         {{plLumetra, "C:\\P\\A\\"}}},
        {"previous generation: the newest folder is missing",
         "",
         UserKey("CADLUMETRA\\\\INSTALLATIONS") + R"("C:\\Old1"=)" + k20120105 + "\n" + R"("C:\\Old2"=)" + k20140301 +
             "\n" + R"("C:\\Old3"=)" + k20140301 + "\n" + UserKey("CADLUMETRA2") + R"("runfrom"="C:\\Old1")" + "\n",
         {"C:\\Old1", "C:\\Old3"},
         {},
         {},
         {{plLumetraSarvik, "C:\\Old1\\"}}},  // line 2 reads that key
        {"previous generation: no installations, the key's runfrom",
         "",
         UserKey("CADLUMETRA\\\\INSTALLATIONS") + UserKey("CADLUMETRA2") + R"("runfrom"="C:\\Prev")" + "\n",
         {"C:\\Prev"},
         {},
         {},
         {{plLumetra, "C:\\Prev\\"}, {plLumetraSarvik, "C:\\Prev\\"}}},
        {"previous generation: a wrongly typed date is passed over",
         "",
         UserKey("CADLUMETRA\\\\INSTALLATIONS") + "\"C:\\\\Bad\"=dword:00000001\n" + R"("C:\\Old1"=)" + k20120105 +
             "\n" + "\"C:\\\\Short\"=hex:00,01\n" + UserKey("CADBRENFOLD\\\\INSTALLATIONS") + R"("C:\\Bf6"=)" +
             k20140301 + "\n",
         {"C:\\Bad", "C:\\Old1", "C:\\Short", "C:\\Bf6"},
         {},
         {},
         {{plLumetra, "C:\\Old1\\"}, {plBrenfold, "C:\\Bf6\\"}}},
    };
    // The cases share one prefix, so each case overwrites both registry files and removes its
    // folders at the end, to keep them from leaking into the next case.
    for (const Case& c : cases) {
        WriteRegistry(c.machine, c.user, c.arch);
        for (const std::string& f : c.folders) MakeFolder(f);
        auto mod = BareModule();
        // Detection reports success even when no key exists or every value is wrongly typed.
        // Absence shows only as empty maps.
        EXPECT_TRUE(mod->DetectInstalledProducts()) << c.what;
        EXPECT_EQ(mod->CurrentInstallPaths, c.current) << c.what;
        EXPECT_EQ(mod->RunFromPaths, c.runFrom) << c.what;
        EXPECT_EQ(mod->ElderInstallPaths, c.elder) << c.what;
        EXPECT_EQ(mod->ElderInstallPath1, mod->GetElderInstallPath(plLumetra)) << c.what;
        EXPECT_EQ(mod->ElderInstallPath2, mod->GetElderInstallPath(plLumetraSarvik)) << c.what;
        EXPECT_EQ(mod->ElderInstallPath4, mod->GetElderInstallPath(plBrenfold)) << c.what;
        // A wrongly typed value is the only thing detection may log. Anything else in GeneralLog
        // fails the case.
        for (const std::string& line : mod->GeneralLog)
            EXPECT_EQ(line.rfind("Registry value skipped: ", 0), 0u) << c.what << ": " << line;
        for (const std::string& f : c.folders) std::filesystem::remove_all(HostPath(f));
    }
}

TEST_F(InstalledProductsTest, WronglyTypedValuesAreLogged) {
    // The machine value is read through the program's 32-bit view, yet the log below names it by
    // SOFTWARE\VELMORA, not by its Wow6432Node location.
    WriteRegistry(kLmInst + "\"LM\"=dword:00000001\n", UserKey("CADLUMETRA3") + "\"runfrom\"=hex:01\n");
    auto mod = BareModule();
    mod->DetectInstalledProducts();
    EXPECT_EQ(mod->GeneralLog,
              (std::vector<std::string>{
                  "Registry value skipped: SOFTWARE\\VELMORA\\INSTALLATIONS\\LM: Invalid data type for 'LM'",
                  // Lines 1, 2 and 3 share the key, and each reads it.
                  "Registry value skipped: SOFTWARE\\VELMORA\\CADLUMETRA3\\runfrom: Invalid data type for 'runfrom'",
                  "Registry value skipped: SOFTWARE\\VELMORA\\CADLUMETRA3\\runfrom: Invalid data type for 'runfrom'",
                  "Registry value skipped: SOFTWARE\\VELMORA\\CADLUMETRA3\\runfrom: Invalid data type for 'runfrom'",
              }));
}

// Reading a line that is absent returns an empty string. The map checks afterwards confirm that no
// empty entry was inserted by the lookup.
TEST_F(InstalledProductsTest, LookupsLeaveTheMapsAlone) {
    auto mod = BareModule();
    mod->CurrentInstallPaths[plBrenfold] = "C:\\Bf\\";
    EXPECT_EQ(mod->GetCurrentInstallPath(plBrenfold), "C:\\Bf\\");
    EXPECT_EQ(mod->GetCurrentInstallPath(plLumetra), "");
    EXPECT_EQ(mod->GetElderInstallPath(plLumetra), "");
    EXPECT_EQ(mod->CurrentInstallPaths, (PathMap{{plBrenfold, "C:\\Bf\\"}}));
    EXPECT_TRUE(mod->ElderInstallPaths.empty());
}

// The accepted cases are a drive letter, a backslash and Velmora in any letter case, with at most
// one trailing backslash. Relative, UNC, nested, misspelt and double-backslash forms all fail.
TEST_F(InstalledProductsTest, RootPathRule) {
    struct Case {
        const char* path;
        bool valid;
    };
    const Case cases[] = {
        {"\\Velmora", false},
        {"e:\\VELMORA\\", true},
        {"\\\\srv\\sh\\Velmora", false},
        {"E:\\Programs\\Velmora", false},
        {"C:\\Velmora", true},
        {"", false},
        {"C:", false},
        {"Velmora", false},
        {"C:\\Velmora\\\\", false},
        {"C:\\Velmor", false},
    };
    auto mod = BareModule();
    for (const Case& c : cases) EXPECT_EQ(mod->IsValidRootPath(c.path), c.valid) << c.path;
}

// The machine value is tried first. If it is missing, wrongly typed or fails the rule or folder
// check, the user's value is tried.
TEST_F(InstalledProductsTest, RootPathFromTheRegistry) {
    const std::string lm = "[Software\\\\Wow6432Node\\\\VELMORA\\\\MAINPATHS] 1700000000\n";
    const std::string cu = "[Software\\\\VELMORA\\\\MAINPATHS] 1700000000\n";
    struct Case {
        const char* what;
        std::string machine, user;
        const char* root;
    };
    const Case cases[] = {
        {"machine value", lm + R"("RootPath"="e:\\VELMORA\\")" + "\n", cu + R"("RootPath"="E:\\Velmora")" + "\n",
         "e:\\VELMORA\\"},
        {"a machine value that fails, then the user's", lm + R"("RootPath"="E:\\Programs\\Velmora")" + "\n",
         cu + R"("RootPath"="E:\\Velmora")" + "\n", "E:\\Velmora\\"},
        {"no drive part", lm + R"("RootPath"="\\Velmora")" + "\n", "", ""},
        {"folder missing", lm + R"("RootPath"="F:\\Velmora")" + "\n", "", ""},
        {"blank", lm + R"("RootPath"="  ")" + "\n", "", ""},
        {"wrongly typed, then the user's", lm + "\"RootPath\"=dword:00000001\n",
         cu + R"("RootPath"="E:\\VELMORA")" + "\n", "E:\\VELMORA\\"},
        {"none", "", "", ""},
    };
    for (const Case& c : cases) {
        WriteRegistry(c.machine, c.user);
        // Only drive E: is mapped, so "F:\Velmora" fails because its folder cannot exist. The two
        // E: folders make both the valid and the nested candidates present on disk.
        MapDrive('e');
        MakeFolder("E:\\Velmora");
        MakeFolder("E:\\Programs\\Velmora");
        auto mod = BareModule();
        // A non-empty starting value shows that ReadRootPath clears RootPath when no candidate
        // passes, instead of leaving the old value, and that an accepted value gains a trailing
        // backslash.
        mod->RootPath = "old";
        EXPECT_TRUE(mod->ReadRootPath()) << c.what;
        EXPECT_EQ(mod->RootPath, c.root) << c.what;
    }
}

// The general manuals folder name stays fixed. The maker's subfolder follows the configured line,
// and plNone falls back to the CadPellum name.
TEST_F(InstalledProductsTest, ManualsFolderNames) {
    struct Case {
        EProductLine configured;
        const char* maker;
    };
    const Case cases[] = {{plNone, "Velmora Manuals\\CadPellum"}, {plBrenfold, "Velmora Manuals\\CadBrenfold"}};
    for (const Case& c : cases) {
        auto mod = BareModule();
        mod->ConfiguredProductLine = c.configured;
        EXPECT_TRUE(mod->InitManualsPaths());
        EXPECT_EQ(mod->ManualsFolderName, "manuals");
        EXPECT_EQ(mod->MakerManualsFolderName, c.maker);
    }
}
