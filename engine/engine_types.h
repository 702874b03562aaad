#pragma once
// Records shared by the engine and the wizard: carried databases, installed
// databases and installed design programs.
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "environment/types.h"

namespace plat {
class IniFile;
}

// One carried database: a description/archive resource pair.
struct TDatabaseEmbedded {
    std::string IniResourceName;
    std::string ArchiveResourceName;
    std::string IniFilePath;
    std::string InstallFolder;
    std::string Name;
    std::string DateText;
    TDatabaseDate MDate;
    TDatabaseDate UDate;
    EDatabaseType Type = dtUnknown;
    std::string TargetName;
    int64_t TargetSize = 0;
    bool FormatFdb = false;
    std::string ArchivePath;
    int64_t ArchiveSize = 0;
};
using TDatabaseEmbeddedVec = std::vector<TDatabaseEmbedded>;
// Walked in ascending type order, each vector in its order: the order of installation.
using TDatabaseEmbeddedVecAfterTypeMap = std::map<EDatabaseType, TDatabaseEmbeddedVec>;

// Whether a carried database can be installed: both resource names and the
// description path set, a known type, a name for the types that need one,
// and a target name that is usable as one path component.
bool IsValidEmbeddedDatabase(const TDatabaseEmbedded& database);
// Why IsValidEmbeddedDatabase is false, "" when it is true.
std::string EmbeddedDatabaseProblem(const TDatabaseEmbedded& database);
// One path component: not empty, not "." or "..", none of \ / : * ? and no
// control character.
bool IsValidPathComponent(const std::string& name);
// Fills the name, dates, type, target name, unpacked size and format flag of
// a carried database from its description (sections "info" and "INSTALL").
void ReadDatabaseDescription(const plat::IniFile& description, TDatabaseEmbedded& database);

// What the description of an installed database holds.
struct TDatabaseBase {
    std::string Name;
    std::string DateText;
    bool UserDb = false;
    bool Special = false;
    bool Downloaded = false;
    bool Hidden = false;
    bool SkipCopy = false;
    TDatabaseDate MDate;
    TDatabaseDate UDate;
    int64_t PackedSize = 0;
    int64_t UnpackedSize = 0;
};

// A carried database and the MDATE of its copy already installed in the target.
using TDatabaseAndTargetDatePairVec = std::vector<std::pair<TDatabaseEmbedded, TDatabaseDate>>;

// An installed design program.
struct TCadAppInstalled {
    EProductLine Product = plNone;
    std::string Folder;  // with a trailing path delimiter; "" = none
};
using TCadAppInstalledVec = std::vector<TCadAppInstalled>;

// A local drive that can take an installation.
struct TLogicalDriveFound {
    std::string DriveLetter;  // the letter alone, upper case
    int64_t FreeBytes = 0;
    int64_t TotalBytes = 0;
    bool operator==(const TLogicalDriveFound&) const = default;
};
using TLogicalDriveFoundVec = std::vector<TLogicalDriveFound>;

// The steps of an installation run that can fail on one database.
enum class EInstallStep { isCopy, isUnpack, isFlattening, isDocumentCopy, isModelRewrite, isFinish };

// What one step could not do for one database: shown on the final page and
// written to the debug output.
struct TInstallFailure {
    std::string Database;  // its display name
    EInstallStep Step = EInstallStep::isCopy;
    std::string Path;  // the host path it failed on
    int Error = 0;     // errno value; 0 for damaged data
    bool operator==(const TInstallFailure&) const = default;
};
using TInstallFailureVec = std::vector<TInstallFailure>;
