/*
 * Checks the data module's fixed name tables, including source and setup file locations, product
 * codes and lines, executable names, files checked per version, registry keys and internal names.
 * Every test runs on the EnvTest fixture, whose module was initialised with C:\Inst. Tests that
 * need another program path build their own bare module after setting an executable-name override.
 */
#include <gtest/gtest.h>

#include "environment/general_module.h"
#include "platform/app/exename.h"
#include "tests/environment/env_fixture.h"

using NamesTest = EnvTest;

// With an empty base, the folders come from the overridden program path with its file name
// removed. "D:\setup.exe" yields "D:\", not "D:\\".
TEST_F(NamesTest, FoldersFromTheProgramPath) {
    struct Case {
        const char* exe;
        const char* folder;
    };
    const Case cases[] = {{"C:\\Inst\\setup.exe", "C:\\Inst\\"}, {"D:\\setup.exe", "D:\\"}};
    for (const Case& c : cases) {
        plat::SetApplicationExeNameOverride(c.exe);
        TGeneralMod m{TGeneralMod::Bare{}};
        EXPECT_TRUE(m.InitFileNames(""));
        EXPECT_EQ(m.SourceFolder, c.folder);
        EXPECT_EQ(m.InstallFilesPath, c.folder);
        EXPECT_EQ(m.GetSetupIniPath(), std::string(c.folder) + "Setup.ini");
    }
    // Clearing the override makes the explicit base decide. A backslash is appended, so "E:\base"
    // becomes "E:\base\".
    plat::SetApplicationExeNameOverride("");
    TGeneralMod m{TGeneralMod::Bare{}};
    m.InitFileNames("E:\\base");
    EXPECT_EQ(m.SourceFolder, "E:\\base\\");
    // A non-empty override replaces the Setup.ini path built from SourceFolder.
    m.SetupIniPathOverride = "X:\\other.ini";
    EXPECT_EQ(m.GetSetupIniPath(), "X:\\other.ini");
    EXPECT_EQ(m.GetExtractionTempFolderName(), "cad_db_extraction_temp");
}

// Constructing a module sets the global pointer, and destroying it clears the pointer again. The
// fixture's own module would be the pointer's value otherwise, and the inner one replaces it for
// its lifetime.
TEST_F(NamesTest, GlobalPointsToTheLiveModule) {
    {
        TGeneralMod inner{TGeneralMod::Bare{}};
        EXPECT_EQ(GeneralMod, &inner);
    }
    EXPECT_EQ(GeneralMod, nullptr);  // the destroyed module never stays reachable
}

TEST_F(NamesTest, NameTableAndCodeMaps) {
    EXPECT_EQ(mod->IcadExeName, "icad.exe");
    EXPECT_EQ(mod->MakerFolderName, "Velmora");
    EXPECT_EQ(mod->CdsNumber, 1);
    EXPECT_FALSE(mod->MaterialsFolderOverridden);
    EXPECT_EQ(mod->LocalizedMaterialsFolders.size(), 14u);
    EXPECT_EQ(mod->LocalizedMaterialsFolders.at("lang5"), "Материалы");
    ASSERT_EQ(mod->ProductCodesByLine.size(), 8u);
    int expected = 1;
    for (const auto& [line, code] : mod->ProductCodesByLine) {
        EXPECT_EQ(line, expected++);
        EXPECT_EQ(mod->ProductLineFromCode(code), line);
        EXPECT_EQ(mod->ProductCodeFromLine(line), code);
    }
}

TEST_F(NamesTest, ProductLineFromCode) {
    // Codes are trimmed and matched without regard to letter case. An unknown code or an empty one
    // gives plNone, and a line outside the map gives an empty code.
    EXPECT_EQ(mod->ProductLineFromCode(" lpro "), plLumetraPro);
    EXPECT_EQ(mod->ProductLineFromCode("lm"), plLumetra);
    EXPECT_EQ(mod->ProductLineFromCode("LMX"), plNone);
    EXPECT_EQ(mod->ProductLineFromCode(""), plNone);
    EXPECT_EQ(mod->ProductCodeFromLine(plNone), "");
    EXPECT_EQ(mod->ProductCodeFromLine(static_cast<EProductLine>(9)), "");
}

