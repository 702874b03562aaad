// The registry object over the prefix's two hives: the 32-bit view, typed
// reads, in-memory writes and the store of the current prefix.
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "platform/fs/prefix.h"
#include "platform/registry/registry.h"
#include "tests/common/test_util.h"

namespace {

using plat::RegistryStore;
using plat::RootKey;
using plat::TRegistry;

// Builds a system.reg whose #arch line is the given text. The key in Wow6432Node is written only
// for "win64". Its RootPath differs from the native key's RootPath, so a read shows which of the
// two keys was reached.
std::string SystemReg(std::string_view arch) {
    return "WINE REGISTRY Version 2\n"
           ";; All keys relative to REGISTRY\\\\Machine\n\n"
           "#arch=" +
           std::string(arch) +
           "\n\n"
           "[Software\\\\VELMORA\\\\INSTALLATIONS] 1797080224\n"
           "#time=1dd8a3849a01c3e\n"
           "\"LM\"=\"Only64\"\n\n"
           "[Software\\\\VELMORA\\\\MAINPATHS] 1797080224\n"
           "#time=1dd8a3849a01c3e\n"
           "\"RootPath\"=\"C:\\\\Velmora64\"\n\n" +
           (arch == "win64" ? "[Software\\\\Wow6432Node\\\\VELMORA\\\\MAINPATHS] 1797080224\n"
                              "#time=1dd8a3849a01c3e\n"
                              "\"RootPath\"=\"C:\\\\Velmora\"\n\n"
                            : "") +
           "[System\\\\Setup] 1797080223\n"
           "#time=1dd8a3848f7e8b2\n"
           "\"SystemSetupInProgress\"=dword:00000000\n";
}

// The user hive; its "Types" key holds one value per case of the typed-read test: short, long and
// odd-sized data, embedded NULs, and wrong types.
constexpr std::string_view kUserReg = R"REG(WINE REGISTRY Version 2
;; All keys relative to REGISTRY\\User\\S-1-5-21-0-0-0-1000

#arch=win64

[Control Panel\\Desktop] 1797080223
#time=1dd8a3848f7e8b2
"ActiveWndTrackTimeout"=dword:00000000
"WheelScrollLines"="3"

[Environment] 1797080223
#time=1dd8a3848f7e8b2
"TEMP"="C:\\users\\root\\Temp"

[Software\\VELMORA\\MAINPATHS] 1797080224
#time=1dd8a3849a01c3e
"RootPath"="D:\\Velmora"

[Types] 1797080224
#time=1dd8a3849a01c3e
"badsz"=hex(1):41,00,42,00
"bigdw"=hex(4):01,02,03,04,05
"bin7"=hex:00,00,00,00,00,60,e4
"bin8"=hex:00,00,00,00,00,60,e4,40
"cut"="ab\0cd"
"dw"=dword:00000a28
"empty"=""
"expand"=str(2):"%TEMP%\\x"
"multi"=str(7):"a\0b\0"
"neg"=dword:ffffffff
"q"=hex(b):01,00,00,00,00,00,00,00
"shortdw"=hex(4):01,02
"sz"="12"
)REG";

// A prefix folder with the given registry files; tests that go through the
// current store point WINEPREFIX at it and drop the cached store and prefix.
class RegistryPrefix : public ::testing::Test {
protected:
    // Records WINEPREFIX before the test so TearDown can put it back.
    void SetUp() override {
        if (const char* p = std::getenv("WINEPREFIX")) saved_ = p;
    }
    // Restores the variable, then drops both cached singletons so a later test's Current()
    // rebuilds from its own prefix instead of this test's temporary folder.
    void TearDown() override {
        if (saved_) setenv("WINEPREFIX", saved_->c_str(), 1);
        else unsetenv("WINEPREFIX");
        // The caches are reset after the environment is restored, so the next Current() reads the
        // restored prefix.
        RegistryStore::Reset();
        plat::Prefix::Reset();
    }
    // The variable is set before both resets, so the next Current() call reads this folder.
    static void MakeCurrent(const testutil::TempDir& dir) {
        setenv("WINEPREFIX", dir.str().c_str(), 1);
        RegistryStore::Reset();
        plat::Prefix::Reset();
    }
    static void WriteRegs(const testutil::TempDir& dir, std::string_view arch) {
        testutil::WriteFile(dir / "system.reg", SystemReg(arch));
        testutil::WriteFile(dir / "user.reg", kUserReg);
    }

private:
    // Empty when WINEPREFIX was unset, and then TearDown unsets it instead of setting an empty
    // value.
    std::optional<std::string> saved_;
};

