#pragma once
// The engine operations the wizard window calls, behind one small interface:
// the window drives the real engine through MakeWizardEngine, and its tests
// drive a scripted fake. The real adapter only forwards; the engine stays
// plain.
#include <cstdint>
#include <memory>
#include <string>

#include "engine/engine_types.h"
#include "environment/types.h"

class TDoDbInstallThings;

namespace plat::ui {
class ProgressBar;
class RichEdit;
class Text;
}  // namespace plat::ui

// What the start-up found wrong where it works, for the fatal message.
struct TStartupProblem {
    enum EKind { spNone, spPrefixMissing, spPrefixNotAFolder, spPrefixNoDriveC, spFolderNotWritten, spFileNotWritten };
    EKind Kind = spNone;
    // The prefix folder (host path), or the folder or file that could not be
    // written (the folder that refused it, or the entry in its way).
    std::string Path;
    int Error = 0;  // why it could not be written (errno)
};

class TWizardEngine {
public:
    virtual ~TWizardEngine() = default;

    // Start-up.
    virtual int GetEmbeddedDatabaseCount() = 0;
    virtual TDatabaseEmbeddedVecAfterTypeMap GetDatabasesByType() = 0;
    virtual bool EnsureArchiverDlls() = 0;
    virtual bool LoadLicenceText(plat::ui::RichEdit* target) = 0;
    // Shows the text and ends the process with exit code 3.
    virtual void FatalError(const std::string& text) = 0;
    // The temporary folder that was refused (a symbolic link), or "".
    virtual std::string RefusedTempFolder() { return {}; }
    // What keeps the start-up from going on, where it is more than that
    // the installer carries no usable database: a prefix that is not there
    // or not whole, or what could not be written for the databases (their
    // descriptions, or the library files EnsureArchiverDlls writes).
    virtual TStartupProblem StartupProblem() { return {}; }
    virtual TLogicalDriveFoundVec FindUsableDrives() = 0;

    // Asks whether to leave: Yes ends the process with exit code 2.
    virtual bool ConfirmExit() = 0;

    // Target choice.
    virtual TCadAppInstalledVec GetCadAppCandidates() = 0;
    virtual bool GetCadAppVersion(const std::string& folder, EProductLine line, std::string& version) = 0;
    virtual bool CheckCadAppFolder(const std::string& folder, EProductLine line, bool& filesOk, bool& versionOk) = 0;
    virtual bool AnyDatabaseNeedsFdbFormat() = 0;
    virtual bool IsCadAppRunning() = 0;
    virtual int64_t GetDriveFreeBytesOfLetter(const std::string& letter) = 0;

    // Overwrite question and installation.
    virtual TDatabaseAndTargetDatePairVec GetInstalledDatabaseDates(const std::string& programFolder) = 0;
    virtual bool IsVorlenDllNew(const std::string& programFolder) = 0;
    virtual bool IsVorlenDllOld(const std::string& programFolder) = 0;
    virtual bool ExtractArchives(plat::ui::ProgressBar* mainBar, plat::ui::ProgressBar* itemBar,
                                 plat::ui::Text* activityText) = 0;
    virtual bool InstallDatabases(const std::string& targetFolder, plat::ui::ProgressBar* mainBar,
                                  plat::ui::ProgressBar* itemBar, plat::ui::Text* activityText,
                                  bool materialsInOwnFolder) = 0;
    virtual bool FinishInstallForVorlen(const std::string& programFolder) = 0;
    // What the installation could not do, in the order it happened.
    virtual TInstallFailureVec GetInstallFailures() { return {}; }

    // The real engine behind this interface; null for a fake.
    virtual TDoDbInstallThings* Things() { return nullptr; }
};

// The real engine, built by its start-up constructor (reads the carried
// databases, finds the design programs).
std::unique_ptr<TWizardEngine> MakeWizardEngine();
// Wraps an engine built elsewhere (tests, tools); takes ownership.
std::unique_ptr<TWizardEngine> MakeWizardEngine(std::unique_ptr<TDoDbInstallThings> things);
