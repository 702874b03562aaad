#pragma once
// The wizard window: one borderless 660 x 516 window whose pages (welcome,
// licence, path, overwrite, installation, final) are the items of a tab
// control without a visible strip; the page machine shows one at a time.
//
// Layout, top to bottom: a 27-pixel title bar (logo, minimise, close), the
// 439-pixel page area, a 50-pixel bottom bar (Cancel at the left, Back and
// Next/Install/Finish at the right). Texts wrap; the welcome page shrinks
// its database lines when six long names would not fit.
//
// The engine is reached through TWizardEngine (engine_facade.h), so the page
// machine runs the same against the real engine and a test fake.
//
// An installation step that fails, or throws, leads to the final page with
// the failure text (287) instead of the success text, and closing the
// window then ends the process with exit code 4 ("finished with errors");
// 0 (success), 2 (confirmed cancel) and 3 (fatal start-up error) keep their
// meaning.
#include <exception>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/engine_types.h"
#include "platform/ui/model.h"
#include "wizard/engine_facade.h"

enum EWizardState : int {
    wsWelcome = 0,
    wsLicense = 1,
    wsChoosePath = 2,
    wsVerifyPath = 3,
    wsInstallDbs = 4,
    wsFinal = 5,
};

class TFormMainDbInstall : public plat::ui::Form {
public:
    // Resource names of the window's own pictures.
    static constexpr const char* kLogoPicture = "MSGLOGO";
    static constexpr const char* kQuestionPicture = "MSGQUESTION";
    static constexpr const char* kMinimizePicture = "WIZMINIMIZE";
    static constexpr const char* kClosePicture = "WIZCLOSE";
    static constexpr const char* kMakerLogoPicture = "WIZMAKERLOGO";
    static constexpr const char* kSlidePictures[6] = {"WIZSLIDE1", "WIZSLIDE2", "WIZSLIDE3",
                                                      "WIZSLIDE4", "WIZSLIDE5", "WIZSLIDE6"};
    static constexpr const char* kFinalOkPicture = "WIZFINALOK";
    static constexpr const char* kFinalFailPicture = "WIZFINALFAIL";

    static constexpr float kWidth = 660, kHeight = 516, kTopBar = 27, kBottomBar = 50;
    static constexpr float kPageHeight = kHeight - kTopBar - kBottomBar;
    // Exit code of a close on the final page after a failed installation.
    static constexpr int kExitFinishedWithErrors = 4;
    // For this long after a page change or the path page's warning about a
    // hand-picked folder, Next/Install/Finish and Back ignore clicks and
    // Return (the second click of a double click, a second Return): each
    // page is seen before a press passes it.
    static constexpr int64_t kClickGuardMs = 500;

    // Builds the window and runs its start-up: the database checks (a fatal
    // error ends the process with exit code 3), the licence text, the welcome
    // page, the page texts and the drive scan; then shows it.
    explicit TFormMainDbInstall(std::unique_ptr<TWizardEngine> engine);
    ~TFormMainDbInstall() override;

    // --- components -----------------------------------------------------------
    plat::ui::Panel* BackgroundTop;
    plat::ui::Image* Image3;
    plat::ui::Text* TextTitle;
    plat::ui::Image* ImageMinimalize;
    plat::ui::Image* ImageClose;
    plat::ui::Image* Image4;

    plat::ui::TabControl* TabControlMain;
    plat::ui::TabItem* TabItem01Welcome;
    plat::ui::TabItem* TabItem02License;
    plat::ui::TabItem* TabItem02ChoosePath;
    plat::ui::TabItem* TabItem03VerifyPath;
    plat::ui::TabItem* TabItem04InstallDbs;
    plat::ui::TabItem* TabItem05Final;

    plat::ui::Panel* GroupBoxWelcome;
    plat::ui::Text* TextWelcomeHead;
    plat::ui::Text* TextWelcomeDb01;
    plat::ui::Text* TextWelcomeDb02;
    plat::ui::Text* TextWelcomeDb03;
    plat::ui::Text* TextWelcomeDb04;
    plat::ui::Text* TextWelcomeDb05;
    plat::ui::Text* TextWelcomeDb06;
    plat::ui::Text* TextWelcomeFoot02;
    plat::ui::Image* Image1;