using RegistryView = RegistryPrefix;
using RegistryReads = RegistryPrefix;
using RegistryCurrentStore = RegistryPrefix;

// IsWin64 follows the #arch line of each prefix's system.reg. The rows cover lookups of HKLM
// Software through the default view, which is redirected to Wow6432Node on a win64 prefix. They
// also cover a path that already names Wow6432Node, which is not moved twice, View64, HKCU and a
// win32 prefix, where nothing moves.
TEST_F(RegistryView, Win64PrefixShowsThe32BitViewOfMachineSoftware) {
    testutil::TempDir d64, d32;
    WriteRegs(d64, "win64");
    WriteRegs(d32, "win32");
    RegistryStore win64(d64.str(), false), win32(d32.str(), false);
    ASSERT_TRUE(win64.IsWin64());
    ASSERT_FALSE(win32.IsWin64());

    struct Row {
        RegistryStore* store;
        RootKey root;
        bool view64;
        const char* key;
        const char* rootPath;  // nullptr: the key does not open
    };
    const std::vector<Row> rows = {
        {&win64, RootKey::LocalMachine, false, "SOFTWARE\\VELMORA\\MAINPATHS", "C:\\Velmora"},
        {&win64, RootKey::LocalMachine, false, "\\Software\\Velmora\\MainPaths", "C:\\Velmora"},
        {&win64, RootKey::LocalMachine, false, "\\SOFTWARE\\Wow6432Node\\VELMORA\\MAINPATHS", "C:\\Velmora"},
        {&win64, RootKey::LocalMachine, false, "SOFTWARE\\VELMORA\\INSTALLATIONS", nullptr},  // 64-bit only
        {&win64, RootKey::LocalMachine, true, "SOFTWARE\\VELMORA\\MAINPATHS", "C:\\Velmora64"},
        {&win64, RootKey::CurrentUser, false, "Software\\VELMORA\\MAINPATHS", "D:\\Velmora"},  // never redirected
        {&win32, RootKey::LocalMachine, false, "SOFTWARE\\VELMORA\\MAINPATHS", "C:\\Velmora64"},
        {&win32, RootKey::LocalMachine, false, "SOFTWARE\\VELMORA\\INSTALLATIONS", ""},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(std::string(r.key) + (r.store == &win64 ? " win64" : " win32") + (r.view64 ? " view64" : ""));
        TRegistry reg(*r.store);
        reg.Root = r.root;
        reg.View64 = r.view64;
        // With false a missing key is not made. The open must succeed exactly when the row expects
        // a RootPath.
        ASSERT_EQ(reg.OpenKey(r.key, false), r.rootPath != nullptr);
        if (r.rootPath) {
            // The last row's key opens but has no RootPath, so ReadString gives an empty string
            // rather than raising.
            EXPECT_EQ(reg.ReadString("RootPath"), r.rootPath);
        }
    }

    // Only HKLM "Software\..." moves; other branches and the key itself stay.
    TRegistry reg(win64);
    reg.Root = RootKey::LocalMachine;
    EXPECT_TRUE(reg.KeyExists("\\SOFTWARE\\Wow6432Node"));
    EXPECT_TRUE(reg.KeyExists("\\System\\Setup"));
    ASSERT_TRUE(reg.OpenKey("\\SOFTWARE", false));
    // The path resolves below the open key, and CurrentPath reports it as the caller wrote it,
    // without Wow6432Node.
    EXPECT_TRUE(reg.OpenKey("VELMORA\\MAINPATHS", false));  // relative to the open key
    EXPECT_EQ(reg.CurrentPath(), "SOFTWARE\\VELMORA\\MAINPATHS");
    EXPECT_EQ(reg.ReadString("RootPath"), "C:\\Velmora");
    EXPECT_FALSE(reg.OpenKey("Nowhere", false));
    EXPECT_EQ(reg.CurrentPath(), "SOFTWARE\\VELMORA\\MAINPATHS");  // a failed open keeps the key
    EXPECT_EQ(reg.ReadString("RootPath"), "C:\\Velmora");

    // Keys made through the view land where a 32-bit program's would.
    ASSERT_TRUE(reg.OpenKey("\\Software\\New\\Key", true));
    EXPECT_NE(win64.Machine().Find("Software\\Wow6432Node\\New\\Key"), nullptr);
    EXPECT_EQ(win64.Machine().Find("Software\\New"), nullptr);

    TRegistry reg32(win32);
    reg32.Root = RootKey::LocalMachine;
    EXPECT_FALSE(reg32.KeyExists("\\SOFTWARE\\Wow6432Node"));
}

