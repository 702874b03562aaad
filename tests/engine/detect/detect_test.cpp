// Finding the design programs: the folder check, version minimums, the
// offered list, the program version text and the running-environment check.
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/process/process.h"
#include "tests/engine/detect/detect_fixture.h"

using namespace dettest;

// Compares only Product and Folder, which is what the EXPECT_EQs on candidate and group lists
// check.
bool operator==(const TCadAppInstalled& a, const TCadAppInstalled& b) {
    return a.Product == b.Product && a.Folder == b.Folder;
}

namespace {

// Variant 0 (files in "V3_I6x86"): exe 3.0, Dravon 7.0, vorlen 3.0.
const ProgramFiles kNew0{"3.2.0.1", "7.0.1.0", "3.0.0.0"};
// Differs from kNew0 only in vorlen.dll, 2.9 against the 3.0 minimum.
const ProgramFiles kOld0{"3.2.0.1", "7.0.1.0", "2.9.0.0"};
// Variant 1 (files in the folder): exe 2.0, Dravon 6.0, vorlen 2.0.
const ProgramFiles kNew1{"2.0.0.0", "6.0.0.0", "2.1.0.0"};
// Differs from kNew1 only in vorlen.dll, 1.9 against the 2.0 minimum.
const ProgramFiles kOld1{"2.0.0.0", "6.0.0.0", "1.9.0.0"};

// Files that pass (or fail only on vorlen.dll's version) for a line.
ProgramFiles FilesFor(EProductLine line, int variant, bool current) {
    ProgramFiles f = variant == 0 ? (current ? kNew0 : kOld0) : (current ? kNew1 : kOld1);
    // Brenfold gets exe versions of its own, so its verdict still turns on vorlen.dll alone.
    if (line == plBrenfold) f.exe = variant == 0 ? "7.1.0.0" : "6.1.0.0";
    return f;
}

// Prints candidate lists in failure messages, since TCadAppInstalled has no printer here.
std::string Show(const TCadAppInstalledVec& apps) {
    std::string s = "[";
    for (const TCadAppInstalled& a : apps) s += " {" + std::to_string(a.Product) + ", " + a.Folder + "}";
    return s + " ]";
}

// Stands in for the process list: List returns whatever list holds, and Close always reports
// failure.
class FakeProcesses : public plat::ProcessSource {
public:
    std::vector<plat::ProcessInfo> list;
    std::vector<plat::ProcessInfo> List() override { return list; }
    bool Close(const plat::ProcessInfo&, int) override { return false; }
};

}  // namespace

using DetectTest = EngineWithoutStartupTest;

