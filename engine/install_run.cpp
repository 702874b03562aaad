// The installation run: every carried archive copied out of the executable
// into the work folder (the first 40 % of the one progress scale), then each
// unpacked into the target program's folder of its type (the other 60 %).
//
// Choices made here:
// - A failed copy, a failed unpacking or a folder that cannot be made makes
//   the step's result false and gets its own log line; the other databases
//   are still installed. So does a display name that would have to become
//   a folder name (types 4 to 6 in folders of their own) and cannot. A
//   skipped database still moves the scale by its share, so the scale
//   always ends at its total.
// - Every failure is also kept in InstallFailures with its step, the host
//   path and the cause, for the final page. A picture the flattening could
//   not move counts, and so does a database folder that at the end is no
//   longer the one the run wrote into (moved away or replaced meanwhile).
// - A work folder that cannot be deleted is logged, not a failure.
// - Two archive copies whose names coincide (without regard to case) get
//   distinct folders within the work folder; the file name stays, since the
//   post-install step derives the tile database's file names from it.
// - Only our platform errors and standard exceptions are caught here; the
//   exit of a confirmed cancel unwinds untouched.
// - Every archive copy goes on every way out of the program (a cancel, the
//   exit question, a termination signal, a lost display) until the work
//   folder is removed at the end.

#include <cerrno>
#include <new>
#include <set>

#include "engine/dodbinstall.h"
#include "engine/install_files.h"
#include "engine/message_pacing.h"
#include "environment/general_module.h"
#include "environment/ui_text_numbers.h"
#include "platform/app/app.h"
#include "platform/app/exename.h"
#include "platform/app/exit_files.h"
#include "platform/error.h"
#include "platform/fs/host_files.h"
#include "platform/fs/prefix.h"
#include "platform/fs/winpath.h"
#include "platform/text/text.h"
#include "platform/ui/progress.h"

