/*
 * Tests for plat::Prefix, which turns a prefix folder's dosdevices entries into a drive table and
 * maps paths between Windows and host form. Windows names match existing entries regardless of
 * case, and host paths are resolved through symlinks. PrefixTest builds a skeleton in a temporary
 * folder and opens a fresh Prefix in each test, so every test makes its entries before calling
 * Open(). The PrefixLocation tests use EnvGuard to set the environment for the static
 * LocateHostDir, PrepareHostDir and Current. They check which folder is chosen and that only our
 * own prefix is ever created. The free functions FileExists, DirectoryExists and ForceDirectories
 * resolve through the prefix that $WINEPREFIX names, and report a WriteFailure when a folder
 * cannot be made.
 */
#include "platform/fs/prefix.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/error.h"
#include "platform/fs/folder_names.h"
#include "tests/common/test_util.h"

namespace fs = std::filesystem;

namespace {

using testutil::EnvGuard;

// The drive tables hold resolved roots, so expected values are canonical paths too. fs::canonical
// throws for a missing path, so it is only used on entries the test has made.
std::string Real(const fs::path& p) { return fs::canonical(p).string(); }

// A prefix in a temporary folder whose Z: is a temporary folder too.
class PrefixTest : public ::testing::Test {
protected:
    // The skeleton comes first, so its drive_c exists before the test's own folders and file are
    // added under it. Z: points at zDir, not "/", which keeps every Z: mapping inside the
    // temporary folder.
    void SetUp() override {
        prefixDir = tmp / "prefix";
        zDir = tmp / "z";
        fs::create_directories(zDir);
        plat::Prefix::CreateSkeleton(prefixDir.string(), zDir.string());
        c = prefixDir / "drive_c";
        fs::create_directories(c / "Program Files" / "x");
        fs::create_directories(c / "users" / "Public");
        testutil::WriteFile(c / "file.txt", "data");
    }
    // The drive table is read when a Prefix is constructed, so entries added later need a new
    // Open().
    plat::Prefix Open() const { return plat::Prefix(prefixDir.string()); }

