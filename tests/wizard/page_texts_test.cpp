// The welcome page's texts and the path page's choices.
#include <gtest/gtest.h>

#include "tests/common/test_util.h"
#include "tests/wizard/wizard_fixture.h"

using namespace plat::ui;
using testwiz::Db;

namespace {

// Fixture for the welcome page, built on WizardFixture. Lines() skips hidden slots, so a case with
// nothing to show compares equal to an empty vector. It reads the current form, so call it only
// after Start and before form.reset.
struct PageTexts : testwiz::WizardFixture {
    // Visible welcome lines, in order.
    std::vector<std::string> Lines() const {
        std::vector<std::string> out;
        for (Text* t : form->WelcomeDbTexts)
            if (t->Visible()) out.push_back(t->GetText());
        return out;
    }
};

// One database of one type per case. The caption is singular and the head names the type. The
// tiles case expects no visible line even though Db got "Y" as its second argument, because its
// third argument is empty.
TEST_F(PageTexts, OneDatabase) {
    struct Case {
        TDatabaseEmbedded db;
        std::string head;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {Db(dtInterior, "X"), "Welcome to the interior design elements database installation wizard.", {"X"}},
        {Db(dtTiles, "Y", ""), "Welcome to the tile database installation wizard.", {}},
        {Db(dtHhd, "H"), "Welcome to the installation wizard of the household appliances database.", {"H"}},
        {Db(dtWalls, "", "Stone walls"), "Welcome to the wall elements database installation wizard.", {"Stone walls"}},
        {Db(dtMaterials, "", "Fabrics"), "Welcome to the materials database installation wizard.", {"Fabrics"}},
        {Db(dtDbMaterials, "", "Metals"), "Welcome to the database installation wizard:", {"Metals"}},
    };
    for (const Case& c : cases) {
        // The cases run in one loop, so tagging failures with the type shows which row failed.
        SCOPED_TRACE(c.db.Type);
        // Start takes the engine by move, so every case builds a new one.
        auto e = NewEngine();
        e->databases = {{c.db.Type, {c.db}}};
        Start(std::move(e));
        EXPECT_EQ(form->Caption(), "The installation of the database");
        EXPECT_EQ(plat::ApplicationTitle(), "The installation of the database");
        EXPECT_EQ(form->TextWelcomeHead->GetText(), c.head);
        EXPECT_EQ(Lines(), c.lines);
        // Drops the form so the next Start builds a new one; Lines() must not run after this.
        form.reset();
    }
}

// With more than one database, the caption becomes plural and the head is generic. The lines
// follow the map's type order, not the order in the initializer: tiles comes before materials in
// the first case. The name "Ceramo %s %d" shows up unchanged.
TEST_F(PageTexts, SeveralDatabasesInTypeOrder) {
    struct Case {
        TDatabaseEmbeddedVecAfterTypeMap dbs;
        std::vector<std::string> lines;
    };
    // Builds n cabinets databases named C1..Cn under the single key dtCabinets.
    auto many = [](int n) {
        TDatabaseEmbeddedVec v;
        for (int i = 1; i <= n; ++i) v.push_back(Db(dtCabinets, "C" + std::to_string(i)));
        return TDatabaseEmbeddedVecAfterTypeMap{{dtCabinets, v}};
    };
    // Six entries fill all six slots. With seven, five names are shown and the last slot counts
    // what is left: 7 - 5 = 2 gives "And other databases (2)". Lines built from a name end in a
    // blank; lines built from Db's third argument do not, and an empty third argument leaves the
    // type alone.
    const Case cases[] = {
        {{{dtMaterials, {Db(dtMaterials, "", "Fabrics")}}, {dtTiles, {Db(dtTiles, "Ceramo %s %d")}}},
         {"The Ceramo %s %d tiles database ", "The materials database Fabrics"}},
        {{{dtWalls, {Db(dtWalls, "", "")}},
          {dtHhd, {Db(dtHhd, "Frost")}},
          {dtDbMaterials, {Db(dtDbMaterials, "", "")}}},
         {"The Frost household appliances database ", "The wall elements database", "The materials database"}},
        {{{dtInterior, {Db(dtInterior, "A")}}, {dtDbMaterials, {Db(dtDbMaterials, "", "Metals")}}},
         {"The A interior design database ", "The materials database Metals"}},
        {many(6),
         {"The C1 cabinets database ", "The C2 cabinets database ", "The C3 cabinets database ",
          "The C4 cabinets database ", "The C5 cabinets database ", "The C6 cabinets database "}},
        {many(7),
         {"The C1 cabinets database ", "The C2 cabinets database ", "The C3 cabinets database ",
          "The C4 cabinets database ", "The C5 cabinets database ", "And other databases (2)"}},
    };
    for (const Case& c : cases) {
        auto e = NewEngine();
        e->databases = c.dbs;
        Start(std::move(e));
        EXPECT_EQ(form->Caption(), "The installation of the databases");
        EXPECT_EQ(plat::ApplicationTitle(), "The installation of the databases");
        EXPECT_EQ(form->TextWelcomeHead->GetText(), "Welcome to the database installation wizard:");
        EXPECT_EQ(Lines(), c.lines);
        form.reset();
    }
}

// A single short line keeps font size 22. Six long names force one smaller size shared by every
// line, laid out without overlap between the head and the foot text.
TEST_F(PageTexts, WelcomeLinesShrinkOnlyWhenTheyDoNotFit) {
    auto e = NewEngine();
    e->databases = {{dtInterior, {Db(dtInterior, "Short")}}};
    Start(std::move(e));
    EXPECT_EQ(form->TextWelcomeDb01->GetFont().Size, 22);
    // The form is dropped before the second Start so the layout is computed anew.
    form.reset();

    TDatabaseEmbeddedVec v;
    for (int i = 0; i < 6; ++i) v.push_back(Db(dtHhd, "Brenfold Classic Kitchen Line " + std::to_string(i)));
    // `e` was moved into the first Start, so it is assigned a fresh engine before reuse.
    e = NewEngine();
    e->databases = {{dtHhd, v}};
    Start(std::move(e));
    const float size = form->TextWelcomeDb01->GetFont().Size;
    EXPECT_LT(size, 22);
    // One below the other, all above the warning.
    float bottom = 0;
    // Walks every slot, hidden or not, checking that each starts at or below the previous one's
    // bottom.
    for (Text* t : form->WelcomeDbTexts) {
        EXPECT_EQ(t->GetFont().Size, size);
        EXPECT_GE(t->GetBounds().Y, bottom);
        bottom = t->GetBounds().Y + t->Height();
    }
    // The bottom of the last slot must not reach past the top of TextWelcomeFoot02.
    EXPECT_LE(bottom, form->TextWelcomeFoot02->GetBounds().Y);
    // The first slot must start below the head's bottom edge.
    EXPECT_GE(form->TextWelcomeDb01->GetBounds().Y,
              form->TextWelcomeHead->GetBounds().Y + form->TextWelcomeHead->Height());
}

// Fixture for the path page. Items() and Ticks() read the tree in index order, so results line up
// with the candidate order.
struct TargetChoice : testwiz::WizardFixture {
    std::vector<std::string> Items() const {
        std::vector<std::string> out;
        for (int i = 0; i < form->TreeViewPaths->Count(); ++i)
            out.push_back(form->TreeViewPaths->ItemByIndex(i)->GetText());
        return out;
    }
    std::vector<bool> Ticks() const {
        std::vector<bool> out;
        for (int i = 0; i < form->TreeViewPaths->Count(); ++i)
            out.push_back(form->TreeViewPaths->ItemByIndex(i)->IsChecked());
        return out;
    }
};

TEST_F(TargetChoice, TreeItemsNamesVersionsAndFolders) {
    auto e = NewEngine();
    e->candidates = {{plLumetraPro, "D:\\Pro\\V3_I6x86\\"},
                     {plLumetraPro, "D:\\Pro7\\"},
                     {plLumetra, "C:\\Lum\\v3_i6x86\\"},
                     {plBrenfold, "C:\\B\\"},
                     {plLumetraPro, "E:\\x\\"}};
    e->versions = {{"D:\\Pro\\V3_I6x86\\", "5.1"}, {"D:\\Pro7\\", "7.2"}, {"C:\\Lum\\v3_i6x86\\", "2.5"}};
    Start(std::move(e));
    const std::vector<std::string> expected{
        "CAD Lumetra PRO (D:\\Pro\\)",            // version 5: not shown for PRO
        "CAD Lumetra PRO 7.2 (D:\\Pro7\\)",       // version 7: shown
        "CAD Lumetra 2.5 (C:\\Lum\\v3_i6x86\\)",  // compared with regard to case
        "CAD Brenfold  (C:\\B\\)",                // no executable: name and a blank
        "CAD Lumetra PRO (E:\\x\\)",
    };
    EXPECT_EQ(Items(), expected);
    // TreeItemCadApps maps each tree item to its app, and it stores the shortened folder, not the
    // candidate's original path.
    EXPECT_EQ(form->TreeItemCadApps.at(form->TreeViewPaths->ItemByIndex(0)).Folder, "D:\\Pro\\");
    // Expected height for five items; it is checked as a fixed number.
    EXPECT_EQ(form->TreeViewPaths->Height(), 110);
    // The manual box is prefilled with the first folder but stays disabled while the tree choice
    // is active.
    EXPECT_EQ(form->TextBoxPathChooseManuallyPath->GetText(), "D:\\Pro\\");
    EXPECT_TRUE(form->RadioButtonChoosePathRemainingOnes->IsChecked());
    EXPECT_FALSE(form->RadioButtonChoosePathMainOne->Visible());
    EXPECT_FALSE(form->TextBoxPathChooseManuallyPath->Enabled());
}

// Three candidates. A tick set before leaving the welcome page does not survive entering the path
// page.
TEST_F(TargetChoice, ExactlyOneTick) {
    auto e = NewEngine();
    e->candidates = {{plLumetra, "C:\\A\\"}, {plLumetra, "C:\\B\\"}, {plLumetra, "C:\\C\\"}};
    Start(std::move(e));
    form->TreeViewPaths->ItemByIndex(2)->SetIsChecked(true);
    form->ButtonMkay->UserClick();  // entering the path page ticks item 0 only
    EXPECT_EQ(Ticks(), (std::vector<bool>{true, false, false}));
    EXPECT_EQ(form->TreeViewPaths->Selected(), form->TreeViewPaths->ItemByIndex(0));
    EXPECT_EQ(form->GetSelectedCadApp().Folder, "C:\\A\\");

    // Unticking the only ticked item is refused, so there is never zero ticks.
    form->TreeViewPaths->UserToggleCheck(form->TreeViewPaths->ItemByIndex(0));  // the only tick stays
    EXPECT_EQ(Ticks(), (std::vector<bool>{true, false, false}));
    // Ticking another item moves the single tick to it.
    form->TreeViewPaths->UserToggleCheck(form->TreeViewPaths->ItemByIndex(1));
    EXPECT_EQ(Ticks(), (std::vector<bool>{false, true, false}));
    // A plain click on an item also moves the tick, and the selected app follows it.
    form->TreeViewPaths->UserClickItem(form->TreeViewPaths->ItemByIndex(2));
    EXPECT_EQ(Ticks(), (std::vector<bool>{false, false, true}));
    EXPECT_EQ(form->GetSelectedCadApp().Folder, "C:\\C\\");
    // Both handlers must be attached for the click and toggle behaviour above.
    EXPECT_TRUE(form->TreeViewPaths->OnClick);
    EXPECT_TRUE(form->TreeViewPaths->OnChangeCheck);
}

// With a single candidate, entering the path page and choosing manual entry swaps which controls
// are enabled.
TEST_F(TargetChoice, RadioButtonsSwitchTheControls) {
    auto e = NewEngine();
    e->candidates = {{plLumetra, "C:\\A\\"}};
    Start(std::move(e));
    form->ButtonMkay->UserClick();
    form->RadioButtonChoosePathChooseManually->UserClick();
    EXPECT_FALSE(form->TreeViewPaths->Enabled());
    EXPECT_TRUE(form->TextBoxPathChooseManuallyPath->Enabled());
    EXPECT_TRUE(form->ButtonChoosePathChooseManuallyBrowse->Enabled());
    // In manual mode the selection stays empty until Browse has run once.
    EXPECT_EQ(form->GetSelectedCadApp().Folder, "");  // no passing Browse yet
    form->TextBoxPathChooseManuallyPath->UserEdit("C:\\Nowhere");
    // Browse on a folder that does not exist shows the warning. The folder is stored with a
    // trailing backslash added.
    form->ButtonChoosePathChooseManuallyBrowse->UserClick();
    EXPECT_TRUE(form->TextChoosePathChooseManuallyWarning->Visible());
    EXPECT_EQ(form->TextChoosePathChooseManuallyWarning->Fill(), 0xFFC04040u);
    EXPECT_EQ(form->GetSelectedCadApp().Folder, "C:\\Nowhere\\");

    // Going back to the tree re-enables it and restores the ticked folder. The warning's fill
    // changes value but the warning is kept, so returning to manual mode brings back the earlier
    // fill.
    form->RadioButtonChoosePathRemainingOnes->UserClick();
    EXPECT_TRUE(form->TreeViewPaths->Enabled());
    EXPECT_FALSE(form->TextBoxPathChooseManuallyPath->Enabled());
    EXPECT_EQ(form->TextChoosePathChooseManuallyWarning->Fill(), 0x60000000u);
    EXPECT_EQ(form->GetSelectedCadApp().Folder, "C:\\A\\");
    form->RadioButtonChoosePathChooseManually->UserClick();
    EXPECT_EQ(form->TextChoosePathChooseManuallyWarning->Fill(), 0xFFC04040u);
}

// Replaces the folder dialog with a lambda. An empty answer stands for cancel; otherwise it
// returns the answer as a host path.
TEST_F(TargetChoice, BrowseValidatesTheFolder) {
    const std::string prog = MakeFolder("C:\\Prog\\Brenfold");
    std::string startSeen, promptSeen, answer;
    plat::SetFolderBrowser([&](const std::string& prompt, const std::string& startHost) {
        promptSeen = prompt;
        startSeen = startHost;
        return answer.empty() ? std::string() : plat::Prefix::Current().ToHost(answer);
    });
    auto e = NewEngine();
    // Brenfold files are there, its version only passes when no FDB is needed.
    e->checkFolder = [prog](const std::string& folder, EProductLine line) {
        // Passes only for the Brenfold line on exactly the made folder, so every other line or
        // folder fails.
        const bool ok = folder == prog && line == plBrenfold;
        return std::vector<bool>{ok, ok, false};
    };
    Start(std::move(e));
    form->ButtonMkay->UserClick();
    EXPECT_TRUE(form->RadioButtonChoosePathChooseManually->IsChecked());

    // Typed, dialog cancelled: validated all the same, from the nearest
    // existing folder up.
    form->TextBoxPathChooseManuallyPath->UserEdit(prog + "Sub\\Deeper");
    // The dialog opens at `prog`, the deepest part of the typed path that exists. The typed path
    // itself is not `prog`, so it fails.
    form->ButtonChoosePathChooseManuallyBrowse->UserClick();
    EXPECT_EQ(startSeen, plat::Prefix::Current().ToHost(prog));
    EXPECT_EQ(promptSeen, "Please select a directory of a program, in which the database is to be installed:");
    EXPECT_TRUE(form->TextChoosePathChooseManuallyWarning->Visible());

    // Chosen in the dialog; lines tried in order until one passes.
    engine->calls.clear();
    answer = prog;
    form->ButtonChoosePathChooseManuallyBrowse->UserClick();
    EXPECT_EQ(form->TextBoxPathChooseManuallyPath->GetText(), prog);
    EXPECT_FALSE(form->TextChoosePathChooseManuallyWarning->Visible());
    // Two checks are made, and the second one passes, so no later line is tried.
    EXPECT_EQ(engine->calls,
              (std::vector<std::string>{"CheckCadAppFolder(" + prog + ",5)", "CheckCadAppFolder(" + prog + ",4)"}));
    EXPECT_EQ(form->GetSelectedCadApp().Product, plBrenfold);
    EXPECT_EQ(form->GetSelectedCadApp().Folder, prog);

    // With the FDB format needed the version must pass too.
    engine->needsFdb = true;
    // Same folder, but the version flag is false in checkFolder, so with needsFdb it fails and the
    // product is cleared to plNone.
    form->ButtonChoosePathChooseManuallyBrowse->UserClick();
    EXPECT_TRUE(form->TextChoosePathChooseManuallyWarning->Visible());
    EXPECT_EQ(form->GetSelectedCadApp().Product, plNone);

    // A drive that is not usable: nothing is checked.
    engine->calls.clear();
    engine->needsFdb = false;
    answer.clear();
    // A Z: path is never passed to checkFolder, yet it is still kept as the selected folder.
    form->TextBoxPathChooseManuallyPath->UserEdit("Z:\\Prog\\");
    form->ButtonChoosePathChooseManuallyBrowse->UserClick();
    EXPECT_TRUE(engine->calls.empty());
    EXPECT_TRUE(form->TextChoosePathChooseManuallyWarning->Visible());
    EXPECT_EQ(form->GetSelectedCadApp().Folder, "Z:\\Prog\\");
}

// A folder the dialog offers that no drive letter reaches: the notice names
// it, the text stays and is validated as after a cancel.
TEST_F(TargetChoice, BrowseToAFolderOnNoDriveSaysSoAndKeepsTheText) {
    const std::string prog = MakeFolder("C:\\Prog\\Brenfold");
    // A folder outside the prefix, so ToWindows cannot map it.
    testutil::TempDir outside;  // beside the prefix and the z: folder, on no drive
    // The name has non-ASCII letters, so they must appear unchanged in the notice.
    const std::filesystem::path chosen = outside / "Kataloge für Küchen";
    std::filesystem::create_directories(chosen);
    // Precondition for the rest of the test: an empty mapping means no drive reaches the folder.
    ASSERT_EQ(plat::Prefix::Current().ToWindows(chosen.string()), "");

    std::string startSeen, answer;
    // Returns the host path unconverted, unlike the previous test's browser.
    plat::SetFolderBrowser([&](const std::string&, const std::string& startHost) {
        startSeen = startHost;
        return answer;
    });
    auto e = NewEngine();
    e->checkFolder = [prog](const std::string& folder, EProductLine line) {
        const bool ok = folder == prog && line == plBrenfold;
        return std::vector<bool>{ok, ok, ok};
    };
    Start(std::move(e));
    form->ButtonMkay->UserClick();
    form->TextBoxPathChooseManuallyPath->UserEdit(prog);

    answer = chosen.string();
    form->ButtonChoosePathChooseManuallyBrowse->UserClick();
    EXPECT_EQ(startSeen, plat::Prefix::Current().ToHost(prog));
    // The fixture records each message shown to the user; exactly one is expected.
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].text, "The directory " + chosen.string() +
                                 " is not on any drive of the Windows installation and cannot be selected.");
    // The typed text is kept and validated. Since checkFolder passes every flag for `prog`, the
    // warning is hidden and Brenfold is selected.
    EXPECT_EQ(form->TextBoxPathChooseManuallyPath->GetText(), prog);
    EXPECT_FALSE(form->TextChoosePathChooseManuallyWarning->Visible());
    EXPECT_EQ(form->GetSelectedCadApp().Product, plBrenfold);

    // Cancelled: nothing to say.
    asked.clear();
    answer.clear();
    form->ButtonChoosePathChooseManuallyBrowse->UserClick();
    // An empty answer is a cancel and adds no message.
    EXPECT_TRUE(asked.empty());
    EXPECT_EQ(form->TextBoxPathChooseManuallyPath->GetText(), prog);
}

}  // namespace
