// The wizard window's stored layout, its start-up and the layout of the pages
// whose texts decide their height.
#include "wizard/main_form.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "environment/failure_cause.h"
#include "environment/general_module.h"
#include "platform/app/app.h"
#include "platform/app/shell.h"
#include "platform/text/text.h"
#include "wizard/wizard_text.h"

using namespace plat::ui;

namespace wizdetail {

// Looks up the window text by its number and fills the values into its placeholders through
// plat::FormatText.
std::string UiFormat(int number, const std::vector<std::string>& values) {
    return plat::FormatText(UiText(number), values);
}

// Turns each two-character sequence of a backslash and n into a real line break and copies
// everything else. For example, a, backslash, n, b becomes "a", a newline, "b". A backslash at the
// very end is kept.
std::string WithLineBreaks(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        // The i + 1 bound keeps the look-ahead inside the string; the extra ++i skips the consumed
        // n.
        if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == 'n') {
            out += '\n';
            ++i;
        } else {
            out += text[i];
        }
    }
    return out;
}

}  // namespace wizdetail

namespace {

// Colours in Argb form with the top byte FF, so each is fully opaque.
constexpr Argb kTitleFill = 0xFF3A4556;
constexpr Argb kBottomFill = 0xFFE9EBEE;
constexpr Argb kCardFill = 0xFFFFFFFF;
constexpr Argb kCardStroke = 0xFFD3D8DF;
constexpr Argb kInk = 0xFF202020;
constexpr Argb kHeadInk = 0xFF26344A;
constexpr Argb kDbLineInk = 0xFF1F4F8A;
constexpr Argb kWarningInk = 0xFFC04040;
constexpr Argb kLinkInk = 0xFF2F6DB5;

// Every page is a white card inside the page area, in its own colours
// under any system palette.
constexpr float kCardX = 10, kCardY = 8, kCardW = TFormMainDbInstall::kWidth - 2 * kCardX,
                kCardH = TFormMainDbInstall::kPageHeight - 2 * kCardY;
// Inner width is the card width less the padding on both sides; most texts are measured and laid
// out against it.
constexpr float kPad = 20, kInnerW = kCardW - 2 * kPad;
constexpr float kButtonW = 112, kButtonH = 28;

// The welcome page's database lines start at this size and shrink in steps
// of one point, down to the smallest, until the page holds them.
constexpr float kDbLineSize = 22, kDbLineMinSize = 9, kDbLineGap = 6;

// Makes a word-wrapping text with the given size, weight and colour. Callers that need one line,
// such as the title, turn wrapping off afterwards.
Text* AddText(Form& f, const char* name, Component* parent, float size, bool bold, Argb fill = kInk) {
    Text* t = f.Add<Text>(name, parent);
    t->SetFont(Font{size, bold, false});
    t->SetFill(fill);
    t->SetWordWrap(true);
    return t;
}

// Every page's card gets the same bounds, so the pages line up when the tab changes.
Panel* AddCard(Form& f, const char* name, Component* parent) {
    Panel* p = f.Add<Panel>(name, parent);
    p->SetBounds(kCardX, kCardY, kCardW, kCardH);
    p->SetFill(kCardFill);
    p->SetStroke(kCardStroke);
    p->SetKeepsOwnColors(true);
    return p;
}

// The height is at least 1, so an empty text still gets a positive height instead of 0.
float TextHeight(const Text* t, float width) {
    return std::max(1.0f, MeasureTextHeight(t->GetText(), t->GetFont(), width));
}

}  // namespace

// BuildLayout must come first, because InitWizardUi and Construct use the controls it creates. The
// engine must be moved in before Construct, which calls it and may end the process.
TFormMainDbInstall::TFormMainDbInstall(std::unique_ptr<TWizardEngine> engine) : Form("FormMainDbInstall") {
    BuildLayout();
    // Own members start empty.
    SlideImages.clear();
    WelcomeDbTexts.clear();
    VerifyPathTexts.clear();
    TreeItemCadApps.clear();
    UsableDrives.clear();
    // The hand-picked program starts with no product line and no folder.
    ManualCadApp = TCadAppInstalled{plNone, ""};
    DbInstallThings = std::move(engine);
    Doing = UiText(uitext::kDoingStartUp);
    Construct();
    // Set once the form stands: only window handlers report through it, and
    // a form that failed to stand leaves no hook behind.
    plat::SetExceptionWording([this](const std::exception& e) { return ExceptionSentence(e); });
}

