// The path page: the detected design programs as a tree with one tick, or a
// folder picked by hand and validated, and the target that follows.
#include <string>

#include "environment/general_module.h"
#include "platform/app/shell.h"
#include "platform/fs/prefix.h"
#include "platform/fs/winpath.h"
#include "platform/text/text.h"
#include "wizard/main_form.h"
#include "wizard/wizard_text.h"

using namespace plat::ui;
using wizdetail::UiFormat;

namespace {

constexpr const char* kV3Folder = "V3_I6x86";
constexpr Argb kWarningRed = 0xFFC04040;
constexpr Argb kWarningDimmed = 0x60000000;

// A folder inside the program's 64-bit sub-folder stands for the program.
std::string StripV3Folder(const std::string& folder) {
    const std::string bare = plat::ExcludeTrailingPathDelimiter(folder);
    const size_t n = std::char_traits<char>::length(kV3Folder);
    if (bare.size() < n) return folder;
    if (plat::Trim(bare.substr(bare.size() - n)) != kV3Folder) return folder;
    return plat::IncludeTrailingPathDelimiter(bare.substr(0, bare.size() - n));
}

// Detaches a handler while it runs and puts it back afterwards, also when
// the handler throws.
template <class H>
struct Detached {
    H& slot;
    H saved;
    explicit Detached(H& s) : slot(s), saved(s) { slot = nullptr; }
    ~Detached() { slot = saved; }
};

}  // namespace

void TFormMainDbInstall::BuildPathChoices() {
    const TCadAppInstalledVec candidates = DbInstallThings->GetCadAppCandidates();
    RadioButtonChoosePathMainOne->SetVisible(false);
    TreeViewPaths->Clear();
    TreeItemCadApps.clear();
    if (candidates.empty()) {
        RadioButtonChoosePathRemainingOnes->SetVisible(false);
        TreeViewPaths->SetVisible(false);
    } else {
        RadioButtonChoosePathRemainingOnes->SetVisible(true);
        TreeViewPaths->SetVisible(true);
        RadioButtonChoosePathRemainingOnes->SetText(UiText(uitext::kDetectedPrograms));
        TreeViewPaths->BeginUpdate();
        for (size_t i = 0; i < candidates.size(); ++i) {
            const TCadAppInstalled& app = candidates[i];
            std::string version;
            DbInstallThings->GetCadAppVersion(app.Folder, app.Product, version);
            std::string name = GeneralMod ? GeneralMod->GetProductDisplayName(app.Product) : std::string();
            const std::string folder = StripV3Folder(app.Folder);
            if (i == 0) TextBoxPathChooseManuallyPath->SetText(folder);
            const char first = version.empty() ? '\0' : version[0];
            const int flag = (first == '7' || first == '3') ? 0 : 1;
            if (IsProductVersionShown(app.Product, flag)) name += " " + version;
            TreeViewItem* item = TreeViewPaths->AddItem(UiFormat(uitext::kDetectedProgramItem, {name, folder}));
            TreeItemCadApps[item] = TCadAppInstalled{app.Product, folder};
        }
        TreeViewPaths->EndUpdate();
        TreeViewPaths->SetHeight(22.0f * static_cast<float>(TreeViewPaths->Count()));
    }
    RadioButtonChoosePathChooseManually->SetText(UiText(uitext::kManualFolder));
    TextChoosePathChooseManuallyWarning->SetText(
        UiText(DbInstallThings->AnyDatabaseNeedsFdbFormat() ? uitext::kInvalidFolderFdb : uitext::kInvalidFolder));
    TextChoosePathChooseManuallyWarning->SetVisible(false);
    ManualCadApp = TCadAppInstalled{plNone, ""};

    RadioButton* initial = RadioButtonChoosePathRemainingOnes->Visible() ? RadioButtonChoosePathRemainingOnes
                                                                         : RadioButtonChoosePathChooseManually;
    initial->SetIsChecked(true);
    RadioButtonChoosePathChange(initial);
}

void TFormMainDbInstall::SelectFirstTreeItem() {
    const bool wasEnabled = TreeViewPaths->Enabled();
    TreeViewPaths->SetEnabled(true);
    TreeViewPaths->BeginUpdate();
    if (TreeViewPaths->Count() > 0) {
        // On, off, on: the change of tick makes item 0 the only ticked one.
        TreeViewItem* first = TreeViewPaths->ItemByIndex(0);
        first->SetIsChecked(true);
        first->SetIsChecked(false);
        first->SetIsChecked(true);
    }
    TreeViewPaths->EndUpdate();
    TreeViewPaths->SetEnabled(wasEnabled);
}