    plat::ui::Panel* licenceGroupBox;
    plat::ui::Panel* NonVGLayout1;
    plat::ui::RichEdit* RichEditLicense;
    plat::ui::CheckBox* CheckBoxLicenseAccept;
    plat::ui::Image* Image2;

    plat::ui::Panel* GroupBoxChoosePath;
    plat::ui::Text* GroupBoxChoosePathCaption;
    plat::ui::RadioButton* RadioButtonChoosePathMainOne;
    plat::ui::RadioButton* RadioButtonChoosePathRemainingOnes;
    plat::ui::TreeView* TreeViewPaths;
    plat::ui::RadioButton* RadioButtonChoosePathChooseManually;
    plat::ui::TextBox* TextBoxPathChooseManuallyPath;
    plat::ui::Button* ButtonChoosePathChooseManuallyBrowse;
    plat::ui::Text* TextChoosePathChooseManuallyWarning;

    plat::ui::Panel* GroupBoxVerifyPath;
    plat::ui::Text* TextVerifyPathHeader;
    plat::ui::Text* TextVerifyPathDbname01;
    plat::ui::Text* TextVerifyPathDbdates01;
    plat::ui::Text* TextVerifyPathDbname02;
    plat::ui::Text* TextVerifyPathDbdates02;
    plat::ui::Text* TextVerifyPathDbname03;
    plat::ui::Text* TextVerifyPathDbdates03;
    plat::ui::Text* TextVerifyPathDbname04;
    plat::ui::Text* TextVerifyPathDbdates04;
    plat::ui::Text* TextVerifyPathFoota;

    plat::ui::Panel* GroupBoxInstallDbs;
    plat::ui::Image* ImageInstallation;
    plat::ui::Text* TextInstallMainActivity;
    plat::ui::ProgressBar* ProgressBarInstallMainProcess;
    plat::ui::Text* TextInstallSubActivity;
    plat::ui::ProgressBar* ProgressBarInstallSubProcess;
    plat::ui::Panel* Layout13;
    plat::ui::Text* TextInstallDiskSpaceInfo;
    plat::ui::Image* MainBaseImage1;
    plat::ui::Image* MainBaseImage2;
    plat::ui::Image* MainBaseImage3;
    plat::ui::Image* MainBaseImage4;
    plat::ui::Image* MainBaseImage5;
    plat::ui::Image* MainBaseImage6;

    plat::ui::Panel* GroupBoxFinal;
    plat::ui::Image* FinalImage;
    plat::ui::Text* TextFinalMessage;
    // What failed and why, below the headline of a failed installation:
    // scrolls, and can be selected and copied.
    plat::ui::RichEdit* TextFinalFailures;
    plat::ui::Text* ThankYouText;
    plat::ui::Text* SiteText;
    plat::ui::Image* LogoFinalImage;

    plat::ui::Panel* BackgroundBottom;
    plat::ui::Button* ButtonExit;
    plat::ui::Button* ButtonPrev;
    plat::ui::Button* ButtonMkay;

    plat::ui::Timer* TimerCheckRunningStuff;
    plat::ui::Timer* ImageMainTimer;
    plat::ui::Timer* TimerDiskSpaceInfo;

    // --- own members ------------------------------------------------------------
    std::unique_ptr<TWizardEngine> DbInstallThings;
    int CurrentState = wsWelcome;
    int SlideIndex = 0;
    std::vector<plat::ui::Image*> SlideImages;
    plat::ui::Argb ProgressIndicatorColor = 0;
    plat::ui::Argb ProgressHighlightColor = 0;
    std::vector<plat::ui::Text*> WelcomeDbTexts;
    std::vector<std::pair<plat::ui::Text*, plat::ui::Text*>> VerifyPathTexts;
    std::map<plat::ui::TreeViewItem*, TCadAppInstalled> TreeItemCadApps;
    TCadAppInstalled ManualCadApp;
    // The hand-picked text the warning was last shown for: Install with this
    // text goes on although it failed the program check.
    std::string WarnedManualText;
    std::map<std::string, TLogicalDriveFound> UsableDrives;
    // Set when an installation step reported a failure or threw.
    bool InstallFailed = false;
    // The sentence for an exception that stopped the installation ("" when
    // none did).
    std::string InstallStoppedText;
    // What the wizard is doing, named in the sentence of an exception.
    std::string Doing;

