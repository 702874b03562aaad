#include "tests/engine/unpack/unpack_fixture.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <random>

#include "environment/general_module.h"
#include "platform/app/app.h"
#include "platform/archive/library_path.h"
#include "platform/fs/prefix.h"
#include "platform/registry/registry.h"
#include "platform/resources/resources.h"

namespace fs = std::filesystem;

namespace unptest {

std::string Quote(const std::string& s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

int SevenZip(const fs::path& dir, const std::string& args) {
    const std::string cmd = "cd " + Quote(dir.string()) + " && " + Quote(DBI_TEST_7Z) + " " + args + " >/dev/null 2>&1";
    const int rc = std::system(cmd.c_str());
    return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
}

std::map<std::string, std::string> Tree(const fs::path& root) {
    std::map<std::string, std::string> out;
    std::error_code ec;
    if (!fs::exists(fs::symlink_status(root, ec))) return out;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
        const std::string rel = it->path().lexically_relative(root).string();  // links stay as they are
        if (it->is_symlink())
            out[rel] = "->" + fs::read_symlink(it->path()).string();
        else if (it->is_directory())
            out[rel + "/"] = "";
        else
            out[rel] = testutil::ReadFile(it->path());
    }
    return out;
}

std::string Text(size_t n, unsigned seed) {
    static const char* words[] = {"alpha ", "bravo ", "charlie ", "delta ", "echo ", "foxtrot ", "golf ", "hotel\n"};
    std::mt19937 rng(seed);
    std::string s;
    while (s.size() < n) s += words[rng() % 8];
    s.resize(n);
    return s;
}

void MakeReadOnly(const fs::path& p) {
    fs::permissions(p, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);
}

void EngineTest::SetUpTestSuite() {
    static bool ready = false;
    if (ready) return;
    ready = true;
    const fs::path prefix = std::getenv("WINEPREFIX");
    fs::create_directories(testutil::RunRoot() / "z");
    plat::Prefix::CreateSkeleton(prefix.string(), (testutil::RunRoot() / "z").string());
    plat::Prefix::Reset();
    plat::RegistryStore::Reset();
    // A new file and a rename: a library already mapped is never changed in place.
    const fs::path lib =
        fs::path(plat::Prefix::Current().ToHost(plat::ArchiveLibrarySystemFolder())) / plat::kArchiveLibraryFileName;
    fs::copy_file(DBI_TEST_LIB7Z, lib.string() + ".new", fs::copy_options::overwrite_existing);
    fs::rename(lib.string() + ".new", lib);
    static TGeneralMod module{TGeneralMod::Bare{}};
    module.InitFileNames("C:\\setup\\");
}

void EngineTest::SetUp() {
    plat::SetMessagePump({});
    op_ = std::make_unique<MyFileOp>();
}

void EngineTest::TearDown() {
    plat::SetMessagePump({});
    plat::ResourceFile::OverrideSelf("");
    op_.reset();
}

fs::path EngineTest::Host(const std::string& winPath) { return plat::Prefix::Current().ToHost(winPath); }

std::string EngineTest::NewFolder(const std::string& stem) {
    static int n = 0;
    return "C:\\work\\" + stem + std::to_string(n++);
}

std::string EngineTest::MakeArchive(const std::map<std::string, std::string>& files, const std::string& switches,
                                    const std::string& name) {
    static int n = 0;
    const fs::path src = tmp / ("src" + std::to_string(n) + "_" + name);
    fs::create_directories(src);
    for (const auto& [rel, content] : files) {
        if (rel.back() == '/')
            fs::create_directories(src / rel);
        else
            testutil::WriteFile(src / rel, content);
    }
    const std::string win = "C:\\archives\\a" + std::to_string(n++) + "\\" + name;
    const fs::path archive = Host(win);
    fs::create_directories(archive.parent_path());
    EXPECT_EQ(SevenZip(src, "a -bd -y " + switches + " " + Quote(archive.string()) + " ."), 0);
    return win;
}

}  // namespace unptest