    // tmp is declared before the paths and so is constructed first; the paths are set in SetUp
    // from its location.
    testutil::TempDir tmp;
    fs::path prefixDir, zDir, c;
};

TEST_F(PrefixTest, SkeletonAndDriveTable) {
    const plat::Prefix p = Open();
    EXPECT_TRUE(p.IsOwn());
    // The registry test shows the other case: "#arch=win32" in system.reg makes IsWin64 false.
    EXPECT_TRUE(p.IsWin64());  // no system.reg, has syswow64
    // read_symlink returns the link's stored text, which shows the c: link is relative.
    EXPECT_EQ(fs::read_symlink(prefixDir / "dosdevices" / "c:"), "../drive_c");
    EXPECT_TRUE(fs::is_directory(c / "windows" / "system32"));
    EXPECT_TRUE(fs::is_directory(c / "windows" / "syswow64"));
    EXPECT_TRUE(fs::is_directory(c / "users" / plat::Prefix::LoginName() / "Temp"));
    // A fresh skeleton has only c: and z:, listed in letter order.
    ASSERT_EQ(p.Drives().size(), 2u);
    EXPECT_EQ(p.Drives()[0].letter, 'C');
    EXPECT_EQ(p.Drives()[0].hostRoot, Real(c));
    EXPECT_EQ(p.Drives()[0].type, plat::DriveType::Fixed);
    EXPECT_EQ(p.Drives()[1].letter, 'Z');
    EXPECT_EQ(p.Drives()[1].hostRoot, Real(zDir));
    // FindDrive ignores the letter's case, returns a pointer into Drives(), and returns nullptr
    // for an absent letter.
    EXPECT_EQ(p.FindDrive('c'), &p.Drives()[0]);
    EXPECT_EQ(p.FindDrive('D'), nullptr);
}

// Only a single letter followed by one colon names a drive. The target may be relative to
// dosdevices, absolute, dangling, or a plain folder.
TEST_F(PrefixTest, OnlyLetterEntriesAreDrives) {
    const fs::path dev = prefixDir / "dosdevices";
    fs::create_directories(prefixDir / "drive_d");
    fs::create_symlink("../drive_d", dev / "d:");     // relative to dosdevices/
    fs::create_symlink(zDir, dev / "e:");             // absolute
    fs::create_symlink(tmp / "missing", dev / "f:");  // dangling
    fs::create_symlink("/dev/null", dev / "com1");
    fs::create_symlink("/dev/null", dev / "c::");
    fs::create_symlink("/dev/null", dev / "1:");
    // Both "c:" and "C:" exist, but drive C keeps drive_c as its root rather than zDir.
    fs::create_symlink(zDir, dev / "C:");  // "c:" wins
    fs::create_directories(dev / "g:");    // a plain folder serves too
    const plat::Prefix p = Open();
    std::string letters;
    for (const plat::Drive& d : p.Drives()) letters += d.letter;
    // com1, "c::" and "1:" are left out, and the drives come back sorted by letter.
    EXPECT_EQ(letters, "CDEFGZ");
    EXPECT_EQ(p.FindDrive('C')->hostRoot, Real(c));
    EXPECT_EQ(p.FindDrive('D')->hostRoot, Real(prefixDir / "drive_d"));
    EXPECT_EQ(p.FindDrive('E')->hostRoot, Real(zDir));
    // A dangling link still gives a drive, of type NoRootDir.
    EXPECT_EQ(p.FindDrive('F')->type, plat::DriveType::NoRootDir);
    EXPECT_EQ(p.FindDrive('G')->hostRoot, Real(dev / "g:"));
}

// Each component is matched against existing entries regardless of case, including non-ASCII
// letters such as Á. From the first component with no match onward, the rest is kept as written,
// so "New Dir\File.TXT" stays as given.
TEST_F(PrefixTest, WindowsToHost) {
    fs::create_directories(c / "Materiály");
    fs::create_directories(c / "Twin" / "abc");
    fs::create_directories(c / "Twin" / "ABC");
    fs::create_directories(c / "Twin" / "aBc");
    const plat::Prefix p = Open();
    const std::string root = Real(c);
    // For "Abc" the candidates ABC, aBc and abc all match. In byte order uppercase comes first, so
    // ABC wins. An exact match, as for "aBc", beats byte order.
    const struct {
        const char* win;
        std::string host;
    } cases[] = {
        {R"(C:\Program Files\x)", root + "/Program Files/x"},
        {R"(C:\PROGRAM FILES\X)", root + "/Program Files/x"},
        {R"(c:/program files/x/)", root + "/Program Files/x"},
        {R"(C:\PROGRAM FILES\New Dir\File.TXT)", root + "/Program Files/New Dir/File.TXT"},
        {R"(C:\FILE.TXT\more)", root + "/file.txt/more"},
        {R"(C:\MATERIÁLY)", root + "/Materiály"},
        {R"(C:\Twin\aBc)", root + "/Twin/aBc"},  // exact first
        {R"(C:\Twin\Abc)", root + "/Twin/ABC"},  // else the first in byte order
        {R"(C:\..\..\windows\.\\system32)", root + "/windows/system32"},
        {R"(C:\users\..\..\Program Files)", root + "/Program Files"},
        {R"(C:\)", root},
        {"C:", root},
        {"C:program files", root + "/Program Files"},  // no per-drive current folder
        {R"(Z:\opt\x)", Real(zDir) + "/opt/x"},
        {R"(Q:\x)", ""},  // no such drive
        {R"(\x)", ""},    // no drive at all
        {R"(\\srv\share\x)", ""},
        {"x", ""},
        {"", ""},
        {R"(1:\x)", ""},
    };
    // Folders listed once for many look-ups resolve the same way.
    plat::HostFolderNames names;
    // Each case runs twice, without and with a HostFolderNames cache, and both calls must give the
    // same result.
    for (const auto& tc : cases) {
        EXPECT_EQ(p.ToHost(tc.win), tc.host) << tc.win;
        EXPECT_EQ(p.ToHost(tc.win, names), tc.host) << tc.win << " (listed folders)";
    }
    EXPECT_EQ(p.ToHost(std::string("C:\\a\0b", 6)), "");
    EXPECT_EQ(p.ToHost(std::string("C:\\a\0b", 6), names), "");
}

// A loop that makes and removes entries while it resolves paths through
// listed folders tells them, and then finds what it made in any case.
TEST_F(PrefixTest, ListedFoldersLearnWhatTheCallerMakesAndRemoves) {
    fs::create_directories(c / "Loop" / "Sub");
    testutil::WriteFile(c / "Loop" / "Sub" / "x.txt", "x");
    const plat::Prefix p = Open();
    const std::string loop = Real(c / "Loop");
    plat::HostFolderNames names;

    // a.jpg does not exist yet, so it keeps the case given, while LOOP matches the existing Loop.
    const std::string picture = p.ToHost(R"(C:\LOOP\a.jpg)", names);
    EXPECT_EQ(picture, loop + "/a.jpg");
    testutil::WriteFile(picture, "a");
    // The cache is told of the new file, so "A.JPG" then resolves to the existing a.jpg.
    names.Added(picture);
    EXPECT_EQ(p.ToHost(R"(C:\loop\A.JPG)", names), loop + "/a.jpg");

    fs::remove(picture);
    names.Removed(picture);
    // After Removed there is no match, so the name is kept as asked: A.JPG.
    EXPECT_EQ(p.ToHost(R"(C:\loop\A.JPG)", names), loop + "/A.JPG");

    // A removed folder is listed afresh when it is made again.
    EXPECT_EQ(p.ToHost(R"(C:\Loop\SUB\X.TXT)", names), loop + "/Sub/x.txt");
    // Sub is removed and made again with a new file. Added lets the next look-up see Y.txt, so
    // "y.TXT" resolves to it.
    fs::remove_all(loop + "/Sub");
    names.Removed(loop + "/Sub");
    fs::create_directories(loop + "/Sub");
    testutil::WriteFile(loop + "/Sub/Y.txt", "y");
    names.Added(loop + "/Sub");
    EXPECT_EQ(p.ToHost(R"(C:\Loop\SUB\y.TXT)", names), loop + "/Sub/Y.txt");
}

// D: is rooted at home/a and E: at home, both inside Z:'s zDir. The drive with the longest root
// wins, but a root only counts at a component boundary: home/ab starts with the text "home/a" yet
// falls to E:.
TEST_F(PrefixTest, HostToWindowsLongestRootAtBoundary) {
    const fs::path dev = prefixDir / "dosdevices";
    fs::create_directories(zDir / "home" / "a" / "in");
    fs::create_directories(zDir / "home" / "ab" / "x");
    fs::create_symlink(zDir / "home", dev / "e:");
    fs::create_symlink(zDir / "home" / "a", dev / "d:");
    fs::create_directories(tmp / "outside");
    fs::create_directories(c / "inst");
    // The drive table is read here, after d: and e: were added.
    const plat::Prefix p = Open();
    const struct {
        fs::path host;
        const char* win;
    } cases[] = {
        {c / "inst" / "setup", R"(C:\inst\setup)"},
        {c / "inst" / "new" / "deeper", R"(C:\inst\new\deeper)"},  // need not exist
        {c, R"(C:\)"},
        {zDir / "opt" / "x" / "setup", R"(Z:\opt\x\setup)"},
        {zDir / "home" / "a" / "in", R"(D:\in)"},
        {zDir / "home" / "a", R"(D:\)"},
        {zDir / "home" / "ab" / "x", R"(E:\ab\x)"},  // "/home/ab" is not under "/home/a"
        {zDir / "home" / "a" / ".." / "ab", R"(E:\ab)"},
        {tmp / "outside", ""},
        {"", ""},
    };
    // ".." is resolved before the roots are compared, so home/a/../ab becomes E:\ab. A path
    // outside every root, or an empty one, gives an empty string.
    for (const auto& tc : cases) EXPECT_EQ(p.ToWindows(tc.host.string()), tc.win) << tc.host;
    // A trailing slash is dropped, and "//" and "." are collapsed before mapping.
    EXPECT_EQ(p.ToWindows(c.string() + "/inst/"), R"(C:\inst)");
    EXPECT_EQ(p.ToWindows(c.string() + "//inst/./setup"), R"(C:\inst\setup)");
}

// The prefix is opened through a symlink. Host paths under either the link or the real folder map
// to C:, and ToHost returns the real folder.
TEST_F(PrefixTest, PrefixReachedThroughSymlink) {
    fs::create_directories(c / "inst");
    const fs::path link = tmp / "link";
    fs::create_directory_symlink(prefixDir, link);
    const plat::Prefix p(link.string());
    EXPECT_EQ(p.ToWindows((link / "drive_c" / "inst" / "setup").string()), R"(C:\inst\setup)");
    EXPECT_EQ(p.ToWindows((prefixDir / "drive_c" / "inst").string()), R"(C:\inst)");
    EXPECT_EQ(p.ToHost(R"(C:\INST)"), Real(c / "inst"));
    // A symlinked folder inside the drive maps where it really lies.
    fs::create_directory_symlink(zDir, c / "toz");
    // toz/f does not exist, yet its symlinked parent is followed, so the path maps to Z:.
    EXPECT_EQ(p.ToWindows((c / "toz" / "f").string()), R"(Z:\f)");
}

TEST_F(PrefixTest, DriveTypesAndArchFromRegistry) {
    const fs::path dev = prefixDir / "dosdevices";
    // Drives d: to h: all point at zDir, so each exists and only its registry value decides its
    // type.
    for (const char* l : {"d:", "e:", "f:", "g:", "h:"}) fs::create_symlink(zDir, dev / l);
    // Keys match drive letters regardless of case ("D:"), and values regardless of case
    // ("RAMDISK"). An unknown string such as "something", or a dword value as for z:, leaves the
    // type Fixed.
    testutil::WriteFile(prefixDir / "system.reg",
                        "WINE REGISTRY Version 2\n"
                        ";; All keys relative to \\\\Machine\n"
                        "\n"
                        "#arch=win32\n"
                        "\n"
                        "[Software\\\\Wine\\\\Drives] 1700000000\n"
                        "#time=1d0000000000000\n"
                        "\"c:\"=\"hd\"\n"
                        "\"D:\"=\"cdrom\"\n"
                        "\"e:\"=\"network\"\n"
                        "\"f:\"=\"floppy\"\n"
                        "\"g:\"=\"RAMDISK\"\n"
                        "\"h:\"=\"something\"\n"
                        "\"z:\"=dword:00000005\n");
    const plat::Prefix p = Open();
    EXPECT_FALSE(p.IsWin64());
    const struct {
        char letter;
        plat::DriveType type;
    } cases[] = {
        {'C', plat::DriveType::Fixed},     {'D', plat::DriveType::CdRom},   {'E', plat::DriveType::Remote},
        {'F', plat::DriveType::Removable}, {'G', plat::DriveType::RamDisk}, {'H', plat::DriveType::Fixed},
        {'Z', plat::DriveType::Fixed},
    };
    for (const auto& tc : cases) {
        ASSERT_NE(p.FindDrive(tc.letter), nullptr) << tc.letter;
        EXPECT_EQ(p.FindDrive(tc.letter)->type, tc.type) << tc.letter;
    }
}

// The free functions take their prefix from $WINEPREFIX. A trailing backslash after a file's name
// makes it neither a file nor a folder. Links are followed, and a dangling one is neither.
TEST_F(PrefixTest, FileQueriesOnWindowsPaths) {
    EnvGuard env;
    env.Set("WINEPREFIX", prefixDir.string());
    fs::create_symlink(c / "file.txt", c / "link.txt");
    fs::create_symlink(c / "gone.txt", c / "dangling.txt");
    fs::create_directory_symlink(c / "Program Files", c / "pf");

    const struct {
        const char* win;
        bool file, dir;
    } cases[] = {
        {R"(C:\file.txt)", true, false},
        {R"(C:\FILE.TXT)", true, false},
        {R"(C:\file.txt\)", false, false},
        {R"(C:\link.txt)", true, false},
        {R"(C:\dangling.txt)", false, false},
        {R"(C:\gone.txt)", false, false},
        {R"(C:\Program Files)", false, true},
        {R"(C:\PROGRAM FILES\)", false, true},
        {R"(C:\pf\X)", false, true},
        {R"(C:\)", false, true},
        {R"(Q:\)", false, false},
        {"", false, false},
    };
    for (const auto& tc : cases) {
        EXPECT_EQ(plat::FileExists(tc.win), tc.file) << tc.win;
        EXPECT_EQ(plat::DirectoryExists(tc.win), tc.dir) << tc.win;
    }

    // ForceDirectories fails on an empty path, an unknown drive or a file in the way, and succeeds
    // on an existing root.
    EXPECT_FALSE(plat::ForceDirectories(""));
    EXPECT_FALSE(plat::ForceDirectories(R"(Q:\x)"));
    EXPECT_FALSE(plat::ForceDirectories(R"(C:\file.txt\sub)"));
    EXPECT_TRUE(plat::ForceDirectories(R"(C:\)"));
    // The existing folder is reused for "PROGRAM FILES", so no second folder appears. New
    // components keep the case given: Velmora and CAD.
    EXPECT_TRUE(plat::ForceDirectories(R"(C:\PROGRAM FILES\Velmora\CAD\)"));
    EXPECT_TRUE(fs::is_directory(c / "Program Files" / "Velmora" / "CAD"));
    EXPECT_FALSE(fs::exists(c / "PROGRAM FILES"));
    // Both Velmora and CAD are found again despite the other case, and only Sub is created.
    EXPECT_TRUE(plat::ForceDirectories(R"(C:\program files\VELMORA\cad\Sub)"));
    EXPECT_TRUE(fs::is_directory(c / "Program Files" / "Velmora" / "CAD" / "Sub"));
    EXPECT_TRUE(plat::DirectoryExists(R"(C:\Program Files\Velmora\CAD\Sub)"));
}

// A folder that cannot be made says where and why: the entry in the way, or
// the folder that refused it, on its drive; errno says the same.
TEST_F(PrefixTest, FolderThatCannotBeMadeSaysWhereAndWhy) {
    EnvGuard env;
    env.Set("WINEPREFIX", prefixDir.string());
    fs::create_symlink(c / "gone", c / "dangling");
    using What = plat::WriteFailure::What;
    // 300 bytes exceeds the usual 255-byte limit for a single name, which gives ENAMETOOLONG.
    const std::string tooLong(300, 'n');
    // The failure path stops at the component in the way and is written in the case found on disk.
    // For example, C:\FILE.TXT reports C:\file.txt. A missing drive reports the whole path with
    // ENOENT.
    const struct {
        std::string win;
        plat::WriteFailure failure;
    } cases[] = {
        {R"(C:\file.txt\sub\deeper)", {What::Folder, R"(C:\file.txt)", ENOTDIR}},
        {R"(C:\FILE.TXT)", {What::Folder, R"(C:\file.txt)", ENOTDIR}},
        {R"(C:\dangling\sub)", {What::Folder, R"(C:\dangling)", ENOTDIR}},
        {R"(C:\Program Files\)" + tooLong + R"(\sub)", {What::Folder, R"(C:\Program Files\)" + tooLong, ENAMETOOLONG}},
        {R"(Q:\x)", {What::Folder, R"(Q:\x)", ENOENT}},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.win);
        plat::WriteFailure f;
        // errno is cleared first, so a value left over from an earlier call cannot pass the check.
        errno = 0;
        EXPECT_FALSE(plat::ForceDirectories(tc.win, &f));
        EXPECT_EQ(errno, tc.failure.error);
        EXPECT_EQ(f.what, tc.failure.what);
        EXPECT_EQ(f.path, tc.failure.path);
        EXPECT_EQ(f.error, tc.failure.error);
    }
    // The failed calls leave the file in the way untouched.
    EXPECT_EQ(testutil::ReadFile(c / "file.txt"), "data");

