/*
 * Gives each test a fresh prefix skeleton whose Z: drive is a temporary folder. Registry files are
 * written from the test's key blocks, extra drives are linked under dosdevices, and bare data
 * modules are built over the prefix. Any change to files the prefix or registry has already loaded
 * must be followed by ReloadPrefix. TearDown restores WINEPREFIX and drops every override before
 * the temporary folder is deleted.
 */
#include "tests/environment/prefix_fixture.h"

#include <cstdlib>
#include <filesystem>

#include "platform/app/app.h"
#include "platform/app/exename.h"
#include "platform/fs/prefix.h"
#include "platform/registry/registry.h"
#include "platform/resources/resources.h"

namespace fs = std::filesystem;

void PrefixTest::SetUp() {
    // Remembers the caller's WINEPREFIX so TearDown can put it back. If the variable was unset, it
    // is later set to an empty string.
    if (const char* p = std::getenv("WINEPREFIX")) savedWinePrefix_ = p;
    dir = std::make_unique<testutil::TempDir>();
    prefixDir = (dir->path() / "prefix").string();
    zRoot = (dir->path() / "zroot").string();
    fs::create_directories(zRoot);
    plat::Prefix::CreateSkeleton(prefixDir, zRoot);
    setenv("WINEPREFIX", prefixDir.c_str(), 1);
    ReloadPrefix();
    plat::ClearDebugOutput();
}

void PrefixTest::TearDown() {
    plat::ResourceFile::OverrideSelf("");
    plat::SetApplicationExeNameOverride("");
    setenv("WINEPREFIX", savedWinePrefix_.c_str(), 1);
    ReloadPrefix();
    plat::ClearDebugOutput();
    dir.reset();
}

void PrefixTest::ReloadPrefix() {
    // Both caches are dropped, so the next lookup reparses dosdevices and the .reg files written
    // by the test.
    plat::RegistryStore::Reset();
    plat::Prefix::Reset();
}

void PrefixTest::WriteRegistry(const std::string& machineKeys, const std::string& userKeys, const std::string& arch) {
    auto text = [&](const char* relative, const std::string& keys) {
        // Wine's registry file header. For example, with arch "win64" the file starts with the
        // version line, the "relative to" line, a blank line and "#arch=win64", followed by the
        // keys.
        std::string t = "WINE REGISTRY Version 2\n;; All keys relative to \\\\";
        t += relative;
        t += "\n\n";
        if (!arch.empty()) t += "#arch=" + arch + "\n";
        t += "\n" + keys;
        return t;
    };
    testutil::WriteFile(fs::path(prefixDir) / "system.reg", text("Machine", machineKeys));
    // The user hive belongs to a fixed test user, so expectations never depend on the host's
    // account.
    testutil::WriteFile(fs::path(prefixDir) / "user.reg", text("User\\\\S-1-5-21-0-0-0-1000", userKeys));
    ReloadPrefix();
}

std::string PrefixTest::MapDrive(char letter) {
    const fs::path root = dir->path() / (std::string("drive_") + letter);
    fs::create_directories(root);
    const fs::path link = fs::path(prefixDir) / "dosdevices" / (std::string(1, letter) + ":");
    // The existing link, such as one from the skeleton, must go first, because
    // create_directory_symlink throws when the link name already exists.
    fs::remove(link);
    fs::create_directory_symlink(root, link);
    ReloadPrefix();
    return root.string();
}

std::string PrefixTest::HostPath(const std::string& winPath) const {
    const std::string host = plat::Prefix::Current().ToHost(winPath);
    // A non-fatal check, so the caller still gets the empty string and the test continues to its
    // own expectations.
    EXPECT_FALSE(host.empty()) << winPath;
    return host;
}

// ASSERT stops the calling test when the folder cannot be created, because later checks would
// depend on it.
void PrefixTest::MakeFolder(const std::string& winPath) { ASSERT_TRUE(plat::ForceDirectories(winPath)) << winPath; }

void PrefixTest::MakeFile(const std::string& winPath, const std::string& bytes) {
    const fs::path host = HostPath(winPath);
    fs::create_directories(host.parent_path());
    testutil::WriteFile(host, bytes);
}

std::unique_ptr<TGeneralMod> PrefixTest::BareModule() {
    auto m = std::make_unique<TGeneralMod>(TGeneralMod::Bare{});
    m->InitFileNames("C:\\inst");
    return m;
}

TStartupContext PrefixTest::PlainContext() const {
    TStartupContext c;
    // The program file is placed in C:\inst, matching the folder BareModule initialises with.
    c.ExeHostPath = (fs::path(prefixDir) / "drive_c" / "inst" / "setup").string();
    c.Environment["LANG"] = "C.UTF-8";
    c.CpuInfo = kTestCpuInfo;
    return c;
}

void PrefixTest::UseRealTexts() {
    const fs::path base = dir->path() / "base.bin";
    const fs::path exe = dir->path() / "setup.bin";
    testutil::WriteFile(base, "not really a program");
    plat::PackResources(base.string(), exe.string(), {{"TxtTransl", DBI_TXTTRANSL_PATH}});
    plat::ResourceFile::OverrideSelf(exe.string());
}
