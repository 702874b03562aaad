/*
 * Builds one shared prefix for the whole process, a fresh worker for each test, and Windows paths
 * below C: that no two calls repeat. SetUpTestSuite does its work only on its first call, then
 * installs the archive library and sets up a static data module. SetUp and TearDown clear the
 * message pump around the worker's life.
 */
#include "tests/engine/unpack/unpack_fixture.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "environment/general_module.h"
#include "platform/app/app.h"
#include "platform/fs/prefix.h"
#include "platform/registry/registry.h"
#include "platform/resources/resources.h"

namespace fs = std::filesystem;

namespace unptest {

// Only the write bits for owner, group and others are removed; read and execute bits stay as they
// were.
void MakeReadOnly(const fs::path& p) {
    fs::permissions(p, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);
}

void FileOpWorkerTest::SetUpTestSuite() {
    // The flag makes later calls return at once, so the prefix and module are built only once per
    // process.
    static bool ready = false;
    if (ready) return;
    ready = true;
    const fs::path prefix = std::getenv("WINEPREFIX");
    fs::create_directories(testutil::RunRoot() / "z");
    plat::Prefix::CreateSkeleton(prefix.string(), (testutil::RunRoot() / "z").string());
    plat::Prefix::Reset();
    plat::RegistryStore::Reset();
    arcfix::InstallArchiveLibrary();
    // The module is static, so it outlives this call and is shared by every later test.
    static TGeneralMod module{TGeneralMod::Bare{}};
    module.InitFileNames("C:\\setup\\");
}

void FileOpWorkerTest::SetUp() {
    plat::SetMessagePump({});
    op_ = std::make_unique<MyFileOp>();
}

void FileOpWorkerTest::TearDown() {
    // A pump a test installed, such as one that throws ProcessExit, is removed even when the test
    // ended early.
    plat::SetMessagePump({});
    plat::ResourceFile::OverrideSelf("");
    op_.reset();
}

fs::path FileOpWorkerTest::Host(const std::string& winPath) { return plat::Prefix::Current().ToHost(winPath); }

std::string FileOpWorkerTest::NewFolder(const std::string& stem) {
    // The counter is shared by every test in the process: the first two default calls give
    // C:\work\t0, then C:\work\t1.
    static int n = 0;
    return "C:\\work\\" + stem + std::to_string(n++);
}

std::string FileOpWorkerTest::MakeArchive(const std::map<std::string, std::string>& files, const std::string& switches,
                                          const std::string& name) {
    static int n = 0;
    const fs::path src = tmp / ("src" + std::to_string(n) + "_" + name);
    const std::string win = "C:\\archives\\a" + std::to_string(n++) + "\\" + name;
    const fs::path archive = Host(win);
    fs::create_directories(archive.parent_path());
    arcfix::MakeArchiveOf(src, files, switches, archive);
    return win;
}

}  // namespace unptest
