/*
 * Tests ShellOps in five areas: finding system folders from a temporary prefix or from a fake
 * SystemFolderSource, splitting version strings into fixed slots, reading version resources from
 * PE files built during the run, finding and closing processes through a fake or real process
 * source, and running programs from a prefix drive. PrefixScope points WINEPREFIX at a fresh
 * prefix for its lifetime and resets the cached prefix and registry when it starts and ends. It
 * must therefore exist before the ShellOps that reads folders. FakeFolders answers from its public
 * fields, and FakeProcesses records each close it is asked for.
 */
#include "engine/shellops.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <signal.h>
#include <string>
#include <unistd.h>
#include <vector>

#include "platform/app/app.h"
#include "platform/fs/prefix.h"
#include "platform/pe/pe_builder.h"
#include "platform/process/process.h"
#include "platform/registry/registry.h"
#include "platform/text/text.h"
#include "tests/common/child_process.h"
#include "tests/common/test_util.h"

namespace fs = std::filesystem;

namespace {

// A prefix of the test's own (Z: on a temporary folder), made current for
// the test and dropped afterwards.
class PrefixScope {
public:
    // Builds a skeleton prefix whose Z: is a temporary folder. Without syswow64 the prefix reads
    // as 32-bit, and a given system.reg text replaces that file. The old WINEPREFIX is kept, or an
    // empty string if it was unset.
    explicit PrefixScope(const std::string& systemReg = "", bool win64 = true) {
        prefix_ = tmp_ / "prefix";
        z_ = tmp_ / "z";
        fs::create_directories(z_);
        plat::Prefix::CreateSkeleton(prefix_.string(), z_.string());
        if (!win64) fs::remove_all(prefix_ / "drive_c" / "windows" / "syswow64");
        if (!systemReg.empty()) testutil::WriteFile(prefix_ / "system.reg", systemReg);
        const char* old = std::getenv("WINEPREFIX");
        old_ = old ? old : "";
        setenv("WINEPREFIX", prefix_.c_str(), 1);
        Reset();
    }
    // The destructor body runs before the members are destroyed, so WINEPREFIX is restored before
    // the temporary folder is removed.
    ~PrefixScope() {
        setenv("WINEPREFIX", old_.c_str(), 1);
        Reset();
    }
    // Both caches are dropped so that the next lookup reads whatever WINEPREFIX names now.
    static void Reset() {
        plat::Prefix::Reset();
        plat::RegistryStore::Reset();
    }
    fs::path DriveC() const { return prefix_ / "drive_c"; }
    fs::path DriveZ() const { return z_; }
    fs::path Host() const { return prefix_; }

private:
    testutil::TempDir tmp_;
    fs::path prefix_, z_;
    std::string old_;
};

// Folders as a test says: a CSIDL missing from the map has no shell folder.
class FakeFolders : public SystemFolderSource {
public:
    // 2 is the value the Fallbacks cases label NT.
    int platformId = 2;
    bool shell = true;
    std::map<int, std::string> special;
    std::string temp, wow64, system;
    int PlatformId() override { return platformId; }
    bool HaveShell() override { return shell; }
    // A key mapped to an empty string is a shell folder without a path, which is not the same as a
    // missing key.
    std::optional<std::string> SpecialFolder(int csidl) override {
        const auto it = special.find(csidl);
        if (it == special.end()) return std::nullopt;
        return it->second;
    }
    std::string TempPath() override { return temp; }
    std::string SystemWow64Directory() override { return wow64; }
    std::string SystemDirectory() override { return system; }
};

// Gives the fallbacks a program files folder, a common files folder and a separate SystemRoot
// under the 9x and NT keys. Each doubled backslash written into the file is one escaped backslash.
const char* const kSystemReg =
    "WINE REGISTRY Version 2\n"
    ";; All keys relative to \\\\Machine\n"
    "\n"
    "#arch=win32\n"
    "\n"
    "[Software\\\\Microsoft\\\\Windows\\\\CurrentVersion] 1\n"
    "\"CommonFilesDir\"=\"D:\\\\Progs\\\\Common\"\n"
    "\"ProgramFilesDir\"=\"D:\\\\Progs\"\n"
    "\"SystemRoot\"=\"D:\\\\Win9x\"\n"
    "\n"
    "[Software\\\\Microsoft\\\\Windows NT\\\\CurrentVersion] 1\n"
    "\"SystemRoot\"=\"D:\\\\WinNT\"\n";

// The defaulted equality and the printer below let a whole folder set be compared at once and
// shown when a check fails.
struct Folders {
    std::string programFiles, windows, system, commonFiles, fonts, system32Bit, temp;
    bool operator==(const Folders&) const = default;
};

Folders Of(const ShellOps& s) {
    return {s.ProgramFilesFolder, s.WindowsFolder,     s.SystemFolder, s.CommonFilesFolder,
            s.FontsFolder,        s.System32BitFolder, s.TempFolder};
}

std::ostream& operator<<(std::ostream& o, const Folders& f) {
    return o << "[" << f.programFiles << "|" << f.windows << "|" << f.system << "|" << f.commonFiles << "|" << f.fonts
             << "|" << f.system32Bit << "|" << f.temp << "]";
}

}  // namespace

