// The user-interface model on its own: no renderer, no Qt.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/error.h"
#include "platform/fs/prefix.h"
#include "platform/ui/model.h"
#include "tests/common/test_util.h"

using namespace plat::ui;

namespace {

// One clamp scenario: expect is the exact float read back after the bounds and the value are set.
struct ProgressCase {
    float min, max, set, expect;
};

class ProgressClamp : public ::testing::TestWithParam<ProgressCase> {};

TEST_P(ProgressClamp, ValueIsClampedAndStoredAsFloat) {
    const ProgressCase& c = GetParam();
    ProgressBar bar;
    // Max is set before Min so the last case, Min 50 above Max 10, shows that Min wins.
    bar.SetMax(c.max);
    bar.SetMin(c.min);
    bar.SetValue(c.set);
    // Exact float equality is intended: the value is stored as float, so large counts round to a
    // representable float.
    EXPECT_EQ(bar.Value(), c.expect);
}

// Between 2^26 and 2^27 floats are 8 apart, so 67288425 reads back as 67288424. Between 2^27 and
// 2^28 they are 16 apart, so 168221063 reads back as 168221056.
INSTANTIATE_TEST_SUITE_P(Cases, ProgressClamp,
                         ::testing::Values(ProgressCase{0, 100, 150, 100}, ProgressCase{0, 100, -5, 0},
                                           ProgressCase{0, 100, 42.5f, 42.5f},
                                           // Float precision of large byte counts.
                                           ProgressCase{0, 3e9f, 67288425.0f, 67288424.0f},
                                           ProgressCase{0, 3e9f, 168221063.0f, 168221056.0f},
                                           // A Min above Max wins.
                                           ProgressCase{50, 10, 30, 50}));

TEST(ProgressBar, MinMaxDoNotReclampValue) {
    ProgressBar bar;
    bar.SetValue(100);
    // Clamping happens only in SetValue, so lowering Max afterwards leaves 100 outside the bounds.
    bar.SetMax(1);
    EXPECT_EQ(bar.Value(), 100.0f);
    // Fraction clamps on its own: 100 against Max 1 reads as 1.
    EXPECT_EQ(bar.Fraction(), 1.0);
    bar.SetMin(200);
    EXPECT_EQ(bar.Value(), 100.0f);
    EXPECT_EQ(bar.Fraction(), 0.0);  // Max <= Min
}

// Bounds past the int range still give exact fractions: 1.5e9 of 3e9 is 0.5.
TEST(ProgressBar, FractionBeyondIntRange) {
    ProgressBar bar;
    bar.SetMax(3e9f);
    bar.SetValue(1.5e9f);
    EXPECT_DOUBLE_EQ(bar.Fraction(), 0.5);
    // With Max below Min the fraction falls back to 0, even for negative bounds.
    bar.SetMin(-1e10f);
    bar.SetMax(-2e10f);
    EXPECT_EQ(bar.Fraction(), 0.0);
}

TEST(ProgressBar, NotifiesRenderer) {
    ProgressBar bar;
    bool changed = false;
    // OnModelChanged is the renderer's hook, and setting a value has to call it.
    bar.OnModelChanged = [&](Component&) { changed = true; };
    bar.SetValue(5);
    EXPECT_TRUE(changed);
}

TEST(Argb, ParseAndFormat) {
    struct Case {
        const char* text;
        std::optional<Argb> value;
    };
    // Eight hex digits are ARGB, and six are RGB with full alpha. The leading # is required, and
    // other lengths or non-hex digits give no value.
    const Case cases[] = {{"#FFC04040", 0xFFC04040u}, {"#60000000", 0x60000000u}, {"#c04040", 0xFFC04040u},
                          {"FFC04040", std::nullopt}, {"#FFC0404", std::nullopt}, {"#GGC04040", std::nullopt},
                          {"", std::nullopt}};
    for (const Case& c : cases) EXPECT_EQ(ParseArgb(c.text), c.value) << c.text;
    // Formatting writes all eight digits in uppercase, alpha included.
    EXPECT_EQ(FormatArgb(0x55D0D1D2), "#55D0D1D2");
}

// --- radio buttons --------------------------------------------------------

struct RadioFixture : ::testing::Test {
    Form form;
    RadioButton* a = form.Add<RadioButton>("A");
    RadioButton* b = form.Add<RadioButton>("B");
    RadioButton* hidden = form.Add<RadioButton>("Hidden");
    RadioButton* other = form.Add<RadioButton>("Other");
    std::vector<std::string> events;

