// Entry point: takes the arguments, makes sure the display can be opened,
// takes the prefix and its work folder for this run, creates the
// shared-memory progress blocks (where there is room for them), the data
// module, the wizard window and the message window, and runs the
// message loop. Every way out of the program is an immediate process exit
// (0, 2, 3 or 4) made by the windows themselves.
#include <QApplication>

#include <csignal>
#include <cstdio>
#include <exception>
#include <new>
#include <string>
#include <vector>

#include "engine/dodbinstall.h"
#include "engine/myfileop.h"
#include "engine/shellops.h"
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

// The host folder the run's work folder lies in: the temporary folder
// behind the prefix's drive C:, which another prefix may share (a cloned
// prefix whose c: leads to the same folder). Made when missing, as the
// engine would. "" when there is none to be had: the engine then names why
// and stops.
std::string WorkFolderParent() {
    PrefixFolderSource source;
    const std::string temp = source.TempPath();
    return temp.empty() ? std::string() : plat::Prefix::Current().ToHost(temp);
}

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

std::string WordedText(int number, const std::vector<std::string>& values) {
    const std::string text = UiText(number);
    // An installer cut short carries no texts.
    if (plat::Trim(text).empty()) return DamagedInstallerText();
    return plat::FormatText(text, values);
}

// The message of a run that may not go on: another run works in the prefix
// or its work folder's parent (`folder`, a host path), or no lock can be had
// there. For the prefix, our own prefix that could not be made is named by
// what refused it, and a prefix that is missing or no folder as such: each
// is the reason no lock file can be made in it. A temporary folder where no
// lock file can be made is named as one where no work folder can be.
std::string RunRefusedText(const plat::RunLockResult& lock, const std::string& folder, bool isPrefix) {
    int number = uitext::kRunLockUnusable;
    std::vector<std::string> values = {lock.path, FailureCauseText(lock.error)};
    if (lock.state == plat::RunLock::Busy) {
        number = uitext::kAnotherRunInPrefix;
        values = {folder};
    } else if (!lock.owner.empty()) {
        number = uitext::kRunLockOfAnotherUser;
        values = {lock.path, lock.owner};
    } else if (!isPrefix && lock.notMade) {
        number = uitext::kFolderNotWritten;
        values = {folder, FailureCauseText(lock.error)};
    } else if (isPrefix) {
        // Only here is the prefix itself needed (its registry is read with it).
        const plat::Prefix& prefix = plat::Prefix::Current();
        const plat::WriteFailure& notMade = prefix.CreationFailure();
        if (notMade.Failed()) {
            number =
                notMade.what == plat::WriteFailure::What::Folder ? uitext::kFolderNotWritten : uitext::kFileNotWritten;
            values = {notMade.path, FailureCauseText(notMade.error)};
        } else if (prefix.GetFolderState() == plat::Prefix::FolderState::Missing) {
            number = uitext::kPrefixMissing;
            values = {folder};
        } else if (prefix.GetFolderState() == plat::Prefix::FolderState::NotAFolder) {
            number = uitext::kPrefixNotAFolder;
            values = {folder};
        }
    }
    return WordedText(number, values);
}

}  // namespace

int main(int argc, char** argv) {
    // A write past a file-size limit or into a pipe nobody reads (the debug
    // output's) fails with its error, which the run reports, instead of
    // ending it with its files left behind.
    std::signal(SIGXFSZ, SIG_IGN);
    std::signal(SIGPIPE, SIG_IGN);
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
    // One run at a time over what runs share: the prefix, and the work
    // folder (below). A second run would delete the first one's work
    // folder, so a run without both locks stops before it touches it. The
    // prefix's lock needs only the prefix's place. The blocks come after the
    // toolkit (some tens of milliseconds after the start: a monitor started
    // with the installer looks again until they are there), before the
    // prefix's registry is read; a toolkit that aborts while it starts (a
    // missing platform plugin) leaves none behind.
    const std::string prefixDir = plat::Prefix::PrepareHostDir();
    plat::RunLockResult lock = plat::LockFolderForThisRun(prefixDir);
    QApplication app(argc, argv);
    display.Release();
    if (lock.state == plat::RunLock::Held) CreateSharedProgressBlocks();
    try {
        plat::ui::qt::Renderer renderer;
        // The program's logo on the standard message boxes as on its windows.
        renderer.SetApplicationIcon(plat::ui::LoadPictureResource(TFormMainDbInstall::kLogoPicture));
        // The work folder's place needs the prefix's drive table, read after
        // the blocks: a run refused there has only shared them (a block
        // another run holds is never zeroed), and its exit lets go of them.
        std::string locked = prefixDir;
        bool isPrefix = true;
        if (lock.state == plat::RunLock::Held) {
            const std::string work = WorkFolderParent();
            if (!work.empty()) {
                locked = work;
                isPrefix = false;
                lock = plat::LockFolderForThisRun(work);
            }
        }
        // A refused run needs its texts only: they say why, in the user's language.
        GeneralMod = lock.state == plat::RunLock::Held
                         ? new TGeneralMod()
                         : new TGeneralMod(TGeneralMod::TextsOnly{}, TStartupContext::FromProcess());
        if (lock.state != plat::RunLock::Held) {
            ShowStartupNotice(RunRefusedText(lock, locked, isPrefix));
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
