// Carried databases: the numbered description/archive resource pairs, their
// descriptions written to the work folder and read, and the map of the valid
// ones by database type.
//
// Choices made here:
// - Without a temporary folder there is no work folder: writing the
//   descriptions fails (no database) instead of using a drive's root.
// - The other-executable mode takes the file name the resource tool reports
//   only as one component inside the tool's folder, and never replaces an
//   existing target.
#include <cerrno>
#include <cstring>

#include "engine/database_resources.h"
#include "engine/myfileop.h"
#include "environment/general_module.h"
#include "platform/app/app.h"
#include "platform/fs/host_files.h"
#include "platform/fs/prefix.h"
#include "platform/fs/winpath.h"
#include "platform/text/ini.h"
#include "platform/text/lines.h"
#include "platform/text/text.h"

namespace {

// A line for the general log and the debugger output.
void Say(const std::string& line) {
    if (GeneralMod) GeneralMod->GeneralLog.push_back(line);
    plat::OutputDebugString(line);
}

// Where the list of this executable's pairs ended: a packer that let a gap
// or an empty resource through is found here.
void LogPairsEnd(size_t found, const std::string& name, int64_t size) {
    Say("Carried databases: " + std::to_string(found) + " pair(s); the list ends at " + name +
        (size == 0 ? " (empty)" : " (missing)"));
}

std::string HostOf(const std::string& winPath) { return plat::Prefix::Current().ToHost(winPath); }

// The entry at the path, whatever it is (links not followed).
bool EntryExists(const std::string& winPath) { return plat::HostEntryInfo(HostOf(winPath)).Exists(); }

void RemoveFile(const std::string& winPath) {
    const std::string host = HostOf(winPath);
    const plat::EntryInfo info = plat::HostEntryInfo(host);
    if (info.Exists() && !info.IsFolder()) plat::RemoveHostFile(host);
}

// Clears the read-only mark of a folder itself (not of a link's target).
void ClearFolderReadOnly(const std::string& winPath) {
    const std::string host = HostOf(winPath);
    if (plat::HostEntryInfo(host).IsFolder()) plat::MakeOwnerWritable(host);
}

}  // namespace

std::string MyFileOp::GetExtractionWorkFolder() {
    if (!Shell || Shell->TempFolder.empty() || !GeneralMod) return {};
    return plat::IncludeTrailingPathDelimiter(plat::IncludeTrailingPathDelimiter(Shell->TempFolder) +
                                              GeneralMod->GetExtractionTempFolderName());
}

TDatabaseEmbeddedVec MyFileOp::EnumerateOwnDatabaseResources() { return EnumerateDatabaseResources("", ""); }

TDatabaseEmbeddedVec MyFileOp::EnumerateDatabaseResources(const std::string& otherExe,
                                                          const std::string& resourceTool) {
    const bool own = otherExe.empty() || resourceTool.empty();
    TDatabaseEmbeddedVec result;
    for (size_t n = 1;; ++n) {
        const std::string ini = DatabaseIniResourceName(n);
        const std::string full = DatabaseArchiveResourceName(n);
        bool counts;
        if (own) {
            const int64_t iniSize = GetResourceSize(nullptr, ini);
            const int64_t fullSize = GetResourceSize(nullptr, full);
            counts = iniSize > 0 && fullSize > 0;
            if (!counts) {
                if (iniSize > 0) LogPairsEnd(n - 1, full, fullSize);
                else LogPairsEnd(n - 1, ini, iniSize);
            }
        } else {
            const std::string probe = plat::ExtractFilePath(otherExe) + "checkup_extract.ini";
            RemoveFile(probe);  // a stale probe would make the move fail
            counts = ExtractResourceWithTool(resourceTool, otherExe, probe, ini) && plat::FileExists(probe);
            RemoveFile(probe);
        }
        if (!counts) return result;
        TDatabaseEmbedded db;
        db.IniResourceName = ini;
        db.ArchiveResourceName = full;
        result.push_back(std::move(db));
    }
}

bool MyFileOp::ExtractOwnDatabaseInis(TDatabaseEmbeddedVec& databases) {
    return ExtractDatabaseInis("", "", databases);
}

