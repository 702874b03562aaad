// What a carried database's description says, and whether the database can
// be installed. Kept apart from the resource and file handling so that the
// reader can be exercised on any bytes.
//
// Choices made here:
// - A description's target name becomes a folder and file name below the
//   target program, so it must be one path component; a database with
//   anything else is not valid. Its display name is only shown: any text
//   counts (the installation run checks it where it becomes a folder).
//   A negative TARGETSIZE reads as 0.
#include "engine/engine_types.h"
#include "platform/text/ini.h"
#include "platform/text/text.h"

bool IsValidPathComponent(const std::string& name) {
    if (name.empty() || name == "." || name == "..") return false;
    for (const char c : name) {
        const unsigned char u = static_cast<unsigned char>(c);
        if (u < 0x20 || c == '\\' || c == '/' || c == ':' || c == '*' || c == '?') return false;
    }
    return true;
}

bool IsValidEmbeddedDatabase(const TDatabaseEmbedded& db) { return EmbeddedDatabaseProblem(db).empty(); }

std::string EmbeddedDatabaseProblem(const TDatabaseEmbedded& db) {
    if (db.IniResourceName.empty() || db.ArchiveResourceName.empty() || db.IniFilePath.empty())
        return "its description was not read";
    if (db.Type < dtTiles || db.Type > dtDbMaterials)
        return "its description names no database type (TYPE in section INSTALL: TILES, INTERIOR, CABINETS, HHD, "
               "WALLS, MATERIALS or DB_MATERIALS)";
    if (IsPrimaryDatabaseType(db.Type) && db.Name.empty())
        return "its description gives no name (BAZA in section info), which every TILES, INTERIOR, CABINETS and "
               "HHD database needs";
    if (!db.TargetName.empty() && !IsValidPathComponent(db.TargetName))
        return "its target name \"" + db.TargetName + "\" (TARGETNAME in section INSTALL) is not one folder name";
    return "";
}

void ReadDatabaseDescription(const plat::IniFile& ini, TDatabaseEmbedded& db) {
    db.Name = ini.ReadString("info", "BAZA", db.Name);
    db.DateText = ini.ReadString("info", "DATA", db.DateText);
    db.MDate = ParseDatabaseDate(ini.ValueExists("info", "MDATE") ? ini.ReadString("info", "MDATE", "") : db.DateText);
    db.UDate = ParseDatabaseDate(ini.ValueExists("info", "UDATE") ? ini.ReadString("info", "UDATE", "") : db.DateText);
    db.Type =
        ini.ValueExists("INSTALL", "TYPE") ? DatabaseTypeFromName(ini.ReadString("INSTALL", "TYPE", "")) : dtUnknown;
    db.TargetName = ini.ReadString("INSTALL", "TARGETNAME", "");
    db.TargetSize = 0;
    if (ini.ValueExists("INSTALL", "TARGETSIZE")) {
        const int64_t size = plat::StrToInt64Def(ini.ReadString("INSTALL", "TARGETSIZE", ""), 0);
        db.TargetSize = size < 0 ? 0 : size;
    }
    db.FormatFdb = ini.ValueExists("INSTALL", "FORMATFDB") ? ini.ReadBool("INSTALL", "FORMATFDB", db.FormatFdb) : false;
}
