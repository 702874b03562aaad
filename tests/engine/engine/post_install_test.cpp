// The post-install step: decisions by the tile library's version, model
// files rewritten, the tile database's two formats, the "Grenmark" documents.
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <optional>

#include "dwx/klasadwx.h"
#include "platform/app/app.h"
#include "platform/fs/prefix.h"
#include "platform/pe/pe_builder.h"
#include "tests/common/child_process.h"
#include "tests/common/step_clock.h"
#include "tests/dwx/dwx_fixture.h"
#include "tests/engine/engine/engine_fixture.h"

namespace fs = std::filesystem;

namespace {

using enginetest::PackedEngineTest;

// Adds three helpers on top of the packed-engine fixture: Library writes a PE library at a path
// below the fixture root, HasLine looks a line up in the install log, and EngineWithInstalled
// builds an engine around a single database.
class PostInstallTest : public PackedEngineTest {
protected:
    // A nullopt version yields a library with no FileVersion, which VersionTable uses for its "-"
    // rows; parent folders are made first so the library can go into a folder that does not exist
    // yet.
    void Library(const std::string& rel, std::optional<std::string> version) {
        plat::pe::BuildOptions o;
        o.fileVersion = std::move(version);
        fs::create_directories(C(rel).parent_path());
        plat::pe::WritePe(C(rel).string(), o);
    }
    // Compares whole lines for equality, so a test must give the full text of the log line, not a
    // fragment.
    bool HasLine(const std::string& line) {
        return std::find(InstallLog().begin(), InstallLog().end(), line) != InstallLog().end();
    }
    // An engine carrying one database, as the installation run left it.
    TDoDbInstallThings& EngineWithInstalled(TDatabaseEmbedded db, const std::string& installFolder,
                                            const std::string& archivePath) {
        // Setting both the install folder and the archive path is what marks the database as
        // installed; OnlyOneTileFormatIsKept leaves them unset for a database that was never
        // placed.
        db.InstallFolder = installFolder;
        db.ArchivePath = archivePath;
        TDatabaseEmbeddedVecAfterTypeMap map;
        map[db.Type] = {db};
        return MakeEngine(map);
    }
};

// One mesh and a set origin give a complete version-204 model that the rewrite can turn into
// version 203.
std::string Model204() {
    dwxfix::FileDesc s;
    s.origin = {1.5f, 2.0f, -3.0f};
    s.meshes = {dwxfix::Mesh{"obj", 5, {{12.0f, -12.0f, 0.0f}, {7, 8, 9}, {3, 4, 5}}, {0x11}, {{{0, 1, 2, 0}}}}};
    return dwxfix::Make204(s);
}

// A file of a later version: only its version byte is read.
std::string Model205() {
    // Starts from a full 204 file so that only the version differs; the tests then expect it to be
    // handed to the writer yet left byte for byte.
    std::string bytes = Model204();
    bytes[3] = static_cast<char>(205);
    return bytes;
}

// Each row gets its own folder (Prog0, Prog1, ...) and its own engine, so files and logs from one
// row cannot reach the next.
TEST_F(PostInstallTest, VersionTable) {
    struct Row {
        const char* folderLibrary;  // nullptr: none; "-": no FileVersion
        const char* v3Copy;         // nullptr: none
        // downgrade means chair.dwx is expected to come out at version 203 and ConvertedDwxCount
        // to be 1; otherwise it stays 204 and the count is 0.
        bool isNew, isOld, downgrade;
        const char* tileFilesLeft;  // "both", "fdb", "mdb"
    };
    const Row rows[] = {
        {nullptr, nullptr, false, false, false, "both"},   {"-", nullptr, false, false, false, "fdb"},
        {"1.9.0.0", nullptr, false, false, true, "mdb"},   {"2.0.0.7", nullptr, false, false, true, "fdb"},
        {"2.0.4.6", nullptr, false, false, true, "fdb"},   {"2.0.5.99", nullptr, false, false, true, "fdb"},
        {"2.0.1.0", nullptr, false, true, true, "fdb"},    {"2.0.4.5", nullptr, false, true, true, "fdb"},
        {"2.0.4.0", nullptr, false, true, true, "fdb"},    {"2.0.6.0", nullptr, false, false, false, "fdb"},
        {"2.0.7.0", nullptr, false, false, false, "fdb"},  {"2.1.0.0", nullptr, false, false, false, "fdb"},
        {"2.1.0.25", nullptr, false, false, false, "fdb"}, {"2.1.0.26", nullptr, true, false, false, "fdb"},
        {"2.1.5.0", nullptr, true, false, false, "fdb"},   {"3.0.0.0", nullptr, true, false, false, "fdb"},
        {"3.0.0.1", "2.0.5.1", true, true, true, "fdb"},
    };
    int i = 0;
    for (const Row& r : rows) {
        const std::string prog = "Prog" + std::to_string(i++);
        const std::string progWin = "C:\\" + prog + "\\";
        // The "-" marker becomes nullopt, so the library is written without a FileVersion.
        if (r.folderLibrary)
            Library(prog + "/vorlen.dll",
                    std::string(r.folderLibrary) == "-" ? std::nullopt : std::optional<std::string>(r.folderLibrary));
        // The V3 copy sits in the V3_I6x86 subfolder next to the main library.
        if (r.v3Copy) Library(prog + "/V3_I6x86/vorlen.dll", std::string(r.v3Copy));
        Put(prog + "/Plytki/B_X.fdb", "fdb");
        Put(prog + "/Plytki/B_X.mdb", "mdb");
        const std::string model = Model204();
        Put(prog + "/Plytki/B_X/chair.dwx", model);

        // The target name ends in .dat, while the tile files and the model folder are named B_X.
        TDoDbInstallThings& e =
            EngineWithInstalled(Db(1, dtTiles, "Tiles", "B_X.dat"), progWin + "Plytki\\", "C:\\work\\B_X.7z");

        // Labels every failed expectation with the row's library version, or "none", plus "+V3"
        // when the row has a V3 copy.
        const std::string what = std::string(r.folderLibrary ? r.folderLibrary : "none") + (r.v3Copy ? "+V3" : "");
        EXPECT_EQ(e.IsVorlenDllNew(progWin), r.isNew) << what;
        EXPECT_EQ(e.IsVorlenDllOld(progWin), r.isOld) << what;
        EXPECT_TRUE(e.FinishInstallForVorlen(progWin)) << what;
        const std::string left = r.tileFilesLeft;
        // "both" keeps both files, "fdb" keeps only the fdb and "mdb" keeps only the mdb.
        EXPECT_EQ(fs::exists(C(prog + "/Plytki/B_X.fdb")), left != "mdb") << what;
        EXPECT_EQ(fs::exists(C(prog + "/Plytki/B_X.mdb")), left != "fdb") << what;
        EXPECT_EQ(KlasaDwx::ReadVersion(C(prog + "/Plytki/B_X/chair.dwx")), r.downgrade ? 203 : 204) << what;
        EXPECT_EQ(e.ConvertedDwxCount, r.downgrade ? 1 : 0) << what;
    }
}

// A and B share an install folder, and each has only one format on disk, so neither file is
// removed; the unplaced database has no folder or archive and still does not make the step fail.
TEST_F(PostInstallTest, OnlyOneTileFormatIsKept) {
    Library("Prog/vorlen.dll", std::string("2.1.0.0"));
    Put("Prog/Plytki/A.fdb", "fdb");
    Put("Prog/Plytki/B.mdb", "mdb");
    TDatabaseEmbeddedVecAfterTypeMap map;
    TDatabaseEmbedded a = Db(1, dtTiles, "A", "A");
    a.InstallFolder = "C:\\Prog\\Plytki\\";
    a.ArchivePath = "C:\\work\\A.7z";
    // b differs from a only in its archive path.
    TDatabaseEmbedded b = a;
    b.ArchivePath = "C:\\work\\B.7z";
    TDatabaseEmbedded unplaced = Db(3, dtTiles, "U", "U");  // never installed: no paths
    map[dtTiles] = {a, b, unplaced};
    TDoDbInstallThings& e = MakeEngine(map);
    EXPECT_TRUE(e.FinishInstallForVorlen("C:\\Prog\\"));
    EXPECT_TRUE(fs::exists(C("Prog/Plytki/A.fdb")));
    EXPECT_TRUE(fs::exists(C("Prog/Plytki/B.mdb")));
}

// A tile file that cannot go makes the step failed, with its line for the
// final page: the database, the step, the host path and the cause.
TEST_F(PostInstallTest, ATileFileThatCannotGoIsAFailureWithItsLine) {
    Library("Prog/vorlen.dll", std::string("2.1.0.0"));
    Put("Prog/Plytki/A.fdb", "fdb");
    Put("Prog/Plytki/A.mdb", "mdb");
    fs::permissions(C("Prog/Plytki/A.mdb"), fs::perms::owner_read);
    TDoDbInstallThings& e = EngineWithInstalled(Db(1, dtTiles, "Tiles", "A"), "C:\\Prog\\Plytki\\", "C:\\work\\A.7z");
    EXPECT_FALSE(e.FinishInstallForVorlen("C:\\Prog\\"));
    EXPECT_TRUE(fs::exists(C("Prog/Plytki/A.mdb")));
    // Exactly one failure is recorded: the database's name, the finish step, the host path of the
    // mdb and EACCES.
    EXPECT_EQ(e.InstallFailures,
              (TInstallFailureVec{{"Tiles", EInstallStep::isFinish, C("Prog/Plytki/A.mdb").string(), EACCES}}));
}

// A model file that cannot even be opened may need rewriting: that is a
// failure with its cause, never a model taken as fine. (In a child of its
// own: no descriptor is left for the model once its folder is open.)
TEST_F(PostInstallTest, AModelThatCannotBeOpenedIsAFailure) {
    Put("Prog/dodatki/W/chair.dwx", Model204());
    TDoDbInstallThings& e = EngineWithInstalled(Db(1, dtInterior, "W", "W"), "C:\\Prog\\dodatki\\W\\", "C:\\w\\W.7z");
    // Runs in a child process so that the lowered descriptor limit cannot affect the test process.
    testutil::Child child([&] {
        // dup returns the lowest free descriptor; closing it again leaves that number free. With 0
        // to 2 open, lowest is 3 and the limit becomes 4, so descriptor 3 is the only one left.
        const int lowest = ::dup(0);
        ::close(lowest);
        const rlimit limit{static_cast<rlim_t>(lowest + 1), static_cast<rlim_t>(lowest + 1)};
        if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) return 2;
        const bool ok = e.ConvertDwxFileTo203("C:\\Prog\\dodatki\\W\\chair.dwx");
        // Exit code 0 only if the call fails with exactly one file failure whose error is EMFILE;
        // 1 for any other outcome, 2 if the limit could not be set.
        return !ok && e.FileFailures.size() == 1 && e.FileFailures[0].error == EMFILE ? 0 : 1;
    });
    EXPECT_EQ(child.Wait(testutil::kChildBound), 0);
    // The failure must leave the model untouched at version 204.
    EXPECT_EQ(KlasaDwx::ReadVersion(C("Prog/dodatki/W/chair.dwx")), 204);
}

