// The engine's start-up: worker, carried databases, target programs.
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/fs/prefix.h"
#include "platform/resources/resources.h"
#include "tests/engine/detect/detect_fixture.h"

using namespace dettest;
namespace fs = std::filesystem;

// Fixture whose tests build the engine with its plain constructor, so the start-up work runs; each
// test first packs the resources that start-up should find into the program it reads.
class ConstructionTest : public EngineWithoutStartupTest {
protected:
    void TearDown() override {
        // A test may replace the version source (as UnsupportedSystemIsLoggedByTheWorker does);
        // putting back a lambda that returns a default TOsVersionInfo keeps that from reaching
        // later tests, and it is done before the base tear-down.
        MyFileOp::VersionSource = [] { return TOsVersionInfo{}; };
        EngineWithoutStartupTest::TearDown();
    }
    // Writes each resource's bytes to its own payload file, packs all of them onto a placeholder
    // base file as setup.bin, and points ResourceFile at setup.bin as the running program. It must
    // run before the engine is built.
    void PackSelf(const std::vector<std::pair<std::string, std::string>>& resources) {
        const fs::path base = dir->path() / "base.bin";
        testutil::WriteFile(base, "not really a program");
        std::vector<std::pair<std::string, std::string>> add;
        for (const auto& [name, bytes] : resources) {
            const fs::path p = dir->path() / ("payload_" + name);
            testutil::WriteFile(p, bytes);
            add.emplace_back(name, p.string());
        }
        const fs::path exe = dir->path() / "setup.bin";
        plat::PackResources(base.string(), exe.string(), add);
        plat::ResourceFile::OverrideSelf(exe.string());
    }
};

TEST_F(ConstructionTest, NoCarriedDatabases) {
    // Only a license resource and no DB01 pair, so nothing is carried.
    PackSelf({{"LICEN", "{\\rtf1 x}"}});
    MakeProgram("C:\\L1", plLumetra, 1, {"2.0.0.0", "6.0.0.0", "2.0.0.0"});
    RegisterPrograms({{plLumetra, "C:\\L1"}});
    TDoDbInstallThings e;
    EXPECT_TRUE(e.DatabasesByType.empty());
    EXPECT_EQ(e.GetEmbeddedDatabaseCount(), 0);
    // Without a carried type there is no group order: nothing is offered.
    EXPECT_TRUE(e.CandidateApps.empty());
    // Detection still runs and sorts the variant-1 Lumetra program into group 1, even though
    // nothing is offered.
    EXPECT_EQ(e.Group1Apps.size(), 1u);
    ASSERT_TRUE(e.FileOp);
    ASSERT_NE(e.FileOp->Shell, nullptr);
    EXPECT_TRUE(e.FileOp->SystemSupported);
    EXPECT_TRUE(e.FileOp->LoggingOn);
}

TEST_F(ConstructionTest, CarriedDatabaseNarrowsTheTargets) {
    // The INI resource is UTF-16LE with a BOM; its TYPE=CABINETS is expected to become dtCabinets.
    PackSelf({{"DB01INI", Utf16Le("[info]\r\nBAZA=Szafy\r\nDATA=2023-10-25\r\n[INSTALL]\r\nTYPE=CABINETS\r\n"
                                  "TARGETNAME=Szafy\r\nTARGETSIZE=100\r\n",
                                  Utf16Form::WithBom)},
              {"DB01FULL", "7z archive bytes"}});
    MakeProgram("C:\\L1", plLumetra, 1, {"2.0.0.0", "6.0.0.0", "2.0.0.0"});
    MakeProgram("C:\\B4", plBrenfold, 0, {"7.0.0.0", "7.0.0.0", "3.0.0.0"});
    RegisterPrograms({{plLumetra, "C:\\L1"}, {plBrenfold, "C:\\B4"}});
    TDoDbInstallThings e;
    ASSERT_EQ(e.GetEmbeddedDatabaseCount(), 1);
    EXPECT_EQ(e.DatabasesByType.begin()->first, dtCabinets);
    // As in the cabinets case of OfferedPrograms, plLumetra is dropped for this type, so only
    // Brenfold is offered, with a trailing backslash added to its folder.
    ASSERT_EQ(e.CandidateApps.size(), 1u);
    EXPECT_EQ(e.CandidateApps[0].Product, plBrenfold);
    EXPECT_EQ(e.CandidateApps[0].Folder, "C:\\B4\\");
}

TEST_F(ConstructionTest, UnsupportedSystemIsLoggedByTheWorker) {
    PackSelf({});
    // A version source that returns zeros makes the worker judge the system unsupported and write
    // one log line.
    MyFileOp::VersionSource = [] { return TOsVersionInfo{0, 0}; };
    TDoDbInstallThings e;
    EXPECT_FALSE(e.FileOp->SystemSupported);
    ASSERT_EQ(e.FileOp->Log.size(), 1u);
    // Only the end of the line is fixed; whatever comes before ": " is not compared.
    const std::string tail = ": Wykryto nieobslugiwaną wersję systemu operacyjnego";
    const std::string& line = e.FileOp->Log[0];
    ASSERT_GE(line.size(), tail.size());
    EXPECT_EQ(line.substr(line.size() - tail.size()), tail);
}

TEST_F(ConstructionTest, NoTemporaryFolderMeansNoDatabases) {
    PackSelf({{"DB01INI", Utf16Le("[info]\r\nBAZA=Szafy\r\n[INSTALL]\r\nTYPE=CABINETS\r\nTARGETNAME=Szafy\r\n",
                                  Utf16Form::WithBom)},
              {"DB01FULL", "7z archive bytes"}});
    // A link in place of the user's temporary folder is not used.
    const fs::path temp = fs::path(HostPath("C:\\users\\" + plat::Prefix::LoginName() + "\\Temp"));
    fs::remove_all(temp);
    fs::create_directories(dir->path() / "elsewhere");
    fs::create_directory_symlink(dir->path() / "elsewhere", temp);
    TDoDbInstallThings e;
    EXPECT_EQ(e.FileOp->Shell->TempFolder, "");
    EXPECT_TRUE(e.DatabasesByType.empty());
    EXPECT_FALSE(fs::exists(fs::path(HostPath("C:\\")) / "cad_db_extraction_temp"));
    EXPECT_TRUE(fs::is_empty(dir->path() / "elsewhere"));
}