// On a 64-bit prefix the 32-bit folders are the x86 program files and syswow64. The temp folder
// ends in a backslash and is created on disk.
TEST(ShellOpsFolders, FromAWin64Prefix) {
    PrefixScope scope;
    ShellOps s;
    s.InitSystemFolders();
    const std::string user = plat::Prefix::LoginName();
    EXPECT_EQ(Of(s), (Folders{"C:\\Program Files (x86)", "C:\\windows", "C:\\windows\\system32",
                              "C:\\Program Files (x86)\\Common Files", "C:\\windows\\Fonts", "C:\\windows\\syswow64",
                              "C:\\users\\" + user + "\\Temp\\"}));
    EXPECT_TRUE(fs::is_directory(scope.DriveC() / "users" / user / "Temp"));
}

TEST(ShellOpsFolders, FromAWin32Prefix) {
    PrefixScope scope("", /*win64=*/false);
    ShellOps s;
    s.InitSystemFolders();
    EXPECT_EQ(s.ProgramFilesFolder, "C:\\Program Files");
    EXPECT_EQ(s.CommonFilesFolder, "C:\\Program Files\\Common Files");
    EXPECT_EQ(s.System32BitFolder, "C:\\windows\\system32");
}

// A link in place of the temp folder leaves TempFolder empty, while the other folders are still
// found.
TEST(ShellOpsFolders, TempLinkIsRefused) {
    PrefixScope scope;
    testutil::TempDir elsewhere;
    const fs::path temp = scope.DriveC() / "users" / plat::Prefix::LoginName() / "Temp";
    fs::remove_all(temp);
    fs::create_directory_symlink(elsewhere.path(), temp);
    ShellOps s;
    s.InitSystemFolders();
    EXPECT_EQ(s.TempFolder, "");
    EXPECT_EQ(s.WindowsFolder, "C:\\windows");
}

// A temporary folder that cannot be made: no temporary folder, and where
// and why, also in the log.
TEST(ShellOpsFolders, TempFolderThatCannotBeMadeSaysWhy) {
    // Making the folder fails with ENOTDIR because a file sits at that path. The failure names the
    // folder without a trailing backslash, TempFolderRefused stays empty, exactly one log line is
    // written, and the file keeps its contents.
    PrefixScope scope;
    const std::string user = plat::Prefix::LoginName();
    const fs::path temp = scope.DriveC() / "users" / user / "Temp";
    fs::remove_all(temp);
    testutil::WriteFile(temp, "a file where the folder belongs");
    plat::ClearDebugOutput();
    ShellOps s;
    s.InitSystemFolders();
    EXPECT_EQ(s.TempFolder, "");
    EXPECT_EQ(s.TempFolderRefused, "");
    EXPECT_EQ(s.TempFolderFailure.what, plat::WriteFailure::What::Folder);
    EXPECT_EQ(s.TempFolderFailure.path, "C:\\users\\" + user + "\\Temp");
    EXPECT_EQ(s.TempFolderFailure.error, ENOTDIR);
    EXPECT_EQ(plat::DebugOutputLines(), (std::vector<std::string>{"The temporary folder cannot be made: C:\\users\\" +
                                                                  user + "\\Temp: " + std::strerror(ENOTDIR)}));
    EXPECT_EQ(testutil::ReadFile(temp), "a file where the folder belongs");
}