TEST_F(PostInstallTest, ModelFilesRewrittenWhereTheNameSaysSo) {
    Library("Prog/vorlen.dll", std::string("2.0.5.0"));
    const std::string model = Model204();
    const std::string later = Model205();
    Put("Prog/dodatki/W/a/chair.dwx", model);
    Put("Prog/dodatki/W/Chair.DWX", model);        // upper case: not a match
    Put("Prog/dodatki/W/y.dwx/inner.dwx", model);  // a folder named like a model
    Put("Prog/dodatki/W/later.dwx", later);
    Put("Prog/dodatki/W/notes.dwx", "not a model file");
    fs::create_directories(C("outside_target"));
    testutil::WriteFile(C("outside_target/linked.dwx"), model);
    fs::create_symlink(C("outside_target/linked.dwx"), C("Prog/dodatki/W/link.dwx"));
    // One link points at a file and one at a folder, both outside the install folder; the rewrite
    // must follow neither.
    fs::create_directory_symlink(C("outside_target"), C("Prog/dodatki/W/linkdir"));

    TDoDbInstallThings& e =
        EngineWithInstalled(Db(1, dtInterior, "W", "W"), "C:\\Prog\\dodatki\\W\\", "C:\\work\\W.7z");
    EXPECT_TRUE(e.FinishInstallForVorlen("C:\\Prog\\"));

    EXPECT_EQ(KlasaDwx::ReadVersion(C("Prog/dodatki/W/a/chair.dwx")), 203);
    EXPECT_EQ(KlasaDwx::ReadVersion(C("Prog/dodatki/W/y.dwx/inner.dwx")), 203);
    KlasaDwx rewritten;
    // Load must also return 203, showing the whole rewritten file reads back and not just its
    // version.
    EXPECT_EQ(rewritten.Load(C("Prog/dodatki/W/a/chair.dwx")), 203);
    EXPECT_TRUE(testutil::ReadFile(C("Prog/dodatki/W/Chair.DWX")) == model);
    EXPECT_TRUE(testutil::ReadFile(C("Prog/dodatki/W/later.dwx")) == later);  // byte for byte
    EXPECT_EQ(testutil::ReadFile(C("Prog/dodatki/W/notes.dwx")), "not a model file");
    EXPECT_TRUE(testutil::ReadFile(C("outside_target/linked.dwx")) == model);  // links are not followed
    // The two rewritten files and the later-version one were handed to the writer.
    EXPECT_EQ(e.ConvertedDwxCount, 3);
}