    // On host paths the same. (As root only a read-only file system refuses
    // a new folder: a folder that cannot be written is left to the tests
    // that run the installer as another user.)
    plat::WriteFailure f;
    // MakeHostFolders reports the host path of the file in the way.
    EXPECT_FALSE(plat::MakeHostFolders((c / "file.txt" / "x").string(), &f));
    EXPECT_EQ(f.path, (c / "file.txt").string());
    EXPECT_EQ(f.error, ENOTDIR);
    EXPECT_TRUE(plat::MakeHostFolders((c / "new" / "deeper").string(), &f));
    EXPECT_TRUE(fs::is_directory(c / "new" / "deeper"));
}

// With no $WINEPREFIX and no ~/.wine, the own prefix lies under $XDG_DATA_HOME/dbinstall/prefix.
TEST(PrefixLocation, OwnPrefixCreatedOnFirstUse) {
    testutil::TempDir tmp;
    EnvGuard env;
    env.Set("WINEPREFIX", std::nullopt);
    env.Set("HOME", (tmp / "home").string());
    env.Set("XDG_DATA_HOME", (tmp / "data").string());
    fs::create_directories(tmp / "home");

    const fs::path own = tmp / "data" / "dbinstall" / "prefix";
    EXPECT_EQ(plat::Prefix::LocateHostDir(), own.string());
    EXPECT_FALSE(fs::exists(own));  // locating creates nothing

    // Current() creates the own prefix: the marker file, windows folders, the user's Temp folder,
    // and c: and z: links, with z: pointing at "/".
    const plat::Prefix& p = plat::Prefix::Current();
    EXPECT_EQ(p.HostDir(), own.string());
    EXPECT_TRUE(p.IsOwn());
    EXPECT_TRUE(p.IsWin64());
    EXPECT_TRUE(fs::is_regular_file(own / plat::Prefix::kMarkerName));
    EXPECT_TRUE(fs::is_directory(own / "drive_c" / "windows" / "system32"));
    EXPECT_TRUE(fs::is_directory(own / "drive_c" / "windows" / "syswow64"));
    EXPECT_TRUE(fs::is_directory(own / "drive_c" / "users" / plat::Prefix::LoginName() / "Temp"));
    EXPECT_EQ(fs::read_symlink(own / "dosdevices" / "c:"), "../drive_c");
    EXPECT_EQ(fs::read_symlink(own / "dosdevices" / "z:"), "/");
    EXPECT_EQ(p.ToHost(R"(C:\WINDOWS\SYSTEM32)"), Real(own / "drive_c" / "windows" / "system32"));
    // Our own prefix's Z: is the root: only look, never write through it.
    std::string expected = "Z:" + Real(tmp.path());
    for (char& ch : expected) ch = ch == '/' ? '\\' : ch;
    // Z: is "/", so any host path maps through it. For example, /tmp/a becomes Z:\tmp\a, since
    // "Z:" is prefixed and every '/' turns into '\'.
    EXPECT_EQ(p.ToWindows(tmp.str()), expected);
    for (const auto& d : p.Drives()) EXPECT_NE(d.type, plat::DriveType::NoRootDir);

    // Without XDG_DATA_HOME (or with a relative one) the data folder is ~/.local/share.
    env.Set("XDG_DATA_HOME", "relative/data");
    EXPECT_EQ(plat::Prefix::LocateHostDir(), (tmp / "home" / ".local/share/dbinstall/prefix").string());
    env.Set("XDG_DATA_HOME", std::nullopt);
    EXPECT_EQ(plat::Prefix::LocateHostDir(), (tmp / "home" / ".local/share/dbinstall/prefix").string());
}

