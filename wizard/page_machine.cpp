// The page machine: which page follows which, the set-up of each page, the
// bottom-bar buttons, the close request and the exit codes.
#include <exception>
#include <new>
#include <string>

#include "environment/failure_cause.h"
#include "environment/general_module.h"
#include "platform/app/app.h"
#include "platform/app/automation.h"
#include "platform/app/shell.h"
#include "platform/text/text.h"
#include "wizard/main_form.h"
#include "wizard/message_form.h"
#include "wizard/windows.h"
#include "wizard/wizard_text.h"

using namespace plat::ui;

int TFormMainDbInstall::GetNextState() {
    plat::OutputDebugString("GetNextState");
    const int state = CurrentState;
    if (state >= wsWelcome && state <= wsFinal) plat::OutputDebugString("GetNextState" + std::to_string(state + 1));
    else plat::OutputDebugString("GetNextState7");
    switch (state) {
    case wsWelcome: return wsChoosePath;
    case wsLicense: return wsChoosePath;
    case wsChoosePath: return wsInstallDbs;
    case wsVerifyPath: return wsInstallDbs;
    case wsInstallDbs: return wsFinal;
    case wsFinal: return wsFinal;
    default: return wsWelcome;
    }
}

int TFormMainDbInstall::GetPrevState() {
    switch (CurrentState) {
    case wsWelcome: return wsLicense;
    case wsFinal: return wsFinal;
    default: return wsWelcome;
    }
}

TabItem* TFormMainDbInstall::ShownPage() const {
    const auto items = TabControlMain->Items();
    const int i = TabControlMain->TabIndex();
    return i >= 0 && i < static_cast<int>(items.size()) ? items[static_cast<size_t>(i)] : nullptr;
}

// Every page change comes through here. The click guard is armed before the
// page shows: what sits now where a button was just pressed is new, and the
// second click of a double click or a second Return must not pass it unseen.
// The first page at start-up arms nothing (it is no change).
void TFormMainDbInstall::ShowPage(int index) {
    if (TabControlMain->TabIndex() != index) clickGuard_.Arm();
    TabControlMain->SetTabIndex(index);
}

// Takes the state by value: the nested call at the end of the installation
// changes CurrentState while the outer call still runs.
void TFormMainDbInstall::GoToState(int state) {
    CurrentState = state;
    switch (state) {
    case wsWelcome:
        Doing = UiText(uitext::kDoingStartUp);
        ButtonMkay->SetText(UiText(uitext::kNext));
        ButtonExit->SetText(UiText(uitext::kCancel));
        ButtonPrev->SetText(UiText(uitext::kBack));
        TimerCheckRunningStuffTimer(nullptr);
        TimerCheckRunningStuff->SetInterval(250);
        TimerCheckRunningStuff->SetEnabled(true);
        ShowPage(wsWelcome);
        ButtonPrev->SetVisible(false);
        break;
    case wsLicense:
    case wsVerifyPath:
        // No transition leads here; the page is merely shown.
        ShowPage(state);
        break;
    case wsChoosePath:
        Doing = UiText(uitext::kDoingCheck);
        TimerCheckRunningStuff->SetEnabled(false);
        SelectFirstTreeItem();
        ButtonMkay->SetText(UiText(uitext::kInstall));
        ButtonExit->SetText(UiText(uitext::kCancel));
        ShowPage(wsChoosePath);
        ProgressBarInstallMainProcess->SetColors(ProgressIndicatorColor, ProgressHighlightColor);
        ButtonPrev->SetVisible(true);
        break;
    case wsInstallDbs: EnterInstallPage(); break;
    case wsFinal:
        Doing = UiText(uitext::kDoingFinish);
        ButtonPrev->SetVisible(false);
        ImageMainTimer->SetEnabled(false);
        ShowFinalResult();
        ShowPage(wsFinal);
        ButtonMkay->SetVisible(true);
        ButtonMkay->SetEnabled(true);
        ButtonMkay->SetText(UiText(uitext::kFinish));
        ButtonExit->SetVisible(false);
        plat::AutomationPoint("final");
        break;
    default: break;
    }
}

