/*
 * Tests the module's start-up: TGeneralMod is built from a TStartupContext (arguments,
 * environment, CPU info, executable path) over registry contents written by WriteRegistry and
 * files in the fixture's prefix. The constructor gathers system facts, reads Setup.ini, chooses
 * program mode and language, and writes a summary to GeneralLog and lines to the debugger output.
 * Each test checks that summary or the resulting fields, or that bad registry values and
 * unreadable files are logged and passed over instead of stopping start-up. Two more cover reading
 * an 8-bit Setup.ini in the user's code page and keeping the command-line arguments.
 */
#include <gtest/gtest.h>

#include <iconv.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>

#include "platform/app/app.h"
#include "platform/text/text.h"
#include "tests/environment/prefix_fixture.h"

namespace fs = std::filesystem;

using StartupTest = PrefixTest;

namespace {

// The summary of a run with an empty registry, no Setup.ini and no arguments, in log order; other
// tests splice their lines in before its last line.
const std::vector<std::string> kPlainSummary = {
    "CPU: Test CPU 3000, MHz: 2999",
    "System: WINNT (12, 64 bit)",
    "Admin rights: Can't determine",
    "Product name: CAD Lumetra",
    "Installation files path: C:\\inst\\",
    "Elder installation path found for CAD Lumetra: [NONE]",
    "Elder installation path found for CAD Lumetra Sarvik: [NONE]",
    "Elder installation path found for CAD Brenfold: [NONE]",
    "Program mode: Unknown",
};

}  // namespace

TEST_F(StartupTest, PlainRun) {
    // Both registry parts are empty, so every elder-path line reads [NONE].
    WriteRegistry("", "");
    UseRealTexts();
    TGeneralMod mod(PlainContext());
    EXPECT_EQ(mod.GeneralLog, kPlainSummary);
    EXPECT_FALSE(mod.EnvironmentReady);  // no Setup.ini
    // Mode 4 is the run without switches; /silent gives 5 in
    // UpdateRunTakesTheLanguageFromSetupIni.
    EXPECT_EQ(mod.ProgramMode, 4);
    EXPECT_EQ(mod.WindowsLanguageCode, "lang1");
    EXPECT_EQ(mod.GetUiText(0), "%s Installation Wizard");
    EXPECT_EQ(mod.MakerManualsFolderName, "Velmora Manuals\\CadPellum");
    // The debugger lines trace the language choice: id 1033 splits into primary 9 and sub 1 (1033
    // = 1 × 1024 + 9), which maps to lang1.
    EXPECT_EQ(plat::DebugOutputLines(),
              (std::vector<std::string>{"id", "1033", "idPrim", "9", "idSub", "1", "winLangCode", "lang1"}));
    EXPECT_TRUE(mod.InstallationLog.empty());
}

TEST_F(StartupTest, SwitchesAndProgramsInTheSummary) {
    const std::string inst = "[Software\\\\Wow6432Node\\\\VELMORA\\\\INSTALLATIONS] 1700000000\n";
    // Keys written under Software\Wow6432Node are the ones the module reports as SOFTWARE\..., as
    // the skipped-value messages of BadInputsDoNotStopStartUp show; each PATH gives a program
    // folder, and both folders are made so they exist.
    WriteRegistry(inst + "\"BF\"=\"B\"\n\"LM\"=\"L\"\n" +
                      "[Software\\\\Wow6432Node\\\\VELMORA\\\\INSTALLATIONS\\\\B] 1700000000\n\"PATH\"=\"C:\\\\Bf\"\n" +
                      "[Software\\\\Wow6432Node\\\\VELMORA\\\\INSTALLATIONS\\\\L] 1700000000\n\"PATH\"=\"C:\\\\Lm\"\n",
                  "");
    MakeFolder("C:\\Bf");
    MakeFolder("C:\\Lm");
    UseRealTexts();
    TStartupContext context = PlainContext();
    context.Arguments = {"/path:C:\\X", "/product:LM"};
    TGeneralMod mod(context);
    // Each argument is logged first, numbered from 1; the found installations follow the
    // elder-path lines, LM before BF although the registry lists BF first, and both folders gain a
    // trailing backslash. The /path and /product switches add their lines after the program mode,
    // which stays Unknown.
    std::vector<std::string> expected = {"Parameter 1: /path:C:\\X", "Parameter 2: /product:LM"};
    // Copies every line of kPlainSummary but the last, which must come after the installations.
    expected.insert(expected.end(), kPlainSummary.begin(), kPlainSummary.end() - 1);
    expected.push_back("Current installation path found for \"CAD Lumetra\": C:\\Lm\\");
    expected.push_back("Current installation path found for \"CAD Brenfold\": C:\\Bf\\");
    expected.push_back("Program mode: Unknown");
    expected.push_back("Update path: C:\\X\\");
    expected.push_back("Update product: CAD Lumetra");
    EXPECT_EQ(mod.GeneralLog, expected);
}