// The prefix's folder before anything in it is read: our own one is made
// then, as Current() makes it; one that $WINEPREFIX names never is.
TEST(PrefixLocation, PrepareHostDirMakesOnlyOurOwn) {
    testutil::TempDir tmp;
    EnvGuard env;
    env.Set("WINEPREFIX", std::nullopt);
    env.Set("HOME", (tmp / "home").string());
    env.Set("XDG_DATA_HOME", (tmp / "data").string());
    fs::create_directories(tmp / "home");
    const fs::path own = tmp / "data" / "dbinstall" / "prefix";
    // PrepareHostDir creates the own prefix, as Current() would, and returns its folder.
    EXPECT_EQ(plat::Prefix::PrepareHostDir(), own.string());
    EXPECT_TRUE(fs::is_regular_file(own / plat::Prefix::kMarkerName));
    EXPECT_EQ(plat::Prefix::Current().HostDir(), own.string());
    EXPECT_TRUE(plat::Prefix::Current().IsOwn());

    // A named $WINEPREFIX loses its trailing slash and is never created, even when it is missing.
    env.Set("WINEPREFIX", (tmp / "missing").string() + "/");
    EXPECT_EQ(plat::Prefix::PrepareHostDir(), (tmp / "missing").string());
    EXPECT_FALSE(fs::exists(tmp / "missing"));
}

