#pragma once
// Tables shared by the environment, the engine and the wizard: product lines,
// product groups, database types, database dates and checked program files.
#include <cstdint>
#include <string>
#include <vector>

// A design program of the maker; values outside 1..8 behave like None.
enum EProductLine : int32_t {
    plNone = 0,
    plLumetra = 1,
    plLumetraSarvik = 2,
    plLumetraDemo = 3,
    plBrenfold = 4,
    plLumetraPro = 5,
    plLumetraProDemo = 6,
    plQuillon = 7,
    plFenna = 8,
};

// Groups of design programs that take the same database types.
enum EProductGroup : int32_t {
    pgLumetra = 1,   // lines 1, 2, 3
    pgBrenfold = 2,  // line 4
    pgPro = 3,       // lines 5, 6
};
using EProductGroupVec = std::vector<EProductGroup>;

// Kind of a carried database; -1 when the description names no known kind.
enum EDatabaseType : int32_t {
    dtUnknown = -1,
    dtTiles = 0,
    dtInterior = 1,
    dtCabinets = 2,
    dtHhd = 3,
    dtWalls = 4,
    dtMaterials = 5,
    dtDbMaterials = 6,
};
using EDatabaseTypeVec = std::vector<EDatabaseType>;

// A date of a database copy; 0 for a part the parser did not reach.
struct TDatabaseDate {
    int Year = 0;
    int Month = 0;
    int Day = 0;
    bool operator==(const TDatabaseDate&) const = default;
};

// A file that must exist in a design program's folder, with the lowest file
// version accepted.
struct TProgramFileForCheckup {
    std::string FileName;
    int MinMajor = 0;
    int MinMinor = 0;
};
using TProgramFileForCheckupVec = std::vector<TProgramFileForCheckup>;

EDatabaseType DatabaseTypeFromName(const std::string& word);
EProductGroupVec GetProductGroupsForDatabaseType(EDatabaseType type);
bool IsPrimaryDatabaseType(EDatabaseType type);
TDatabaseDate ParseDatabaseDate(const std::string& text);
// Bytes as megabytes, "#,##0.#" with the separators of FormatSettings().
std::string FormatSizeInMegabytes(const int64_t& bytes);
bool IsProductVersionShown(EProductLine line, const int& flag);

// Number separators for the user-visible numbers. The user's Windows
// separators are not known on Linux; one setting serves every caller.
struct TFormatSettings {
    char ThousandSeparator = ',';
    char DecimalSeparator = '.';
};
TFormatSettings& FormatSettings();