// Clears the wording hook so that no later report calls into this destroyed form.
TFormMainDbInstall::~TFormMainDbInstall() { plat::SetExceptionWording(nullptr); }

namespace {

// The fatal start-up message. Its texts come with the installer: a file cut
// short carries none, and then only the built-in one can say what is wrong.
// Otherwise the cause is named: a prefix that is not there or has no drive
// C: (nothing can be found in it, so it comes first), a folder or file that
// cannot be written with the cause in the user's words, a temporary folder
// that was refused. The texts come from the installer's own file, never
// from the prefix, so they are there whatever the prefix is. Every place is
// named by its host path.
std::string FatalStartupText(TWizardEngine& engine, bool noDatabases) {
    const std::string carried = UiText(uitext::kNoDatabaseError);
    if (plat::Trim(carried).empty()) return DamagedInstallerText();
    // Asked only after the carried text is known to exist, so every message below comes from the
    // installer's own file.
    const TStartupProblem problem = engine.StartupProblem();
    const std::string place = FailurePlaceText(problem.Path);
    switch (problem.Kind) {
    case TStartupProblem::spPrefixMissing: return wizdetail::UiFormat(uitext::kPrefixMissing, {place});
    case TStartupProblem::spPrefixNotAFolder: return wizdetail::UiFormat(uitext::kPrefixNotAFolder, {place});
    case TStartupProblem::spPrefixNoDriveC: return wizdetail::UiFormat(uitext::kPrefixNoDriveC, {place});
    case TStartupProblem::spFolderNotWritten:
        return wizdetail::UiFormat(uitext::kFolderNotWritten, {place, FailureCauseText(problem.Error)});
    case TStartupProblem::spFileNotWritten:
        return wizdetail::UiFormat(uitext::kFileNotWritten, {place, FailureCauseText(problem.Error)});
    case TStartupProblem::spNone: break;
    }
    // With databases present, this path means EnsureArchiverDlls failed while the engine recorded
    // no problem.
    if (!noDatabases) return DamagedInstallerText();  // the databases are there, a carried library is not
    // With no database and nothing recorded, a refused temporary folder is named by its host path;
    // otherwise the carried no-database text stands.
    const std::string refused = engine.RefusedTempFolder();
    if (!refused.empty()) return wizdetail::UiFormat(uitext::kTempFolderIsLink, {FailurePlaceText(refused)});
    return carried;
}

}  // namespace

void TFormMainDbInstall::Construct() {
    // Computed once and used both for the test and for the message choice. Because of
    // short-circuiting, EnsureArchiverDlls is only called when there is at least one database.
    const bool noDatabases = DbInstallThings->GetEmbeddedDatabaseCount() <= 0;
    if (noDatabases || !DbInstallThings->EnsureArchiverDlls()) {
        DbInstallThings->FatalError(FatalStartupText(*DbInstallThings, noDatabases));
        plat::ExitProcess(3);  // the engine's fatal error never returns
    }
    DbInstallThings->LoadLicenceText(RichEditLicense);
    // InitWizardUi sets CurrentState to wsWelcome, and only then can GoToState show it.
    InitWizardUi();
    GoToState(CurrentState);
    InitPageTexts();
    // The drives are fetched before the window is shown, but filed afterwards.
    const TLogicalDriveFoundVec drives = DbInstallThings->FindUsableDrives();
    // Return goes to the default button: it starts with the focus.
    SetFocused(ButtonMkay);
    Show();
    for (const TLogicalDriveFound& d : drives) {
        if (d.DriveLetter.empty()) continue;  // no key to file it under
        // Keyed by the upper-cased first letter, so "d:" and "D:\" both go under "D". A later
        // entry with the same letter replaces the earlier one.
        UsableDrives[plat::AnsiUpperCase(d.DriveLetter.substr(0, 1))] = d;
    }
    SlideIndex = 0;
    ThankYouText->SetText(UiText(uitext::kThankYou));
    SiteText->SetText(UiText(uitext::kWebAddress));
    // Laid out last, because the page's heights depend on the thank-you and link texts set just
    // above.
    LayoutFinalPage();
}