TEST_F(PostInstallTest, AModelThatCannotBeRewrittenIsReported) {
    Library("Prog/vorlen.dll", std::string("1.0.6.0"));
    const std::string model = Model204();
    // Drops the last 5 bytes, so the file cannot be read as a whole model.
    std::string truncated = model.substr(0, model.size() - 5);
    Put("Prog/dodatki/W/locked.dwx", model);
    Put("Prog/dodatki/W/short.dwx", truncated);
    Put("Prog/dodatki/W/z.dwx", model);
    fs::permissions(C("Prog/dodatki/W/locked.dwx"),
                    fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);
    TDoDbInstallThings& e =
        EngineWithInstalled(Db(1, dtInterior, "W", "W"), "C:\\Prog\\dodatki\\W\\", "C:\\work\\W.7z");
    // The step reports failure, yet z.dwx is still rewritten, so one bad file does not stop the
    // walk.
    EXPECT_FALSE(e.FinishInstallForVorlen("C:\\Prog\\"));
    EXPECT_TRUE(testutil::ReadFile(C("Prog/dodatki/W/locked.dwx")) == model);
    EXPECT_TRUE(testutil::ReadFile(C("Prog/dodatki/W/short.dwx")) == truncated);
    EXPECT_EQ(KlasaDwx::ReadVersion(C("Prog/dodatki/W/z.dwx")), 203);  // the walk went on
    // Read-only and unreadable files get separate log lines.
    EXPECT_TRUE(HasLine("Skipped the read-only model file: C:\\Prog\\dodatki\\W\\locked.dwx"));
    EXPECT_TRUE(HasLine("Couldn't read the model file: C:\\Prog\\dodatki\\W\\short.dwx"));
}