// Runs the whole installation, then moves on to the final page. Every step
// runs whatever the one before reported; any failure, or an exception from a
// step, puts the failure on the final page. An exception is said to the user
// as a sentence of their language naming what was being done. The exit seam's type is no
// std::exception, so a confirmed Cancel inside a step still ends the process.
void TFormMainDbInstall::EnterInstallPage() {
    // Both hidden before anything lets queued messages run: the second click
    // of a double click must find no Next button.
    ButtonPrev->SetVisible(false);
    ButtonMkay->SetVisible(false);
    // Cancel is the one button left: Space presses it. Return does not (the
    // program put the focus there).
    SetFocused(ButtonExit);
    bool ok = true;
    // What is being done, for the sentence of an exception.
    Doing = UiText(uitext::kDoingCheck);
    InstallStoppedText.clear();
    try {
        ImageMainTimerTimer(nullptr);
        ImageMainTimer->SetInterval(8000);
        ImageMainTimer->SetEnabled(true);
        bool materialsInOwnFolder = false;
        if (DbInstallThings->IsVorlenDllNew(SelectedTargetFolder())) {
            if (GeneralMod) GeneralMod->SetMaterialsFolderOverride(GeneralMod->DbMaterialsFolderName);
            materialsInOwnFolder = false;
        } else {
            materialsInOwnFolder = DbInstallThings->IsVorlenDllOld(SelectedTargetFolder());
        }
        TimerDiskSpaceInfoTimer(nullptr);
        TimerDiskSpaceInfo->SetInterval(1000);
        TimerDiskSpaceInfo->OnTimer = [this](Component* s) { TimerDiskSpaceInfoTimer(s); };
        TimerDiskSpaceInfo->SetEnabled(true);
        ShowPage(wsInstallDbs);
        ButtonMkay->SetVisible(false);
        ButtonExit->SetText(UiText(uitext::kCancel));

        Doing = UiText(uitext::kStepCopy);
        if (!DbInstallThings->ExtractArchives(ProgressBarInstallMainProcess, ProgressBarInstallSubProcess,
                                              TextInstallSubActivity))
            ok = false;
        plat::AutomationPoint("after-copy");
        Doing = UiText(uitext::kStepUnpack);
        if (!DbInstallThings->InstallDatabases(SelectedTargetFolder(), ProgressBarInstallMainProcess,
                                               ProgressBarInstallSubProcess, TextInstallSubActivity,
                                               materialsInOwnFolder))
            ok = false;
        StopDiskSpaceTimer();
        Doing = UiText(uitext::kDoingFinish);
        if (!DbInstallThings->FinishInstallForVorlen(SelectedTargetFolder())) ok = false;
    } catch (const std::exception& e) {
        // The user reads a sentence of their language; the text of the
        // exception goes to the debug output only.
        ok = false;
        StopDiskSpaceTimer();
        plat::OutputDebugString(std::string("Installation stopped: ") + e.what());
        InstallStoppedText = ExceptionSentence(e);
        ShowError(InstallStoppedText);
    }
    InstallFailed = !ok || !InstallStoppedText.empty();
    GoToState(GetNextState());
}

void TFormMainDbInstall::StopDiskSpaceTimer() {
    TimerDiskSpaceInfo->SetEnabled(false);
    TimerDiskSpaceInfo->OnTimer = nullptr;
}

std::string TFormMainDbInstall::ExceptionSentence(const std::exception& e) {
    const bool noMemory = dynamic_cast<const std::bad_alloc*>(&e) != nullptr;
    const std::string sentence =
        wizdetail::UiFormat(noMemory ? uitext::kStoppedNoMemory : uitext::kStoppedByError, {Doing});
    if (CurrentState == wsInstallDbs && InstallStoppedText.empty()) InstallStoppedText = sentence;
    return sentence;
}

void TFormMainDbInstall::ShowError(const std::string& text) {
    if (FormMessage) FormMessage->ShowNotice(text);
    else plat::ShowMessageBox(plat::kExceptionCaption, text, plat::MessageBoxKind::Error);
}