// Each case builds the given layouts under C:\P, checks the folder named by `given` and compares
// the result and both flags. For "new layout too old", V3_I6x86 holds kOld0, so filesOk is true
// and versionOk false; the good kNew1 files in C:\P are never looked at. For "new layout lacks
// files", the sub-folder has no exe, so C:\P with kNew1 decides and everything passes.
TEST_F(DetectTest, CheckCadAppFolderLayouts) {
    struct Case {
        const char* what;
        std::vector<std::pair<int, ProgramFiles>> layouts;  // variant and files in C:\P
        bool makeFolder;
        const char* given;
        bool result, filesOk, versionOk;
    };
    // Layout-0 files with the exe left out.
    const ProgramFiles noExe{std::nullopt, "7.0.0.0", "3.0.0.0"};
    const Case cases[] = {
        {"missing folder", {}, false, "C:\\P", false, false, true},
        {"empty folder", {}, true, "C:\\P", false, false, true},
        {"a stray file only", {{1, {std::nullopt, std::nullopt, "9.9.0.0"}}}, true, "C:\\P", true, false, false},
        {"new layout too old: the folder itself is not tried",
         {{0, kOld0}, {1, kNew1}},
         true,
         "C:\\P",
         true,
         true,
         false},
        {"new layout current", {{0, kNew0}}, true, "C:\\P\\", true, true, true},
        {"new layout lacks files: the folder decides",
         {{0, {std::nullopt, "7.0.0.0", "3.0.0.0"}}, {1, kNew1}},
         true,
         "C:\\P",
         true,
         true,
         true},
        {"given as its V3_I6x86 sub-folder",
         {{0, {std::nullopt, "7.0.0.0", "3.0.0.0"}}, {1, kNew1}},
         true,
         "C:\\P\\V3_I6x86",
         true,
         true,
         true},
        {"given as its V3_I6x86 sub-folder with delimiter",
         {{0, kOld0}, {1, kNew1}},
         true,
         "C:\\P\\V3_I6x86\\",
         true,
         true,
         false},
        {"old layout only, too old", {{1, kOld1}}, true, "C:\\P", true, true, false},
        {"first file missing in both layouts",
         {{0, noExe}, {1, {std::nullopt, "6.0.0.0", "2.0.0.0"}}},
         true,
         "C:\\P",
         true,
         false,
         false},
        {"a later file missing", {{1, {"2.0.0.0", std::nullopt, "2.0.0.0"}}}, true, "C:\\P", true, false, false},
        {"exe without a version block", {{1, {"", "6.0.0.0", "2.0.0.0"}}}, true, "C:\\P", true, true, false},
    };
    for (const Case& c : cases) {
        if (c.makeFolder) MakeFolder("C:\\P");
        for (const auto& [variant, files] : c.layouts) MakeProgram("C:\\P", plLumetra, variant, files);
        TDoDbInstallThings& e = MakeEngine();
        bool filesOk = false;
        // filesOk starts false and versionOk starts true, so a case that expects false and true
        // also covers a check that never touched the flags, as for a missing or empty folder.
        bool versionOk = true;  // no check leaves this pair
        EXPECT_EQ(e.CheckCadAppFolder(c.given, plLumetra, filesOk, versionOk), c.result) << c.what;
        EXPECT_EQ(filesOk, c.filesOk) << c.what;
        EXPECT_EQ(versionOk, c.versionOk) << c.what;
        // The folder is removed after each case so one case's layouts cannot reach the next.
        std::filesystem::remove_all(HostPath("C:\\P"));
    }
}

// Version checks compare major then minor as numbers: "10.0" passes a 3.0 minimum while "2.9" and
// "3.4"-against-3.5 fail. A major above the minimum passes even with a minor that is not a number
// ("4.x"), while "3.x" and a bare "3" fail at 3.0. Surrounding spaces are ignored. A file without
// a version block still counts as present. CheckProgramFiles returns true in every case.
TEST_F(DetectTest, VersionMinimums) {
    struct Case {
        std::optional<std::string> version;
        int minMajor, minMinor;
        bool filesOk, versionOk;
    };
    const Case cases[] = {
        {"3.0.0.0", 3, 0, true, true},   {"3.2.0.0", 3, 0, true, true}, {"2.9.0.0", 3, 0, true, false},
        {"10.0.0.0", 3, 0, true, true},  {"3.0.0.1", 3, 0, true, true}, {"3", 3, 0, true, false},
        {"3.x.0.0", 3, 0, true, false},  {"4.x.0.0", 3, 0, true, true}, {"", 3, 0, true, false},
        {"3.4.0.0", 3, 5, true, false},  {"3.5.0.0", 3, 5, true, true}, {std::nullopt, 0, 0, false, false},
        {" 7.0.5.0 ", 7, 0, true, true},
    };
    TDoDbInstallThings& e = MakeEngine();
    for (const Case& c : cases) {
        // With nullopt nothing is written, and the previous case's file was removed, so x.dll is
        // missing.
        MakePe("C:\\V\\x.dll", c.version);
        bool filesOk = false, versionOk = false;
        EXPECT_TRUE(e.CheckProgramFiles("C:\\V\\", {{"x.dll", c.minMajor, c.minMinor}}, filesOk, versionOk));
        EXPECT_EQ(filesOk, c.filesOk) << c.version.value_or("(missing)");
        EXPECT_EQ(versionOk, c.versionOk) << c.version.value_or("(missing)");
        std::filesystem::remove_all(HostPath("C:\\V"));
    }
}

