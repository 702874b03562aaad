#pragma once
// The database installation engine: the carried databases grouped by type,
// the design programs that can take them, and the file-operations worker.
// One engine is created at start-up and lives until the process ends; every
// way out of the program is an immediate process exit.
//
// Its operations are spread over several source files of this folder, one per
// concern (construction, detection, archive library and licence, installed
// databases, the installation run, the post-install step).
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/engine_types.h"
#include "engine/myfileop.h"
#include "environment/types.h"
#include "platform/app/exit_files.h"
#include "platform/fs/write_failure.h"

namespace plat::ui {
class ProgressBar;
class Text;
class RichEdit;
}  // namespace plat::ui

class TDoDbInstallThings {
public:
    // Start-up: builds the worker, reads the carried databases and finds the
    // target programs.
    TDoDbInstallThings();
    // For tests and tools: takes a ready worker and database map, and does no
    // start-up work (no detection, empty program lists).
    TDoDbInstallThings(std::unique_ptr<MyFileOp> fileOp, TDatabaseEmbeddedVecAfterTypeMap databases);
    ~TDoDbInstallThings();
    TDoDbInstallThings(const TDoDbInstallThings&) = delete;
    TDoDbInstallThings& operator=(const TDoDbInstallThings&) = delete;

    // Members, in this order, so that destruction runs worker first, then the
    // program lists from the last to the first, then the database map.
    TDatabaseEmbeddedVecAfterTypeMap DatabasesByType;
    TCadAppInstalled CommandLineApp;
    TCadAppInstalledVec Group1Apps;
    TCadAppInstalledVec Group2Apps;
    TCadAppInstalledVec Group3Apps;
    TCadAppInstalledVec Group1OldApps;
    TCadAppInstalledVec Group2OldApps;
    TCadAppInstalledVec CandidateApps;
    int ConvertedDwxCount = 0;
    std::unique_ptr<MyFileOp> FileOp;
    // The archive copies in the work folder, removed on every way out of the
    // program until the work folder goes.
    std::vector<plat::ExitFile> ArchiveCopiesAtExit;
    // What the installation run could not do, in the order it happened; the
    // copy step starts the list anew.
    TInstallFailureVec InstallFailures;
    // The files the operation under way could not write (host paths), until
    // its step counts them under its database.
    std::vector<plat::WriteFailure> FileFailures;
    void AddInstallFailure(const TDatabaseEmbedded& db, EInstallStep step, const std::string& hostPath, int error);
    // Moves FileFailures into InstallFailures; false when there were any.
    bool CountFileFailures(const TDatabaseEmbedded& db, EInstallStep step);

    // --- construction -------------------------------------------------------
    void LoadEmbeddedDatabases();

    // --- accessors and the two ways out ---------------------------------------
    // Number of databases (records, not types).
    int GetEmbeddedDatabaseCount() const;
    // A copy of CandidateApps.
    TCadAppInstalledVec GetCadAppCandidates() const;
    // Asks whether to leave; Yes ends the process with exit code 2, No gives
    // false and changes nothing.
    bool ConfirmExit();
    // Shows the text and ends the process with exit code 3.
    [[noreturn]] void FatalError(const std::string& text);

    // --- archive library and licence ------------------------------------------
    // Puts both library files in place. Where the file system refused the
    // folder or the first file, LibraryWriteFailure says where and why (the
    // path as shown to the user).
    bool EnsureArchiverDlls();
    plat::WriteFailure LibraryWriteFailure;
    bool LoadLicenceText(plat::ui::RichEdit* target);

    // --- detection of target programs -----------------------------------------
    void DetectInstalledCadApps();
    bool CheckCadAppFolder(const std::string& folder, EProductLine line, bool& filesOk, bool& versionOk);
    bool CheckProgramFiles(const std::string& folder, const TProgramFileForCheckupVec& files, bool& filesOk,
                           bool& versionOk);
    EDatabaseTypeVec GetPresentDatabaseTypes() const;
    bool AnyDatabaseNeedsFdbFormat() const;
    bool GetCadAppVersion(const std::string& folder, EProductLine line, std::string& version);
    bool IsCadAppRunning();

    // --- installed databases --------------------------------------------------
    TDatabaseAndTargetDatePairVec GetInstalledDatabaseDates(const std::string& programFolder);

    // --- installation run -----------------------------------------------------
    // Bytes of all archive resources of this executable.
    int64_t GetArchivesSize();
    // Sum of the declared unpacked sizes of the valid databases.
    int64_t GetUnpackedSize();
    // Copies every database's archive into the work folder: the first 40 % of
    // the one progress scale. Bars and text may be null. False when anything
    // failed; databases after a failed copy are still copied.
    bool ExtractArchives(plat::ui::ProgressBar* mainBar, plat::ui::ProgressBar* itemBar, plat::ui::Text* activityText);
    // Unpacks every copied archive into the target program's folder of its
    // type: the remaining 60 %. Removes the work folder at the end. False when
    // anything failed; the other databases are still installed.
    bool InstallDatabases(const std::string& targetFolder, plat::ui::ProgressBar* mainBar,
                          plat::ui::ProgressBar* itemBar, plat::ui::Text* activityText, bool materialsInOwnFolder);

    // --- post-install step by tile-library version ------------------------------
    bool IsVorlenDllNew(const std::string& programFolder);
    bool IsVorlenDllOld(const std::string& programFolder);
    // False when a file it had to rewrite, delete or copy could not be; the
    // step goes on with everything else.
    bool FinishInstallForVorlen(const std::string& programFolder);
    // Rewrites every ".dwx" model file of a version above 203 under the folder
    // (or the one file) as version 203. False when a file failed or the walk
    // met an error.
    bool ConvertDwxFilesInTree(const std::string& path);
    // Appends every ".pdf" file under the folder, in walk order.
    bool CollectPdfFiles(const std::string& path, std::vector<std::string>& list);
    // False only when a file that needed rewriting could not be rewritten.
    bool ConvertDwxFileTo203(const std::string& path);
    bool RemoveFdbIfMdbExists(const TDatabaseEmbedded& db);
    bool RemoveMdbIfFdbExists(const TDatabaseEmbedded& db);
    bool ReplaceGrenmark2014Pdfs(const TDatabaseEmbedded& db);
};

// The standard message box of a start-up that cannot go on, before the
// message window exists (as FatalError shows it then).
void ShowStartupNotice(const std::string& text);

// The name shown for a database: its name, else its target name, else the
// display name of its type.
std::string GetDatabaseDisplayName(const TDatabaseEmbedded& db);

// The one progress scale of an installation. Copying fills the first 40 %:
// its total is the archive bytes / 0.4 (0 for no bytes). Unpacking fills the
// rest: its total is the unpacked bytes / 0.6, of which the first 40 % count
// as done when it starts. Exact integer arithmetic in place of divisions by
// 0.4 and 0.6 in extended precision, with the same results far beyond any
// real size; results saturate.
int64_t CopyProgressTotal(int64_t archiveBytes);
int64_t UnpackProgressTotal(int64_t unpackedBytes);
int64_t UnpackProgressStart(int64_t unpackTotal);