    // --- window -----------------------------------------------------------------
    void InitWizardUi();

    // --- page machine -------------------------------------------------------------
    int GetNextState();
    int GetPrevState();
    void GoToState(int state);
    void GoBack();
    void ButtonMkayClick(plat::ui::Component* sender);
    void ButtonPrevClick(plat::ui::Component* sender);
    void ButtonExitClick(plat::ui::Component* sender);
    void FormCloseQuery(plat::ui::Component* sender, bool& canClose);
    // The page the tab control shows (its current tab item).
    plat::ui::TabItem* ShownPage() const;

    // --- page texts ---------------------------------------------------------------
    void InitPageTexts();

    // --- target choice --------------------------------------------------------------
    void BuildPathChoices();
    void SelectFirstTreeItem();
    plat::ui::TreeViewItem* FirstCheckedTreeItem(plat::ui::TreeView* tree) const;
    void CheckTreeItemExclusively(plat::ui::TreeViewItem* item);
    TCadAppInstalled GetSelectedCadApp();
    void RadioButtonChoosePathChange(plat::ui::Component* sender);
    void ButtonChoosePathChooseManuallyBrowseClick(plat::ui::Component* sender);
    void TreeViewPathsClick(plat::ui::Component* sender);
    void TreeViewPathsChangeCheck(plat::ui::TreeViewItem* item);
    // The target folder with its delimiter ("" for no target).
    std::string SelectedTargetFolder();
    // Install may start only into a folder that exists and is not a drive root.
    static bool IsInstallableFolder(const std::string& folder);
    bool IsTargetInstallable();
    // The hand-picked text validated as a program folder, as Browse does:
    // passes set ManualCadApp and hide the warning, failures show it.
    bool ValidateManualFolder();
    // Install on the path page: whether the chosen target is taken (else the
    // page stays, with the warning or a notice that says why).
    bool AcceptTarget();

    // --- overwrite question -------------------------------------------------------
    bool FillOverwriteConfirmation();
    // The question's text, from the shown rows of the overwrite page.
    std::string ComposeOverwriteQuestion() const;

    // --- timers, links, title bar -------------------------------------------------
    void TimerCheckRunningStuffTimer(plat::ui::Component* sender);
    void ImageMainTimerTimer(plat::ui::Component* sender);
    void TimerDiskSpaceInfoTimer(plat::ui::Component* sender);
    void Image1Click(plat::ui::Component* sender);
    void LogoFinalImageClick(plat::ui::Component* sender);
    void SiteTextClick(plat::ui::Component* sender);
    void ImageCloseClick(plat::ui::Component* sender);
    void ImageMinimalizeClick(plat::ui::Component* sender);

    // --- layout of texts that depend on their content -------------------------------
    void LayoutWelcomePage();
    void LayoutPathPage();
    void LayoutFinalPage();

private:
    void BuildLayout();
    void Construct();
    void EnterInstallPage();
    void ShowFinalResult();
    // The lines of the final page for the failures: per failure its
    // database, step, path and cause, then the stopping sentence if any.
    std::string InstallFailureReport();
    void StopDiskSpaceTimer();
    void ShowError(const std::string& text);
    // The user's sentence for an exception: what was being done, in their
    // language; its own text goes to the debug output. One reaching a window
    // handler while the installation runs makes it failed.
    std::string ExceptionSentence(const std::exception& e);
    // Whether the warning shows for this hand-picked text.
    bool WarnedAbout(const std::string& text) const;
    bool busy_ = false;
    // Shows a page of the tab control; a change arms the click guard.
    void ShowPage(int index);
    // Armed when another page or the path page's warning appears.
    plat::ui::ClickGuard clickGuard_{kClickGuardMs};
};

// "%02d.%02d.%04d" of day, month and year.
std::string FormatDatabaseDate(const TDatabaseDate& date);