namespace {

using dbi_install::ClearReadOnly;
using dbi_install::DeleteOneFile;

void Log(const std::string& line) { dbi_install::LogInstall(line); }

int64_t SaturatedAdd(int64_t a, int64_t b) {
    int64_t sum = 0;
    if (__builtin_add_overflow(a, b, &sum)) return b < 0 ? INT64_MIN : INT64_MAX;
    return sum;
}

int64_t Clamp128(__int128 v) {
    if (v > static_cast<__int128>(INT64_MAX)) return INT64_MAX;
    if (v < static_cast<__int128>(INT64_MIN)) return INT64_MIN;
    return static_cast<int64_t>(v);
}

bool IsValidRecord(const TDatabaseEmbedded& db) { return IsValidEmbeddedDatabase(db); }

// How much of a large file goes at a time before its deletion.
constexpr int64_t kShrinkStep = int64_t{16} << 20;

// The large files below a host folder (archive copies of a gigabyte and
// more) cut down in steps, the window's messages running between them when
// due: freeing all their blocks at once in the deletion would hold the
// window. A file with other names keeps its content.
void ShrinkLargeFilesInSteps(const std::string& host) {
    std::vector<std::string> names;
    if (!plat::ReadFolderNames(host, names)) return;
    for (const std::string& name : names) {
        const std::string path = host + "/" + name;
        const plat::EntryInfo info = plat::HostEntryInfo(path);
        if (info.IsFolder()) {
            ShrinkLargeFilesInSteps(path);
            continue;
        }
        if (!info.IsFile() || info.size <= kShrinkStep) continue;
        plat::ShrinkFileInSteps(path, kShrinkStep, [] { dbi_pacing::ProcessMessagesWhenDue(); });
    }
}

// The host path of a Windows path, as a failure names it; the Windows path
// when it leads nowhere on the host.
std::string HostPathOf(const std::string& winPath) {
    const std::string host = plat::Prefix::Current().ToHost(winPath);
    return host.empty() ? winPath : host;
}

// A folder a database was installed into, and what it was when the run
// wrote into it: the run ends by checking that it is still that folder.
struct InstalledFolder {
    const TDatabaseEmbedded* db;
    std::string hostPath;
    plat::EntryInfo identity;
};

// Deletes the work folder with everything in it, if it is there; a failure
// gets its log line. False only when the deletion threw (`error` gets its
// cause): a folder that just stays is no failure of the installation.
bool RemoveWorkFolder(MyFileOp& fileOp, const std::string& workDir, int& error) {
    error = 0;
    try {
        if (MyFileOp::PathExists(workDir)) {
            ClearReadOnly(workDir);
            ShrinkLargeFilesInSteps(plat::Prefix::Current().ToHost(workDir));
            if (!fileOp.DeletePath(workDir, false)) Log("Couldn't delete the dir: " + workDir);
        }
        return true;
    } catch (const plat::PlatformError& e) {
        error = e.Error();
    } catch (const std::bad_alloc&) {
        error = ENOMEM;
    } catch (const std::exception&) {
    }
    Log("Couldn't delete the dir: " + workDir);
    return false;
}

// Sets the two bars to a run's scale, the main one at `start`.
void ResetBars(plat::ui::ProgressBar* mainBar, plat::ui::ProgressBar* itemBar, int64_t total, int64_t start) {
    if (!mainBar || !itemBar) return;
    mainBar->SetMin(0.0f);
    mainBar->SetMax(static_cast<float>(total));
    mainBar->SetValue(static_cast<float>(start));
    itemBar->SetMin(0.0f);
    itemBar->SetMax(100.0f);
    itemBar->SetValue(0.0f);
    plat::ProcessMessages();
}

// Moves the scale past one database, whether or not it was installed.
void FinishDatabase(MyFileOp& fileOp, plat::ui::ProgressBar* mainBar, plat::ui::ProgressBar* itemBar,
                    const TDatabaseEmbedded& db, float start) {
    if (mainBar && itemBar) {
        mainBar->SetValue(static_cast<float>(static_cast<long double>(start) + db.TargetSize));
        itemBar->SetValue(itemBar->Max());
        plat::ProcessMessages();
    }
    fileOp.UpdateSharedProgress(db.TargetSize, "", true);
}

// The folder a database unpacks into by its type, in `dest` ("" when it has
// none); false, logged, when its display name would have to become a folder
// name and cannot.
bool DatabaseFolder(MyFileOp& fileOp, const TDatabaseEmbedded& db, const std::string& targetFolder,
                    bool materialsInOwnFolder, std::string& dest) {
    const std::string base = GeneralMod ? GeneralMod->GetDatabaseTargetFolder(targetFolder, db.Type) : "";
    dest.clear();
    switch (db.Type) {
    case dtTiles: dest = base; break;
    case dtInterior:
    case dtCabinets:
    case dtHhd:
        // Without a name the database would land in the type folder
        // itself (for cabinets: the program folder).
        if (!db.TargetName.empty() && !base.empty()) dest = base + db.TargetName + "\\";
        break;
    case dtWalls:
    case dtMaterials:
    case dtDbMaterials:
        if (base.empty()) break;
        if (!materialsInOwnFolder) {
            dest = base;
        } else if (!db.Name.empty()) {
            // Here the display name becomes a folder name.
            if (!IsValidPathComponent(db.Name)) {
                Log("The database (" + db.Name + ") has a name that cannot be a folder name");
                return false;
            }
            dest = plat::IncludeTrailingPathDelimiter(base) + db.Name;
        } else {
            dest = plat::IncludeTrailingPathDelimiter(base) + db.ArchiveResourceName;
            const std::string old = plat::ExcludeTrailingPathDelimiter(dest);
            if (MyFileOp::PathExists(old)) fileOp.DeletePath(old, true);
        }
        break;
    default: break;
    }
    return true;
}

// The existing folder a database unpacks into; "", logged, when the database
// cannot be installed (a folder the file system refused is counted).
std::string ReadyTargetFolder(TDoDbInstallThings& engine, const TDatabaseEmbedded& db, const std::string& targetFolder,
                              bool materialsInOwnFolder) {
    MyFileOp& fileOp = *engine.FileOp;
    if (db.ArchivePath.empty()) {
        Log("The database (" + db.Name + ") is not extracted correctly");
        return "";
    }
    // A name that cannot be a folder's, or no folder for the database's
    // type: its carried description cannot be used.
    std::string dest;
    if (!DatabaseFolder(fileOp, db, targetFolder, materialsInOwnFolder, dest)) {
        engine.AddInstallFailure(db, EInstallStep::isUnpack, HostPathOf(targetFolder), 0);
        return "";
    }
    if (dest.empty()) {
        Log("The database (" + db.Name + ") has no target folder");
        engine.AddInstallFailure(db, EInstallStep::isUnpack, HostPathOf(targetFolder), 0);
        return "";
    }
    const std::string destDir = plat::ExcludeTrailingPathDelimiter(dest);
    if (!plat::DirectoryExists(destDir)) {
        errno = 0;
        if (!plat::ForceDirectories(destDir)) {
            const int error = errno != 0 ? errno : ENOENT;
            Log("Couldn't create the dir: " + destDir);
            engine.AddInstallFailure(db, EInstallStep::isUnpack, HostPathOf(destDir), error);
            return "";
        }
    }
    return dest;
}

// A materials database in a folder of its own: its files moved up out of
// the archive's folders. `dest` becomes the folder's final path.
bool FlattenOwnFolder(TDoDbInstallThings& engine, const TDatabaseEmbedded& db, std::string& dest) {
    const auto failed = [&](const std::string& what, int error, const std::string& hostPath) {
        Log("Couldn't tidy the folder " + dest + ": " + what);
        engine.FileFailures.push_back(
            {plat::WriteFailure::What::Folder, hostPath.empty() ? HostPathOf(dest) : hostPath, error});
    };
    try {
        dest = engine.FileOp->FlattenDatabaseFolder(dest, &engine.FileFailures);
    } catch (const plat::PlatformError& e) {
        failed(e.what(), e.Error(), e.HostPath());
    } catch (const std::bad_alloc& e) {
        failed(e.what(), ENOMEM, "");
    } catch (const std::exception& e) {
        failed(e.what(), 0, "");
    }
    return engine.CountFileFailures(db, EInstallStep::isFlattening);
}

// The common materials folder keeps no description of its own from this
// archive: the description files that were not there `before` go.
bool RemoveNewDescriptions(TDoDbInstallThings& engine, const TDatabaseEmbedded& db, const std::string& dest,
                           const std::vector<std::string>& before) {
    MyFileOp& fileOp = *engine.FileOp;
    const std::vector<std::string> after = fileOp.ListFiles(dest, MyFileOp::kDescriptionFiles);
    if (after.size() == before.size()) return true;
    bool result = true;
    const std::set<std::string> known(before.begin(), before.end());
    for (const std::string& path : after) {
        if (known.count(path) != 0) continue;
        if (!DeleteOneFile(path)) {
            const int error = errno;
            Log("Couldn't delete the file: " + path);
            engine.AddInstallFailure(db, EInstallStep::isUnpack, HostPathOf(path), error);
            result = false;
        }
    }
    return result;
}

}  // namespace