TEST_F(StartupTest, UpdateRunTakesTheLanguageFromSetupIni) {
    WriteRegistry("", "");
    UseRealTexts();
    MakeFile("C:\\inst\\Setup.ini", "[JEZYKI]\r\nENGLISH%en.txt%lang1\r\n[INFOPROD]\r\nLINE=BF\r\n");
    TStartupContext context = PlainContext();
    context.Environment["LANG"] = "pl_PL.UTF-8";
    // /silent gives mode 5, in which the first Setup.ini entry whose section has a title is
    // chosen, so the texts are English although LANG gives lang0 as the Windows language.
    context.Arguments = {"/silent"};
    TGeneralMod mod(context);
    EXPECT_TRUE(mod.EnvironmentReady);
    EXPECT_EQ(mod.ProgramMode, 5);
    EXPECT_EQ(mod.WindowsLanguageCode, "lang0");
    EXPECT_EQ(mod.GetLanguageCode(), "lang1");
    EXPECT_EQ(mod.GetUiText(0), "%s Installation Wizard");
    ASSERT_FALSE(mod.Languages.empty());
    EXPECT_TRUE(mod.Languages[0].Selected);
    // LINE=BF in [INFOPROD] configures the line, and the product name in the summary follows it,
    // so the summary is written after Setup.ini is read.
    EXPECT_EQ(mod.ConfiguredProductLine, plBrenfold);
    EXPECT_EQ(mod.MakerManualsFolderName, "Velmora Manuals\\CadBrenfold");  // manuals after Setup.ini
    EXPECT_NE(std::find(mod.GeneralLog.begin(), mod.GeneralLog.end(), "Product name: CAD Brenfold"),
              mod.GeneralLog.end());
}

TEST_F(StartupTest, BadInputsDoNotStopStartUp) {
    const std::string inst = "[Software\\\\Wow6432Node\\\\VELMORA\\\\INSTALLATIONS] 1700000000\n";
    // Every value has the wrong type: a binary processor name, DWORD PATH and RootPath values and,
    // in the second part, an installation entry whose value is no date; Setup.ini is a FIFO.
    WriteRegistry(
        "[Hardware\\\\Description\\\\System\\\\CentralProcessor\\\\0] 1700000000\n"
        "\"ProcessorNameString\"=hex:41,42\n" +
            inst + "\"LM\"=\"L\"\n" +
            "[Software\\\\Wow6432Node\\\\VELMORA\\\\INSTALLATIONS\\\\L] 1700000000\n\"PATH\"=dword:00000001\n" +
            "[Software\\\\Wow6432Node\\\\VELMORA\\\\MAINPATHS] 1700000000\n\"RootPath\"=dword:00000002\n",
        "[Software\\\\VELMORA\\\\CADLUMETRA\\\\INSTALLATIONS] 1700000000\n\"C:\\\\Old\"=\"not a date\"\n");
    MakeFolder("C:\\inst");
    ASSERT_EQ(::mkfifo(HostPath("C:\\inst\\Setup.ini").c_str(), 0600), 0);
    UseRealTexts();
    TStartupContext context = PlainContext();
    context.CpuInfo.reset();  // keep the wrongly typed processor name of the registry
    TGeneralMod mod(context);
    EXPECT_FALSE(mod.EnvironmentReady);
    // The registry's name is unusable, so the fixed fallback "Nieznany" is kept and the failure is
    // logged.
    EXPECT_EQ(mod.CpuName, "Nieznany");
    // The DWORD PATH gives no installation.
    EXPECT_TRUE(mod.CurrentInstallPaths.empty());
    EXPECT_EQ(mod.ProgramMode, 4);
    EXPECT_EQ(mod.GetUiText(1), "CAD Lumetra");
    auto has = [&](const std::string& start) {
        for (const std::string& line : mod.GeneralLog)
            if (line.rfind(start, 0) == 0) return true;
        return false;
    };
    EXPECT_TRUE(has("Processor information not read: "));
    EXPECT_TRUE(has("Setup file cannot be read, taken as absent: C:\\inst\\Setup.ini"));
    EXPECT_TRUE(has("Registry value skipped: SOFTWARE\\VELMORA\\INSTALLATIONS\\L\\PATH"));
    EXPECT_TRUE(has("Registry value skipped: SOFTWARE\\VELMORA\\MAINPATHS\\RootPath"));
    EXPECT_TRUE(has("Registry value skipped: SOFTWARE\\VELMORA\\CADLUMETRA\\INSTALLATIONS\\C:\\Old"));
    // Start-up still runs to its last summary line.
    EXPECT_EQ(mod.GeneralLog.back(), "Program mode: Unknown");
}

