/*
 * Gives each test its own temporary prefix with a drive_c, a Z folder and an outside folder,
 * points WINEPREFIX at it and resets the prefix and registry caches after the change. A bare
 * general module holds the few UI texts the tests compare against. TearDown drops the engine
 * first, then the message window, pump, resource override, shared blocks and module, restores
 * WINEPREFIX and makes the tree removable. Helpers choose the resources of the program's own
 * packed file, install the archive library, make 7z archives, build engines and records, and
 * produce incompressible bytes.
 */
#include "tests/engine/engine/engine_fixture.h"

#include <cstdio>
#include <cstdlib>

#include "engine/engine_messages.h"
#include "platform/app/app.h"
#include "platform/archive/library_path.h"
#include "platform/fs/prefix.h"
#include "platform/registry/registry.h"
#include "platform/resources/resources.h"
#include "tests/common/archive_fixture.h"

namespace fs = std::filesystem;

namespace enginetest {

// The old WINEPREFIX is saved before the override so TearDown can put it back; an unset variable
// is saved as empty.
void PackedEngineTest::SetUp() {
    dir_ = std::make_unique<testutil::TempDir>();
    const fs::path prefix = dir_->path() / "prefix";
    outside_ = dir_->path() / "outside";
    fs::create_directories(outside_);
    fs::create_directories(dir_->path() / "z");
    plat::Prefix::CreateSkeleton(prefix.string(), (dir_->path() / "z").string());
    const char* saved = std::getenv("WINEPREFIX");
    savedPrefix_ = saved ? saved : "";
    setenv("WINEPREFIX", prefix.c_str(), 1);
    // The resets come after setenv, so the next use of the prefix and the registry starts from the
    // new folder.
    plat::Prefix::Reset();
    plat::RegistryStore::Reset();
    driveC_ = prefix / "drive_c";

    gm_ = std::make_unique<TGeneralMod>(TGeneralMod::Bare{});
    gm_->InitFileNames("C:\\Inst\\");
    gm_->ClearTexts();
    gm_->UiTexts[20] = "Notice";
    gm_->UiTexts[144] = "The Tiles database";
    gm_->UiTexts[145] = "The Interior database";
    gm_->UiTexts[152] = "Installation of %s database";
    gm_->UiTexts[224] = "The installer does not contain any databases (it may be damaged).";
    gm_->UiTexts[242] = "Are you sure you want to exit The Database Installer?";
    gm_->UiTexts[244] = "Copying the archive of: %s database";

    CreateSharedProgressBlocks();
    // Exits become plat::ProcessExit exceptions, which lets the tests catch them and check the
    // exit code.
    plat::SetExitThrows(true);
}

void PackedEngineTest::TearDown() {
    // The engine goes first, while the message window, pump and shared blocks it was given are
    // still set.
    engine_.reset();
    SetEngineMessages(nullptr);
    plat::SetMessagePump({});
    plat::SetMessageBoxHandler({});
    plat::ResourceFile::OverrideSelf("");
    ReleaseSharedProgressBlocks();
    gm_.reset();
    setenv("WINEPREFIX", savedPrefix_.c_str(), 1);
    plat::Prefix::Reset();
    plat::RegistryStore::Reset();
    // Read-only entries must not stop the clean-up.
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(dir_->path(), ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        if (!it->is_symlink(ec)) fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
    }
    dir_.reset();
}

// Parent folders are made first, so a path such as "Prog/WALLS/x/y.txt" needs no set-up.
void PackedEngineTest::Put(const std::string& rel, const std::string& bytes) {
    fs::create_directories(C(rel).parent_path());
    testutil::WriteFile(C(rel), bytes);
}

void PackedEngineTest::PackSelf(const std::vector<std::pair<std::string, std::string>>& resources) {
    const fs::path dir = outside_ / "pack";
    fs::create_directories(dir);
    testutil::WriteFile(dir / "base", "stands in for the program");
    // PackResources takes file paths, so each resource's bytes first go to their own numbered
    // payload file.
    std::vector<std::pair<std::string, std::string>> add;
    int i = 0;
    for (const auto& [name, bytes] : resources) {
        const fs::path payload = dir / ("payload" + std::to_string(i++));
        testutil::WriteFile(payload, bytes);
        add.emplace_back(name, payload.string());
    }
    plat::PackResources((dir / "base").string(), (dir / "packed").string(), add);
    // From here the packed file counts as the program's own file; TearDown clears the override.
    plat::ResourceFile::OverrideSelf((dir / "packed").string());
}

void PackedEngineTest::InstallArchiveLibrary() {
    const fs::path folder = plat::Prefix::Current().ToHost(plat::ArchiveLibrarySystemFolder());
    fs::create_directories(folder);
    // A library already loaded from this path must never be rewritten in place.
    const fs::path target = folder / plat::kArchiveLibraryFileName;
    if (fs::exists(target)) return;
    // Copying to a side name and then renaming means the final name only ever holds a whole file.
    fs::copy_file(DBI_TEST_LIB7Z, target.string() + ".new");
    fs::rename(target.string() + ".new", target);
}

std::string PackedEngineTest::MakeArchive(const std::map<std::string, std::string>& files, const std::string& password,
                                          bool encryptHeaders, bool store) {
    // The counter gives each call its own stage folder and output: the third call uses stage2 and
    // archive2.7z.
    const fs::path stage = outside_ / ("stage" + std::to_string(archives_));
    const fs::path out = outside_ / ("archive" + std::to_string(archives_) + ".7z");
    ++archives_;
    std::string switches;
    // -p sets the password, -mhe=on also encrypts the headers, -mx0 stores without compression and
    // -mhc=off leaves the header uncompressed.
    if (!password.empty()) switches += " " + arcfix::Quote("-p" + password);
    if (encryptHeaders) switches += " -mhe=on";
    if (store) switches += " -mx0 -mhc=off";
    arcfix::MakeArchiveOf(stage, files, switches, out);
    return testutil::ReadFile(out);
}

TDoDbInstallThings& PackedEngineTest::MakeEngine(TDatabaseEmbeddedVecAfterTypeMap databases) {
    // Replaces any earlier engine, so a reference from an earlier call is no longer valid after
    // the next one.
    engine_ = std::make_unique<TDoDbInstallThings>(std::make_unique<MyFileOp>(), std::move(databases));
    return *engine_;
}

TDatabaseEmbedded PackedEngineTest::Db(int n, EDatabaseType type, const std::string& name,
                                       const std::string& targetName, int64_t targetSize) {
    char ini[16];
    char full[16];
    // Pair number n names both resources with two digits, so n = 1 gives DB01INI and DB01FULL,
    // while the ini path uses it unpadded: C:\ini\DbIni1.ini.
    std::snprintf(ini, sizeof ini, "DB%02dINI", n);
    std::snprintf(full, sizeof full, "DB%02dFULL", n);
    TDatabaseEmbedded db;
    db.IniResourceName = ini;
    db.ArchiveResourceName = full;
    db.IniFilePath = "C:\\ini\\DbIni" + std::to_string(n) + ".ini";
    db.Type = type;
    db.Name = name;
    db.TargetName = targetName;
    db.TargetSize = targetSize;
    return db;
}

std::string NoiseBytes(size_t n, unsigned seed) {
    std::string s(n, '\0');
    // A xorshift generator whose start mixes the seed into a fixed constant; the same n and seed
    // always give the same bytes, which the archive size tests depend on.
    uint64_t x = 0x9E3779B97F4A7C15ull ^ seed;
    for (size_t i = 0; i < n; ++i) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        // Each byte is taken from bits 24 to 31 of the state.
        s[i] = static_cast<char>(x >> 24);
    }
    return s;
}

}  // namespace enginetest