TEST(ShellOpsFolders, PrefixWithoutDrivesTakesTheRegistry) {
    // The test main's prefix is an empty folder: no drives, no registry.
    PrefixScope::Reset();
    ShellOps s;
    s.InitSystemFolders();
    // All seven folders stay empty, the temp folder included.
    EXPECT_EQ(Of(s), (Folders{"", "", "", "", "", "", ""}));
}

TEST(ShellOpsFolders, Fallbacks) {
    // With no shell folders the registry decides. Platform 2 takes the NT SystemRoot with
    // SYSTEM32, platform 1 the 9x one with SYSTEM, and any other id takes C:\WINDOWS with no
    // system folder. System32BitFolder comes from SystemDirectory when the 64-bit directory is
    // empty, and the temp path gains a trailing backslash.
    PrefixScope scope(kSystemReg);
    struct Case {
        const char* what;
        int platformId;
        std::map<int, std::string> special;
        Folders expect;
    };
    // A key given with an empty path leaves its folder empty, with no registry fallback, even when
    // the Windows folder is known. When every key is given, each shell folder is taken as it
    // stands.
    const std::vector<Case> cases = {
        {"NT, no shell folders",
         2,
         {},
         {"D:\\Progs", "D:\\WinNT", "D:\\WinNT\\SYSTEM32", "D:\\Progs\\Common", "D:\\WinNT\\Fonts", "S32",
          "T:\\tmp\\"}},
        {"9x, no shell folders",
         1,
         {},
         {"D:\\Progs", "D:\\Win9x", "D:\\Win9x\\SYSTEM", "D:\\Progs\\Common", "D:\\Win9x\\Fonts", "S32", "T:\\tmp\\"}},
        {"other platform",
         3,
         {},
         {"D:\\Progs", "C:\\WINDOWS", "", "D:\\Progs\\Common", "C:\\WINDOWS\\Fonts", "S32", "T:\\tmp\\"}},
        {"shell folder without a path stays empty",
         2,
         {{36, "E:\\W"}, {37, ""}, {20, ""}},
         {"D:\\Progs", "E:\\W", "", "D:\\Progs\\Common", "", "S32", "T:\\tmp\\"}},
        {"shell folders win",
         2,
         {{38, "P"}, {36, "W"}, {37, "S"}, {43, "C"}, {20, "F"}},
         {"P", "W", "S", "C", "F", "S32", "T:\\tmp\\"}},
    };
    for (const Case& c : cases) {
        FakeFolders src;
        src.platformId = c.platformId;
        src.special = c.special;
        src.temp = "T:\\tmp";
        src.system = "S32";
        ShellOps s;
        s.InitSystemFolders(src);
        EXPECT_EQ(Of(s), c.expect) << c.what;
    }
}

TEST(ShellOpsFolders, MissingKeysAndNoShell) {
    // No registry at all: the fallbacks find nothing, and without a Windows
    // folder the system and fonts folders stay empty (never "\SYSTEM32").
    PrefixScope scope;
    FakeFolders src;
    src.wow64 = "W64";
    src.system = "S";
    ShellOps s;
    s.InitSystemFolders(src);
    // A non-empty 64-bit directory is what System32BitFolder takes, so W64 wins over S.
    EXPECT_EQ(Of(s), (Folders{"", "", "", "", "", "W64", ""}));

    // Without a shell every folder stays empty, even though a temp path and a 64-bit directory are
    // offered.
    src.shell = false;
    src.temp = "T:\\";
    ShellOps none;
    none.InitSystemFolders(src);
    EXPECT_EQ(Of(none), (Folders{"", "", "", "", "", "", ""}));
}