// A Setup.ini saved on Windows without a byte-order mark is 8-bit text in the
// code page of the user's language: its names come out as written and name
// the files next to it.
TEST_F(StartupTest, SetupIniSavedOnWindowsIsReadInTheLanguagesCodePage) {
    struct Names {
        std::string language, icad, wycena, setupName;
    };
    struct Case {
        const char* lang;  // the user's locale
        int writtenIn;     // the code page the file was saved in
        Names written;
        Names read;  // "" for the price-list file: no such file
    };
    const Names polish = {"Język polski", "Łódź CAD", "Wycena Łódź.exe", "Katalog Łódź"};
    // Each case writes the same text in code page writtenIn and reads it under locale lang; in the
    // first five the locale's code page matches, so names come back as written, and in the last
    // the mis-read price-list name matches no file, so WycenaFile is empty.
    const std::vector<Case> cases = {
        {"pl_PL.UTF-8", 1250, polish, polish},
        {"cs_CZ.UTF-8", 1250, {"Čeština", "Kuchyně CAD", "Cena Žďár.exe", "Katalog Žluťoučký"}, {}},
        {"hu_HU.UTF-8", 1250, {"Magyar", "Fűrész CAD", "Ár Győr.exe", "Katalógus Győr"}, {}},
        {"ru_RU.UTF-8", 1251, {"Русский", "Кухня CAD", "Цена Москва.exe", "Каталог Москва"}, {}},
        {"de_DE.UTF-8", 1252, {"Deutsch", "Küche CAD", "Preis Größe.exe", "Katalog Straße"}, {}},
        // Windows-1250 bytes read by a Russian user are Windows-1251 text.
        {"ru_RU.UTF-8", 1250, polish, {"Jкzyk polski", "Јуdџ CAD", "", "Katalog Јуdџ"}},
    };
    // Converts UTF-8 to the 8-bit code page with iconv, which signals an unknown code page with
    // (iconv_t)-1. Each character takes one byte in the target and at least one in UTF-8, so a
    // buffer twice the input size never fills; the resize cuts off the unused tail.
    auto encode = [](const std::string& utf8, int codePage) {
        iconv_t cd = iconv_open(("CP" + std::to_string(codePage)).c_str(), "UTF-8");
        if (cd == reinterpret_cast<iconv_t>(-1)) {
            ADD_FAILURE() << "iconv knows no CP" << codePage;
            return std::string();
        }
        std::string out(utf8.size() * 2, '\0');
        char* in = const_cast<char*>(utf8.data());
        char* o = out.data();
        size_t inLeft = utf8.size(), outLeft = out.size();
        EXPECT_NE(iconv(cd, &in, &inLeft, &o, &outLeft), static_cast<size_t>(-1)) << utf8;
        iconv_close(cd);
        out.resize(out.size() - outLeft);
        return out;
    };
    WriteRegistry("", "");
    UseRealTexts();
    // The module sets the process's code page: back to the default however
    // this test ends.
    struct RestoreCodePage {
        ~RestoreCodePage() { plat::SetWindowsCodePage(1252); }
    } restore;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.lang) + " reading " + std::to_string(c.writtenIn));
        // An empty read language means the case expects back what it wrote.
        const Names& want = c.read.language.empty() ? c.written : c.read;
        const std::string text = "[JEZYKI]\r\n" + c.written.language + "%x.txt%lang0\r\n[ICAD]\r\n" + c.written.icad +
                                 "%x%p\r\n[WYCENA]\r\nWINNT%" + c.written.wycena + "%7\r\n[NAME]\r\n" +
                                 c.written.setupName + "\r\n[END]\r\n";
        const std::string bytes = encode(text, c.writtenIn);
        // If the encoded bytes equalled the UTF-8 text, the case would pass without testing any
        // conversion.
        ASSERT_NE(bytes, text);  // really 8-bit
        MakeFile("C:\\inst\\Setup.ini", bytes);
        // The price list is made under its UTF-8 name, so WycenaFile is found only if the module
        // turns the 8-bit name back into the same text.
        MakeFile("C:\\inst\\" + c.written.wycena, "price list");
        TStartupContext context = PlainContext();
        context.Environment["LANG"] = c.lang;
        TGeneralMod mod(context);
        ASSERT_EQ(mod.Languages.size(), 1u);
        EXPECT_EQ(mod.Languages[0].Name, want.language);
        ASSERT_EQ(mod.AllowedIcads.size(), 1u);
        EXPECT_EQ(mod.AllowedIcads[0].Name, want.icad);
        EXPECT_EQ(mod.WycenaFile, want.wycena.empty() ? "" : "C:\\inst\\" + want.wycena);
        EXPECT_EQ(mod.SetupName, want.setupName);
        // Removed so the next case, which may read another name, cannot find this file.
        std::filesystem::remove(HostPath("C:\\inst\\" + c.written.wycena));
    }
}