TEST(PrefixLocation, WinePrefixThenHomeWine) {
    testutil::TempDir tmp;
    EnvGuard env;
    env.Set("HOME", (tmp / "home").string());
    env.Set("XDG_DATA_HOME", (tmp / "data").string());
    fs::create_directories(tmp / "home" / ".wine");
    fs::create_directories(tmp / "wp");

    // $WINEPREFIX comes before ~/.wine. Its trailing slash is dropped.
    env.Set("WINEPREFIX", (tmp / "wp").string() + "/");
    EXPECT_EQ(plat::Prefix::LocateHostDir(), (tmp / "wp").string());
    // A prefix we did not make is only opened, never filled in.
    const plat::Prefix& p = plat::Prefix::Current();
    EXPECT_FALSE(p.IsOwn());
    // A prefix we did not make has no dosdevices here, so it has no drives and every ToHost result
    // is empty.
    EXPECT_TRUE(p.Drives().empty());
    EXPECT_FALSE(fs::exists(tmp / "wp" / "dosdevices"));
    EXPECT_EQ(p.ToHost(R"(C:\x)"), "");

    env.Set("WINEPREFIX", std::nullopt);
    // Without $WINEPREFIX an existing ~/.wine is chosen. Current() follows it, and no own prefix
    // is made.
    EXPECT_EQ(plat::Prefix::LocateHostDir(), (tmp / "home" / ".wine").string());
    EXPECT_EQ(plat::Prefix::Current().HostDir(), (tmp / "home" / ".wine").string());
    EXPECT_FALSE(plat::Prefix::Current().IsOwn());
    EXPECT_FALSE(fs::exists(tmp / "data" / "dbinstall"));
    EXPECT_FALSE(fs::exists(tmp / "home" / ".wine" / "dosdevices"));
}

