// Entry point: takes the arguments, makes sure the display can be opened,
// creates the data module, takes the prefix for this run, creates the
// shared-memory progress blocks, the wizard window and the message window,
// and runs the message loop. Every way out of the program is an immediate
// process exit (0, 2, 3 or 4) made by the windows themselves.
#include <QApplication>

#include <cstdio>
#include <exception>

#include "engine/dodbinstall.h"
#include "engine/myfileop.h"
#include "environment/general_module.h"
#include "environment/startup_context.h"
#include "environment/ui_text_numbers.h"
#include "platform/app/app.h"
#include "platform/fs/prefix.h"
#include "platform/fs/run_lock.h"
#include "platform/ui/qt/display_probe.h"
#include "platform/ui/qt/renderer.h"
#include "wizard/engine_facade.h"
#include "wizard/main_form.h"
#include "wizard/message_form.h"
#include "wizard/windows.h"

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
    QApplication app(argc, argv);
    display.Release();
    try {
        plat::ui::qt::Renderer renderer;
        // The program's logo on the standard message boxes as on its windows.
        renderer.SetApplicationIcon(plat::ui::LoadPictureResource(TFormMainDbInstall::kLogoPicture));
        GeneralMod = new TGeneralMod();
        // One run per prefix: a second one would share the work folder and
        // the progress blocks, so it stops before it touches either.
        const plat::RunLock lock = plat::LockPrefixForThisRun(plat::Prefix::Current().HostDir());
        if (lock == plat::RunLock::Busy) {
            ShowStartupNotice(GeneralMod->GetUiText(uitext::kAnotherRunInPrefix));
            plat::ExitProcess(3);
        }
        if (lock == plat::RunLock::Unavailable)
            plat::OutputDebugString("The prefix could not be locked for this run; going on without the lock");
        CreateSharedProgressBlocks();
        FormMainDbInstall = new TFormMainDbInstall(MakeWizardEngine());
        renderer.Bind(*FormMainDbInstall);
        FormMessage = new TFormMessage(FormMainDbInstall);
        renderer.Bind(*FormMessage);
        SetEngineMessages(new TMessageFormEngineMessages(*FormMessage));
        ShareMessageImages();
        renderer.Run();
    } catch (const std::exception& e) {
        // A start-up failure is shown, then ends the program as a fatal error.
        plat::ShowMessageBox("dbinstall", e.what(), plat::MessageBoxKind::Error);
        plat::ExitProcess(3);
    }
    return 0;
}
