// The wizard's engine interface over the real engine: plain forwarding.
#include <utility>

#include "engine/dodbinstall.h"
#include "engine/shellops.h"
#include "platform/fs/prefix.h"
#include "wizard/engine_facade.h"

namespace {

// Maps a write failure to the matching start-up problem and keeps its path and errno. A failure of
// kind Nothing gives the default spNone, so for the caller "nothing failed here" and "no problem"
// are the same answer.
TStartupProblem NotWritten(const plat::WriteFailure& failure) {
    switch (failure.what) {
    case plat::WriteFailure::What::Folder: return {TStartupProblem::spFolderNotWritten, failure.path, failure.error};
    case plat::WriteFailure::What::File: return {TStartupProblem::spFileNotWritten, failure.path, failure.error};
    case plat::WriteFailure::What::Nothing: break;
    }
    return {};
}

// Owns the engine alone and forwards each call to it or to its FileOp. The engine pointer must not
// be null, because every override dereferences it without a check.
class TRealWizardEngine final : public TWizardEngine {
public:
    explicit TRealWizardEngine(std::unique_ptr<TDoDbInstallThings> things) : things_(std::move(things)) {}

    int GetEmbeddedDatabaseCount() override { return things_->GetEmbeddedDatabaseCount(); }
    TDatabaseEmbeddedVecAfterTypeMap GetDatabasesByType() override { return things_->DatabasesByType; }
    bool EnsureArchiverDlls() override { return things_->EnsureArchiverDlls(); }
    bool LoadLicenceText(plat::ui::RichEdit* target) override { return things_->LoadLicenceText(target); }
    void FatalError(const std::string& text) override { things_->FatalError(text); }
    // Reads the refusal from the shell that the engine's file operations hold; an empty string
    // means no folder was refused.
    std::string RefusedTempFolder() override { return things_->FileOp->Shell->TempFolderRefused; }
    // The checks run in a fixed order and the first that hits wins: our own prefix could not be
    // made, the prefix folder state, drive C:, then a write failure. For example, with a whole
    // prefix, drive C: present and no database, the description write failure decides. If that
    // failure is Nothing, spNone comes back and the caller falls back to its own texts.
    TStartupProblem StartupProblem() override {
        const plat::Prefix& prefix = plat::Prefix::Current();
        // Our own prefix that could not be made is named as such, not as a
        // prefix that is missing.
        if (prefix.CreationFailure().Failed()) return NotWritten(prefix.CreationFailure());
        // Only a prefix that is a folder goes on to the drive check; the other two states name the
        // prefix's host folder.
        switch (prefix.GetFolderState()) {
        case plat::Prefix::FolderState::Missing: return {TStartupProblem::spPrefixMissing, prefix.HostDir()};
        case plat::Prefix::FolderState::NotAFolder: return {TStartupProblem::spPrefixNotAFolder, prefix.HostDir()};
        case plat::Prefix::FolderState::Folder: break;
        }
        // Without drive C: there is no temporary folder, so no database.
        if (!prefix.FindDrive('C')) return {TStartupProblem::spPrefixNoDriveC, prefix.HostDir()};
        // The database count picks which failure explains the stop. With no database, the failure
        // is in writing the descriptions; with databases, start-up stopped at the library files,
        // so their write failure is reported.
        if (things_->GetEmbeddedDatabaseCount() <= 0) return NotWritten(things_->FileOp->DescriptionWriteFailure);
        return NotWritten(things_->LibraryWriteFailure);
    }
    TLogicalDriveFoundVec FindUsableDrives() override { return things_->FileOp->FindUsableDrives(); }
    bool ConfirmExit() override { return things_->ConfirmExit(); }
    TCadAppInstalledVec GetCadAppCandidates() override { return things_->GetCadAppCandidates(); }
    bool GetCadAppVersion(const std::string& folder, EProductLine line, std::string& version) override {
        return things_->GetCadAppVersion(folder, line, version);
    }
    bool CheckCadAppFolder(const std::string& folder, EProductLine line, bool& filesOk, bool& versionOk) override {
        return things_->CheckCadAppFolder(folder, line, filesOk, versionOk);
    }
    bool AnyDatabaseNeedsFdbFormat() override { return things_->AnyDatabaseNeedsFdbFormat(); }
    bool IsCadAppRunning() override { return things_->IsCadAppRunning(); }
    int64_t GetDriveFreeBytesOfLetter(const std::string& letter) override {
        return things_->FileOp->GetDriveFreeBytesOfLetter(letter);
    }
    TDatabaseAndTargetDatePairVec GetInstalledDatabaseDates(const std::string& programFolder) override {
        return things_->GetInstalledDatabaseDates(programFolder);
    }
    bool IsVorlenDllNew(const std::string& programFolder) override { return things_->IsVorlenDllNew(programFolder); }
    bool IsVorlenDllOld(const std::string& programFolder) override { return things_->IsVorlenDllOld(programFolder); }
    bool ExtractArchives(plat::ui::ProgressBar* mainBar, plat::ui::ProgressBar* itemBar,
                         plat::ui::Text* activityText) override {
        return things_->ExtractArchives(mainBar, itemBar, activityText);
    }
    bool InstallDatabases(const std::string& targetFolder, plat::ui::ProgressBar* mainBar,
                          plat::ui::ProgressBar* itemBar, plat::ui::Text* activityText,
                          bool materialsInOwnFolder) override {
        return things_->InstallDatabases(targetFolder, mainBar, itemBar, activityText, materialsInOwnFolder);
    }
    bool FinishInstallForVorlen(const std::string& programFolder) override {
        return things_->FinishInstallForVorlen(programFolder);
    }
    // Returned by value from the engine's list, in the order the engine recorded it.
    TInstallFailureVec GetInstallFailures() override { return things_->InstallFailures; }
    // Hands out the owned engine without giving up ownership, so the pointer is only good while
    // this adapter lives.
    TDoDbInstallThings* Things() override { return things_.get(); }

private:
    std::unique_ptr<TDoDbInstallThings> things_;
};

}  // namespace

// Builds the engine with its start-up constructor before wrapping it, so the start-up work is done
// when this returns.
std::unique_ptr<TWizardEngine> MakeWizardEngine() {
    return std::make_unique<TRealWizardEngine>(std::make_unique<TDoDbInstallThings>());
}

// Ownership passes to the adapter; a null engine would be dereferenced by the first call.
std::unique_ptr<TWizardEngine> MakeWizardEngine(std::unique_ptr<TDoDbInstallThings> things) {
    return std::make_unique<TRealWizardEngine>(std::move(things));
}
