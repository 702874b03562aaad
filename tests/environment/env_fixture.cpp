/*
 * Sets up a temporary prefix for each test, with dosdevices\c: linked to drive_c, points
 * WINEPREFIX at it, and builds a bare data module rooted at C:\Inst. TearDown undoes these steps
 * in reverse order. UseTexts packs a chosen text table into a fake program file and makes it the
 * program's own file. HostC gives the host location of a path below drive C:.
 */
#include "tests/environment/env_fixture.h"

#include <cstdlib>
#include <filesystem>

#include "platform/fs/prefix.h"
#include "platform/resources/resources.h"

namespace fs = std::filesystem;

void EnvTest::SetUp() {
    dir = std::make_unique<testutil::TempDir>();
    const fs::path prefix = dir->path() / "prefix";
    fs::create_directories(prefix / "dosdevices");
    fs::create_directories(prefix / "drive_c");
    fs::create_directory_symlink("../drive_c", prefix / "dosdevices" / "c:");
    setenv("WINEPREFIX", prefix.c_str(), 1);
    // Reset after WINEPREFIX changes, so the next prefix lookup reads this test's folder and not
    // one cached by an earlier test.
    plat::Prefix::Reset();
    mod = std::make_unique<TGeneralMod>(TGeneralMod::Bare{});
    mod->InitFileNames("C:\\Inst");
}

void EnvTest::TearDown() {
    mod.reset();
    plat::ResourceFile::OverrideSelf("");
    plat::Prefix::Reset();
    dir.reset();
}

void EnvTest::UseTexts(const std::string& txttransl) {
    const fs::path base = dir->path() / "base.bin";
    const fs::path payload = dir->path() / "txt.bin";
    const fs::path exe = dir->path() / "setup.bin";
    testutil::WriteFile(base, "not really a program");
    testutil::WriteFile(payload, txttransl);
    plat::PackResources(base.string(), exe.string(), {{"TxtTransl", payload.string()}});
    plat::ResourceFile::OverrideSelf(exe.string());
}

std::string EnvTest::HostC(const std::string& rel) const { return (dir->path() / "prefix" / "drive_c" / rel).string(); }