// Copying total: the archive bytes are 40 % of it (A / 0.4 in integers,
// rounded as the extended-precision product A * (1 / 0.4) is).
int64_t CopyProgressTotal(int64_t archiveBytes) {
    if (archiveBytes <= 0) return 0;
    return Clamp128((static_cast<__int128>(archiveBytes) * 5 - 1) / 2);
}

// Unpacking total: the unpacked bytes are 60 % of it.
int64_t UnpackProgressTotal(int64_t unpackedBytes) { return Clamp128(static_cast<__int128>(unpackedBytes) * 5 / 3); }

// The share of the unpacking total that counts as done when unpacking starts.
int64_t UnpackProgressStart(int64_t unpackTotal) { return Clamp128(static_cast<__int128>(unpackTotal) * 2 / 5); }

std::string GetDatabaseDisplayName(const TDatabaseEmbedded& db) {
    if (!db.Name.empty()) return db.Name;
    if (!db.TargetName.empty()) return db.TargetName;
    return GeneralMod ? GeneralMod->DatabaseTypeDisplayName(db.Type) : std::string();
}

void TDoDbInstallThings::AddInstallFailure(const TDatabaseEmbedded& db, EInstallStep step, const std::string& hostPath,
                                           int error) {
    InstallFailures.push_back({GetDatabaseDisplayName(db), step, hostPath, error});
}

bool TDoDbInstallThings::CountFileFailures(const TDatabaseEmbedded& db, EInstallStep step) {
    const bool none = FileFailures.empty();
    for (const plat::WriteFailure& f : FileFailures) AddInstallFailure(db, step, f.path, f.error);
    FileFailures.clear();
    return none;
}