// The empty list leaving both flags true shows that each call sets the flags afresh rather than
// keeping earlier values.
TEST_F(DetectTest, CheckProgramFilesAccumulatesAndStopsAtTheFirstMissingFile) {
    MakePe("C:\\V\\old.dll", "1.0.0.0");
    MakePe("C:\\V\\new.dll", "9.0.0.0");
    TDoDbInstallThings& e = MakeEngine();
    bool filesOk = false, versionOk = true;
    // new.dll passing does not undo old.dll's failure: one too-old file makes versionOk false.
    e.CheckProgramFiles("C:\\V\\", {{"old.dll", 2, 0}, {"new.dll", 2, 0}}, filesOk, versionOk);
    EXPECT_TRUE(filesOk);
    EXPECT_FALSE(versionOk);
    // gone.dll is missing, so filesOk is false and versionOk is false too, even though new.dll
    // would pass.
    e.CheckProgramFiles("C:\\V\\", {{"gone.dll", 0, 0}, {"new.dll", 2, 0}}, filesOk, versionOk);
    EXPECT_FALSE(filesOk);
    EXPECT_FALSE(versionOk);
    e.CheckProgramFiles("C:\\V\\", {}, filesOk, versionOk);
    EXPECT_TRUE(filesOk);
    EXPECT_TRUE(versionOk);
}