void TFormMainDbInstall::InitWizardUi() {
    CurrentState = wsWelcome;
    ProgressIndicatorColor = 0xFF77797D;
    ProgressHighlightColor = 0x55D0D1D2;
    WelcomeDbTexts.clear();
    // The order of the database lines here is the order in which the texts fill them.
    WelcomeDbTexts = {TextWelcomeDb01, TextWelcomeDb02, TextWelcomeDb03,
                      TextWelcomeDb04, TextWelcomeDb05, TextWelcomeDb06};
    // Each pair holds the name row and the dates row of one database, up to four.
    VerifyPathTexts = {{TextVerifyPathDbname01, TextVerifyPathDbdates01},
                       {TextVerifyPathDbname02, TextVerifyPathDbdates02},
                       {TextVerifyPathDbname03, TextVerifyPathDbdates03},
                       {TextVerifyPathDbname04, TextVerifyPathDbdates04}};
    for (TabItem* item : {TabItem01Welcome, TabItem02ChoosePath, TabItem03VerifyPath, TabItem04InstallDbs,
                          TabItem05Final, TabItem02License}) {
        // Every tab item is kept nearly transparent and only 2 units tall.
        item->SetOpacity(0.01f);
        item->SetHeight(2);
    }
    // The slide order follows the MainBaseImage numbers; ImageMainTimerTimer indexes this list.
    SlideImages = {MainBaseImage1, MainBaseImage2, MainBaseImage3, MainBaseImage4, MainBaseImage5, MainBaseImage6};
}