// What a $WINEPREFIX names is told apart, and none of it is created.
TEST(PrefixLocation, WinePrefixThatIsNoFolderIsToldApart) {
    testutil::TempDir tmp;
    EnvGuard env;
    env.Set("XDG_DATA_HOME", (tmp / "data").string());
    fs::create_directories(tmp / "folder");
    testutil::WriteFile(tmp / "file", "not a prefix");
    fs::create_symlink(tmp / "folder", tmp / "link");
    using State = plat::Prefix::FolderState;
    // A symlink to a folder counts as a Folder. A path below a file counts as Missing, not
    // NotAFolder.
    const std::pair<const char*, State> cases[] = {
        {"folder", State::Folder},   {"link", State::Folder},        {"file", State::NotAFolder},
        {"missing", State::Missing}, {"file/below", State::Missing},
    };
    for (const auto& [name, state] : cases) {
        SCOPED_TRACE(name);
        env.Set("WINEPREFIX", (tmp / name).string());
        // Current() reflects each new $WINEPREFIX in turn and fills no drives for any of them.
        EXPECT_EQ(plat::Prefix::Current().GetFolderState(), state);
        EXPECT_TRUE(plat::Prefix::Current().Drives().empty());
    }
    EXPECT_FALSE(fs::exists(tmp / "missing"));
    EXPECT_EQ(testutil::ReadFile(tmp / "file"), "not a prefix");
    EXPECT_FALSE(fs::exists(tmp / "data"));
}

