// Carried databases: the numbered description/archive resource pairs, their
// descriptions written to the work folder and read, and the map of the valid
// ones by database type.
//
// Choices made here:
// - A description's target name becomes a folder and file name below the
//   target program, so it must be one path component; a database with
//   anything else is not valid. Its display name is only shown: any text
//   counts (the installation run checks it where it becomes a folder).
//   A negative TARGETSIZE reads as 0.
// - Without a temporary folder there is no work folder: writing the
//   descriptions fails (no database) instead of using a drive's root.
// - The other-executable mode takes the file name the resource tool reports
//   only as one component inside the tool's folder, and never replaces an
//   existing target.
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include "engine/myfileop.h"
#include "environment/general_module.h"
#include "platform/fs/prefix.h"
#include "platform/fs/winpath.h"
#include "platform/text/ini.h"
#include "platform/text/lines.h"
#include "platform/text/text.h"

namespace {

std::string Numbered(const char* format, size_t n) {
    char buf[32];
    std::snprintf(buf, sizeof buf, format, static_cast<unsigned>(n));
    return buf;
}

std::string HostOf(const std::string& winPath) { return plat::Prefix::Current().ToHost(winPath); }

// The entry at the path, whatever it is (links not followed).
bool EntryExists(const std::string& winPath) {
    const std::string host = HostOf(winPath);
    struct stat st;
    return !host.empty() && ::lstat(host.c_str(), &st) == 0;
}

void RemoveFile(const std::string& winPath) {
    const std::string host = HostOf(winPath);
    struct stat st;
    if (!host.empty() && ::lstat(host.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) ::unlink(host.c_str());
}

// Clears the read-only mark of a folder itself (not of a link's target).
void ClearFolderReadOnly(const std::string& winPath) {
    const std::string host = HostOf(winPath);
    struct stat st;
    if (!host.empty() && ::lstat(host.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && (st.st_mode & S_IWUSR) == 0)
        ::chmod(host.c_str(), (st.st_mode & 07777) | S_IWUSR);
}

}  // namespace

bool IsValidPathComponent(const std::string& name) {
    if (name.empty() || name == "." || name == "..") return false;
    for (const char c : name) {
        const unsigned char u = static_cast<unsigned char>(c);
        if (u < 0x20 || c == '\\' || c == '/' || c == ':' || c == '*' || c == '?') return false;
    }
    return true;
}

bool IsValidEmbeddedDatabase(const TDatabaseEmbedded& db) {
    if (db.IniResourceName.empty() || db.ArchiveResourceName.empty() || db.IniFilePath.empty()) return false;
    if (db.Type < dtTiles || db.Type > dtDbMaterials) return false;
    if (IsPrimaryDatabaseType(db.Type) && db.Name.empty()) return false;
    if (!db.TargetName.empty() && !IsValidPathComponent(db.TargetName)) return false;
    return true;
}

std::string MyFileOp::GetExtractionWorkFolder() {
    if (!Shell || Shell->TempFolder.empty() || !GeneralMod) return {};
    return plat::IncludeTrailingPathDelimiter(plat::IncludeTrailingPathDelimiter(Shell->TempFolder) +
                                              GeneralMod->GetExtractionTempFolderName());
}

TDatabaseEmbeddedVec MyFileOp::EnumerateOwnDatabaseResources() { return EnumerateDatabaseResources("", ""); }

TDatabaseEmbeddedVec MyFileOp::EnumerateDatabaseResources(const std::string& otherExe, const std::string& resourceTool) {
    const bool own = otherExe.empty() || resourceTool.empty();
    TDatabaseEmbeddedVec result;
    for (size_t n = 1;; ++n) {
        const std::string ini = Numbered("DB%02uINI", n);
        const std::string full = Numbered("DB%02uFULL", n);
        bool counts;
        if (own) {
            counts = ResourceExists(nullptr, ini) && ResourceExists(nullptr, full);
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

bool MyFileOp::ExtractOwnDatabaseInis(TDatabaseEmbeddedVec& databases) { return ExtractDatabaseInis("", "", databases); }

bool MyFileOp::ExtractDatabaseInis(const std::string& otherExe, const std::string& resourceTool,
                                   TDatabaseEmbeddedVec& databases) {
    const bool own = otherExe.empty() || resourceTool.empty();
    const std::string work = GetExtractionWorkFolder();
    if (work.empty()) return false;
    const std::string dir = plat::ExcludeTrailingPathDelimiter(work);
    if (PathExists(dir)) {
        ClearFolderReadOnly(dir);
        DeletePath(dir, false);
    }
    if (!plat::ForceDirectories(dir)) return false;

    for (size_t i = 0; i < databases.size(); ++i) {
        TDatabaseEmbedded& db = databases[i];
        if (db.IniResourceName.empty() || db.ArchiveResourceName.empty()) return false;
        const std::string path = work + Numbered("DbIni%02u.ini", i + 1);
        const bool written = own ? ExtractResourceToFile(nullptr, db.IniResourceName, path, nullptr, nullptr) == 1
                                 : ExtractResourceWithTool(resourceTool, otherExe, path, db.IniResourceName);
        if (!written) return false;
        db.IniFilePath = path;
        if (!ReadEmbeddedDatabaseIni(db)) return false;
    }
    return true;
}

bool MyFileOp::ReadEmbeddedDatabaseIni(TDatabaseEmbedded& db) {
    if (db.IniResourceName.empty() || db.ArchiveResourceName.empty() || db.IniFilePath.empty()) return false;
    if (!plat::FileExists(db.IniFilePath)) return false;
    const plat::IniFile ini = plat::IniFile::FromHostFile(HostOf(db.IniFilePath));

    db.Name = ini.ReadString("info", "BAZA", db.Name);
    db.DateText = ini.ReadString("info", "DATA", db.DateText);
    db.MDate = ParseDatabaseDate(ini.ValueExists("info", "MDATE") ? ini.ReadString("info", "MDATE", "") : db.DateText);
    db.UDate = ParseDatabaseDate(ini.ValueExists("info", "UDATE") ? ini.ReadString("info", "UDATE", "") : db.DateText);
    db.Type = ini.ValueExists("INSTALL", "TYPE") ? DatabaseTypeFromName(ini.ReadString("INSTALL", "TYPE", "")) : dtUnknown;
    db.TargetName = ini.ReadString("INSTALL", "TARGETNAME", "");
    db.TargetSize = 0;
    if (ini.ValueExists("INSTALL", "TARGETSIZE")) {
        const int64_t size = plat::StrToInt64Def(ini.ReadString("INSTALL", "TARGETSIZE", ""), 0);
        db.TargetSize = size < 0 ? 0 : size;
    }
    db.FormatFdb = ini.ValueExists("INSTALL", "FORMATFDB") ? ini.ReadBool("INSTALL", "FORMATFDB", db.FormatFdb) : false;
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
    if (::renameat2(AT_FDCWD, src.c_str(), AT_FDCWD, dst.c_str(), RENAME_NOREPLACE) == 0) return true;
    if (errno != EXDEV) return false;
    if (!op.CopyFileBuffered(from, to, false)) return false;
    ::unlink(src.c_str());
    return true;
}

}  // namespace

bool MyFileOp::ExtractResourceWithTool(const std::string& resourceTool, const std::string& otherExe,
                                       const std::string& target, const std::string& resourceName) {
    if (!plat::FileExists(resourceTool) || !plat::FileExists(otherExe) || !Shell) return false;
    const std::string toolFolder = plat::IncludeTrailingPathDelimiter(plat::ExtractFilePath(resourceTool));
    const std::string script = toolFolder + "resource_temp.rc";
    Shell->RunAndWait(resourceTool,
                      "-extract \"" + otherExe + "\", \"" + script + "\", RCData," + resourceName + ",0");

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