TEST(ShellOpsSplit, Tables) {
    struct Case {
        const char* text;
        int two[2];
        int four[4];
    };
    // Each dotted part goes to the slot of its position, whatever the number
    // of parts: a part's position is its meaning (major, minor, release,
    // build), so a short version fills the leading slots and the missing ones
    // stay -1. "5.2" keeps its minor 2; "2.0.4" is release 4, not build 4;
    // "2.0" is 2, 0 and no build 0.
    const std::vector<Case> cases = {
        {"5.2", {5, 2}, {5, 2, -1, -1}},
        {"2.0.4", {2, 0}, {2, 0, 4, -1}},
        {"2.0", {2, 0}, {2, 0, -1, -1}},
        {"2.1.0.26", {2, 1}, {2, 1, 0, 26}},
        {"7.1.0.3", {7, 1}, {7, 1, 0, 3}},
        {"2.x.3.4", {2, -1}, {2, -1, 3, 4}},
        {"2..3.4", {2, -1}, {2, -1, 3, 4}},
        {"1.2.3.4.5", {1, 2}, {1, 2, 3, 4}},
        {"5.", {5, -1}, {5, -1, -1, -1}},
        {"", {-1, -1}, {-1, -1, -1, -1}},
        {"   ", {-1, -1}, {-1, -1, -1, -1}},
        {"2", {-1, -1}, {-1, -1, -1, -1}},
        {".1.2.3", {-1, -1}, {-1, -1, -1, -1}},
        {"1, 0, 0, 1", {-1, -1}, {-1, -1, -1, -1}},
        {"99999999999.1", {-1, 1}, {-1, 1, -1, -1}},
    };
    // The text needs at least one dot: a lone number, blanks, a leading dot or commas give -1 in
    // every slot. A part that is not a number, or that overflows int, is -1 in its own slot only,
    // and parts past the fourth are dropped.
    for (const Case& c : cases) {
        int m = 0, n = 0;
        ShellOps::SplitVersion2(c.text, m, n);
        EXPECT_EQ((std::vector<int>{m, n}), (std::vector<int>{c.two[0], c.two[1]})) << c.text;
        int a = 0, b = 0, d = 0, e = 0;
        ShellOps::SplitVersion4(c.text, a, b, d, e);
        EXPECT_EQ((std::vector<int>{a, b, d, e}), (std::vector<int>{c.four[0], c.four[1], c.four[2], c.four[3]}))
            << c.text;
    }
}

// Three PE files are built here: one with a padded version, a PE32+ one with its own string table
// key, and one without a version resource. Lookup ignores case and trims blanks. A file with no
// version, a text file or a missing file gives empty text and -1 in every slot.
TEST(ShellOpsVersions, ReadFromFilesOfThePrefix) {
    PrefixScope scope;
    const fs::path dir = scope.DriveC() / "Program Files" / "Lumetra";
    fs::create_directories(dir);
    plat::pe::BuildOptions o;
    o.fileVersion = " 2.1.0.26 ";
    plat::pe::WritePe((dir / "vorlen.dll").string(), o);
    o.pe32plus = true;
    o.fileVersion = "7.1";
    o.tableKey = "040904B0";
    plat::pe::WritePe((dir / "Dravon.dll").string(), o);
    plat::pe::BuildOptions none;
    none.hasVersionResource = false;
    plat::pe::WritePe((dir / "plain.dll").string(), none);
    testutil::WriteFile(dir / "notes.txt", "2.1.0.26");
    // A fixture made by a real linker checks that layout as well.
    fs::copy_file(fs::path(DBI_PE_FIXTURES) / "linker_made.dll", dir / "linked.dll");

    struct Case {
        const char* file;
        std::string text;
        int four[4];
    };
    const std::vector<Case> cases = {
        {"vorlen.dll", "2.1.0.26", {2, 1, 0, 26}}, {"VORLEN.DLL", "2.1.0.26", {2, 1, 0, 26}},
        {"dravon.dll", "7.1", {7, 1, -1, -1}},     {"linked.dll", "2.1.0.26", {2, 1, 0, 26}},
        {"plain.dll", "", {-1, -1, -1, -1}},       {"notes.txt", "", {-1, -1, -1, -1}},
        {"missing.dll", "", {-1, -1, -1, -1}},
    };
    ShellOps s;
    for (const Case& c : cases) {
        const std::string path = std::string("C:\\Program Files\\Lumetra\\") + c.file;
        int a = 0, b = 0, d = 0, e = 0;
        EXPECT_EQ(s.GetFileVersion4(path, a, b, d, e), c.text) << c.file;
        EXPECT_EQ((std::vector<int>{a, b, d, e}), (std::vector<int>{c.four[0], c.four[1], c.four[2], c.four[3]}))
            << c.file;
        int m = 0, n = 0;
        // The two-slot reader returns the same text and the first two slots.
        EXPECT_EQ(s.GetFileVersion2(path, m, n), c.text) << c.file;
        EXPECT_EQ((std::vector<int>{m, n}), (std::vector<int>{c.four[0], c.four[1]})) << c.file;
    }
    EXPECT_EQ(s.GetFileVersionText("C:\\Program Files\\Lumetra"), "");  // a folder
}