// Key and value names match in any case, while GetValueNames and GetKeyNames report the spelling
// stored in the file.
TEST_F(RegistryView, KeysAndValuesIgnoreCase) {
    testutil::TempDir dir;
    WriteRegs(dir, "win64");
    RegistryStore store(dir.str(), false);
    TRegistry reg(store);
    ASSERT_TRUE(reg.OpenKey("control panel\\DESKTOP", false));
    EXPECT_TRUE(reg.ValueExists("wheelscrolllines"));
    EXPECT_EQ(reg.ReadString("WHEELSCROLLLINES"), "3");
    EXPECT_EQ(reg.GetValueNames(), (std::vector<std::string>{"ActiveWndTrackTimeout", "WheelScrollLines"}));
    reg.CloseKey();
    // After CloseKey no key is open, so the value that existed a moment ago is not seen.
    EXPECT_FALSE(reg.ValueExists("WheelScrollLines"));
    ASSERT_TRUE(reg.OpenKey("\\", false));
    EXPECT_EQ(reg.GetKeyNames(), (std::vector<std::string>{"Control Panel", "Environment", "Software", "Types"}));

    // Changing the root closes the open key.
    ASSERT_TRUE(reg.OpenKey("\\Environment", false));
    // Assigning Root closes the open key, so the HKCU key opened above no longer answers.
    reg.Root = RootKey::LocalMachine;
    EXPECT_FALSE(reg.ValueExists("TEMP"));
    EXPECT_TRUE(reg.GetValueNames().empty());
    // With no key open, a path without a leading backslash resolves from the new root.
    EXPECT_TRUE(reg.OpenKey("System\\Setup", false));  // from the root, not below Environment
}

