// The window's timed and clickable behaviour outside the page machine: the
// running-program check, the slideshow, the free-space text, the links and
// the title-bar pictures.
#include <string>

#include "environment/general_module.h"
#include "environment/types.h"
#include "platform/app/app.h"
#include "platform/app/shell.h"
#include "platform/fs/winpath.h"
#include "platform/text/text.h"
#include "wizard/main_form.h"
#include "wizard/wizard_text.h"

using namespace plat::ui;
using wizdetail::UiFormat;

// Runs on each timer tick once the page machine enables the timer. While the design program runs,
// the welcome warning shows in bold red and the default button is disabled; otherwise the warning
// is hidden, reset to black and regular weight, and the button is enabled again. ProcessMessages
// lets the window handle pending input between ticks.
void TFormMainDbInstall::TimerCheckRunningStuffTimer(Component*) {
    if (DbInstallThings->IsCadAppRunning()) {
        TextWelcomeFoot02->SetVisible(true);
        TextWelcomeFoot02->SetFill(0xFFC04040);
        TextWelcomeFoot02->SetFont(Font{TextWelcomeFoot02->GetFont().Size, true, false});
        ButtonMkay->SetEnabled(false);
    } else {
        TextWelcomeFoot02->SetVisible(false);
        TextWelcomeFoot02->SetFill(0xFF000000);
        TextWelcomeFoot02->SetFont(Font{TextWelcomeFoot02->GetFont().Size, false, false});
        ButtonMkay->SetEnabled(true);
    }
    plat::ProcessMessages();
}

// A null sender redraws the current slide without moving on, which is how a direct call shows it.
// A timer tick advances and wraps: with six slides, index 5 goes back to 0. An index out of range
// leaves the picture as it is.
void TFormMainDbInstall::ImageMainTimerTimer(Component* sender) {
    const int count = static_cast<int>(SlideImages.size());
    if (sender) SlideIndex = SlideIndex < count - 1 ? SlideIndex + 1 : 0;
    if (SlideIndex >= 0 && SlideIndex <= count - 1)
        ImageInstallation->SetPicture(SlideImages[static_cast<size_t>(SlideIndex)]->GetPicture());
    plat::ProcessMessages();
}

// The drive part of the target is upper-cased, so "c:\x" gives "C:" and the text names the letter
// "C" with its free space in megabytes.
void TFormMainDbInstall::TimerDiskSpaceInfoTimer(Component*) {
    const std::string folder = SelectedTargetFolder();
    const std::string drive = plat::AnsiUpperCase(plat::ExtractFileDrive(folder));
    // No target, or no drive letter to name (a network path): nothing to say.
    if (drive.size() < 2 || drive[1] != plat::DriveDelim) return;
    const int64_t free = DbInstallThings->GetDriveFreeBytesOfLetter(drive);
    TextInstallDiskSpaceInfo->SetText(
        UiText(uitext::kFreeSpaceLead) + " " +
        UiFormat(uitext::kFreeSpaceDrive, {drive.substr(0, 1), FormatSizeInMegabytes(free)}));
}

void TFormMainDbInstall::Image1Click(Component*) { plat::OpenUrl(UiText(uitext::kWebAddress)); }

void TFormMainDbInstall::LogoFinalImageClick(Component*) { plat::OpenUrl(UiText(uitext::kWebAddress)); }

void TFormMainDbInstall::SiteTextClick(Component*) { plat::OpenUrl(UiText(uitext::kWebAddress)); }

void TFormMainDbInstall::ImageCloseClick(Component*) { Close(); }

void TFormMainDbInstall::ImageMinimalizeClick(Component*) { Minimize(); }