void TFormMainDbInstall::BuildLayout() {
    SetBorderless(true);
    SetBounds(0, 0, kWidth, kHeight);
    SetPosition(FormPosition::ScreenCenter);
    // Every close request, from any source, goes through FormCloseQuery, which can refuse it.
    OnCloseQuery = [this](Component* s, bool& canClose) { FormCloseQuery(s, canClose); };

    // Title bar.
    BackgroundTop = Add<Panel>("BackgroundTop");
    BackgroundTop->SetBounds(0, 0, kWidth, kTopBar);
    BackgroundTop->SetFill(kTitleFill);
    // Dragging the title bar moves the borderless window.
    BackgroundTop->SetMovesWindow(true);
    Image3 = Add<Image>("Image3", BackgroundTop);
    Image3->SetBounds(6, 1, 24, 24);
    Image3->SetPicture(LoadPictureResource(kLogoPicture));
    // The title bar's logo is the program's picture for the window system too.
    SetIcon(Image3->GetPicture());
    TextTitle = AddText(*this, "TextTitle", BackgroundTop, 9, true, 0xFFE8ECF2);
    // The title's width leaves 38 units at the left for the logo, plus the two 32-wide buttons and
    // 8 units of margin at the right.
    TextTitle->SetBounds(38, 0, kWidth - 38 - 2 * 32 - 8, kTopBar);
    TextTitle->SetWordWrap(false);
    TextTitle->SetAlign(Align::Leading, Align::Center);
    ImageMinimalize = Add<Image>("ImageMinimalize", BackgroundTop);
    // The minimize and close pictures share the right edge: close takes the last 32 units and
    // minimize the 32 before it.
    ImageMinimalize->SetBounds(kWidth - 64, 0, 32, 28);
    ImageMinimalize->SetPicture(LoadPictureResource(kMinimizePicture));
    ImageMinimalize->SetCursor(Cursor::Hand);
    ImageMinimalize->OnClick = [this](Component* s) { ImageMinimalizeClick(s); };
    ImageClose = Add<Image>("ImageClose", BackgroundTop);
    ImageClose->SetBounds(kWidth - 32, 0, 32, 28);
    ImageClose->SetPicture(LoadPictureResource(kClosePicture));
    ImageClose->SetCursor(Cursor::Hand);
    ImageClose->OnClick = [this](Component* s) { ImageCloseClick(s); };
    Image4 = Add<Image>("Image4", BackgroundTop);
    Image4->SetBounds(0, 0, 16, 16);
    Image4->SetVisible(false);
    Image4->SetPicture(LoadPictureResource(kQuestionPicture));

    // Page area: the tab items in state order, so a state is its tab index.
    TabControlMain = Add<TabControl>("TabControlMain");
    TabControlMain->SetBounds(0, kTopBar, kWidth, kPageHeight);
    TabItem01Welcome = Add<TabItem>("TabItem01Welcome", TabControlMain);
    TabItem02License = Add<TabItem>("TabItem02License", TabControlMain);
    TabItem02ChoosePath = Add<TabItem>("TabItem02ChoosePath", TabControlMain);
    TabItem03VerifyPath = Add<TabItem>("TabItem03VerifyPath", TabControlMain);
    TabItem04InstallDbs = Add<TabItem>("TabItem04InstallDbs", TabControlMain);
    TabItem05Final = Add<TabItem>("TabItem05Final", TabControlMain);

    // Welcome page.
    GroupBoxWelcome = AddCard(*this, "GroupBoxWelcome", TabItem01Welcome);
    TextWelcomeHead = AddText(*this, "TextWelcomeHead", GroupBoxWelcome, 20, true, kHeadInk);
    const char* dbNames[] = {"TextWelcomeDb01", "TextWelcomeDb02", "TextWelcomeDb03",
                             "TextWelcomeDb04", "TextWelcomeDb05", "TextWelcomeDb06"};
    Text* dbLines[6];
    // Six database lines are made, and only the first is visible at the start; LayoutWelcomePage
    // stacks only the visible ones.
    for (int i = 0; i < 6; ++i) {
        dbLines[i] = AddText(*this, dbNames[i], GroupBoxWelcome, kDbLineSize, true, kDbLineInk);
        dbLines[i]->SetVisible(i == 0);
    }
    TextWelcomeDb01 = dbLines[0];
    TextWelcomeDb02 = dbLines[1];
    TextWelcomeDb03 = dbLines[2];
    TextWelcomeDb04 = dbLines[3];
    TextWelcomeDb05 = dbLines[4];
    TextWelcomeDb06 = dbLines[5];
    TextWelcomeFoot02 = AddText(*this, "TextWelcomeFoot02", GroupBoxWelcome, 12, true, kWarningInk);
    Image1 = Add<Image>("Image1", GroupBoxWelcome);
    // The logo sits at the bottom right inside the padding; LayoutWelcomePage places the warning
    // above it using this Y.
    Image1->SetBounds(kCardW - kPad - 160, kCardH - kPad - 48, 160, 48);
    Image1->SetPicture(LoadPictureResource(kMakerLogoPicture));
    Image1->SetCursor(Cursor::Hand);
    Image1->OnClick = [this](Component* s) { Image1Click(s); };

    // Licence page (never shown in a run; holds the licence text).
    licenceGroupBox = AddCard(*this, "licenceGroupBox", TabItem02License);
    NonVGLayout1 = Add<Panel>("NonVGLayout1", licenceGroupBox);
    // The licence area stops 40 units short of the padding, leaving room for the accept box below
    // it.
    NonVGLayout1->SetBounds(kPad, kPad, kInnerW, kCardH - 2 * kPad - 40);
    RichEditLicense = Add<RichEdit>("RichEditLicense", NonVGLayout1);
    RichEditLicense->SetBounds(0, 0, kInnerW, kCardH - 2 * kPad - 40);
    RichEditLicense->SetVisible(false);
    CheckBoxLicenseAccept = Add<CheckBox>("CheckBoxLicenseAccept", licenceGroupBox);
    CheckBoxLicenseAccept->SetBounds(kPad, kCardH - kPad - 28, kInnerW - 48, 28);
    Image2 = Add<Image>("Image2", licenceGroupBox);
    Image2->SetBounds(kCardW - kPad - 32, kCardH - kPad - 32, 32, 32);

    // Path page.
    GroupBoxChoosePath = AddCard(*this, "GroupBoxChoosePath", TabItem02ChoosePath);
    GroupBoxChoosePathCaption = AddText(*this, "GroupBoxChoosePathCaption", GroupBoxChoosePath, 19, true, kHeadInk);
    RadioButtonChoosePathMainOne = Add<RadioButton>("RadioButtonChoosePathMainOne", GroupBoxChoosePath);
    RadioButtonChoosePathRemainingOnes = Add<RadioButton>("RadioButtonChoosePathRemainingOnes", GroupBoxChoosePath);
    TreeViewPaths = Add<TreeView>("TreeViewPaths", GroupBoxChoosePath);
    TreeViewPaths->SetShowCheckboxes(true);
    RadioButtonChoosePathChooseManually = Add<RadioButton>("RadioButtonChoosePathChooseManually", GroupBoxChoosePath);
    // The three radios share one group name, so only one can be checked at a time, and all three
    // report to the same change handler.
    for (RadioButton* r :
         {RadioButtonChoosePathMainOne, RadioButtonChoosePathRemainingOnes, RadioButtonChoosePathChooseManually}) {
        r->SetGroupName("ChoosePath");
        r->SetFont(Font{11, false, false});
        r->OnChange = [this](Component* s) { RadioButtonChoosePathChange(s); };
    }
    TreeViewPaths->SetFont(Font{10, false, false});
    TextBoxPathChooseManuallyPath = Add<TextBox>("TextBoxPathChooseManuallyPath", GroupBoxChoosePath);
    TextBoxPathChooseManuallyPath->SetFont(Font{10, false, false});
    ButtonChoosePathChooseManuallyBrowse = Add<Button>("ButtonChoosePathChooseManuallyBrowse", GroupBoxChoosePath);
    ButtonChoosePathChooseManuallyBrowse->SetFont(Font{10, false, false});
    ButtonChoosePathChooseManuallyBrowse->OnClick = [this](Component* s) {
        ButtonChoosePathChooseManuallyBrowseClick(s);
    };
    TextChoosePathChooseManuallyWarning =
        AddText(*this, "TextChoosePathChooseManuallyWarning", GroupBoxChoosePath, 11, true, kWarningInk);
    TextChoosePathChooseManuallyWarning->SetVisible(false);
    TreeViewPaths->OnClick = [this](Component* s) { TreeViewPathsClick(s); };
    TreeViewPaths->OnChangeCheck = [this](TreeViewItem* item) { TreeViewPathsChangeCheck(item); };

    // Overwrite page (never shown; its texts compose the overwrite question).
    GroupBoxVerifyPath = AddCard(*this, "GroupBoxVerifyPath", TabItem03VerifyPath);
    TextVerifyPathHeader = AddText(*this, "TextVerifyPathHeader", GroupBoxVerifyPath, 14, true, kHeadInk);
    TextVerifyPathHeader->SetBounds(kPad, kPad, kInnerW, 40);
    const char* names[] = {"TextVerifyPathDbname01",  "TextVerifyPathDbdates01", "TextVerifyPathDbname02",
                           "TextVerifyPathDbdates02", "TextVerifyPathDbname03",  "TextVerifyPathDbdates03",
                           "TextVerifyPathDbname04",  "TextVerifyPathDbdates04"};
    Text* rows[8];
    for (int i = 0; i < 8; ++i) {
        const bool name = i % 2 == 0;
        rows[i] = AddText(*this, names[i], GroupBoxVerifyPath, name ? 12 : 10, name);
        // Names sit on even indices and dates on odd ones. Each database takes a 74-unit band
        // starting at 70, with its dates 26 below its name. For example, index 3 (the second
        // database's dates) lands at 70 + 74 + 26 = 170.
        rows[i]->SetBounds(kPad, 70 + (i / 2) * 74 + (name ? 0 : 26), kInnerW, name ? 24 : 40);
    }
    TextVerifyPathDbname01 = rows[0];
    TextVerifyPathDbdates01 = rows[1];
    TextVerifyPathDbname02 = rows[2];
    TextVerifyPathDbdates02 = rows[3];
    TextVerifyPathDbname03 = rows[4];
    TextVerifyPathDbdates03 = rows[5];
    TextVerifyPathDbname04 = rows[6];
    TextVerifyPathDbdates04 = rows[7];
    TextVerifyPathFoota = AddText(*this, "TextVerifyPathFoota", GroupBoxVerifyPath, 12, true, kWarningInk);
    TextVerifyPathFoota->SetBounds(kPad, kCardH - kPad - 24, kInnerW, 24);

    // Installation page.
    GroupBoxInstallDbs = AddCard(*this, "GroupBoxInstallDbs", TabItem04InstallDbs);
    // Centres the 614-wide picture column in the card; the texts and bars below share the same x
    // and width.
    const float imageX = (kCardW - 614) / 2;
    ImageInstallation = Add<Image>("ImageInstallation", GroupBoxInstallDbs);
    ImageInstallation->SetBounds(imageX, 13, 614, 315);
    ImageInstallation->SetStretch(true);
    TextInstallMainActivity = AddText(*this, "TextInstallMainActivity", GroupBoxInstallDbs, 11, true, kHeadInk);
    TextInstallMainActivity->SetBounds(imageX, 340, 614, 22);
    ProgressBarInstallMainProcess = Add<ProgressBar>("ProgressBarInstallMainProcess", GroupBoxInstallDbs);
    ProgressBarInstallMainProcess->SetBounds(imageX, 366, 614, 20);
    ProgressBarInstallMainProcess->SetMin(0);
    ProgressBarInstallMainProcess->SetMax(100);
    TextInstallSubActivity = AddText(*this, "TextInstallSubActivity", GroupBoxInstallDbs, 9, false);
    TextInstallSubActivity->SetBounds(imageX, 390, 614, 16);
    TextInstallSubActivity->SetText("Obliczanie docelowego rozmiaru baz");
    TextInstallSubActivity->SetVisible(false);
    ProgressBarInstallSubProcess = Add<ProgressBar>("ProgressBarInstallSubProcess", GroupBoxInstallDbs);
    // The sub-progress bar and the disk-space panel share the spot under the main bar, and both
    // start hidden.
    ProgressBarInstallSubProcess->SetBounds(imageX, 392, 614, 8);
    ProgressBarInstallSubProcess->SetVisible(false);
    Layout13 = Add<Panel>("Layout13", GroupBoxInstallDbs);
    Layout13->SetBounds(imageX, 390, 614, 18);
    Layout13->SetVisible(false);
    TextInstallDiskSpaceInfo = AddText(*this, "TextInstallDiskSpaceInfo", Layout13, 9, false);
    TextInstallDiskSpaceInfo->SetBounds(0, 0, 614, 18);
    Image* slides[6];
    for (int i = 0; i < 6; ++i) {
        // The names run from MainBaseImage1 to MainBaseImage6, one-based, matching the members
        // assigned below.
        slides[i] = Add<Image>("MainBaseImage" + std::to_string(i + 1), GroupBoxInstallDbs);
        slides[i]->SetBounds(imageX, 13, 614, 315);
        slides[i]->SetVisible(false);
        slides[i]->SetPicture(LoadPictureResource(kSlidePictures[i]));
    }
    MainBaseImage1 = slides[0];
    MainBaseImage2 = slides[1];
    MainBaseImage3 = slides[2];
    MainBaseImage4 = slides[3];
    MainBaseImage5 = slides[4];
    MainBaseImage6 = slides[5];

    // Final page.
    GroupBoxFinal = AddCard(*this, "GroupBoxFinal", TabItem05Final);
    FinalImage = Add<Image>("FinalImage", GroupBoxFinal);
    FinalImage->SetBounds((kCardW - 128) / 2, 32, 128, 128);
    FinalImage->SetPicture(LoadPictureResource(kFinalOkPicture));
    TextFinalMessage = AddText(*this, "TextFinalMessage", GroupBoxFinal, 20, false, kHeadInk);
    TextFinalMessage->SetAlign(Align::Center, Align::Leading);
    TextFinalFailures = Add<RichEdit>("TextFinalFailures", GroupBoxFinal);
    TextFinalFailures->SetFont(Font{9, false, false});
    TextFinalFailures->SetVisible(false);
    ThankYouText = AddText(*this, "ThankYouText", GroupBoxFinal, 13, false);
    ThankYouText->SetAlign(Align::Center, Align::Leading);
    SiteText = AddText(*this, "SiteText", GroupBoxFinal, 13, false, kLinkInk);
    // The link gets its own font, with the same size and the last font flag set.
    SiteText->SetFont(Font{13, false, true});
    SiteText->SetAlign(Align::Center, Align::Leading);
    SiteText->SetCursor(Cursor::Hand);
    SiteText->OnClick = [this](Component* s) { SiteTextClick(s); };
    LogoFinalImage = Add<Image>("LogoFinalImage", GroupBoxFinal);
    LogoFinalImage->SetBounds((kCardW - 160) / 2, kCardH - kPad - 48, 160, 48);
    LogoFinalImage->SetPicture(LoadPictureResource(kMakerLogoPicture));
    LogoFinalImage->SetCursor(Cursor::Hand);
    LogoFinalImage->OnClick = [this](Component* s) { LogoFinalImageClick(s); };

    // Bottom bar.
    BackgroundBottom = Add<Panel>("BackgroundBottom");
    BackgroundBottom->SetBounds(0, kHeight - kBottomBar, kWidth, kBottomBar);
    BackgroundBottom->SetFill(kBottomFill);
    // Centres the buttons vertically in the bottom bar.
    const float buttonY = (kBottomBar - kButtonH) / 2;
    ButtonExit = Add<Button>("ButtonExit", BackgroundBottom);
    ButtonExit->SetBounds(12, buttonY, kButtonW, kButtonH);
    ButtonPrev = Add<Button>("ButtonPrev", BackgroundBottom);
    // The back button sits just left of the default button, with 8 units between them.
    ButtonPrev->SetBounds(kWidth - 12 - 2 * kButtonW - 8, buttonY, kButtonW, kButtonH);
    ButtonMkay = Add<Button>("ButtonMkay", BackgroundBottom);
    ButtonMkay->SetBounds(kWidth - 12 - kButtonW, buttonY, kButtonW, kButtonH);
    for (Button* b : {ButtonExit, ButtonPrev, ButtonMkay}) b->SetFont(Font{10, false, false});
    ButtonExit->OnClick = [this](Component* s) { ButtonExitClick(s); };
    ButtonPrev->OnClick = [this](Component* s) { ButtonPrevClick(s); };
    ButtonMkay->OnClick = [this](Component* s) { ButtonMkayClick(s); };
    SetDefaultButton(ButtonMkay);

    // Timers, all off until the page machine starts them.
    TimerCheckRunningStuff = Add<Timer>("TimerCheckRunningStuff");
    TimerCheckRunningStuff->SetEnabled(false);
    // The running-program check polls every 250 ms, and the slideshow advances every 8000 ms once
    // started.
    TimerCheckRunningStuff->SetInterval(250);
    TimerCheckRunningStuff->OnTimer = [this](Component* s) { TimerCheckRunningStuffTimer(s); };
    ImageMainTimer = Add<Timer>("ImageMainTimer");
    ImageMainTimer->SetEnabled(false);
    ImageMainTimer->SetInterval(8000);
    ImageMainTimer->OnTimer = [this](Component* s) { ImageMainTimerTimer(s); };
    TimerDiskSpaceInfo = Add<Timer>("TimerDiskSpaceInfo");
    // The disk-space timer gets no interval here.
    TimerDiskSpaceInfo->SetEnabled(false);
}