// Outcome records which branch each read took, and the variant index tells them apart. Worked
// numbers: dword:00000a28 is 10*256 + 40 = 2600; ffffffff read as a signed int is -1. Data sizes
// matter: a DWORD must be 4 bytes, so the 2-byte and 5-byte ones raise. A DateTime needs 8 bytes
// of binary data, so 7 bytes raise.
TEST_F(RegistryReads, TypedReadsRaiseOnAnotherType) {
    testutil::TempDir dir;
    WriteRegs(dir, "win64");
    RegistryStore store(dir.str(), false);
    TRegistry reg(store);
    ASSERT_TRUE(reg.OpenKey("Types", false));

    enum Read { String, Integer, DateTime };
    struct TypeErr {};
    struct Missing {};
    using Outcome = std::variant<std::string, int, double, TypeErr, Missing>;
    struct Row {
        const char* name;
        Read read;
        Outcome expected;
    };
    const std::vector<Row> rows = {
        {"sz", String, std::string("12")},
        {"sz", Integer, TypeErr{}},
        {"sz", DateTime, TypeErr{}},
        {"expand", String, std::string("%TEMP%\\x")},  // never expanded
        {"cut", String, std::string("ab")},            // up to the first NUL
        {"badsz", String, std::string("AB")},          // no terminating NUL in the data
        {"empty", String, std::string()},
        {"multi", String, TypeErr{}},
        {"dw", Integer, 2600},
        {"neg", Integer, -1},
        {"dw", String, TypeErr{}},
        {"dw", DateTime, TypeErr{}},
        {"shortdw", Integer, TypeErr{}},
        {"bigdw", Integer, TypeErr{}},
        {"q", Integer, TypeErr{}},
        {"bin8", DateTime, 41728.0},
        {"bin8", Integer, TypeErr{}},
        {"bin8", String, TypeErr{}},
        {"bin7", DateTime, TypeErr{}},
        {"q", DateTime, TypeErr{}},
        {"nothing", String, std::string()},
        {"nothing", Integer, Missing{}},
        {"nothing", DateTime, Missing{}},
    };
    for (const Row& r : rows) {
        // Read is an unscoped enum, so to_string prints 0, 1 or 2.
        SCOPED_TRACE(std::string(r.name) + " read as " + std::to_string(r.read));
        Outcome got;
        try {
            switch (r.read) {
            case String: got = reg.ReadString(r.name); break;
            case Integer: got = reg.ReadInteger(r.name); break;
            case DateTime: got = reg.ReadDateTime(r.name); break;
            }
        } catch (const plat::RegistryTypeError&) {
            got = TypeErr{};
        } catch (const plat::PlatformError&) {
            got = Missing{};
        }
        // The variant index is compared first, so the std::get calls below never meet the wrong
        // alternative.
        ASSERT_EQ(got.index(), r.expected.index());
        if (auto* s = std::get_if<std::string>(&r.expected)) {
            EXPECT_EQ(std::get<std::string>(got), *s);
        } else if (auto* i = std::get_if<int>(&r.expected)) {
            EXPECT_EQ(std::get<int>(got), *i);
        } else if (auto* d = std::get_if<double>(&r.expected)) {
            EXPECT_EQ(std::get<double>(got), *d);
        }
    }

    // Without an open key nothing is read.
    reg.CloseKey();
    EXPECT_FALSE(reg.ValueExists("sz"));
    EXPECT_EQ(reg.ReadString("sz"), "");
    // Without an open key ReadString gives an empty string, but ReadInteger raises.
    EXPECT_THROW(reg.ReadInteger("dw"), plat::RegistryError);
}

// Writes change only the store's in-memory hive: another TRegistry on the same store sees them,
// but user.reg stays byte for byte unchanged, and a store loaded anew from disk does not have
// them.
TEST_F(RegistryReads, WritesStayInMemory) {
    testutil::TempDir dir;
    WriteRegs(dir, "win64");
    RegistryStore store(dir.str(), false);
    {
        TRegistry reg(store);
        ASSERT_TRUE(reg.OpenKey("Control Panel\\Desktop", false));
        reg.WriteString("ScreenSaveActive", "0");
        reg.WriteString("WheelScrollLines", "\xC5\x81");  // replaced in place
        reg.CloseKey();
        // No key open (the key did not open): the write fails.
        EXPECT_FALSE(reg.OpenKey("Control Panel\\Missing", false));
        // The failed open leaves no key open, since CloseKey ran just before, so the write has
        // nowhere to go and raises.
        EXPECT_THROW(reg.WriteString("ScreenSaveActive", "0"), plat::RegistryError);
    }
    TRegistry again(store);
    ASSERT_TRUE(again.OpenKey("Control Panel\\Desktop", false));
    EXPECT_EQ(again.ReadString("ScreenSaveActive"), "0");
    EXPECT_EQ(again.ReadString("WheelScrollLines"), "\xC5\x81");
    // The new name is placed in sorted order between the existing two, not appended.
    EXPECT_EQ(again.GetValueNames(),
              (std::vector<std::string>{"ActiveWndTrackTimeout", "ScreenSaveActive", "WheelScrollLines"}));
    EXPECT_EQ(testutil::ReadFile(dir / "user.reg"), kUserReg);

    RegistryStore reloaded(dir.str(), false);
    TRegistry fresh(reloaded);
    ASSERT_TRUE(fresh.OpenKey("Control Panel\\Desktop", false));
    EXPECT_FALSE(fresh.ValueExists("ScreenSaveActive"));
}