TEST_F(DetectTest, OfferedPrograms) {
    struct Program {
        EProductLine line;
        std::string folder;  // as the registry names it; "" = not registered
        std::string filesAt;
        bool current;
    };
    struct Case {
        const char* what;
        std::vector<TDatabaseEmbedded> carried;
        std::vector<Program> programs;
        std::vector<std::string> args;
        TCadAppInstalledVec expected;
    };
    const Case cases[] = {
        {"FDB tiles drop every too-old program",
         {Db(dtTiles, "a.dat", true)},
         {{plLumetra, "C:\\L1", "C:\\L1", false},
          {plBrenfold, "C:\\B4", "C:\\B4", true},
          {plLumetraPro, "C:\\P5", "C:\\P5", false}},
         {},
         {{plBrenfold, "C:\\B4\\"}}},
        {"one FDB flag among two tile databases suffices",
         {Db(dtTiles, "a.dat", false), Db(dtTiles, "b.dat", true)},
         {{plLumetra, "C:\\L1", "C:\\L1", false}, {plBrenfold, "C:\\B4", "C:\\B4", false}},
         {},
         {}},
        {"tiles without FDB: too-old programs as a last resort, group order 3, 1, 2",
         {Db(dtTiles, "a.dat")},
         {{plBrenfold, "C:\\B4", "C:\\B4", false},
          {plLumetra, "C:\\L1", "C:\\L1", false},
          {plLumetraPro, "C:\\P5", "C:\\P5", false}},
         {},
         {{plLumetra, "C:\\L1\\"}, {plBrenfold, "C:\\B4\\"}}},
        {"cabinets: no line 1 to 3, group 3 first",
         {Db(dtCabinets)},
         {{plLumetra, "C:\\L1", "C:\\L1", true},
          {plBrenfold, "C:\\B4", "C:\\B4", true},
          {plLumetraProDemo, "C:\\P6", "C:\\P6", true}},
         {},
         {{plLumetraProDemo, "C:\\P6\\"}, {plBrenfold, "C:\\B4\\"}}},
        {"household appliances behave like cabinets",
         {Db(dtHhd)},
         {{plLumetraSarvik, "C:\\L2", "C:\\L2", true}, {plLumetraPro, "C:\\P5", "C:\\P5", true}},
         {},
         {{plLumetraPro, "C:\\P5\\"}}},
        {"interior: old programs of groups 2 and 1",
         {Db(dtInterior)},
         {{plLumetraSarvik, "C:\\L2", "C:\\L2", false}, {plBrenfold, "C:\\B4", "C:\\B4", false}},
         {},
         {{plBrenfold, "C:\\B4\\"}, {plLumetraSarvik, "C:\\L2\\"}}},
        {"a current group-3 program rules out every too-old one",
         {Db(dtInterior)},
         {{plLumetraSarvik, "C:\\L2", "C:\\L2", false},
          {plBrenfold, "C:\\B4", "C:\\B4", false},
          {plLumetraPro, "C:\\P5", "C:\\P5", true}},
         {},
         {{plLumetraPro, "C:\\P5\\"}}},
        {"current programs of a group hide its old ones",
         {Db(dtTiles, "a.dat")},
         {{plLumetra, "C:\\L1", "C:\\L1", false}, {plLumetraSarvik, "C:\\L2", "C:\\L2", true}},
         {},
         {{plLumetraSarvik, "C:\\L2\\"}}},
        {"the lowest carried type sets the group order",
         {Db(dtInterior), Db(dtWalls)},
         {{plLumetra, "C:\\L1", "C:\\L1", true}, {plBrenfold, "C:\\B4", "C:\\B4", true}},
         {},
         {{plBrenfold, "C:\\B4\\"}, {plLumetra, "C:\\L1\\"}}},
        {"a registry folder naming V3_I6x86 is kept as named",
         {Db(dtTiles, "a.dat")},
         {{plBrenfold, "C:\\B4\\V3_I6x86", "C:\\B4", true}},
         {},
         {{plBrenfold, "C:\\B4\\V3_I6x86\\"}}},
        {"command line equal to a registry folder: offered once, first",
         {Db(dtTiles, "a.dat")},
         {{plLumetra, "C:\\PROG", "C:\\PROG", true}},
         {"/path:c:\\Prog", "/product:LM"},
         {{plLumetra, "c:\\Prog\\"}}},
        {"command line duplicate further down the list",
         {Db(dtTiles, "a.dat")},
         {{plLumetra, "C:\\L1", "C:\\L1", true}, {plLumetraPro, "C:\\P5", "C:\\P5", true}},
         {"/path: c:\\l1\\ ", "/product:LM"},
         {{plLumetra, "c:\\l1\\"}, {plLumetraPro, "C:\\P5\\"}}},
        {"no carried database: only the command-line target",
         {},
         {{plLumetra, "C:\\L1", "C:\\L1", true}, {plBrenfold, "", "C:\\Cmd", false}},
         {"/path:C:\\Cmd", "/product:BF"},
         {{plBrenfold, "C:\\Cmd\\"}}},
        {"a command-line target whose files are missing is not offered",
         {Db(dtTiles, "a.dat")},
         {{plLumetra, "C:\\L1", "C:\\L1", true}},
         {"/path:C:\\Nothing", "/product:LM"},
         {{plLumetra, "C:\\L1\\"}}},
        {"/update: no command-line target",
         {Db(dtTiles, "a.dat")},
         {{plLumetra, "C:\\L1", "C:\\L1", true}, {plBrenfold, "", "C:\\Cmd", true}},
         {"/update", "/path:C:\\Cmd", "/product:BF"},
         {{plLumetra, "C:\\L1\\"}}},
        {"lines 7 and 8 are never targets", {Db(dtTiles, "a.dat")}, {{plQuillon, "C:\\Q7", "C:\\Q7", true}}, {}, {}},
    };
    for (const Case& c : cases) {
        std::map<EProductLine, std::string> registered;
        std::vector<std::string> made;
        for (const Program& p : c.programs) {
            // Brenfold always uses the V3_I6x86 layout, and every other line uses the folder
            // itself.
            const int variant = p.line == plBrenfold ? 0 : 1;
            MakeProgram(p.filesAt, p.line, variant, FilesFor(p.line, variant, p.current));
            made.push_back(p.filesAt);
            // With an empty folder, the files exist but the program is not registered, so only a
            // /path argument can reach it.
            if (!p.folder.empty()) registered[p.line] = p.folder;
        }
        // This must come before the arguments are set and the engine is made, because it replaces
        // mod.
        RegisterPrograms(registered);
        mod->Startup.Arguments = c.args;
        // The arguments are parsed before the engine is made.
        mod->ParseCommandLine();
        TDoDbInstallThings& e = MakeEngine(Map(c.carried));
        e.DetectInstalledCadApps();
        EXPECT_EQ(e.GetCadAppCandidates(), c.expected) << c.what << ": " << Show(e.CandidateApps);
        // Program folders are removed so the next case starts with none; the registry is rewritten
        // by its own RegisterPrograms call.
        for (const std::string& f : made) std::filesystem::remove_all(HostPath(f));
    }
}