    // A, B and Hidden share the group paths. Other is alone in else, so it shows that groups stay
    // apart.
    void SetUp() override {
        for (RadioButton* r : {a, b, hidden}) r->SetGroupName("paths");
        other->SetGroupName("else");
        hidden->SetVisible(false);
        // Each change is logged as the name plus + or -, in the order the handlers run, so tests
        // check both what fired and in what sequence.
        for (RadioButton* r : {a, b, hidden, other})
            r->OnChange = [this](Component* s) {
                auto* r = static_cast<RadioButton*>(s);
                events.push_back(r->Name + (r->IsChecked() ? "+" : "-"));
            };
    }
};

TEST_F(RadioFixture, CheckingOneUnchecksTheOthersFirst) {
    other->SetIsChecked(true);
    a->SetIsChecked(true);
    events.clear();
    // B's check first unchecks A and reports A- before B+.
    b->SetIsChecked(true);
    EXPECT_EQ(events, (std::vector<std::string>{"A-", "B+"}));
    EXPECT_FALSE(a->IsChecked());
    EXPECT_TRUE(other->IsChecked());  // another group
}

TEST_F(RadioFixture, HiddenRadioTakesPartAndUncheckFires) {
    a->SetIsChecked(true);
    // An invisible radio still unchecks its group mates when checked from code.
    hidden->SetIsChecked(true);
    EXPECT_FALSE(a->IsChecked());
    events.clear();
    // Unchecking from code fires the change event as well.
    hidden->SetIsChecked(false);
    EXPECT_EQ(events, (std::vector<std::string>{"Hidden-"}));
    hidden->SetIsChecked(false);  // no change, no event
    EXPECT_EQ(events.size(), 1u);
}

TEST_F(RadioFixture, UserClickRules) {
    a->SetIsChecked(true);
    events.clear();
    // UserClick returns true when the click is taken, even though nothing changes.
    EXPECT_TRUE(a->UserClick());  // a checked radio stays checked
    EXPECT_TRUE(a->IsChecked());
    EXPECT_TRUE(events.empty());
    b->SetEnabled(false);
    // Disabled and hidden radios refuse the user's click, so A keeps its check.
    EXPECT_FALSE(b->UserClick());
    EXPECT_FALSE(hidden->UserClick());
    EXPECT_TRUE(a->IsChecked());
    EXPECT_TRUE(events.empty());
}

// --- buttons and the form's keys -----------------------------------------

TEST(Button, UserActivationNeedsVisibleAndEnabled) {
    // All four visible/enabled combinations are tried; only both true lets UserClick fire.
    struct Case {
        bool visible, enabled, fires;
    };
    for (const Case c :
         {Case{true, true, true}, Case{false, true, false}, Case{true, false, false}, Case{false, false, false}}) {
        Button button("B");
        Component* seen = nullptr;
        button.OnClick = [&](Component* s) { seen = s; };
        button.SetVisible(c.visible);
        button.SetEnabled(c.enabled);
        EXPECT_EQ(button.UserClick(), c.fires);
        EXPECT_EQ(seen != nullptr, c.fires) << c.visible << c.enabled;
        // Code may always call the handler.
        seen = nullptr;
        // Click from code skips the visible and enabled checks and passes the button itself as
        // sender.
        button.Click();
        EXPECT_EQ(seen, &button);
    }
}

// Return presses the push button the user put the focus on (Tab, a click);
// when the focus is on no push button, or the program or the window system
// put it there, the default button if it is shown and enabled, else nothing.
TEST(Form, ReturnPressesTheUsersButtonElseTheDefaultOne) {
    // Program moves go through SetFocused and user moves through UserFocus. Only the user's choice
    // of a push button decides what Return presses.
    enum Who { Program, User };
    // What happens to the buttons after the moves.
    enum Change { Nothing, NextOff, NextHidden, CancelOff, CancelHidden };
    struct Move {
        const char* to;  // "Next", "Cancel", "Path"
        Who by;
    };
    struct Case {
        const char* name;
        bool hasDefault;
        std::vector<Move> moves;
        Change change;
        std::string pressed;
    };
    // The user's Cancel wins only while Cancel is shown and enabled and keeps the focus. Otherwise
    // Return falls to Next, and to nothing when Next is off, hidden or was never made the default.
    const Case cases[] = {
        {"no focus", true, {}, Nothing, "Next"},
        {"Tab to Cancel", true, {{"Cancel", User}}, Nothing, "Cancel"},
        {"click on the text box", true, {{"Path", User}}, Nothing, "Next"},
        {"program on Cancel", true, {{"Cancel", Program}}, Nothing, "Next"},
        {"Tab to Next", true, {{"Next", User}}, Nothing, "Next"},
        {"Tab to Cancel, window system moves it back", true, {{"Cancel", User}, {"Path", Program}}, Nothing, "Next"},
        {"Tab to Cancel, Next disabled", true, {{"Cancel", User}}, NextOff, "Cancel"},
        {"program on Cancel, Next disabled", true, {{"Cancel", Program}}, NextOff, ""},
        {"program on Cancel, Next hidden", true, {{"Cancel", Program}}, NextHidden, ""},
        {"Tab to Cancel, Cancel hidden", true, {{"Cancel", User}}, CancelHidden, "Next"},
        {"Tab to Cancel, Cancel disabled", true, {{"Cancel", User}}, CancelOff, "Next"},
        {"no default, Tab to Cancel", false, {{"Cancel", User}}, Nothing, "Cancel"},
        {"no default, program on Cancel", false, {{"Cancel", Program}}, Nothing, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Form form;
        auto* next = form.Add<Button>("Next");
        auto* cancel = form.Add<Button>("Cancel");
        form.Add<TextBox>("Path");
        std::string pressed;
        next->OnClick = [&](Component*) { pressed += "Next"; };
        cancel->OnClick = [&](Component*) { pressed += "Cancel"; };
        if (c.hasDefault) form.SetDefaultButton(next);
        // Moves apply in order, so a later program move onto Path replaces the user's choice of
        // Cancel.
        for (const Move& m : c.moves) {
            if (m.by == User) form.UserFocus(form.Find(m.to));
            else form.SetFocused(form.Find(m.to));
        }
        // The buttons change after the focus moves, so the Return choice has to be worked out when
        // it is asked for, not when the focus moved.
        switch (c.change) {
        case Nothing: break;
        case NextOff: next->SetEnabled(false); break;
        case NextHidden: next->SetVisible(false); break;
        case CancelOff: cancel->SetEnabled(false); break;
        case CancelHidden: cancel->SetVisible(false); break;
        }
        // What the window shows as its default button is what Return presses.
        if (!c.pressed.empty()) {
            ASSERT_NE(form.ReturnButton(), nullptr);
            EXPECT_EQ(form.ReturnButton()->Name, c.pressed);
        }
        EXPECT_EQ(form.UserReturn(), !c.pressed.empty());
        EXPECT_EQ(pressed, c.pressed);
    }
}

// The default button disabled while it has the focus (or given the focus
// while disabled) takes the focus back when it is enabled again; one that
// never had it does not.
TEST(Form, DefaultButtonTakesTheFocusBackWhenEnabledAgain) {
    struct Case {
        const char* name;
        bool focusedBefore;  // the focus on the default button when disabled
        bool focusWhileOff;  // the focus given to it while disabled
        bool getsFocusBack;
    };
    for (const Case& c :
         {Case{"focused, then disabled", true, false, true}, Case{"disabled, then focused", false, true, true},
          Case{"never focused", false, false, false}}) {
        SCOPED_TRACE(c.name);
        Form form;
        auto* next = form.Add<Button>("Next");
        auto* cancel = form.Add<Button>("Cancel");
        auto* path = form.Add<TextBox>("Path");
        form.SetDefaultButton(next);
        // The static_cast gives both arms of the conditional the common type Component*.
        form.SetFocused(c.focusedBefore ? static_cast<Component*>(next) : path);
        next->SetEnabled(false);
        if (c.focusWhileOff) form.SetFocused(next);
        form.SetFocused(cancel);  // where a renderer puts it
        // Enabling Next again takes the focus back from Cancel only if Next held it before being
        // disabled or was given it while disabled.
        next->SetEnabled(true);
        EXPECT_EQ(form.Focused(), c.getsFocusBack ? static_cast<Component*>(next) : cancel);
    }
}

// The window manager restores or maximises the window: the model follows.
TEST(Form, WindowStateFollowsTheWindowManager) {
    Form form;
    int changes = 0;
    // Counting model notifications shows that a repeated state causes none.
    form.OnModelChanged = [&](Component&) { ++changes; };
    form.Minimize();
    EXPECT_EQ(form.State(), WindowState::Minimized);
    // UserWindowState records a state the window manager has already applied.
    form.UserWindowState(WindowState::Normal);
    EXPECT_EQ(form.State(), WindowState::Normal);
    form.UserWindowState(WindowState::Maximized);
    EXPECT_EQ(form.State(), WindowState::Maximized);
    const int before = changes;
    // Reporting the state the model already has must not notify the renderer again.
    form.UserWindowState(WindowState::Maximized);
    EXPECT_EQ(changes, before);
}

TEST(Form, CloseAsksTheCloseQuery) {
    Form form;
    form.Show();
    bool allow = false;
    // The query receives the form as sender and decides through canClose; allow is flipped between
    // the two closes.
    form.OnCloseQuery = [&](Component* sender, bool& canClose) {
        EXPECT_EQ(sender, &form);
        canClose = allow;
    };
    // A refused close leaves the form shown.
    form.UserClose();
    EXPECT_TRUE(form.Visible());
    allow = true;
    // Close from code, with the query now allowing it, hides the form.
    form.Close();
    EXPECT_FALSE(form.Visible());
}

TEST(Form, ModalShowGoesThroughTheHost) {
    Form form;
    auto* ok = form.Add<Button>("Ok");
    ok->OnClick = [&](Component*) { form.Close(); };
    bool hostSawModal = false;
    // SetModalHost installs a host that runs in place of a real event loop and returns the
    // previous host, which is put back afterwards.
    ModalHost old = SetModalHost([&](Form& f) {
        // Inside ShowModal the form is modal and visible. The host acts as the user by clicking
        // Ok, whose handler closes the form.
        hostSawModal = f.IsModal() && f.Visible();
        ok->UserClick();
        EXPECT_FALSE(f.Visible());
    });
    form.ShowModal();
    SetModalHost(std::move(old));
    EXPECT_TRUE(hostSawModal);
    // Once the host returns, ShowModal has cleared the modal flag.
    EXPECT_FALSE(form.IsModal());
    EXPECT_FALSE(form.Visible());
}

TEST(Form, OwnsComponentsAndParents) {
    Form form;
    auto* panel = form.Add<Panel>("Panel");
    // Text is owned by the form but parented to the panel, and Find still reaches it.
    auto* text = form.Add<Text>("Text", panel);
    EXPECT_EQ(text->Parent(), panel);
    EXPECT_EQ(text->Owner(), &form);
    EXPECT_EQ(form.Find("Text"), text);
    EXPECT_EQ(form.Find("None"), nullptr);
    // Focus only within the form.
    Button stranger("Stranger");
    // A button the form does not own cannot take its focus, so Focused stays null.
    form.SetFocused(&stranger);
    EXPECT_EQ(form.Focused(), nullptr);
}

TEST(TabControl, IndexWithinItems) {
    Form form;
    auto* tabs = form.Add<TabControl>("Tabs");
    form.Add<TabItem>("One", tabs);
    form.Add<TabItem>("Two", tabs);
    tabs->SetTabIndex(1);
    // Index 2 is past the two items, so it is ignored and 1 stays.
    tabs->SetTabIndex(2);
    EXPECT_EQ(tabs->TabIndex(), 1);
    EXPECT_EQ(tabs->Items().size(), 2u);
}

// --- tree view ------------------------------------------------------------

struct TreeFixture : ::testing::Test {
    // The handlers are attached in Attach, not in SetUp, so a test can change items before any
    // handler sees them.
    TreeView tree{"Tree"};
    TreeViewItem* first = tree.AddItem("first");
    TreeViewItem* second = tree.AddItem("second");
    std::vector<std::string> events;

    void Attach() {
        // OnChangeCheck logs the item text plus + or -. OnClick asserts that the sender is the
        // tree itself.
        tree.OnChangeCheck = [this](TreeViewItem* i) { events.push_back(i->GetText() + (i->IsChecked() ? "+" : "-")); };
        tree.OnClick = [this](Component* s) {
            EXPECT_EQ(s, &tree);
            events.push_back("click");
        };
    }
};

TEST_F(TreeFixture, CheckFromCodeFiresOnRealChangeOnly) {
    Attach();
    first->SetIsChecked(true);
    // Checking an already checked item, or unchecking an unchecked one, fires nothing.
    first->SetIsChecked(true);
    second->SetIsChecked(false);
    EXPECT_EQ(events, (std::vector<std::string>{"first+"}));
}

TEST_F(TreeFixture, DetachedHandlerLetsCodeTickSilently) {
    first->SetIsChecked(true);
    tree.SetSelected(first);
    Attach();
    EXPECT_TRUE(events.empty());
    EXPECT_TRUE(first->IsChecked());
    EXPECT_EQ(tree.Selected(), first);
}

TEST_F(TreeFixture, UpdateBatchesOnlyTheRenderer) {
    Attach();
    bool repainted = false;
    tree.OnModelChanged = [&](Component&) { repainted = true; };
    // BeginUpdate holds back only OnModelChanged. OnChangeCheck still fires at once, and EndUpdate
    // sends the held repaint.
    tree.BeginUpdate();
    second->SetIsChecked(true);
    EXPECT_EQ(events, (std::vector<std::string>{"second+"}));
    EXPECT_FALSE(repainted);
    tree.EndUpdate();
    EXPECT_TRUE(repainted);
}

TEST_F(TreeFixture, HandlerMayUndoATick) {
    // The handler runs after the tick and may reverse it. The reversal is a real change, so the
    // handler runs again, sees an unchecked item and stops.
    tree.OnChangeCheck = [](TreeViewItem* i) {
        if (i->IsChecked()) i->SetIsChecked(false);
    };
    // UserToggleCheck reports the gesture as taken even though the item ends unchecked.
    EXPECT_TRUE(tree.UserToggleCheck(first));
    EXPECT_FALSE(first->IsChecked());
}

TEST_F(TreeFixture, UserGestures) {
    Attach();
    tree.UserToggleCheck(second);
    EXPECT_EQ(tree.Selected(), nullptr);  // a tick does not select
    tree.UserClickItem(first);
    EXPECT_EQ(tree.Selected(), first);
    tree.UserSelect(nullptr);
    EXPECT_EQ(tree.Selected(), nullptr);
    // The tick fires only the check event, while UserClickItem and UserSelect(nullptr) each fire
    // OnClick once.
    EXPECT_EQ(events, (std::vector<std::string>{"second+", "click", "click"}));

    events.clear();
    // A disabled tree refuses both gestures, with no event and no change.
    tree.SetEnabled(false);
    EXPECT_FALSE(tree.UserToggleCheck(first));
    EXPECT_FALSE(tree.UserClickItem(first));
    EXPECT_TRUE(events.empty());
    EXPECT_FALSE(first->IsChecked());
}

TEST_F(TreeFixture, ItemsByIndexAndIdentity) {
    EXPECT_EQ(tree.ItemByIndex(1), second);
    EXPECT_EQ(second->Index(), 1);
    // Indexes outside 0 to Count-1 throw PlatformError rather than returning null.
    EXPECT_THROW(tree.ItemByIndex(2), plat::PlatformError);
    EXPECT_THROW(tree.ItemByIndex(-1), plat::PlatformError);
    TreeView otherTree;
    TreeViewItem* foreign = otherTree.AddItem("x");
    // An item from another tree cannot be selected, so the selection stays null.
    tree.SetSelected(foreign);
    EXPECT_EQ(tree.Selected(), nullptr);
    tree.SetSelected(second);
    // Clear empties the tree and drops the selection, so no removed item stays selected.
    tree.Clear();
    EXPECT_EQ(tree.Count(), 0);
    EXPECT_EQ(tree.Selected(), nullptr);
}

// --- other kinds ----------------------------------------------------------

TEST(CheckBox, ToggleAndEvents) {
    CheckBox box;
    int changes = 0;
    box.OnChange = [&](Component*) { ++changes; };
    box.SetIsChecked(true);
    box.SetIsChecked(true);
    // The two SetIsChecked(true) calls make one change; UserClick toggles back to unchecked and
    // makes the second.
    box.UserClick();
    EXPECT_FALSE(box.IsChecked());
    EXPECT_EQ(changes, 2);
}

TEST(TextBox, UserEditRespectsFlags) {
    TextBox box;
    box.SetText("C:\\a");
    box.SetReadOnly(true);
    // A read-only or disabled box refuses the user's edit and returns false.
    EXPECT_FALSE(box.UserEdit("x"));
    box.SetReadOnly(false);
    box.SetEnabled(false);
    EXPECT_FALSE(box.UserEdit("x"));
    box.SetEnabled(true);
    EXPECT_TRUE(box.UserEdit("D:\\b"));
    EXPECT_EQ(box.GetText(), "D:\\b");
}

TEST(Picture, IsAnIndependentValue) {
    const Picture question("Q", "png-bytes-q");
    Image source, target;
    source.SetPicture(question);
    // target takes the picture value. Replacing source's picture afterwards must leave target's
    // name, bytes and equality with question unchanged.
    target.SetPicture(source.GetPicture());
    source.SetPicture(Picture("W", "png-bytes-w"));
    EXPECT_EQ(target.GetPicture().Name(), "Q");
    EXPECT_EQ(target.GetPicture().Bytes(), "png-bytes-q");
    EXPECT_EQ(target.GetPicture(), question);
    // A default Picture is empty and has no bytes.
    EXPECT_TRUE(Picture().Empty());
    EXPECT_EQ(Picture().Bytes(), "");
}

TEST(Picture, MissingResourceKeepsItsName) {
    // A resource that cannot be found gives an empty picture that still carries the requested
    // name.
    const Picture p = LoadPictureResource("NO-SUCH-PICTURE");
    EXPECT_TRUE(p.Empty());
    EXPECT_EQ(p.Name(), "NO-SUCH-PICTURE");
}

TEST(RichEdit, LoadsThroughThePrefix) {
    testutil::TempDir zRoot;
    // WINEPREFIX must be set in the environment before this test runs.
    const std::string prefix = std::getenv("WINEPREFIX");
    // CreateSkeleton builds the prefix under the WINEPREFIX path with zRoot as its second
    // argument, and Reset is called before any Windows path is resolved through it.
    plat::Prefix::CreateSkeleton(prefix, zRoot.str());
    plat::Prefix::Reset();
    // C:\licence.rtf resolves to drive_c/licence.rtf under the prefix, which is where the file is
    // written.
    testutil::WriteFile(std::filesystem::path(prefix) / "drive_c" / "licence.rtf", "{\\rtf1 text}");

    RichEdit edit;
    edit.LoadFromFile("C:\\licence.rtf");
    // The RTF is kept as raw text: GetText returns the bytes as written.
    EXPECT_EQ(edit.GetText(), "{\\rtf1 text}");
    // Both a missing file and a path with no drive throw, and the failed loads leave the earlier
    // text in place.
    EXPECT_THROW(edit.LoadFromFile("C:\\missing.rtf"), plat::PlatformError);
    EXPECT_THROW(edit.LoadFromFile("nowhere"), plat::PlatformError);
    EXPECT_EQ(edit.GetText(), "{\\rtf1 text}");
}

TEST(TextMeasure, EstimateGrowsWithText) {
    const Font f{12, false, false};
    // Font and width 300 stay fixed, and only the text changes, so a longer wrapped text or one
    // with line breaks must measure taller.
    const float one = MeasureTextHeight("short", f, 300);
    EXPECT_GT(one, 0.0f);
    EXPECT_GT(MeasureTextHeight(std::string(400, 'x'), f, 300), one);
    EXPECT_GT(MeasureTextHeight("a\nb\nc", f, 300), one);
}

}  // namespace
