// Databases already installed in a design program: found by the description
// INI in the folder of their type, and their dates read from it.
//
// Each candidate description is read into a record of its own, so that the
// date or a flag of one description never stands in for another's: a copy
// counts by the first description with a name, and its date comes from that
// description (MDATE, else DATA, else the file's own date).
#include "engine/dodbinstall.h"
#include "engine/myfileop.h"
#include "environment/general_module.h"
#include "platform/fs/prefix.h"
#include "platform/fs/winpath.h"
#include "platform/text/ini.h"
#include "platform/text/text.h"

namespace {

constexpr const char* kInfo = "info";
constexpr const char* kDownload = "DOWNLOAD";

bool IsValidDate(const TDatabaseDate& d) { return d.Year >= 1 && d.Month >= 1 && d.Day >= 1; }

TDatabaseDate DateKey(const plat::IniFile& ini, const char* key) {
    if (!ini.ValueExists(kInfo, key)) return {};
    return ParseDatabaseDate(ini.ReadString(kInfo, key, ""));
}

// A signed 32-bit value of the download section, widened.
int64_t SizeKey(const plat::IniFile& ini, const char* key) {
    return static_cast<int64_t>(plat::StrToIntDef(ini.ReadString(kDownload, key, ""), 0));
}

}  // namespace

bool MyFileOp::ReadDatabaseIni(const std::string& path, TDatabaseBase& record) {
    if (!plat::FileExists(path)) return false;
    const plat::IniFile ini = plat::IniFile::FromHostFile(plat::Prefix::Current().ToHost(path));

    record.Name = ini.ReadString(kInfo, "BAZA", record.Name);
    record.DateText = ini.ReadString(kInfo, "DATA", record.DateText);
    record.Special = ini.ReadBool(kInfo, "SPECIAL", record.Special);
    record.Hidden = ini.ReadBool(kInfo, "HIDDEN", record.Hidden);
    record.SkipCopy = ini.ReadBool(kInfo, "SKIPCOPY", record.Hidden);
    if (ini.ValueExists(kInfo, "USERDB")) record.UserDb = ini.ReadBool(kInfo, "USERDB", record.UserDb);
    else if (ini.ValueExists(kInfo, "USER")) record.UserDb = ini.ReadBool(kInfo, "USER", record.UserDb);

    record.MDate = DateKey(ini, "MDATE");
    record.UDate = DateKey(ini, "UDATE");
    if (!IsValidDate(record.MDate) || !IsValidDate(record.UDate)) {
        const TDatabaseDate fromText = ParseDatabaseDate(record.DateText);
        const auto repair = [&](TDatabaseDate& d) {
            if (IsValidDate(d)) return;
            d = IsValidDate(fromText) ? fromText : GetFileDateParts(path);
        };
        repair(record.MDate);
        repair(record.UDate);
    }

    record.Downloaded = plat::StrToIntDef(ini.ReadString(kDownload, "LM", ""), 0) == 2;
    if (record.Downloaded) {
        record.PackedSize = SizeKey(ini, "SPACKED");
        record.UnpackedSize = SizeKey(ini, "SUPACKED");
    }
    return true;
}

bool MyFileOp::FindInstalledDatabaseDate(const std::string& programFolder, const TDatabaseEmbedded& db,
                                         TDatabaseDate& date) {
    if (!GeneralMod || programFolder.empty()) return false;
    std::vector<std::string> candidates;
    switch (db.Type) {
    case dtTiles:
        candidates = ListFiles(GeneralMod->GetDatabaseTargetFolder(programFolder, dtTiles),
                               plat::ChangeFileExt(db.TargetName, ".ini"));
        break;
    case dtInterior:
    case dtCabinets:
    case dtHhd:
        candidates = ListFiles(GeneralMod->GetDatabaseTargetFolder(programFolder, db.Type) + db.TargetName + "\\",
                               kDescriptionFiles);
        break;
    default: return false;
    }
    for (const std::string& candidate : candidates) {
        TDatabaseBase base;
        ReadDatabaseIni(candidate, base);
        date = base.MDate;
        if (!base.Name.empty()) return true;
    }
    return false;
}

TDatabaseAndTargetDatePairVec TDoDbInstallThings::GetInstalledDatabaseDates(const std::string& programFolder) {
    TDatabaseAndTargetDatePairVec result;
    for (const auto& [type, databases] : DatabasesByType) {
        for (const TDatabaseEmbedded& db : databases) {
            TDatabaseDate date;
            if (FileOp->FindInstalledDatabaseDate(programFolder, db, date)) result.emplace_back(db, date);
        }
    }
    return result;
}