TEST_F(DetectTest, ProgramListsByGroupAndVersion) {
    MakeProgram("C:\\L1", plLumetra, 1, kOld1);
    MakeProgram("C:\\L3", plLumetraDemo, 1, kNew1);
    MakeProgram("C:\\B4", plBrenfold, 0, FilesFor(plBrenfold, 0, false));
    MakeProgram("C:\\P5", plLumetraPro, 1, kOld1);
    MakeProgram("C:\\P6", plLumetraProDemo, 0, kNew0);
    MakeFolder("C:\\Empty");
    RegisterPrograms({{plLumetra, "C:\\L1"},
                      {plLumetraSarvik, "C:\\Empty"},
                      {plLumetraDemo, "C:\\L3"},
                      {plBrenfold, "C:\\B4"},
                      {plLumetraPro, "C:\\P5"},
                      {plLumetraProDemo, "C:\\P6"}});
    // A walls database is carried: group 3 is offered first, then group 1. The registered C:\Empty
    // holds no files and lands in no list.
    TDoDbInstallThings& e = MakeEngine(Map({Db(dtWalls)}));
    e.DetectInstalledCadApps();
    // Before the last-resort rule empties them, the lists hold every verdict;
    // with a current group-3 program the old lists end empty.
    EXPECT_EQ(e.Group1Apps, (TCadAppInstalledVec{{plLumetraDemo, "C:\\L3\\"}}));
    EXPECT_TRUE(e.Group1OldApps.empty());
    EXPECT_TRUE(e.Group2Apps.empty());
    EXPECT_TRUE(e.Group2OldApps.empty());
    EXPECT_EQ(e.Group3Apps, (TCadAppInstalledVec{{plLumetraProDemo, "C:\\P6\\"}}));
    EXPECT_EQ(e.GetCadAppCandidates(),
              (TCadAppInstalledVec{{plLumetraProDemo, "C:\\P6\\"}, {plLumetraDemo, "C:\\L3\\"}}));
    // No /path argument was given, so there is no command-line target.
    EXPECT_EQ(e.CommandLineApp.Product, plNone);
    EXPECT_EQ(e.CommandLineApp.Folder, "");

    // Without a current group-3 program the too-old ones stay in their lists.
    std::filesystem::remove_all(HostPath("C:\\P6"));
    // Running again rebuilds the lists: P6 is gone from Group3Apps, and the too-old Brenfold in
    // group 2 stays now that no current group-3 program is left.
    e.DetectInstalledCadApps();
    EXPECT_EQ(e.Group1OldApps, (TCadAppInstalledVec{}));  // group 1 has a current one
    EXPECT_EQ(e.Group2OldApps, (TCadAppInstalledVec{{plBrenfold, "C:\\B4\\"}}));
    EXPECT_TRUE(e.Group3Apps.empty());
}