int64_t TDoDbInstallThings::GetArchivesSize() {
    int64_t sum = 0;
    for (const auto& entry : DatabasesByType)
        for (const TDatabaseEmbedded& db : entry.second) {
            const int64_t size = FileOp->GetResourceSize(nullptr, db.ArchiveResourceName);
            if (size > 0) sum = SaturatedAdd(sum, size);
        }
    return sum;
}

int64_t TDoDbInstallThings::GetUnpackedSize() {
    int64_t sum = 0;
    for (const auto& entry : DatabasesByType)
        for (const TDatabaseEmbedded& db : entry.second)
            if (IsValidRecord(db)) sum = SaturatedAdd(sum, db.TargetSize);
    return sum;
}

bool TDoDbInstallThings::ExtractArchives(plat::ui::ProgressBar* mainBar, plat::ui::ProgressBar* itemBar,
                                         plat::ui::Text* activityText) {
    const std::string work = FileOp->GetExtractionWorkFolder();
    // Without a work folder the copies would land at a drive root.
    if (work.empty()) {
        Log("Couldn't create the dir: " + work);
        return false;
    }
    const std::string workDir = plat::ExcludeTrailingPathDelimiter(work);
    InstallFailures.clear();
    FileFailures.clear();
    // No database can be copied without the work folder: each gets the line.
    const auto noWorkFolder = [&](int error) {
        for (const auto& entry : DatabasesByType)
            for (const TDatabaseEmbedded& db : entry.second)
                AddInstallFailure(db, EInstallStep::isCopy, HostPathOf(workDir), error);
        return false;
    };
    // A work folder left over from an earlier run goes first; one that
    // cannot be deleted is logged and the run goes on, one whose deletion
    // threw ends it.
    int error = 0;
    if (!RemoveWorkFolder(*FileOp, workDir, error)) return noWorkFolder(error);
    bool result = true;
    errno = 0;
    if (!plat::ForceDirectories(workDir)) {
        error = errno != 0 ? errno : ENOENT;
        Log("Couldn't create the dir: " + workDir);
        return noWorkFolder(error);
    }

    const int64_t archiveBytes = GetArchivesSize();
    const int64_t total = CopyProgressTotal(archiveBytes);
    FileOp->InitSharedProgress(total, 0, activityText ? activityText->GetText() : std::string());

    ResetBars(mainBar, itemBar, total, 0);

    std::set<std::string> usedPaths;  // upper-cased: one file without regard to case
    int n = 1;
    for (auto& entry : DatabasesByType) {
        for (TDatabaseEmbedded& db : entry.second) {
            Log("Extracting the archive for database: " + db.Name);
            if (!IsValidRecord(db)) {
                Log("The database (" + db.Name + ") is not read correctly");
                AddInstallFailure(db, EInstallStep::isCopy, plat::ApplicationHostExeName(), 0);
                return false;
            }
            const std::string name =
                plat::ChangeFileExt(db.TargetName.empty() ? "DB" + std::to_string(n) : db.TargetName, ".7z");
            std::string path = work + name;
            for (int k = 2; usedPaths.count(plat::AnsiUpperCase(path)) != 0; ++k)
                path = work + std::to_string(k) + "\\" + name;
            usedPaths.insert(plat::AnsiUpperCase(path));

            const std::string status = plat::FormatText(UiText(uitext::kStatusCopying), {GetDatabaseDisplayName(db)});
            FileOp->UpdateSharedProgress(0, status, false);
            if (activityText) activityText->SetText(status);
            plat::ProcessMessages();

            const plat::ExitFile atExit = plat::RemoveAtExit(plat::Prefix::Current().ToHost(path));
            if (atExit == plat::kNoExitFile) Log("The archive copy " + path + " would stay if the program ended now");
            ArchiveCopiesAtExit.push_back(atExit);
            plat::WriteFailure failure;
            const int written =
                FileOp->ExtractResourceToFile(nullptr, db.ArchiveResourceName, path, mainBar, itemBar, &failure);
            plat::ProcessMessages();
            if (written == 0) {
                Log("Couldn't extract the archive of the " + db.Name + " database");
                // No refusal of the file system: the carried archive cannot be read.
                AddInstallFailure(db, EInstallStep::isCopy, HostPathOf(failure.Failed() ? failure.path : path),
                                  failure.Failed() ? failure.error : 0);
                result = false;
            } else {
                db.ArchivePath = path;
                db.ArchiveSize = FileOp->GetResourceSize(nullptr, db.ArchiveResourceName);
                Log("The " + db.Name + " database archive extracted");
            }
            ++n;
        }
    }
    return result;
}