TreeViewItem* TFormMainDbInstall::FirstCheckedTreeItem(TreeView* tree) const {
    if (!tree) return nullptr;
    for (int i = 0; i < tree->Count(); ++i)
        if (tree->ItemByIndex(i)->IsChecked()) return tree->ItemByIndex(i);
    return nullptr;
}

void TFormMainDbInstall::CheckTreeItemExclusively(TreeViewItem* item) {
    TreeViewPaths->BeginUpdate();
    if (!item) item = TreeViewPaths->Selected();
    if (item) {
        for (int i = 0; i < TreeViewPaths->Count(); ++i) {
            TreeViewItem* it = TreeViewPaths->ItemByIndex(i);
            it->SetIsChecked(it == item);
        }
        TreeViewPaths->SetSelected(item);
    } else if (TreeViewPaths->Count() > 0) {
        for (int i = 0; i < TreeViewPaths->Count(); ++i) TreeViewPaths->ItemByIndex(i)->SetIsChecked(i == 0);
        TreeViewPaths->SetSelected(TreeViewPaths->ItemByIndex(0));
    }
    TreeViewPaths->EndUpdate();
}

void TFormMainDbInstall::TreeViewPathsClick(Component*) {
    Detached<NotifyEvent> off(TreeViewPaths->OnClick);
    CheckTreeItemExclusively(nullptr);
}

void TFormMainDbInstall::TreeViewPathsChangeCheck(TreeViewItem* item) {
    Detached<std::function<void(TreeViewItem*)>> off(TreeViewPaths->OnChangeCheck);
    CheckTreeItemExclusively(item);
}

void TFormMainDbInstall::RadioButtonChoosePathChange(Component* sender) {
    auto* radio = dynamic_cast<RadioButton*>(sender);
    if (!radio || !radio->IsChecked()) return;
    if (radio == RadioButtonChoosePathRemainingOnes) {
        TreeViewPaths->SetEnabled(true);
        TextBoxPathChooseManuallyPath->SetEnabled(false);
        ButtonChoosePathChooseManuallyBrowse->SetEnabled(false);
        if (TextChoosePathChooseManuallyWarning->Visible())
            TextChoosePathChooseManuallyWarning->SetFill(kWarningDimmed);
        ButtonMkay->SetEnabled(true);
    } else if (radio == RadioButtonChoosePathChooseManually) {
        if (TreeViewPaths->Visible()) TreeViewPaths->SetEnabled(false);
        TextBoxPathChooseManuallyPath->SetEnabled(true);
        ButtonChoosePathChooseManuallyBrowse->SetEnabled(true);
        if (TextChoosePathChooseManuallyWarning->Visible()) TextChoosePathChooseManuallyWarning->SetFill(kWarningRed);
    }
}

void TFormMainDbInstall::ButtonChoosePathChooseManuallyBrowseClick(Component*) {
    // Start in the typed folder, or the nearest folder above it that exists.
    std::string start = plat::IncludeTrailingPathDelimiter(TextBoxPathChooseManuallyPath->GetText());
    while (!plat::ExtractFileName(plat::ExcludeTrailingPathDelimiter(start)).empty() && !plat::DirectoryExists(start))
        start = plat::IncludeTrailingPathDelimiter(plat::ExtractFilePath(plat::ExcludeTrailingPathDelimiter(start)));
    if (!plat::DirectoryExists(start)) start.clear();

    const std::string prompt = UiText(DbInstallThings->GetEmbeddedDatabaseCount() < 2 ? uitext::kFolderPromptOne
                                                                                      : uitext::kFolderPromptSeveral);
    std::string offDrive;
    const std::string chosen = plat::BrowseForFolder(prompt, start, &offDrive);
    if (!chosen.empty()) TextBoxPathChooseManuallyPath->SetText(plat::IncludeTrailingPathDelimiter(chosen));
    else if (!offDrive.empty())
        // No Windows path can name it: said, and the text stays as it was.
        ShowError(UiFormat(uitext::kFolderOnNoDrive, {offDrive}));

    // Validated whether the dialog was confirmed or not.
    ValidateManualFolder();
}