TEST_F(DetectTest, PresentTypesAndFdbFlag) {
    TDatabaseEmbeddedVecAfterTypeMap map = Map({Db(dtHhd), Db(dtTiles, "a"), Db(dtTiles, "b", true)});
    // Creates an empty entry for dtInterior, which must not count as present.
    map[dtInterior];  // a key without databases
    TDoDbInstallThings& e = MakeEngine(map);
    // dtTiles comes before dtHhd even though it was added after it.
    EXPECT_EQ(e.GetPresentDatabaseTypes(), (EDatabaseTypeVec{dtTiles, dtHhd}));
    // One FDB-flagged tile database is enough, even though another one is not flagged.
    EXPECT_TRUE(e.AnyDatabaseNeedsFdbFormat());
    TDoDbInstallThings& plain = MakeEngine(Map({Db(dtHhd), Db(dtTiles, "a")}));
    EXPECT_FALSE(plain.AnyDatabaseNeedsFdbFormat());
    EXPECT_TRUE(MakeEngine().GetPresentDatabaseTypes().empty());
}

// Both layouts of Brenfold sit under C:\N, with exe 8.1 in V3_I6x86 and 6.5 in the folder.
TEST_F(DetectTest, ProgramVersionText) {
    MakeProgram("C:\\A", plLumetra, 1, {"7.3.0.12", "6.0.0.0", "2.0.0.0"});
    MakeProgram("C:\\B", plLumetra, 1, {"", "6.0.0.0", "2.0.0.0"});
    MakeProgram("C:\\N", plBrenfold, 0, {"8.1.0.0", "7.0.0.0", "3.0.0.0"});
    MakeProgram("C:\\N", plBrenfold, 1, {"6.5.0.0", "6.0.0.0", "2.0.0.0"});
    struct Case {
        const char* folder;
        EProductLine line;
        bool result;
        const char* version;
    };
    // The result is the exe's major.minor from the folder exactly as given, with or without a
    // trailing backslash; "-1.-1" when the exe has no version block. A missing folder or ""
    // returns false and leaves the string unchanged.
    const Case cases[] = {
        {"C:\\A", plLumetra, true, "7.3"},     {"C:\\A\\", plLumetra, true, "7.3"},
        {"C:\\B\\", plLumetra, true, "-1.-1"}, {"C:\\N\\V3_I6x86\\", plBrenfold, true, "8.1"},
        {"C:\\N\\", plBrenfold, true, "6.5"},  {"C:\\Missing\\", plLumetra, false, "keep"},
        {"", plLumetra, false, "keep"},
    };
    TDoDbInstallThings& e = MakeEngine();
    for (const Case& c : cases) {
        std::string version = "keep";
        EXPECT_EQ(e.GetCadAppVersion(c.folder, c.line, version), c.result) << c.folder;
        EXPECT_EQ(version, c.version) << c.folder;
    }
}

TEST_F(DetectTest, RunningEnvironment) {
    struct Case {
        const char* what;
        std::vector<plat::ProcessInfo> processes;
        bool running;
    };
    // A process counts when either its executable or its argument ends in the ICAD.EXE file name,
    // in any letter case. An argument of a Windows path counts as well, while icad.exe.bak does
    // not.
    const Case cases[] = {
        {"nothing runs", {}, false},
        {"a Wine process with the Windows path as argument",
         {{10, "/usr/lib/wine/wine64-preloader", "C:\\Program Files\\CAD\\ICAD.EXE", 1}},
         true},
        {"a native executable name", {{11, "/opt/cad/icad.exe", "icad", 1}}, true},
        {"another program", {{12, "/usr/bin/bash", "bash", 1}, {13, "/opt/x/icad.exe.bak", "x", 1}}, false},
    };
    FakeProcesses fake;
    TDoDbInstallThings& e = MakeEngine();
    // The shell reads processes through this pointer, so each case only swaps the fake's list.
    e.FileOp->Shell->Processes = &fake;
    for (const Case& c : cases) {
        fake.list = c.processes;
        EXPECT_EQ(e.IsCadAppRunning(), c.running) << c.what;
    }
}