bool MyFileOp::ExtractDatabaseInis(const std::string& otherExe, const std::string& resourceTool,
                                   TDatabaseEmbeddedVec& databases) {
    const bool own = otherExe.empty() || resourceTool.empty();
    DescriptionWriteFailure = {};
    // Without a pair the installer truly carries no database: no failure to
    // write explains that.
    const auto refused = [&](const plat::WriteFailure& failure) {
        if (databases.empty()) return false;
        DescriptionWriteFailure = failure;
        if (failure.Failed())
            Say("Carried databases: the descriptions cannot be written: " + failure.path + ": " +
                std::strerror(failure.error));
        return false;
    };
    const std::string work = GetExtractionWorkFolder();
    if (work.empty()) return refused(Shell ? Shell->TempFolderFailure : plat::WriteFailure{});
    const std::string dir = plat::ExcludeTrailingPathDelimiter(work);
    if (PathExists(dir)) {
        ClearFolderReadOnly(dir);
        DeletePath(dir, false);
    }
    plat::WriteFailure failure;
    if (!plat::ForceDirectories(dir, &failure)) return refused(failure);

    for (size_t i = 0; i < databases.size(); ++i) {
        TDatabaseEmbedded& db = databases[i];
        if (db.IniResourceName.empty() || db.ArchiveResourceName.empty()) return false;
        const std::string path = work + PairNumbered("DbIni", i + 1, ".ini");
        const bool written =
            own ? ExtractResourceToFile(nullptr, db.IniResourceName, path, nullptr, nullptr, &failure) == 1
                : ExtractResourceWithTool(resourceTool, otherExe, path, db.IniResourceName);
        if (!written) return refused(failure);
        db.IniFilePath = path;
        if (!ReadEmbeddedDatabaseIni(db)) return false;
    }
    return true;
}

bool MyFileOp::ReadEmbeddedDatabaseIni(TDatabaseEmbedded& db) {
    if (db.IniResourceName.empty() || db.ArchiveResourceName.empty() || db.IniFilePath.empty()) return false;
    if (!plat::FileExists(db.IniFilePath)) return false;
    ReadDatabaseDescription(plat::IniFile::FromHostFile(HostOf(db.IniFilePath)), db);
    return true;
}

TDatabaseEmbeddedVecAfterTypeMap MyFileOp::GroupDatabasesByType(const TDatabaseEmbeddedVec& databases) {
    TDatabaseEmbeddedVecAfterTypeMap map;
    for (const TDatabaseEmbedded& db : databases)
        if (IsValidEmbeddedDatabase(db)) map[db.Type].push_back(db);
    return map;
}

TDatabaseEmbeddedVecAfterTypeMap MyFileOp::ReadEmbeddedDatabases() {
    TDatabaseEmbeddedVec databases = EnumerateOwnDatabaseResources();
    if (!ExtractOwnDatabaseInis(databases)) return {};
    return GroupDatabasesByType(databases);
}

namespace {

// Moves a file to a target that must not exist yet; across file systems by
// copy and delete.
bool MoveFileNoReplace(MyFileOp& op, const std::string& from, const std::string& to) {
    const std::string src = HostOf(from);
    const std::string dst = HostOf(to);
    if (src.empty() || dst.empty() || EntryExists(to)) return false;
    if (plat::RenameNoReplace(src, dst)) return true;
    if (errno != EXDEV) return false;
    if (!op.CopyFileBuffered(from, to, false)) return false;
    plat::RemoveHostFile(src);
    return true;
}

}  // namespace

bool MyFileOp::ExtractResourceWithTool(const std::string& resourceTool, const std::string& otherExe,
                                       const std::string& target, const std::string& resourceName) {
    if (!plat::FileExists(resourceTool) || !plat::FileExists(otherExe) || !Shell) return false;
    const std::string toolFolder = plat::IncludeTrailingPathDelimiter(plat::ExtractFilePath(resourceTool));
    const std::string script = toolFolder + "resource_temp.rc";
    Shell->RunAndWait(resourceTool, "-extract \"" + otherExe + "\", \"" + script + "\", RCData," + resourceName + ",0");

    std::string fileName;
    if (plat::FileExists(script) && GetFileSize64(script) > 0) {
        std::vector<std::string> lines;
        if (plat::LoadLinesFromHostFile(HostOf(script), lines) && !lines.empty()) {
            const std::string& line = lines.front();
            const std::string upper = plat::AnsiUpperCase(line);
            const size_t quote = line.find('"');
            if (upper.find(plat::AnsiUpperCase(resourceName)) != std::string::npos &&
                upper.find("RCDATA") != std::string::npos && quote != std::string::npos) {
                const size_t close = line.find('"', quote + 1);
                if (close != std::string::npos) fileName = line.substr(quote + 1, close - quote - 1);
            }
        }
    }
    RemoveFile(script);
    // The tool names a file of its own folder; anything else is not taken.
    if (!IsValidPathComponent(fileName)) return false;
    const std::string extracted = toolFolder + fileName;
    if (!plat::FileExists(extracted)) return false;
    return MoveFileNoReplace(*this, extracted, target);
}
