// The post-install walks over install folders named in another case than on
// disk, and the "Grenmark" copies onto names that differ only in case.
#include "dwx/klasadwx.h"
#include "platform/pe/pe_builder.h"
#include "tests/dwx/dwx_fixture.h"
#include "tests/engine/engine/engine_fixture.h"

namespace fs = std::filesystem;

namespace {

class PostInstallNamesTest : public enginetest::PackedEngineTest {
protected:
    // An engine carrying one database, as the installation run left it.
    TDoDbInstallThings& EngineWithInstalled(TDatabaseEmbedded db, const std::string& installFolder) {
        db.InstallFolder = installFolder;
        db.ArchivePath = "C:\\work\\" + db.TargetName + ".7z";
        TDatabaseEmbeddedVecAfterTypeMap map;
        map[db.Type] = {db};
        return MakeEngine(map);
    }
};

// Every model file below an install folder written in upper case is
// rewritten, many of them in one folder.
TEST_F(PostInstallNamesTest, ModelFilesBelowAFolderNamedInAnotherCaseAreRewritten) {
    plat::pe::BuildOptions o;
    o.fileVersion = std::string("2.0.5.0");
    fs::create_directories(C("Prog"));
    plat::pe::WritePe(C("Prog/vorlen.dll").string(), o);
    dwxfix::FileDesc s;
    s.meshes = {dwxfix::Mesh{"obj", 5, {{1.0f, 2.0f, 0.0f}, {7, 8, 9}, {3, 4, 5}}, {0x11}, {{{0, 1, 2, 0}}}}};
    const std::string model = dwxfix::Make204(s);
    for (int i = 0; i < 40; ++i) Put("Prog/Dodatki/Krzesła/m" + std::to_string(i) + ".dwx", model);

    TDoDbInstallThings& e =
        EngineWithInstalled(Db(1, dtInterior, "Krzesła", "Krzesła"), "C:\\PROG\\DODATKI\\KRZESŁA\\");
    EXPECT_TRUE(e.FinishInstallForVorlen("C:\\Prog\\"));
    EXPECT_EQ(e.ConvertedDwxCount, 40);
    for (int i = 0; i < 40; ++i)
        EXPECT_EQ(KlasaDwx::ReadVersion(C("Prog/Dodatki/Krzesła/m" + std::to_string(i) + ".dwx")), 203) << i;
}

// The 2015 documents land on the 2014 names whatever their case, and two
// 2015 documents whose paths differ only in case end up as one file: the
// one the walk meets later.
TEST_F(PostInstallNamesTest, GrenmarkCopiesFindTheirTargetsWithoutRegardToCase) {
    const std::string r = "Prog/Materialy/Grenmark/";
    Put(r + "Grenmark_2014/Sub/Old.pdf", "old");
    Put(r + "Grenmark_2014/Sub/Same.pdf", "2014 same");
    Put(r + "Grenmark_2015/SUB/new.pdf", "first new");
    Put(r + "Grenmark_2015/sub/NEW.pdf", "later new");
    Put(r + "Grenmark_2015/sub/SAME.pdf", "2015 same");
    TDoDbInstallThings& e = EngineWithInstalled(Db(1, dtMaterials, "Grenmark", "Grenmark"), "C:\\PROG\\MATERIALY\\");
    EXPECT_TRUE(e.FinishInstallForVorlen("C:\\Prog\\"));

    std::map<std::string, std::string> old2014;
    for (const auto& entry : fs::recursive_directory_iterator(C(r + "Grenmark_2014")))
        if (entry.is_regular_file())
            old2014[entry.path().lexically_relative(C(r + "Grenmark_2014")).string()] =
                testutil::ReadFile(entry.path());
    EXPECT_EQ(old2014,
              (std::map<std::string, std::string>{{"Sub/new.pdf", "later new"}, {"Sub/Same.pdf", "2015 same"}}));
}

// A tile database named like a device: its two files were unpacked under
// names Windows can hold, and those are the names compared.
TEST_F(PostInstallNamesTest, TileFilesAreFoundUnderTheNamesTheUnpackingWrote) {
    plat::pe::BuildOptions o;
    o.fileVersion = std::string("2.1.0.0");
    fs::create_directories(C("Prog"));
    plat::pe::WritePe(C("Prog/vorlen.dll").string(), o);
    Put("Prog/Plytki/_Aux.fdb", "fdb");
    Put("Prog/Plytki/_Aux.mdb", "mdb");
    TDoDbInstallThings& e = EngineWithInstalled(Db(1, dtTiles, "Aux", "Aux"), "C:\\Prog\\Plytki\\");
    EXPECT_TRUE(e.FinishInstallForVorlen("C:\\Prog\\"));
    EXPECT_TRUE(fs::exists(C("Prog/Plytki/_Aux.fdb")));
    EXPECT_FALSE(fs::exists(C("Prog/Plytki/_Aux.mdb")));
}

}  // namespace