// Thousands of model files take seconds: the walks let queued messages run
// all along. The clock moves 7 ms each time it is read; the walk reads it at
// least once per file, so time passes with the walk.
TEST_F(PostInstallTest, WalksLetMessagesRunAtLeastEvery100ms) {
    Library("Prog/vorlen.dll", std::string("2.0.5.0"));
    const std::string model = Model204();
    for (int i = 0; i < 40; ++i) {
        // Spreads the files over four subfolders, 0 to 3, with ten models and ten PDFs in each.
        const std::string folder = "Prog/dodatki/W/" + std::to_string(i % 4) + "/";
        Put(folder + "m" + std::to_string(i) + ".dwx", model);
        Put(folder + "d" + std::to_string(i) + ".pdf", "%PDF");
    }
    TDoDbInstallThings& e =
        EngineWithInstalled(Db(1, dtInterior, "W", "W"), "C:\\Prog\\dodatki\\W\\", "C:\\work\\W.7z");
    // Both walks run under the same check: rewriting the models, and collecting the 40 documents.
    const std::pair<const char*, std::function<bool()>> walks[] = {
        {"model files", [&] { return e.FinishInstallForVorlen("C:\\Prog\\"); }},
        {"documents",
         [&] {
             std::vector<std::string> list;
             return e.CollectPdfFiles("C:\\Prog\\dodatki\\W\\", list) && list.size() == 40;
         }},
    };
    for (const auto& [name, walk] : walks) {
        SCOPED_TRACE(name);
        testutil::StepClock clock(7);
        std::vector<int64_t> times{clock.Peek()};
        // Every pump call records the clock. Each read adds 7 ms, so a gap of at most 100 ms
        // allows at most 14 reads between pumps (14 × 7 = 98); 15 reads would give 105 and fail.
        plat::SetMessagePump([&] { times.push_back(clock.Peek()); });
        const bool ok = walk();
        // The pump is cleared before times leaves scope, since the pump's lambda holds a reference
        // to it.
        plat::SetMessagePump({});
        times.push_back(clock.Peek());
        EXPECT_TRUE(ok);
        // 40 files at 7 ms a read need at least 280 ms, which shows the clock is read at least
        // once per file.
        EXPECT_GE(clock.Peek(), 40 * 7);
        for (size_t i = 1; i < times.size(); ++i) EXPECT_LE(times[i] - times[i - 1], 100) << "pump " << i;
    }
    // Only the model walk rewrites files, so the count stays 40 after the document walk.
    EXPECT_EQ(e.ConvertedDwxCount, 40);
}