// Variant 0 yields the "CAD" spelling and variant 1 the "Cad" spelling. The exception is an
// ExePath exactly equal to "V3_I6x86", which brings back "CAD" for variant 1. An unknown line
// falls back to the CadPellum name.
TEST_F(NamesTest, ExecutableNames) {
    struct Case {
        EProductLine line;
        int variant;
        const char* exePath;
        const char* want;
    };
    const Case cases[] = {
        {plLumetraDemo, 0, "", "CADLumetra.exe"},
        {plLumetraDemo, 1, "", "CadLumetra.exe"},
        {plLumetraDemo, 1, "V3_I6x86", "CADLumetra.exe"},
        {plLumetraDemo, 1, "v3_i6x86", "CadLumetra.exe"},  // compared with case
        {plLumetraSarvik, 1, "", "CadLumetra_Sarvik.exe"},
        {plBrenfold, 0, "", "CADBrenfold.exe"},
        {plLumetraProDemo, 1, "", "CadLumetraPro.exe"},
        {plQuillon, 0, "", "CadPellum.exe"},
        {static_cast<EProductLine>(42), 1, "", "CadPellum.exe"},
    };
    for (const Case& c : cases) {
        mod->ExePath = c.exePath;
        EXPECT_EQ(mod->GetProductExeName(c.line, c.variant), c.want) << c.line << "/" << c.variant << "/" << c.exePath;
    }
}

// Each list holds the line's program followed by Dravon.dll and vorlen.dll. Variant 1 lowers every
// minimum major version by one for Brenfold. Lumetra's own minimum version is 3, unlike Brenfold's
// 7.
TEST_F(NamesTest, ProgramFilesForCheckup) {
    auto flat = [](const TProgramFileForCheckupVec& v) {
        std::string s;
        for (const auto& f : v)
            s += f.FileName + " " + std::to_string(f.MinMajor) + "." + std::to_string(f.MinMinor) + ";";
        return s;
    };
    EXPECT_EQ(flat(mod->GetProgramFilesForCheckup(plBrenfold, 0)),
              "CADBrenfold.exe 7.0;Dravon.dll 7.0;vorlen.dll 3.0;");
    EXPECT_EQ(flat(mod->GetProgramFilesForCheckup(plBrenfold, 1)),
              "CadBrenfold.exe 6.0;Dravon.dll 6.0;vorlen.dll 2.0;");
    EXPECT_EQ(flat(mod->GetProgramFilesForCheckup(plLumetra, 0)), "CADLumetra.exe 3.0;Dravon.dll 7.0;vorlen.dll 3.0;");
    EXPECT_EQ(flat(mod->GetProgramFilesForCheckup(plLumetraPro, 1)),
              "CadLumetraPro.exe 2.0;Dravon.dll 6.0;vorlen.dll 2.0;");
}

TEST_F(NamesTest, RegistryKeys) {
    EXPECT_EQ(mod->GetMakerRegistryKey(), "SOFTWARE\\VELMORA");
    EXPECT_EQ(mod->GetInstallationsRegistryKey(), "SOFTWARE\\VELMORA\\INSTALLATIONS");
    EXPECT_EQ(mod->GetMainPathsRegistryKey(), "SOFTWARE\\VELMORA\\MAINPATHS");
    struct Case {
        int line, kind;
        const char* sub;
    };
    const Case cases[] = {
        {2, 1, "\\CADLUMETRA2"},
        {7, 2, "\\CADPELLUM\\INSTALLATIONS"},
        {4, 3, "\\CADPELLUM"},
        {1, 0, "\\CADLUMETRA3"},
        {2, 2, "\\CADLUMETRA_SARVIK\\INSTALLATIONS"},
        {5, 2, "\\PLEASEDONTFINDME"},
        {8, 0, "\\CADTavlin2"},
        {0, 0, "\\CADPELLUM"},
        {9, 2, "\\CADPELLUM\\INSTALLATIONS"},
        {4, -1, "\\CADPELLUM"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(mod->GetProductRegistryKey(c.line, c.kind), std::string("SOFTWARE\\VELMORA") + c.sub)
            << c.line << "/" << c.kind;
}

// Lines without an internal name of their own, such as plFenna, give "CadPellum". The version is
// hidden only for the demo line with variant 1.
TEST_F(NamesTest, InternalNameAndVersionShown) {
    EXPECT_EQ(mod->GetProductInternalName(), "CadPellum");
    mod->ConfiguredProductLine = plLumetraProDemo;
    EXPECT_EQ(mod->GetProductInternalName(), "CadLumetraProDemo");
    mod->ConfiguredProductLine = plFenna;
    EXPECT_EQ(mod->GetProductInternalName(), "CadPellum");
    EXPECT_FALSE(IsProductVersionShown(plLumetraProDemo, 1));
    EXPECT_TRUE(IsProductVersionShown(plLumetraProDemo, 0));
    EXPECT_TRUE(IsProductVersionShown(plBrenfold, 1));
    EXPECT_TRUE(IsProductVersionShown(plBrenfold, 0));
}