// The prefix reads system.reg for its drives; the store then takes that
// parse over and opens the file no more, unless the file changed since.
TEST_F(RegistryCurrentStore, TakesThePrefixsParseOfAnUnchangedFile) {
    // Prefix::Current() parses system.reg first. In the "changed" pass the file is rewritten
    // before the store is built. The quote in the search text makes the replacement hit only the
    // Wow6432Node RootPath, which is the one the redirected read returns. An inotify watch then
    // counts how often the store opens the file.
    for (const bool changed : {false, true}) {
        SCOPED_TRACE(changed ? "changed in between" : "unchanged");
        testutil::TempDir wine;
        WriteRegs(wine, "win64");
        MakeCurrent(wine);
        ASSERT_TRUE(plat::Prefix::Current().IsWin64());
        if (changed) {
            std::string text = SystemReg("win64");
            const std::string from = "C:\\\\Velmora\"";
            text.replace(text.find(from), from.size(), "C:\\\\Elsewhere\"");
            testutil::WriteFile(wine / "system.reg", text);
        }
        // Non-blocking, so the read loop below ends once no events are queued instead of waiting.
        const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        ASSERT_GE(watch, 0);
        ASSERT_GE(::inotify_add_watch(watch, (wine / "system.reg").c_str(), IN_OPEN), 0);

        TRegistry reg;
        reg.Root = RootKey::LocalMachine;
        ASSERT_TRUE(reg.OpenKeyReadOnly("SOFTWARE\\VELMORA\\MAINPATHS"));
        EXPECT_EQ(reg.ReadString("RootPath"), changed ? "C:\\Elsewhere" : "C:\\Velmora");
        int opens = 0;
        alignas(inotify_event) char buf[4096];
        // Each event is a fixed header plus len name bytes; every event counts as one open,
        // because IN_OPEN is the only event watched.
        for (ssize_t n; (n = ::read(watch, buf, sizeof buf)) > 0;)
            for (char* p = buf; p < buf + n; p += sizeof(inotify_event) + reinterpret_cast<inotify_event*>(p)->len)
                ++opens;
        ::close(watch);
        // The store opens system.reg only in the changed pass, and then once; in the unchanged
        // pass it uses the prefix's parse and never opens it.
        EXPECT_EQ(opens, changed ? 1 : 0);
        // Reset inside the loop so the second pass builds a new prefix and store from its own
        // folder.
        RegistryStore::Reset();
        plat::Prefix::Reset();
    }
}

// TRegistry built without a store uses RegistryStore::Current(), which is loaded from WINEPREFIX.
TEST_F(RegistryCurrentStore, LoadsTheCurrentPrefix) {
    testutil::TempDir wine;
    WriteRegs(wine, "win64");
    MakeCurrent(wine);
    ASSERT_TRUE(RegistryStore::Current().IsWin64());
    TRegistry reg;
    reg.Root = RootKey::LocalMachine;
    ASSERT_TRUE(reg.OpenKeyReadOnly("SOFTWARE\\VELMORA\\MAINPATHS"));
    EXPECT_EQ(reg.ReadString("RootPath"), "C:\\Velmora");
    // Wine builds the processor key at run time; so do we.
    EXPECT_TRUE(reg.KeyExists("\\HARDWARE\\DESCRIPTION\\System\\CentralProcessor\\0"));

    // Another prefix after Reset: our own kind (no registry files, has syswow64)
    // counts as 64-bit; a bare folder does not.
    testutil::TempDir own, bare;
    // A prefix with no registry files but with drive_c/windows/syswow64 must count as 64-bit, and
    // its HKLM must still show a Wow6432Node key. A bare folder must give neither.
    std::filesystem::create_directories(own / "drive_c/windows/syswow64");
    struct Row {
        const testutil::TempDir* dir;
        bool win64;
    };
    for (const Row& r : {Row{&own, true}, Row{&bare, false}}) {
        SCOPED_TRACE(r.dir->str());
        MakeCurrent(*r.dir);
        EXPECT_EQ(RegistryStore::Current().IsWin64(), r.win64);
        TRegistry cur;
        cur.Root = RootKey::LocalMachine;
        EXPECT_EQ(cur.KeyExists("\\SOFTWARE\\Wow6432Node"), r.win64);
        EXPECT_FALSE(cur.KeyExists("\\SOFTWARE\\VELMORA"));
        cur.Root = RootKey::CurrentUser;
        // Neither prefix has a user.reg, so no HKCU key exists to open.
        EXPECT_FALSE(cur.OpenKey("Control Panel\\Desktop", false));
    }
}

}  // namespace
