// Entry point: takes the arguments and creates the shared-memory progress
// blocks first of all, then the data module, the wizard window and the
// message window, and runs the message loop. Every way out of the program is
// an immediate process exit (0, 2, 3 or 4) made by the windows themselves.
#include <QApplication>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>

#include "engine/myfileop.h"
#include "environment/general_module.h"
#include "environment/startup_context.h"
#include "platform/app/app.h"
#include "platform/ui/qt/renderer.h"
#include "wizard/engine_facade.h"
#include "wizard/main_form.h"
#include "wizard/message_form.h"
#include "wizard/windows.h"

namespace {

bool HasDisplay() {
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
        const char* v = std::getenv(name);
        if (v && *v) return true;
    }
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    // Taken before the toolkit exists: it removes some arguments from argv.
    SetCommandLineArguments(argc, argv);
    CreateSharedProgressBlocks();

    // Without a display the toolkit would abort: say what to do instead.
    if (!HasDisplay()) {
        std::fprintf(stderr,
                     "dbinstall: no display. Start it from a desktop session, or without one with\n"
                     "  xvfb-run -a %s   (Debian package xvfb)\n"
                     "or set QT_QPA_PLATFORM=offscreen.\n",
                     argc > 0 ? argv[0] : "dbinstall");
        plat::ExitProcess(3);
    }

    QApplication app(argc, argv);
    try {
        plat::ui::qt::Renderer renderer;
        GeneralMod = new TGeneralMod();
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
