// The wizard's engine interface over the real engine forwards to it.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "engine/dodbinstall.h"
#include "platform/fs/prefix.h"
#include "tests/common/test_util.h"
#include "tests/wizard/wizard_fixture.h"

namespace {

TEST(WizardEngineAdapter, ForwardsToTheEngine) {
    testwiz::EnsureTestPrefix();
    TGeneralMod mod{TGeneralMod::Bare{}};
    testwiz::LoadEnglishTexts(mod);
    // Two tile databases and one hhd database: the embedded count adds up across types to 3.
    TDatabaseEmbeddedVecAfterTypeMap dbs{{dtTiles, {testwiz::Db(dtTiles, "A"), testwiz::Db(dtTiles, "B")}},
                                         {dtHhd, {testwiz::Db(dtHhd, "C")}}};
    auto things = std::make_unique<TDoDbInstallThings>(std::make_unique<MyFileOp>(), dbs);
    // The raw pointer is taken before the move, so the test can confirm the engine keeps this same
    // object.
    TDoDbInstallThings* raw = things.get();
    raw->CandidateApps = {{plLumetra, "C:\\Prog\\"}};
    auto engine = MakeWizardEngine(std::move(things));
    EXPECT_EQ(engine->Things(), raw);
    EXPECT_EQ(engine->GetEmbeddedDatabaseCount(), 3);
    // Order within a type is kept: index 1 of the tile list is "B".
    EXPECT_EQ(engine->GetDatabasesByType().at(dtTiles).at(1).Name, "B");
    ASSERT_EQ(engine->GetCadAppCandidates().size(), 1u);
    EXPECT_EQ(engine->GetCadAppCandidates()[0].Folder, "C:\\Prog\\");
    EXPECT_TRUE(engine->GetInstalledDatabaseDates("C:\\No such program\\").empty());
    // An empty drive letter gives -1 rather than a byte count.
    EXPECT_EQ(engine->GetDriveFreeBytesOfLetter(""), -1);
    // Without a message window the engine refuses the close unasked.
    EXPECT_FALSE(engine->ConfirmExit());
}

// The start-up problem the fatal message names: the prefix first, then what
// could not be written for the databases (their descriptions when none was
// read, else the library files); nothing when the installer just carries no
// usable database.
TEST(WizardEngineAdapter, StartupProblemNamesWhatCouldNotBeWritten) {
    testwiz::EnsureTestPrefix();
    TGeneralMod mod{TGeneralMod::Bare{}};
    using What = plat::WriteFailure::What;
    const plat::WriteFailure descriptions{What::Folder, "C:\\users\\ala\\Temp", EACCES};
    const plat::WriteFailure library{What::File, "C:\\windows\\syswow64\\7z.dll", ENOSPC};
    struct Case {
        const char* what;
        bool databases;
        plat::WriteFailure descriptions, library;
        TStartupProblem expected;
    };
    // Empty WriteFailure values mean nothing was refused. A library failure outranks a description
    // failure only when databases were read, as the last case shows.
    const Case cases[] = {
        {"no database, nothing refused", false, {}, {}, {}},
        {"descriptions refused",
         false,
         descriptions,
         {},
         {TStartupProblem::spFolderNotWritten, descriptions.path, EACCES}},
        {"library refused", true, {}, library, {TStartupProblem::spFileNotWritten, library.path, ENOSPC}},
        {"databases read, library refused",
         true,
         descriptions,
         library,
         {TStartupProblem::spFileNotWritten, library.path, ENOSPC}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TDatabaseEmbeddedVecAfterTypeMap dbs;
        if (c.databases) dbs[dtTiles] = {testwiz::Db(dtTiles, "A")};
        auto things = std::make_unique<TDoDbInstallThings>(std::make_unique<MyFileOp>(), dbs);
        // The description failure belongs to the file-op object, and the library failure to the
        // things object itself.
        things->FileOp->DescriptionWriteFailure = c.descriptions;
        things->LibraryWriteFailure = c.library;
        const TStartupProblem got = MakeWizardEngine(std::move(things))->StartupProblem();
        EXPECT_EQ(got.Kind, c.expected.Kind);
        EXPECT_EQ(got.Path, c.expected.Path);
        EXPECT_EQ(got.Error, c.expected.Error);
    }

    // A prefix without drive C:, and our own prefix that could not be made,
    // come before what could not be written in them.
    testutil::TempDir tmp;
    testutil::EnvGuard env;
    // Every probe has no databases but a refused description folder, so a prefix problem must
    // outrank it to be reported.
    const auto problemWith = [&](const std::map<std::string, std::optional<std::string>>& vars) {
        for (const auto& [name, value] : vars) env.Set(name.c_str(), value);
        auto things =
            std::make_unique<TDoDbInstallThings>(std::make_unique<MyFileOp>(), TDatabaseEmbeddedVecAfterTypeMap{});
        things->FileOp->DescriptionWriteFailure = descriptions;
        return MakeWizardEngine(std::move(things))->StartupProblem();
    };
    // An empty folder used as WINEPREFIX has no drive_c, and the problem names the prefix folder
    // itself.
    std::filesystem::create_directories(tmp.path() / "empty");
    const TStartupProblem noDriveC = problemWith({{"WINEPREFIX", (tmp.path() / "empty").string()}});
    EXPECT_EQ(noDriveC.Kind, TStartupProblem::spPrefixNoDriveC);
    EXPECT_EQ(noDriveC.Path, (tmp.path() / "empty").string());

    // A plain file sits where the program's own prefix would be made under XDG_DATA_HOME. With
    // WINEPREFIX unset, creating that folder fails with ENOTDIR, and this is reported as a folder
    // not written.
    testutil::WriteFile(tmp.path() / "data" / "dbinstall", "a file where the data folder belongs");
    const TStartupProblem notMade = problemWith({{"WINEPREFIX", std::nullopt},
                                                 {"HOME", (tmp.path() / "home").string()},
                                                 {"XDG_DATA_HOME", (tmp.path() / "data").string()}});
    EXPECT_EQ(notMade.Kind, TStartupProblem::spFolderNotWritten);
    EXPECT_EQ(notMade.Path, (tmp.path() / "data" / "dbinstall").string());
    EXPECT_EQ(notMade.Error, ENOTDIR);
}

}  // namespace