TEST_F(StartupTest, ArgumentsKeptBeforeTheToolkitSeesThem) {
    // What a toolkit leaves in argv afterwards does not matter.
    char a0[] = "prog", a1[] = "/silent", a2[] = "-style", a3[] = "fusion", a4[] = "/path:C:\\X";
    char* argv[] = {a0, a1, a2, a3, a4, nullptr};
    // The count excludes the closing null; argv[0] is the program and is not among the kept
    // arguments.
    SetCommandLineArguments(5, argv);
    // Changing argv after the call, as a toolkit taking its own options would, must leave the kept
    // list unchanged.
    argv[2] = a4;
    argv[3] = nullptr;
    EXPECT_EQ(TStartupContext::FromProcess().Arguments,
              (std::vector<std::string>{"/silent", "-style", "fusion", "/path:C:\\X"}));
    // Clears the kept arguments so later tests see none.
    SetCommandLineArguments(0, nullptr);
}

// A program whose folder no drive covers has no Windows folder: a Setup.ini
// next to it cannot be read, and the log and the debugger output say so.
TEST_F(StartupTest, ProgramOutsideEveryDriveIsReported) {
    WriteRegistry("", "");
    UseRealTexts();
    // A folder in the fixture's temporary directory that no drive maps to.
    const fs::path outside = dir->path() / "outside drives";
    testutil::WriteFile(outside / "Setup.ini", "[INFOPROD]\r\nLINE=BF\r\n");
    TStartupContext context = PlainContext();
    context.ExeHostPath = (outside / "setup").string();
    TGeneralMod mod(context);
    // The message names the host path with a trailing slash and must appear exactly once in both
    // the log and the debugger output.
    const std::string line = "No drive holds the installer's folder " + outside.string() +
                             "/: Setup.ini next to the "
                             "installer is not read";
    EXPECT_EQ(std::count(mod.GeneralLog.begin(), mod.GeneralLog.end(), line), 1);
    const std::vector<std::string> debug = plat::DebugOutputLines();
    EXPECT_EQ(std::count(debug.begin(), debug.end(), line), 1);
    // With no Windows folder, SourceFolder falls back to a lone backslash.
    EXPECT_EQ(mod.SourceFolder, "\\");
    // The Setup.ini there says LINE=BF, so any other line shows the file was not read.
    EXPECT_NE(mod.ConfiguredProductLine, plBrenfold);

    // A folder on a drive says nothing of the kind.
    plat::ClearDebugOutput();
    TGeneralMod plain(PlainContext());
    for (const std::string& l : plat::DebugOutputLines()) EXPECT_EQ(l.find("No drive holds"), std::string::npos) << l;
}