void TFormMainDbInstall::ShowFinalResult() {
    TextFinalMessage->SetText(UiText(InstallFailed ? uitext::kInstallFailed : uitext::kInstallSucceeded));
    FinalImage->SetPicture(LoadPictureResource(InstallFailed ? kFinalFailPicture : kFinalOkPicture));
    const std::string report = InstallFailed ? InstallFailureReport() : std::string();
    TextFinalFailures->SetText(report);
    TextFinalFailures->SetVisible(!report.empty());
    if (!report.empty()) {
        plat::OutputDebugString(UiText(uitext::kInstallFailed));
        size_t from = 0;
        for (size_t to; (to = report.find('\n', from)) != std::string::npos; from = to + 1)
            plat::OutputDebugString(report.substr(from, to - from));
        if (from < report.size()) plat::OutputDebugString(report.substr(from));
    }
    LayoutFinalPage();
}

namespace {

std::string StepText(EInstallStep step) {
    switch (step) {
    case EInstallStep::isCopy: return UiText(uitext::kStepCopy);
    case EInstallStep::isUnpack: return UiText(uitext::kStepUnpack);
    case EInstallStep::isFlattening: return UiText(uitext::kStepFlattening);
    case EInstallStep::isDocumentCopy: return UiText(uitext::kStepDocumentCopy);
    case EInstallStep::isModelRewrite: return UiText(uitext::kStepModelRewrite);
    case EInstallStep::isFinish: return UiText(uitext::kDoingFinish);
    }
    return {};
}

}  // namespace

std::string TFormMainDbInstall::InstallFailureReport() {
    // The breaks go into the format, never into the values: a Windows path
    // may hold a backslash before an n.
    const std::string format = wizdetail::WithLineBreaks(UiText(uitext::kFailureLines));
    std::string report;
    for (const TInstallFailure& f : DbInstallThings->GetInstallFailures()) {
        if (!report.empty()) report += "\n\n";
        report += plat::FormatText(format, {f.Database, StepText(f.Step), f.Path, FailureCauseText(f.Error)});
    }
    if (!InstallStoppedText.empty()) {
        if (!report.empty()) report += "\n\n";
        report += InstallStoppedText;
    }
    return report;
}

void TFormMainDbInstall::GoBack() {
    CurrentState = GetPrevState();
    ButtonMkay->SetText(UiText(uitext::kNext));
    ButtonExit->SetText(UiText(uitext::kCancel));
    ButtonMkay->SetEnabled(true);
    ShowPage(wsWelcome);
    ButtonPrev->SetVisible(false);
}

// Next/Install/Finish and Back take the places of each other (or of nothing)
// as pages change: a press of either while the click guard holds belongs to
// the page before and is dropped. Cancel keeps its place on every page and
// asks before it does anything (its question's default keeps the wizard
// going), so it is never held back: the way out stays open at once.
void TFormMainDbInstall::ButtonMkayClick(Component*) {
    if (clickGuard_.Holds()) return;
    // One click at a time: a click that arrives while the installation lets
    // queued messages run is dropped.
    if (busy_) return;
    struct Busy {
        bool& flag;
        explicit Busy(bool& f) : flag(f) { flag = true; }
        ~Busy() { flag = false; }
    } busy(busy_);

    if (ShownPage() == TabItem02ChoosePath) {
        if (!AcceptTarget()) return;
        if (!FillOverwriteConfirmation()) {
            if (!FormMessage) return;  // nobody to ask: nothing is overwritten unasked
            FormMessage->AskWithDetails(ComposeOverwriteQuestion(), TextVerifyPathFoota->GetText(), false);
            if (!FormMessage->Answer) return;
        }
    }
    if (ShownPage() == TabItem05Final) {
        Close();
        return;
    }
    GoToState(GetNextState());
}

void TFormMainDbInstall::ButtonPrevClick(Component*) {
    if (clickGuard_.Holds()) return;
    GoBack();
}

void TFormMainDbInstall::ButtonExitClick(Component*) { Close(); }

void TFormMainDbInstall::FormCloseQuery(Component*, bool& canClose) {
    if (ShownPage() == TabItem05Final) plat::ExitProcess(InstallFailed ? kExitFinishedWithErrors : 0);
    canClose = DbInstallThings->ConfirmExit();
}