// GetVersionInfoString returns the value's full byte length whatever the buffer is. It copies at
// most size - 1 bytes plus a NUL, and with a null buffer it only measures. GetVersionInfoValue
// keeps at most 254 bytes.
TEST(ShellOpsVersions, ValueLengthsAndBuffers) {
    PrefixScope scope;
    plat::pe::BuildOptions o;
    const std::string longValue(300, '7');
    o.strings = {{"Comments", longValue}, {"Polish", "ąąą"}};
    plat::pe::WritePe((scope.DriveC() / "v.dll").string(), o);
    ShellOps s;
    char buf[10];
    std::memset(buf, 'x', sizeof buf);
    EXPECT_EQ(s.GetVersionInfoString("C:\\v.dll", "Comments", buf, sizeof buf), 300);
    EXPECT_EQ(std::string(buf), std::string(9, '7'));
    EXPECT_EQ(s.GetVersionInfoString("C:\\v.dll", "Comments", nullptr, 0), 300);
    EXPECT_EQ(s.GetVersionInfoValue("C:\\v.dll", "Comments"), std::string(254, '7'));
    // A cut never splits a character: 6 bytes of text, room for 5.
    char small[6];
    // Each character here is two bytes. Five bytes of room hold two whole characters, which is
    // four bytes, yet the returned length is still the full 6.
    EXPECT_EQ(s.GetVersionInfoString("C:\\v.dll", "Polish", small, sizeof small), 6);
    EXPECT_EQ(std::string(small), "ąą");
    // A failure leaves the buffer as it was.
    std::memset(buf, 'x', sizeof buf);
    EXPECT_EQ(s.GetVersionInfoString("C:\\v.dll", "Missing", buf, sizeof buf), 0);
    EXPECT_EQ(std::string(buf, sizeof buf), std::string(10, 'x'));
    EXPECT_EQ(s.GetVersionInfoValue("C:\\nothing.dll", "FileVersion"), "");
}

namespace {

// Records every close with its wait and answers from closeResult. A pid not in the map reads as
// false, since operator[] inserts a default value.
class FakeProcesses : public plat::ProcessSource {
public:
    std::vector<plat::ProcessInfo> list;
    std::map<int, bool> closeResult;
    std::vector<int> closed;
    std::vector<int> waits;
    std::vector<plat::ProcessInfo> List() override { return list; }
    bool Close(const plat::ProcessInfo& p, int waitMs) override {
        closed.push_back(p.pid);
        waits.push_back(waitMs);
        return closeResult[p.pid];
    }
};

// Gives 1100 processes with pids 1000 to 2099, none named like the program being searched for.
FakeProcesses Machine() {
    FakeProcesses f;
    for (int i = 0; i < 1100; ++i) {
        plat::ProcessInfo p;
        p.pid = 1000 + i;
        p.exePath = "/usr/bin/proc" + std::to_string(i);
        p.argv0 = "proc";
        f.list.push_back(p);
    }
    return f;
}

}  // namespace