bool TFormMainDbInstall::ValidateManualFolder() {
    const std::string text = TextBoxPathChooseManuallyPath->GetText();
    bool valid = false;
    const std::string drive = plat::ExtractFileDrive(text);
    if (!drive.empty() && UsableDrives.count(plat::AnsiUpperCase(drive.substr(0, 1)))) {
        static const EProductLine order[] = {plLumetraPro,     plBrenfold,    plLumetra, plLumetraSarvik,
                                             plLumetraProDemo, plLumetraDemo, plQuillon};
        for (EProductLine line : order) {
            if (valid || text.empty()) break;
            bool filesOk = false, versionOk = false;
            if (DbInstallThings->CheckCadAppFolder(text, line, filesOk, versionOk) && filesOk &&
                (versionOk || !DbInstallThings->AnyDatabaseNeedsFdbFormat())) {
                valid = true;
                ManualCadApp = TCadAppInstalled{line, text};
            }
        }
    }
    // A warning about another text (or none before) is a new one: clicks
    // that would pass it wait.
    if (!valid && !WarnedAbout(text)) clickGuard_.Arm();
    TextChoosePathChooseManuallyWarning->SetVisible(!valid);
    if (!valid) WarnedManualText = text;
    return valid;
}

bool TFormMainDbInstall::WarnedAbout(const std::string& text) const {
    return TextChoosePathChooseManuallyWarning->Visible() &&
           plat::IncludeTrailingPathDelimiter(WarnedManualText) == plat::IncludeTrailingPathDelimiter(text);
}

// With the hand-picked choice the box's current text is what counts: an
// empty text, a missing folder or a drive root gets notice 288 and is never
// taken; a program folder is taken at once; any other folder gets the
// warning and is taken when Install comes again with the same text (the
// user was told and insists). The detected programs need only exist.
bool TFormMainDbInstall::AcceptTarget() {
    const bool tree = RadioButtonChoosePathRemainingOnes->Visible() && RadioButtonChoosePathRemainingOnes->IsChecked();
    const bool manual =
        !tree && RadioButtonChoosePathChooseManually->Visible() && RadioButtonChoosePathChooseManually->IsChecked();
    if (!manual) {
        if (IsTargetInstallable()) return true;
        ShowError(UiText(uitext::kFolderRefused));
        return false;
    }
    const std::string text = TextBoxPathChooseManuallyPath->GetText();
    if (!IsInstallableFolder(text)) {
        ShowError(UiText(uitext::kFolderRefused));
        return false;
    }
    // Install while the warning has only just appeared never comes here:
    // the click guard it armed holds every press back.
    const bool warnedBefore = WarnedAbout(text);
    return ValidateManualFolder() || warnedBefore;
}

TCadAppInstalled TFormMainDbInstall::GetSelectedCadApp() {
    if (RadioButtonChoosePathRemainingOnes->Visible() && RadioButtonChoosePathRemainingOnes->IsChecked()) {
        TreeViewItem* item = FirstCheckedTreeItem(TreeViewPaths);
        auto it = item ? TreeItemCadApps.find(item) : TreeItemCadApps.end();
        return it != TreeItemCadApps.end() ? it->second : TCadAppInstalled{plNone, ""};
    }
    if (RadioButtonChoosePathChooseManually->Visible() && RadioButtonChoosePathChooseManually->IsChecked()) {
        if (TextChoosePathChooseManuallyWarning->Visible())
            return TCadAppInstalled{plNone,
                                    plat::IncludeTrailingPathDelimiter(TextBoxPathChooseManuallyPath->GetText())};
        return ManualCadApp;
    }
    return TCadAppInstalled{plNone, ""};
}

std::string TFormMainDbInstall::SelectedTargetFolder() {
    const std::string folder = GetSelectedCadApp().Folder;
    return folder.empty() ? folder : plat::IncludeTrailingPathDelimiter(folder);
}

bool TFormMainDbInstall::IsTargetInstallable() { return IsInstallableFolder(GetSelectedCadApp().Folder); }

bool TFormMainDbInstall::IsInstallableFolder(const std::string& folder) {
    const std::string bare = plat::ExcludeTrailingPathDelimiter(folder);
    if (plat::Trim(bare).empty()) return false;
    const std::string drive = plat::ExtractFileDrive(bare);
    // No drive (a relative name) or nothing but the drive: never a target.
    if (drive.empty() || drive == bare) return false;
    // "." and ".." could lead back to the root.
    const std::string path = bare + plat::PathDelim;
    for (size_t begin = drive.size(), end; (end = path.find(plat::PathDelim, begin + 1)) != std::string::npos;
         begin = end) {
        const std::string part = path.substr(begin + 1, end - begin - 1);
        if (part == "." || part == "..") return false;
    }
    return plat::DirectoryExists(plat::IncludeTrailingPathDelimiter(bare));
}
