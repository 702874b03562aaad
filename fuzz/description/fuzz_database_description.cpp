// Fuzz target over the reader of a carried database's description (the bytes
// of a DBnnINI resource, UTF-16 with a BOM in practice) and the validity
// rules applied to what it read. Beyond "no crash, no undefined behaviour": the
// unpacked size is never negative, and a database that counts as valid has a
// known type and names that are single path components.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "engine/engine_types.h"
#include "platform/text/ini.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    TDatabaseEmbedded db;
    db.IniResourceName = "DB01INI";
    db.ArchiveResourceName = "DB01FULL";
    db.IniFilePath = "C:\\work\\DbIni01.ini";
    ReadDatabaseDescription(plat::IniFile::FromBytes(bytes), db);
    if (db.TargetSize < 0) __builtin_trap();
    if (db.Type < dtUnknown || db.Type > dtDbMaterials) __builtin_trap();
    if (IsValidEmbeddedDatabase(db)) {
        if (db.Type == dtUnknown) __builtin_trap();
        if (!db.TargetName.empty() && !IsValidPathComponent(db.TargetName)) __builtin_trap();
        if (IsPrimaryDatabaseType(db.Type) && db.Name.empty()) __builtin_trap();
    }
    return 0;
}