// Head at the top, the warning and the logo at the bottom (the warning's
// room is kept while it is hidden, so nothing moves when it shows), the
// database lines in between. When the lines do not fit they all get a
// smaller font.
void TFormMainDbInstall::LayoutWelcomePage() {
    // The head's measured height decides where the database lines begin.
    const float headH = TextHeight(TextWelcomeHead, kInnerW);
    TextWelcomeHead->SetBounds(kPad, kPad, kInnerW, headH);

    const float logoTop = Image1->GetBounds().Y;
    const float footH = TextHeight(TextWelcomeFoot02, kInnerW);
    // The warning keeps a 10-unit gap above the logo, and the database lines stop 14 units above
    // the warning.
    const float footTop = logoTop - 10 - footH;
    TextWelcomeFoot02->SetBounds(kPad, footTop, kInnerW, footH);

    const float linesTop = kPad + headH + 18;
    const float room = footTop - 14 - linesTop;
    std::vector<Text*> shown;
    for (Text* t :
         {TextWelcomeDb01, TextWelcomeDb02, TextWelcomeDb03, TextWelcomeDb04, TextWelcomeDb05, TextWelcomeDb06})
        if (t->Visible()) shown.push_back(t);

    float size = kDbLineSize;
    // Shrinks one point at a time until the visible lines, each with its gap, fit the room. For
    // example, at 22 points the lines may measure 130 against a room of 100, so 21 is tried, and
    // so on. The loop stops at 9 points even if the lines still do not fit.
    for (;; size -= 1) {
        float total = 0;
        for (Text* t : shown) total += MeasureTextHeight(t->GetText(), Font{size, true, false}, kInnerW) + kDbLineGap;
        if (total <= room || size <= kDbLineMinSize) break;
    }
    float y = linesTop;
    for (Text* t :
         {TextWelcomeDb01, TextWelcomeDb02, TextWelcomeDb03, TextWelcomeDb04, TextWelcomeDb05, TextWelcomeDb06}) {
        // Every line gets the chosen size, hidden ones too, so a line shown later matches the
        // others; only visible lines move y down.
        t->SetFont(Font{size, true, false});
        const float h = TextHeight(t, kInnerW);
        t->SetBounds(kPad, y, kInnerW, h);
        if (t->Visible()) y += h + kDbLineGap;
    }
}

