// The wizard's engine interface over the real engine forwards to it.
#include <gtest/gtest.h>

#include <memory>

#include "engine/dodbinstall.h"
#include "tests/wizard/wizard_fixture.h"

namespace {

TEST(WizardEngineAdapter, ForwardsToTheEngine) {
    testwiz::EnsureTestPrefix();
    TGeneralMod mod{TGeneralMod::Bare{}};
    testwiz::LoadEnglishTexts(mod);
    TDatabaseEmbeddedVecAfterTypeMap dbs{{dtTiles, {testwiz::Db(dtTiles, "A"), testwiz::Db(dtTiles, "B")}},
                                         {dtHhd, {testwiz::Db(dtHhd, "C")}}};
    auto things = std::make_unique<TDoDbInstallThings>(std::make_unique<MyFileOp>(), dbs);
    TDoDbInstallThings* raw = things.get();
    raw->CandidateApps = {{plLumetra, "C:\\Prog\\"}};
    auto engine = MakeWizardEngine(std::move(things));
    EXPECT_EQ(engine->Things(), raw);
    EXPECT_EQ(engine->GetEmbeddedDatabaseCount(), 3);
    EXPECT_EQ(engine->GetDatabasesByType().at(dtTiles).at(1).Name, "B");
    ASSERT_EQ(engine->GetCadAppCandidates().size(), 1u);
    EXPECT_EQ(engine->GetCadAppCandidates()[0].Folder, "C:\\Prog\\");
    EXPECT_TRUE(engine->GetInstalledDatabaseDates("C:\\No such program\\").empty());
    EXPECT_EQ(engine->GetDriveFreeBytesOfLetter(""), -1);
    // Without a message window the engine refuses the close unasked.
    EXPECT_FALSE(engine->ConfirmExit());
}

}  // namespace
