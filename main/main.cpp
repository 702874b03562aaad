// Entry point: takes the arguments, makes sure the display can be opened,
// takes the prefix for this run, creates the shared-memory progress blocks,
// the data module, the wizard window and the message window, and runs the
// message loop. Every way out of the program is an immediate process exit
// (0, 2, 3 or 4) made by the windows themselves.
#include <QApplication>

#include <cstdio>
#include <exception>
#include <new>
#include <string>
#include <vector>

#include "engine/dodbinstall.h"
#include "engine/myfileop.h"
#include "environment/failure_cause.h"
#include "environment/general_module.h"
#include "environment/startup_context.h"
#include "environment/ui_text_numbers.h"
#include "platform/app/app.h"
#include "platform/fs/prefix.h"
#include "platform/fs/run_lock.h"
#include "platform/text/text.h"
#include "platform/ui/qt/display_probe.h"
#include "platform/ui/qt/renderer.h"
#include "wizard/engine_facade.h"
#include "wizard/main_form.h"
#include "wizard/message_form.h"
#include "wizard/windows.h"

namespace {

// The message of a run that may not go on in its prefix: another run works
// there, or no lock can be had there. Our own prefix that could not be made
// is named by what refused it, and a prefix that is missing or no folder as
// such: each is the reason no lock file can be made in it.
// What the user reads of an exception that ended the start-up: a sentence of
// their language (the built-in English one while no texts are loaded).
std::string StartupStoppedText(const std::exception& e) {
    const bool noMemory = dynamic_cast<const std::bad_alloc*>(&e) != nullptr;
    const std::string format = UiText(noMemory ? uitext::kStoppedNoMemory : uitext::kStoppedByError);
    if (plat::Trim(format).empty())
        return noMemory ? "The installer was stopped because there is not enough memory."
                        : "The installer was stopped by an unexpected error.";
    return plat::FormatText(format, {UiText(uitext::kDoingStartUp)});
}

std::string RunRefusedText(plat::RunLock lock, int cause, const std::string& prefixDir) {
    int number = uitext::kRunLockUnusable;
    std::vector<std::string> values = {plat::RunLockPath(prefixDir), FailureCauseText(cause)};
    const plat::Prefix& prefix = plat::Prefix::Current();
    const plat::WriteFailure& notMade = prefix.CreationFailure();
    if (lock == plat::RunLock::Busy) {
        number = uitext::kAnotherRunInPrefix;
        values.clear();
    } else if (notMade.Failed()) {
        number = notMade.what == plat::WriteFailure::What::Folder ? uitext::kFolderNotWritten : uitext::kFileNotWritten;
        values = {notMade.path, FailureCauseText(notMade.error)};
    } else if (prefix.GetFolderState() == plat::Prefix::FolderState::Missing) {
        number = uitext::kPrefixMissing;
        values = {prefixDir};
    } else if (prefix.GetFolderState() == plat::Prefix::FolderState::NotAFolder) {
        number = uitext::kPrefixNotAFolder;
        values = {prefixDir};
    }
    const std::string text = UiText(number);
    // An installer cut short carries no texts.
    if (plat::Trim(text).empty()) return kDamagedInstallerText;
    return plat::FormatText(text, values);
}

}  // namespace

int main(int argc, char** argv) {
    // Taken before the toolkit exists: it removes some arguments from argv.
    SetCommandLineArguments(argc, argv);

    // Without a display the toolkit would abort: say what to do instead,
    // before anything is created. The probe's connection keeps the X server
    // from resetting until the toolkit has connected.
    plat::ui::qt::DisplayProbe display;
    if (!display.Problem().empty()) {
        std::fprintf(stderr,
                     "dbinstall: %s. Start it from a desktop session, or without one with\n"
                     "  xvfb-run -a %s   (Debian package xvfb)\n"
                     "or set QT_QPA_PLATFORM=offscreen.\n",
                     display.Problem().c_str(), argc > 0 ? argv[0] : "dbinstall");
        plat::ExitProcess(3);
    }
    // One run per prefix: a second one would share the work folder and the
    // progress blocks, so a run without the lock stops before it touches
    // either. The lock needs only the prefix's place, and the blocks come
    // right after the toolkit, before anything is read: a monitor started
    // with the installer finds them at once, and a toolkit that aborts while
    // it starts (a missing platform plugin) leaves none behind.
    const std::string prefixDir = plat::Prefix::PrepareHostDir();
    int lockCause = 0;
    const plat::RunLock lock = plat::LockPrefixForThisRun(prefixDir, &lockCause);
    QApplication app(argc, argv);
    display.Release();
    if (lock == plat::RunLock::Held) CreateSharedProgressBlocks();
    try {
        plat::ui::qt::Renderer renderer;
        // The program's logo on the standard message boxes as on its windows.
        renderer.SetApplicationIcon(plat::ui::LoadPictureResource(TFormMainDbInstall::kLogoPicture));
        // A refused run needs it too: its texts say why, in the user's language.
        GeneralMod = new TGeneralMod();
        if (lock != plat::RunLock::Held) {
            ShowStartupNotice(RunRefusedText(lock, lockCause, prefixDir));
            plat::ExitProcess(3);
        }
        FormMainDbInstall = new TFormMainDbInstall(MakeWizardEngine());
        renderer.Bind(*FormMainDbInstall);
        FormMessage = new TFormMessage(FormMainDbInstall);
        renderer.Bind(*FormMessage);
        SetEngineMessages(new TMessageFormEngineMessages(*FormMessage));
        ShareMessageImages();
        renderer.Run();
    } catch (const std::exception& e) {
        // A start-up failure is shown, then ends the program as a fatal error.
        // Its own text is for the developer.
        plat::OutputDebugString(std::string("Start-up stopped: ") + e.what());
        plat::ShowMessageBox("dbinstall", StartupStoppedText(e), plat::MessageBoxKind::Error);
        plat::ExitProcess(3);
    }
    return 0;
}