// Caption, the detected programs, the hand-picked folder and the warning at
// the bottom; the tree is as tall as its items, as far as the card allows
// (beyond that it scrolls).
void TFormMainDbInstall::LayoutPathPage() {
    const float captionH = TextHeight(GroupBoxChoosePathCaption, kInnerW);
    GroupBoxChoosePathCaption->SetBounds(kPad, 14, kInnerW, captionH);
    RadioButtonChoosePathMainOne->SetBounds(kPad, 14 + captionH + 10, kInnerW, 24);

    const float warnH = TextHeight(TextChoosePathChooseManuallyWarning, kInnerW);
    // The warning is pinned to the card's bottom padding whatever its height, and the tree's room
    // is worked out against its top.
    const float warnTop = kCardH - kPad - warnH;
    TextChoosePathChooseManuallyWarning->SetBounds(kPad, warnTop, kInnerW, warnH);

    float y = 14 + captionH + 14;
    if (RadioButtonChoosePathRemainingOnes->Visible()) {
        RadioButtonChoosePathRemainingOnes->SetBounds(kPad, y, kInnerW, 26);
        y += 30;
        // Keeps 86 units under the tree for the manual radio, the path box and their gaps.
        const float manualBlock = 14 + 26 + 6 + 28 + 12;
        // The tree is never shorter than 22 units. For example, with the warning at 400 and y at
        // 100, it may be up to 400 - 86 - 100 = 214, so a 300-tall tree is cut to 214 and scrolls.
        const float maxTree = std::max(22.0f, warnTop - manualBlock - y);
        const float treeH = std::min(TreeViewPaths->Height(), maxTree);
        TreeViewPaths->SetBounds(kPad + 20, y, kInnerW - 20, std::max(treeH, 0.0f));
        // Reads the tree's height after SetBounds, so the manual block follows the height the tree
        // actually got.
        y += TreeViewPaths->Height() + 14;
    }
    RadioButtonChoosePathChooseManually->SetBounds(kPad, y, kInnerW, 26);
    y += 32;
    TextBoxPathChooseManuallyPath->SetBounds(kPad + 20, y, kInnerW - 20 - 8 - kButtonW, 28);
    ButtonChoosePathChooseManuallyBrowse->SetBounds(kPad + kInnerW - kButtonW, y, kButtonW, 28);
}

