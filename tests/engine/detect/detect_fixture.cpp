/*
 * Implements the detection fixture: each test gets its own prefix and a bare data module, and
 * helpers put programs there as PE files with chosen FileVersions in the layout each variant uses.
 * RegisterPrograms writes the installations key, rebuilds the module and lets it read the
 * registry, so it belongs after MakeProgram and before the engine is made. Db and Map build
 * carried-database maps for MakeEngine. OutlivesSigtermDuring kills a looping child at a chosen
 * moment and reports whether a file survived.
 */
#include "tests/engine/detect/detect_fixture.h"

#include <signal.h>

#include <chrono>

#include "platform/fs/driveinfo.h"
#include "platform/pe/pe_builder.h"
#include "tests/common/child_process.h"

namespace dettest {

namespace {

// A Windows path as a string value of a Wine registry file.
std::string RegText(const std::string& s) {
    // Each backslash and quote gets a preceding backslash and the whole is quoted; for example,
    // C:\L1 becomes "C:\\L1".
    std::string out = "\"";
    for (char c : s) {
        if (c == '\\' || c == '"') out += '\\';
        out += c;
    }
    return out + "\"";
}

}  // namespace

void EngineWithoutStartupTest::SetUp() {
    PrefixTest::SetUp();
    mod = BareModule();
}

void EngineWithoutStartupTest::TearDown() {
    // The engine goes first, then the module and the drive-info hook; the prefix is torn down
    // last, after everything that used it.
    engine.reset();
    mod.reset();
    plat::SetDriveInfo(nullptr);
    PrefixTest::TearDown();
}

TDoDbInstallThings& EngineWithoutStartupTest::MakeEngine(TDatabaseEmbeddedVecAfterTypeMap databases) {
    // Resetting first means the old engine is destroyed before the new one is built, so two never
    // exist at once.
    engine.reset();
    engine = std::make_unique<TDoDbInstallThings>(std::make_unique<MyFileOp>(), std::move(databases));
    return *engine;
}

void EngineWithoutStartupTest::MakePe(const std::string& winPath, const std::optional<std::string>& version) {
    // nullopt writes nothing and leaves any file already at that path; "" builds a PE with no
    // version resource.
    if (!version) return;
    plat::pe::BuildOptions o;
    if (version->empty()) o.hasVersionResource = false;
    else o.fileVersion = *version;
    MakeFile(winPath, plat::pe::BuildPe(o));
}

void EngineWithoutStartupTest::MakeProgram(const std::string& folder, EProductLine line, int variant,
                                           const ProgramFiles& files) {
    // For example, "C:\L1" with variant 1 gives "C:\L1\", and with variant 0 gives
    // "C:\L1\V3_I6x86\".
    const std::string dir = folder + (variant == 0 ? "\\V3_I6x86\\" : "\\");
    MakeFolder(dir);
    MakePe(dir + mod->GetProductExeName(line, variant), files.exe);
    MakePe(dir + "Dravon.dll", files.dravon);
    MakePe(dir + "vorlen.dll", files.vorlen);
}

void EngineWithoutStartupTest::RegisterPrograms(const std::map<EProductLine, std::string>& folders) {
    // Key names in the registry file escape each backslash, hence the doubled separators.
    const std::string inst = "Software\\\\Wow6432Node\\\\VELMORA\\\\INSTALLATIONS";
    std::string keys = "[" + inst + "] 1700000000\n";
    // The first loop names each product code's subkey "K<line>" in the installations key; the
    // second loop writes that subkey with its PATH. A line numbered 3 at C:\L1 thus gets ...\\K3
    // with "PATH"="C:\\L1".
    for (const auto& [line, folder] : folders)
        keys += RegText(mod->ProductCodeFromLine(line)) + "=\"K" + std::to_string(line) + "\"\n";
    for (const auto& [line, folder] : folders)
        keys += "[" + inst + "\\\\K" + std::to_string(line) + "] 1700000000\n\"PATH\"=" + RegText(folder) + "\n";
    // The module is dropped while the registry is rewritten, and a new one reads it afresh.
    mod.reset();
    WriteRegistry(keys, "");
    mod = BareModule();
    ASSERT_TRUE(mod->DetectInstalledProducts());
}

TDatabaseEmbedded Db(EDatabaseType type, const std::string& targetName, bool fdb) {
    TDatabaseEmbedded db;
    db.IniResourceName = "DB01INI";
    db.ArchiveResourceName = "DB01FULL";
    db.IniFilePath = "C:\\work\\DbIni01.ini";
    db.Name = "Base " + targetName;
    db.Type = type;
    db.TargetName = targetName;
    db.FormatFdb = fdb;
    return db;
}

TDatabaseEmbeddedVecAfterTypeMap Map(const std::vector<TDatabaseEmbedded>& databases) {
    TDatabaseEmbeddedVecAfterTypeMap map;
    // Databases are grouped under their Type in the given order, so every key made here holds at
    // least one database.
    for (const TDatabaseEmbedded& db : databases) map[db.Type].push_back(db);
    return map;
}

std::optional<bool> OutlivesSigtermDuring(const std::function<void()>& step, const std::filesystem::path& file) {
    namespace fs = std::filesystem;
    // symlink_status makes a dangling link count as present too.
    const auto there = [&] { return fs::exists(fs::symlink_status(file)); };
    testutil::Child child([&] {
        // The child never ends by itself; only a signal stops it.
        for (;;) step();
        return 0;
    });
    // The moment is short: looked for without a pause between two looks.
    if (!testutil::HoldWhen(child, there, {}, std::chrono::seconds(30))) return std::nullopt;
    // A stopped child leaves SIGTERM pending until SIGCONT resumes it, so both are sent.
    child.Signal(SIGTERM);
    child.Signal(SIGCONT);
    // The result is nullopt unless the child died by SIGTERM within ten seconds.
    if (!child.Wait(std::chrono::seconds(10)) || child.TermSignal() != SIGTERM) return std::nullopt;
    return there();
}

}  // namespace dettest
