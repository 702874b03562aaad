// The product-line and database-type tables, pinned cell by cell: one table
// per map, every row written out, so that a changed letter in any cell fails.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>

#include "environment/general_module.h"
#include "tests/environment/env_fixture.h"

namespace {

// Builds on EnvTest's module; T(n) is the text UseNumberedTexts stores under n, used to state
// expected display names by number.
class TablesTest : public EnvTest {
protected:
    // Every text number n below 300 reads "T<n>", so a display name tells
    // which number it was fetched by.
    void UseNumberedTexts() {
        std::string texts = "\xEF\xBB\xBF[LANG1]\r\n";
        for (int n = 0; n < 300; ++n) texts += std::to_string(n) + "=T" + std::to_string(n) + "\r\n";
        UseTexts(texts + "\r\n\r\n");
        // Cleared first because loading layers over whatever the table holds.
        mod->ClearTexts();
        mod->LoadTexts("lang1");
    }
    static std::string T(int n) { return "T" + std::to_string(n); }
};

TEST_F(TablesTest, ProductLines) {
    UseNumberedTexts();
    struct Row {
        int line;
        const char* code;  // "" for none
        int displayText;
        const char* internalName;
    };
    const Row rows[] = {
        {0, "", 1, "CadPellum"},
        {1, "LM", 1, "CadLumetra"},
        {2, "LMS", 2, "CadLumetraSarvik"},
        {3, "LMD", 3, "CadLumetraDemo"},
        {4, "BF", 4, "CadBrenfold"},
        {5, "LPRO", 5, "CadLumetraPro"},
        {6, "LPROD", 6, "CadLumetraProDemo"},
        {7, "QLN", 284, "CadPellum"},
        {8, "FEN", 273, "CadPellum"},
        {9, "", 1, "CadPellum"},
        {-1, "", 1, "CadPellum"},
    };
    std::map<std::string, EProductLine> codes;
    for (const Row& r : rows) {
        SCOPED_TRACE(r.line);
        const auto line = static_cast<EProductLine>(r.line);
        EXPECT_EQ(mod->ProductCodeFromLine(line), r.code);
        // Only lines with a code must round-trip through ProductLineFromCode; their pairs build
        // the map compared below.
        if (*r.code) {
            EXPECT_EQ(mod->ProductLineFromCode(r.code), line);
            codes[r.code] = line;
        }
        EXPECT_EQ(mod->GetProductDisplayName(line), T(r.displayText));
        // The internal name and log name follow ConfiguredProductLine, so it is set to each row in
        // turn.
        mod->ConfiguredProductLine = line;
        EXPECT_EQ(mod->GetProductInternalName(), r.internalName);
        EXPECT_EQ(mod->GetLogProductName(), T(r.displayText));
    }
    // The code map holds these eight and nothing else.
    EXPECT_EQ(mod->ProductLinesByCode, codes);
    EXPECT_EQ(mod->ProductCodesByLine.size(), 8u);
}

TEST_F(TablesTest, ExecutableNames) {
    struct Row {
        int line;
        const char* variant0;
        const char* variant1;
    };
    const Row rows[] = {
        {0, "CadPellum.exe", "CadPellum.exe"},
        {1, "CADLumetra.exe", "CadLumetra.exe"},
        {2, "CADLumetra_Sarvik.exe", "CadLumetra_Sarvik.exe"},
        {3, "CADLumetra.exe", "CadLumetra.exe"},
        {4, "CADBrenfold.exe", "CadBrenfold.exe"},
        {5, "CADLumetraPro.exe", "CadLumetraPro.exe"},
        {6, "CADLumetraPro.exe", "CadLumetraPro.exe"},
        {7, "CadPellum.exe", "CadPellum.exe"},
        {8, "CadPellum.exe", "CadPellum.exe"},
        {9, "CadPellum.exe", "CadPellum.exe"},
    };
    // ExePath is emptied so the names come from the table alone.
    mod->ExePath = "";
    for (const Row& r : rows) {
        const auto line = static_cast<EProductLine>(r.line);
        EXPECT_EQ(mod->GetProductExeName(line, 0), r.variant0) << r.line;
        EXPECT_EQ(mod->GetProductExeName(line, 1), r.variant1) << r.line;
        // The first file of the checkup list is the product's executable in the same variant.
        EXPECT_EQ(mod->GetProgramFilesForCheckup(line, 0).at(0).FileName, r.variant0) << r.line;
        EXPECT_EQ(mod->GetProgramFilesForCheckup(line, 1).at(0).FileName, r.variant1) << r.line;
    }
}

TEST_F(TablesTest, RegistryKeys) {
    EXPECT_EQ(mod->GetMakerRegistryKey(), "SOFTWARE\\VELMORA");
    EXPECT_EQ(mod->GetInstallationsRegistryKey(), "SOFTWARE\\VELMORA\\INSTALLATIONS");
    EXPECT_EQ(mod->GetMainPathsRegistryKey(), "SOFTWARE\\VELMORA\\MAINPATHS");
    struct Row {
        int line;
        const char* kind0;
        const char* kind1;
        const char* kind2;
    };
    const Row rows[] = {
        {0, "\\CADPELLUM", "\\CADPELLUM", "\\CADPELLUM\\INSTALLATIONS"},
        {1, "\\CADLUMETRA3", "\\CADLUMETRA2", "\\CADLUMETRA\\INSTALLATIONS"},
        {2, "\\CADLUMETRA3", "\\CADLUMETRA2", "\\CADLUMETRA_SARVIK\\INSTALLATIONS"},
        {3, "\\CADLUMETRA3", "\\CADLUMETRA2", "\\CADLUMETRA\\INSTALLATIONS"},
        {4, "\\CADBRENFOLD7", "\\CADBRENFOLD6", "\\CADBRENFOLD\\INSTALLATIONS"},
        {5, "\\CADLUMETRAPRO3", "\\CADLUMETRAPRO", "\\PLEASEDONTFINDME"},
        {6, "\\CADLUMETRAPRO3", "\\CADLUMETRAPRO", "\\PLEASEDONTFINDME"},
        {7, "\\QUILLON", "\\CADPELLUM", "\\CADPELLUM\\INSTALLATIONS"},
        {8, "\\CADTavlin2", "\\CADPELLUM", "\\CADPELLUM\\INSTALLATIONS"},
        {9, "\\CADPELLUM", "\\CADPELLUM", "\\CADPELLUM\\INSTALLATIONS"},
        {-1, "\\CADPELLUM", "\\CADPELLUM", "\\CADPELLUM\\INSTALLATIONS"},
    };
    const std::string maker = "SOFTWARE\\VELMORA";
    for (const Row& r : rows) {
        EXPECT_EQ(mod->GetProductRegistryKey(r.line, 0), maker + r.kind0) << r.line;
        EXPECT_EQ(mod->GetProductRegistryKey(r.line, 1), maker + r.kind1) << r.line;
        EXPECT_EQ(mod->GetProductRegistryKey(r.line, 2), maker + r.kind2) << r.line;
        // Any other kind: the same key for every line.
        EXPECT_EQ(mod->GetProductRegistryKey(r.line, 3), maker + "\\CADPELLUM") << r.line;
        EXPECT_EQ(mod->GetProductRegistryKey(r.line, -1), maker + "\\CADPELLUM") << r.line;
    }
}

TEST_F(TablesTest, LocalizedMaterialsFolders) {
    const std::map<std::string, std::string> folders = {
        {"lang0", "Materialy"},  {"lang1", "Materials"},  {"lang2", "Materiály"},  {"lang3", "Materialien"},
        {"lang4", "Materiali"},  {"lang5", "Материалы"},  {"lang6", "Materiali"},  {"lang7", "Anyagok"},
        {"lang8", "Materiali"},  {"lang9", "Materiales"}, {"lang10", "Materiali"}, {"lang11", "Matieres"},
        {"lang12", "Материали"}, {"lang13", "Materiale"},
    };
    // Compared as a whole map, so an added or dropped code fails as well as a changed folder.
    EXPECT_EQ(mod->LocalizedMaterialsFolders, folders);
}

TEST_F(TablesTest, DatabaseTypes) {
    UseNumberedTexts();
    struct Row {
        int type;
        const char* word;    // nullptr: no word names it
        const char* folder;  // below C:\P\; "" for the program folder itself, nullptr for none
        int displayText;
        bool primary;
        EProductGroupVec groups;
    };
    // Types 5 and 6 share text 149; -1 and 7 have no word or folder, give text 150 and belong to
    // no group.
    const Row rows[] = {
        {0, "TILES", "Plytki\\", 144, true, {pgPro, pgLumetra, pgBrenfold}},
        {1, "INTERIOR", "dodatki\\", 145, true, {pgPro, pgBrenfold, pgLumetra}},
        {2, "CABINETS", "", 146, true, {pgPro, pgBrenfold}},
        {3, "HHD", "AGD\\", 147, true, {pgPro, pgBrenfold}},
        {4, "WALLS", "WALLS\\", 148, false, {pgPro, pgLumetra, pgBrenfold}},
        {5, "MATERIALS", "Materialy\\", 149, false, {pgPro, pgLumetra, pgBrenfold}},
        {6, "DB_MATERIALS", "DB_MATERIALS\\", 149, false, {pgPro, pgLumetra, pgBrenfold}},
        {-1, nullptr, nullptr, 150, false, {}},
        {7, nullptr, nullptr, 150, false, {}},
    };
    // The expected folders hold under this language and mode: type 5 gives "Materialy\" here, not
    // the lang1 folder of LocalizedMaterialsFolders.
    mod->WindowsLanguageCode = "lang1";
    mod->ProgramMode = 4;
    for (const Row& r : rows) {
        SCOPED_TRACE(r.type);
        const auto type = static_cast<EDatabaseType>(r.type);
        if (r.word) {
            EXPECT_EQ(DatabaseTypeFromName(r.word), type);
        }
        // A null folder means an empty result, and an empty one means the program folder itself,
        // "C:\P\".
        EXPECT_EQ(mod->GetDatabaseTargetFolder("C:\\P", type), r.folder ? std::string("C:\\P\\") + r.folder : "");
        EXPECT_EQ(mod->DatabaseTypeDisplayName(type), T(r.displayText));
        EXPECT_EQ(IsPrimaryDatabaseType(type), r.primary);
        // Vectors compare in order, so the order of the groups is pinned too, and type 1 lists
        // them differently from type 0.
        EXPECT_EQ(GetProductGroupsForDatabaseType(type), r.groups);
    }
}

}  // namespace