bool TDoDbInstallThings::InstallDatabases(const std::string& targetFolder, plat::ui::ProgressBar* mainBar,
                                          plat::ui::ProgressBar* itemBar, plat::ui::Text* activityText,
                                          bool materialsInOwnFolder) {
    const std::string work = FileOp->GetExtractionWorkFolder();
    const std::string workDir = plat::ExcludeTrailingPathDelimiter(work);
    bool result = true;

    std::vector<InstalledFolder> installed;
    const int64_t total = UnpackProgressTotal(GetUnpackedSize());
    const int64_t start0 = UnpackProgressStart(total);
    ResetBars(mainBar, itemBar, total, start0);
    FileOp->InitSharedProgress(total, start0, "");

    for (auto& entry : DatabasesByType) {
        for (TDatabaseEmbedded& db : entry.second) {
            Log("Installing the database: " + db.Name);
            if (!IsValidRecord(db)) {
                Log("The database (" + db.Name + ") is not extracted correctly");
                AddInstallFailure(db, EInstallStep::isUnpack, plat::ApplicationHostExeName(), 0);
                return false;
            }
            const float skipStart = mainBar ? mainBar->Value() : 0.0f;
            std::string dest = ReadyTargetFolder(*this, db, targetFolder, materialsInOwnFolder);
            if (dest.empty()) {
                result = false;
                FinishDatabase(*FileOp, mainBar, itemBar, db, skipStart);
                continue;
            }

            const std::string status =
                plat::FormatText(UiText(uitext::kStatusInstalling), {GetDatabaseDisplayName(db)});
            if (activityText) activityText->SetText(status);
            FileOp->UpdateSharedProgress(0, status, false);
            plat::ProcessMessages();

            const float start = mainBar ? mainBar->Value() : 0.0f;
            const bool commonMaterials = db.Type == dtMaterials && !materialsInOwnFolder;
            std::vector<std::string> before;
            if (commonMaterials) before = FileOp->ListFiles(dest, MyFileOp::kDescriptionFiles);

            // What the folder is as the run starts writing into it.
            const plat::EntryInfo identity = plat::HostTargetInfo(HostPathOf(plat::ExcludeTrailingPathDelimiter(dest)));
            plat::WriteFailure failure;
            const bool unpackedOk = FileOp->UnpackArchive(db.ArchivePath, dest, mainBar, itemBar, &failure);
            db.InstallFolder = dest;
            FinishDatabase(*FileOp, mainBar, itemBar, db, start);
            if (unpackedOk) {
                Log("The " + db.Name + " database installed");
            } else {
                Log("Couldn't install the " + db.Name + " database");
                AddInstallFailure(db, EInstallStep::isUnpack,
                                  failure.path.empty() ? HostPathOf(db.ArchivePath) : failure.path, failure.error);
                result = false;
            }

            if (db.Type == dtMaterials) {
                const bool tidied = materialsInOwnFolder ? FlattenOwnFolder(*this, db, dest)
                                                         : RemoveNewDescriptions(*this, db, dest, before);
                if (!tidied) result = false;
            }
            installed.push_back({&db, HostPathOf(plat::ExcludeTrailingPathDelimiter(dest)), identity});
        }
    }

    // Each database's folder must still be the one the run wrote into: one
    // moved away (or replaced) meanwhile holds nothing where the user chose.
    for (const InstalledFolder& f : installed) {
        if (plat::HostTargetInfo(f.hostPath).SameObject(f.identity)) continue;
        Log("The folder " + f.hostPath + " is no longer the one the " + f.db->Name + " database was installed into");
        AddInstallFailure(*f.db, EInstallStep::isUnpack, f.hostPath, ENOENT);
        result = false;
    }

    // Every database is in place: a work folder left behind is logged, not
    // a failed installation.
    int error = 0;
    if (!workDir.empty()) RemoveWorkFolder(*FileOp, workDir, error);
    if (!MyFileOp::PathExists(workDir)) {
        for (const plat::ExitFile entry : ArchiveCopiesAtExit) plat::DropAtExit(entry);
        ArchiveCopiesAtExit.clear();
    }
    return result;
}