// Picture, message, thank-you and link centred one below the other. What
// failed, when shown, takes the room between the message and the thank-you
// above the logo, and the picture shrinks to make more.
void TFormMainDbInstall::LayoutFinalPage() {
    const bool failures = TextFinalFailures->Visible();
    // With failures shown, the picture shrinks from 128 to a stretched 72 and moves up from 32 to
    // 12, and the gaps tighten.
    const float side = failures ? 72 : 128;
    FinalImage->SetStretch(failures);
    FinalImage->SetBounds((kCardW - side) / 2, failures ? 12 : 32, side, side);
    float y = FinalImage->GetBounds().Y + FinalImage->Height() + (failures ? 8 : 24);
    const float msgH = TextHeight(TextFinalMessage, kInnerW);
    TextFinalMessage->SetBounds(kPad, y, kInnerW, msgH);
    y += msgH + (failures ? 8 : 18);
    if (failures) {
        // Space needed below the failure list: the thank-you text, the 320-wide link and their
        // gaps. The list fills what is left above the logo, but is never less than 48 tall.
        const float below = TextHeight(ThankYouText, kInnerW) + 8 + TextHeight(SiteText, 320) + 12;
        const float bottom = LogoFinalImage->GetBounds().Y - 8 - below;
        const float h = std::max(48.0f, bottom - y);
        TextFinalFailures->SetBounds(kPad, y, kInnerW, h);
        y += h + 12;
    }
    const float thanksH = TextHeight(ThankYouText, kInnerW);
    ThankYouText->SetBounds(kPad, y, kInnerW, thanksH);
    y += thanksH + 8;
    const float linkW = 320;
    // The link is a fixed 320 units wide, centred, and measured at that width.
    SiteText->SetBounds((kCardW - linkW) / 2, y, linkW, TextHeight(SiteText, linkW));
}

// Writes the day and month as two digits and the year as four, separated by dots; for example, day
// 5, month 3, year 7 gives "05.03.0007".
std::string FormatDatabaseDate(const TDatabaseDate& date) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%02d.%02d.%04d", date.Day, date.Month, date.Year);
    return buf;
}