TEST(PrefixLocation, SkeletonCompletesWithoutReplacing) {
    testutil::TempDir tmp;
    const fs::path dir = tmp / "p";
    fs::create_directories(dir / "dosdevices");
    // An existing z: link is kept: CreateSkeleton only adds what is missing, so c: is added while
    // z: still points at tmp.
    fs::create_symlink(tmp.path(), dir / "dosdevices" / "z:");
    plat::Prefix::CreateSkeleton(dir.string(), "/");
    EXPECT_EQ(fs::read_symlink(dir / "dosdevices" / "z:"), tmp.path());
    EXPECT_EQ(fs::read_symlink(dir / "dosdevices" / "c:"), "../drive_c");
    plat::Prefix::CreateSkeleton(dir.string(), "/");  // a second time changes nothing and succeeds
    EXPECT_TRUE(plat::Prefix(dir.string()).IsOwn());
    // A file where a folder belongs cannot be made into one: it is named.
    testutil::WriteFile(tmp / "q" / "drive_c", "x");
    plat::WriteFailure failure;
    // A file named drive_c makes CreateSkeleton throw PlatformError, and the failure names that
    // host path with ENOTDIR.
    EXPECT_THROW(plat::Prefix::CreateSkeleton((tmp / "q").string(), "/", &failure), plat::PlatformError);
    EXPECT_EQ(failure.what, plat::WriteFailure::What::Folder);
    EXPECT_EQ(failure.path, (tmp / "q" / "drive_c").string());
    EXPECT_EQ(failure.error, ENOTDIR);
}