TEST(ShellOpsProcesses, FindWithoutClose) {
    FakeProcesses f = Machine();
    f.list[1050].argv0 = "C:\\Program Files\\Lumetra\\icad.exe";
    ShellOps s;
    s.Processes = &f;
    // The file name at the end of a Windows-style argv0 matches without case, and the trailing
    // blank is ignored. cad.exe does not match icad.exe, and an empty name matches nothing. A
    // search without close never calls Close.
    EXPECT_TRUE(s.FindProcess("ICAD.EXE ", false));
    EXPECT_FALSE(s.FindProcess("cad.exe", false));
    EXPECT_FALSE(s.FindProcess("", false));
    EXPECT_TRUE(f.closed.empty());
}

TEST(ShellOpsProcesses, CloseEveryMatchLastOneDecides) {
    struct Case {
        bool first, second;
        bool expect;
    };
    // Both matches are closed in list order with CloseWaitMs each; one is found by exePath and one
    // by argv0. The result is that of the last close, so true then false gives false.
    for (const Case& c : {Case{true, false, false}, Case{false, true, true}, Case{true, true, true}}) {
        FakeProcesses f = Machine();
        f.list[10].exePath = "/opt/icad.exe";
        f.list[900].argv0 = "Z:\\x\\ICAD.exe";
        f.closeResult = {{f.list[10].pid, c.first}, {f.list[900].pid, c.second}};
        ShellOps s;
        s.Processes = &f;
        s.CloseWaitMs = 25;
        EXPECT_EQ(s.FindProcess("icad.exe", true), c.expect);
        EXPECT_EQ(f.closed, (std::vector<int>{f.list[10].pid, f.list[900].pid}));
        EXPECT_EQ(f.waits, (std::vector<int>{25, 25}));
    }
    FakeProcesses f = Machine();
    ShellOps s;
    s.Processes = &f;
    EXPECT_FALSE(s.FindProcess("icad.exe", true));
}

TEST(ShellOpsProcesses, RealChild) {
    // A name of this test process's own, so that a parallel run's children
    // are never closed here.
    const std::string name = "ICAD_" + std::to_string(getpid()) + ".EXE";
    testutil::TempDir dir;
    // The link is named in lower case while the search uses upper case, so the match must ignore
    // case.
    const std::string link = (dir / plat::AnsiLowerCase(name)).string();
    fs::create_symlink("/bin/sleep", link);
    testutil::Child child({link, "300"}, {});
    ASSERT_GT(child.Pid(), 0);
    ShellOps s;
    bool found = false;
    for (int i = 0; i < 20000 && !found; ++i) {  // at least 20 s on a loaded machine
        found = s.FindProcess(name + " ", false);
        if (!found) usleep(1000);
    }
    EXPECT_TRUE(found);
    s.CloseWaitMs = 5000;
    EXPECT_TRUE(s.FindProcess(name, true));
    ASSERT_TRUE(child.Wait(std::chrono::seconds(60)));
    // The child ends by SIGTERM, which is the signal closing sent, and afterwards it is no longer
    // found.
    EXPECT_EQ(child.TermSignal(), SIGTERM);
    EXPECT_FALSE(s.FindProcess(name, false));
}

TEST(ShellOpsRun, ProgramsOnAPrefixDrive) {
    PrefixScope scope;
    fs::copy_file("/bin/sh", scope.DriveZ() / "sh");
    plat::pe::WritePe((scope.DriveZ() / "tool.exe").string(), plat::pe::BuildOptions{});
    // owner_all makes tool.exe executable, so the -3 below comes from it being a Windows program
    // and not from a missing permission.
    fs::permissions(scope.DriveZ() / "tool.exe", fs::perms::owner_all);
    struct Case {
        const char* program;
        const char* params;
        int expect;
    };
    // RunAndWait returns the exit code. Drive letter and name ignore case, and quoted parameters
    // arrive as one argument ("a b" as $0). A missing or empty program gives -1.
    const std::vector<Case> cases = {
        {"Z:\\sh", "-c \"exit 5\"", 5}, {"z:\\SH", "-c \"test \\\"$0\\\" = 'a b' && exit 6\" \"a b\"", 6},
        {"Z:\\missing", "", -1},        {"", "", -1},
        {"Z:\\tool.exe", "", -3},  // a Windows program cannot be started here
    };
    ShellOps s;
    for (const Case& c : cases) EXPECT_EQ(s.RunAndWait(c.program, c.params), c.expect) << c.program << " " << c.params;
}
