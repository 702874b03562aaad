/*
 * Checks the free functions and module methods around database types: name lookup, product groups,
 * the primary range, date parsing, megabyte formatting, per-type target folders and display names.
 * The plain TEST cases need no environment; the TEST_F cases use the EnvTest fixture's module and
 * its C: drive for folder and text lookups.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "environment/general_module.h"
#include "tests/environment/env_fixture.h"

using DbTypesTest = EnvTest;

TEST(DatabaseTypes, FromNameIsExactAndCaseSensitive) {
    EXPECT_EQ(DatabaseTypeFromName("TILES"), dtTiles);
    EXPECT_EQ(DatabaseTypeFromName("DB_MATERIALS"), dtDbMaterials);
    EXPECT_EQ(DatabaseTypeFromName("MATERIALS"), dtMaterials);
    EXPECT_EQ(DatabaseTypeFromName("tiles"), dtUnknown);
    EXPECT_EQ(DatabaseTypeFromName(" HHD"), dtUnknown);
    EXPECT_EQ(DatabaseTypeFromName(""), dtUnknown);
}

TEST(DatabaseTypes, GroupsAndPrimary) {
    using G = EProductGroupVec;
    EXPECT_EQ(GetProductGroupsForDatabaseType(dtTiles), (G{pgPro, pgLumetra, pgBrenfold}));
    EXPECT_EQ(GetProductGroupsForDatabaseType(dtInterior), (G{pgPro, pgBrenfold, pgLumetra}));
    EXPECT_EQ(GetProductGroupsForDatabaseType(dtHhd), (G{pgPro, pgBrenfold}));
    EXPECT_EQ(GetProductGroupsForDatabaseType(dtDbMaterials), (G{pgPro, pgLumetra, pgBrenfold}));
    EXPECT_TRUE(GetProductGroupsForDatabaseType(dtUnknown).empty());
    // A value past the last named type, here 7, gets no groups, the same as dtUnknown.
    EXPECT_TRUE(GetProductGroupsForDatabaseType(static_cast<EDatabaseType>(7)).empty());
    // Only values 0 to 3 count as primary; -1 and 4 to 7 do not.
    for (int t = -1; t <= 7; ++t)
        EXPECT_EQ(IsPrimaryDatabaseType(static_cast<EDatabaseType>(t)), t >= 0 && t <= 3) << t;
}

TEST(DatabaseTypes, ParseDatabaseDate) {
    struct Case {
        const char* in;
        int y, m, d;
    };
    // Year, month and day are read in order, each after a dash; reading stops at the first
    // character that does not fit and the rest stay 0. Month and day take at most two characters,
    // sign included, so "2020-123-4" gives month 12 and stops at the 3, and "2020--12-01" gives
    // month -1. Spaces before a number are skipped, a space before a dash is not, and a year
    // outside int range zeroes all three.
    const Case cases[] = {
        {"2020-11-03", 2020, 11, 3},
        {"2020-1-3", 2020, 1, 3},
        {"2020/11/03", 2020, 0, 0},
        {"2020-123-4", 2020, 12, 0},
        {"", 0, 0, 0},
        {" 2020- 1- 3", 2020, 1, 3},
        {"2020-1 -3", 2020, 1, 0},
        {"0x10-1-1", 0, 0, 0},
        {"2020--12-01", 2020, -1, 0},
        {"2020-+12-01", 2020, 1, 0},
        {"2020-0012-1", 2020, 0, 0},
        {"2020-1-123", 2020, 1, 12},
        {"-2147483648-1-1", -2147483648, 1, 1},
        {"2147483648-1-1", 0, 0, 0},
        {"2020-05", 2020, 5, 0},
        {"-", 0, 0, 0},
        {"2020-", 2020, 0, 0},
    };
    for (const Case& c : cases) {
        const TDatabaseDate d = ParseDatabaseDate(c.in);
        EXPECT_EQ(d, (TDatabaseDate{c.y, c.m, c.d})) << c.in << " -> " << d.Year << "," << d.Month << "," << d.Day;
    }
}

TEST(DatabaseTypes, FormatSizeInMegabytes) {
    struct Case {
        int64_t bytes;
        const char* want;
    };
    // Bytes are divided by 1048576 and rounded to one decimal, a trailing .0 dropped and a comma
    // put every three integer digits: 1310720 is 1.25 MB and shows 1.3, 1090519 is about 1.04999
    // and shows 1, 1073689396 rounds up to 1,024. A negative value that rounds to zero shows 0,
    // not -0.
    const Case cases[] = {
        {1572864, "1.5"},
        {0, "0"},
        {1073741824, "1,024"},
        {1310720, "1.3"},
        {1090519, "1"},
        {52428, "0"},
        {52429, "0.1"},
        {1073689395, "1,023.9"},
        {1073689396, "1,024"},
        {INT64_MAX, "8,796,093,022,208"},
        {-1, "0"},
        {-1572864, "-1.5"},
        {INT64_MIN, "-8,796,093,022,208"},
        {1048576LL * 1234567, "1,234,567"},
    };
    for (const Case& c : cases) EXPECT_EQ(FormatSizeInMegabytes(c.bytes), c.want) << c.bytes;
    // FormatSettings is shared state, so it is saved and restored; with a space for thousands and
    // a comma for decimals, 2048.5 MB shows as 2 048,5.
    TFormatSettings saved = FormatSettings();
    FormatSettings() = {' ', ','};
    EXPECT_EQ(FormatSizeInMegabytes(1048576LL * 2048 + 524288), "2 048,5");
    FormatSettings() = saved;
}

TEST_F(DbTypesTest, TargetFolders) {
    mod->WindowsLanguageCode = "lang1";
    mod->ProgramMode = 4;
    EXPECT_EQ(mod->GetDatabaseTargetFolder("C:\\P", dtTiles), "C:\\P\\Plytki\\");
    // Cabinets go straight into the given folder, which keeps its single trailing backslash.
    EXPECT_EQ(mod->GetDatabaseTargetFolder("C:\\P\\", dtCabinets), "C:\\P\\");
    EXPECT_EQ(mod->GetDatabaseTargetFolder("C:\\P", dtInterior), "C:\\P\\dodatki\\");
    EXPECT_EQ(mod->GetDatabaseTargetFolder("C:\\P", dtHhd), "C:\\P\\AGD\\");
    EXPECT_EQ(mod->GetDatabaseTargetFolder("C:\\P", dtWalls), "C:\\P\\WALLS\\");
    EXPECT_EQ(mod->GetDatabaseTargetFolder("C:\\P", dtDbMaterials), "C:\\P\\DB_MATERIALS\\");
    EXPECT_EQ(mod->GetDatabaseTargetFolder("C:\\P", dtUnknown), "");
    EXPECT_EQ(mod->GetDatabaseTargetFolder("", dtTiles), "");  // never a folder at the drive root

    // Materials: the localized folder only when the target has it.
    EXPECT_EQ(mod->GetDatabaseTargetFolder("C:\\P", dtMaterials), "C:\\P\\Materialy\\");
    std::filesystem::create_directories(HostC("P/materials"));  // other case on disk still counts
    EXPECT_EQ(mod->GetDatabaseTargetFolder("C:\\P", dtMaterials), "C:\\P\\Materials\\");
    mod->WindowsLanguageCode = "lang14";
    // With lang14 the localized name is chosen even though a materials folder now exists.
    EXPECT_EQ(mod->GetDatabaseTargetFolder("C:\\P", dtMaterials), "C:\\P\\Materialy\\");
    mod->WindowsLanguageCode = "lang1";
    mod->SetMaterialsFolderOverride("DB_MATERIALS");
    EXPECT_TRUE(mod->MaterialsFolderOverridden);
    EXPECT_EQ(mod->GetDatabaseTargetFolder("C:\\P", dtMaterials), "C:\\P\\DB_MATERIALS\\");
}

TEST_F(DbTypesTest, DisplayNames) {
    UseTexts("\xEF\xBB\xBF[LANG1]\r\n144=Tiles\r\n145=Interior\r\n149=Materials\r\n150=Another\r\n\r\n\r\n");
    mod->ClearTexts();
    mod->LoadTexts("lang1");
    EXPECT_EQ(mod->DatabaseTypeDisplayName(dtTiles), "Tiles");
    EXPECT_EQ(mod->DatabaseTypeDisplayName(dtInterior), "Interior");
    EXPECT_EQ(mod->DatabaseTypeDisplayName(dtDbMaterials), mod->DatabaseTypeDisplayName(dtMaterials));
    EXPECT_EQ(mod->DatabaseTypeDisplayName(dtUnknown), "Another");
    EXPECT_EQ(mod->DatabaseTypeDisplayName(static_cast<EDatabaseType>(9)), "Another");
}