// Our own prefix that cannot be created says why, with host paths.
TEST(PrefixLocation, OwnPrefixThatCannotBeCreatedSaysWhy) {
    testutil::TempDir tmp;
    EnvGuard env;
    env.Set("WINEPREFIX", std::nullopt);
    env.Set("HOME", (tmp / "home").string());
    env.Set("XDG_DATA_HOME", (tmp / "data").string());
    // A file stands where the data folder belongs, so creating the own prefix fails.
    testutil::WriteFile(tmp / "data" / "dbinstall", "a file where the data folder belongs");
    // Current() does not throw here. It reports Missing and records the failure for the caller.
    const plat::Prefix& p = plat::Prefix::Current();
    EXPECT_EQ(p.GetFolderState(), plat::Prefix::FolderState::Missing);
    EXPECT_EQ(p.CreationFailure().what, plat::WriteFailure::What::Folder);
    EXPECT_EQ(p.CreationFailure().path, (tmp / "data" / "dbinstall").string());
    EXPECT_EQ(p.CreationFailure().error, ENOTDIR);
    fs::remove(tmp / "data" / "dbinstall");
    // Once the file is gone, Reset() lets Current() try again, and creation succeeds.
    plat::Prefix::Reset();
    EXPECT_FALSE(plat::Prefix::Current().CreationFailure().Failed());
}

}  // namespace