// The materials database is always named Grenmark; only the target name, which also names the
// archive, changes between tests.
class GrenmarkTest : public PostInstallTest {
protected:
    TDoDbInstallThings& Engine(const std::string& targetName) {
        return EngineWithInstalled(Db(1, dtMaterials, "Grenmark", targetName), "C:\\Prog\\Materialy\\",
                                   "C:\\work\\" + targetName + ".7z");
    }
};

// In the 2014 tree, a.pdf and sub/s.pdf are replaced, b.pdf is added and gone.pdf does not remain.
// keep.PDF and the 2015 X.PDF, both with upper-case extensions, are left as they are, and the 2015
// tree is unchanged.
TEST_F(GrenmarkTest, The2015DocumentsReplaceThe2014Ones) {
    // No library at all: this step runs anyway.
    const std::string r = "Prog/Materialy/Grenmark/";
    Put(r + "Grenmark_2014/a.pdf", "old a");
    Put(r + "Grenmark_2014/gone.pdf", "old gone");
    Put(r + "Grenmark_2014/keep.PDF", "upper");
    Put(r + "Grenmark_2014/sub/s.pdf", "old s");
    Put(r + "Grenmark_2015/a.pdf", "new a");
    Put(r + "Grenmark_2015/b.pdf", "new b");
    Put(r + "Grenmark_2015/sub/s.pdf", "new s");
    Put(r + "Grenmark_2015/extra/e.pdf", "new e");  // 2014 has no such folder
    Put(r + "Grenmark_2015/X.PDF", "upper new");
    TDoDbInstallThings& e = Engine("Grenmark");
    // The 2014 tree has no folder extra\: its document is left out, which
    // is no failure.
    EXPECT_TRUE(e.FinishInstallForVorlen("C:\\Prog\\"));
    // The missing 2014 extra folder is logged with both full paths, and the step still succeeds.
    EXPECT_TRUE(
        HasLine("Not copied: C:\\Prog\\Materialy\\Grenmark\\Grenmark_2015\\extra\\e.pdf (the folder "
                "C:\\Prog\\Materialy\\Grenmark\\Grenmark_2014\\extra\\ does not exist)"));

    EXPECT_EQ(testutil::ReadFile(C(r + "Grenmark_2014/a.pdf")), "new a");
    EXPECT_EQ(testutil::ReadFile(C(r + "Grenmark_2014/b.pdf")), "new b");
    EXPECT_EQ(testutil::ReadFile(C(r + "Grenmark_2014/sub/s.pdf")), "new s");
    EXPECT_FALSE(fs::exists(C(r + "Grenmark_2014/gone.pdf")));
    EXPECT_EQ(testutil::ReadFile(C(r + "Grenmark_2014/keep.PDF")), "upper");
    EXPECT_FALSE(fs::exists(C(r + "Grenmark_2014/extra")));
    EXPECT_FALSE(fs::exists(C(r + "Grenmark_2014/X.PDF")));
    EXPECT_EQ(testutil::ReadFile(C(r + "Grenmark_2015/a.pdf")), "new a");
    EXPECT_EQ(testutil::ReadFile(C(r + "Grenmark_2015/extra/e.pdf")), "new e");
}

TEST_F(GrenmarkTest, LeftAloneUnlessNameAndBothFoldersMatch) {
    struct Case {
        const char* targetName;
        bool with2014;
    };
    // A lower-case target name with both trees present, and the right name with no 2014 tree: in
    // both cases nothing is copied and the step succeeds.
    for (const Case& c : {Case{"grenmark", true}, Case{"Grenmark", false}}) {
        const std::string r = std::string("Prog/Materialy/") + c.targetName + "/";
        // Clears the whole tree so that each case starts from nothing.
        fs::remove_all(C("Prog"));
        if (c.with2014) Put(r + "Grenmark_2014/a.pdf", "old a");
        Put(r + "Grenmark_2015/b.pdf", "new b");
        TDoDbInstallThings& e = Engine(c.targetName);
        EXPECT_TRUE(e.FinishInstallForVorlen("C:\\Prog\\")) << c.targetName;
        if (c.with2014) {
            EXPECT_EQ(testutil::ReadFile(C(r + "Grenmark_2014/a.pdf")), "old a");
        }
        EXPECT_FALSE(fs::exists(C(r + "Grenmark_2014/b.pdf"))) << c.targetName;
    }
}

}  // namespace
