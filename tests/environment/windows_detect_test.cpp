/*
 * Checks the Windows-detection code against fixed tables and against a test prefix's registry. The
 * pure lookups come first: version codes, the family of each platform id, the language codes of
 * each language id, locale names read as language ids, and ANSI code pages. Those tests need no
 * fixture. The PrefixTest cases then write registry text into a prefix, build a module, and check
 * what DetectWindowsAndLanguage and ReadCpuInfo report. They also check what those calls leave in
 * the registry and the debug output.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "environment/windows_detect.h"
#include "platform/app/app.h"
#include "platform/registry/registry.h"
#include "platform/text/text.h"
#include "tests/environment/prefix_fixture.h"

namespace fs = std::filesystem;

TEST(WindowsVersionTable, CodesByFamilyAndVersion) {
    struct Case {
        int platform, major, minor;
        const char* csd;
        int code;
        const char* family;
    };
    // Platform 2 maps to WINNT and 1 to WIN9X, and any other platform gives an empty family and
    // code 0. Under WINNT, every major version up to 4 gives 4, whatever the minor, so 4.99 still
    // yields 4. Under WIN9X, 4.10 gives 3 only when the csd's second character is 'A', so " A "
    // gives 3 while "A" and " B" give 2.
    const Case cases[] = {
        {2, 10, 0, "", 12, "WINNT"},                               // Windows 10 and 11
        {2, 10, 1, "", 0, "WINNT"},    {2, 5, 2, "", 0, "WINNT"},  // gaps of the table
        {2, 0, 0, "", 4, "WINNT"},     {2, 4, 99, "", 4, "WINNT"},
        {2, 5, 0, "", 6, "WINNT"},     {2, 5, 1, "", 7, "WINNT"},
        {2, 6, 0, "", 8, "WINNT"},     {2, 6, 1, "", 9, "WINNT"},
        {2, 6, 2, "", 10, "WINNT"},    {2, 6, 3, "", 11, "WINNT"},
        {2, 7, 0, "", 0, "WINNT"},     {1, 4, 0, "", 1, "WIN9X"},
        {1, 4, 10, " A ", 3, "WIN9X"}, {1, 4, 10, "A", 2, "WIN9X"},  // too short to hold the second-edition mark
        {1, 4, 10, "", 2, "WIN9X"},    {1, 4, 10, " B", 2, "WIN9X"},
        {1, 4, 90, "", 5, "WIN9X"},    {1, 5, 0, "", 0, "WIN9X"},
        {1, 3, 10, " A", 0, "WIN9X"},  {0, 10, 0, "", 0, ""},
        {3, 4, 0, "", 0, ""},
    };
    // The streamed text names the failing row, because one loop covers every case.
    for (const Case& c : cases) {
        EXPECT_EQ(WindowsVersionCodeFor(c.platform, c.major, c.minor, c.csd), c.code)
            << c.platform << " " << c.major << "." << c.minor << " '" << c.csd << "'";
        EXPECT_EQ(WindowsPlatformFor(c.platform), c.family);
    }
}

TEST(LanguageTable, CodesOfLanguageIds) {
    struct Case {
        int id;
        const char* code;
    };
    // Several ids share one code, as 1033, 2057 and 18441 all give lang1, while ids absent from
    // the table, such as 7 or 0, give an empty code.
    const Case cases[] = {
        {1045, "lang0"},  {1033, "lang1"},  {2057, "lang1"},  {18441, "lang1"}, {15369, ""},      {1029, "lang2"},
        {1031, "lang3"},  {2055, "lang3"},  {3079, "lang3"},  {5127, "lang3"},  {7, ""},          {5146, "lang4"},
        {1049, "lang5"},  {26, "lang6"},    {1038, "lang7"},  {1040, "lang8"},  {2064, ""},       {1034, "lang9"},
        {21514, "lang9"}, {3098, "lang10"}, {1036, "lang11"}, {1026, "lang12"}, {1048, "lang13"}, {1051, "lang14"},
        {2070, "lang15"}, {2077, "lang16"}, {1063, "lang17"}, {1058, "lang18"}, {1035, "lang19"}, {0, ""},
    };
    for (const Case& c : cases) EXPECT_EQ(LanguageCodeForId(c.id), c.code) << c.id;
    // Support is narrower than the table and exact-case: lang4, lang11 and lang19 have ids but are
    // rejected, as are "LANG1" and the empty code.
    for (const char* code : {"lang0", "lang1", "lang2", "lang3", "lang5", "lang7", "lang9", "lang14"})
        EXPECT_TRUE(IsSupportedWindowsLanguageCode(code)) << code;
    for (const char* code : {"lang4", "lang6", "lang8", "lang11", "lang19", "LANG1", ""})
        EXPECT_FALSE(IsSupportedWindowsLanguageCode(code)) << code;
}

TEST(LanguageTable, LocaleNamesAsLanguageIds) {
    struct Case {
        const char* locale;
        int id;
    };
    // Only the part before '.' or '@' matters, language and territory match regardless of case,
    // and '-' works like '_'. An unlisted territory falls back to the language's own id, as de_BE
    // gives 1031. An unknown language, C, POSIX or an empty name gives 1033.
    const Case cases[] = {
        {"pl_PL.UTF-8", 1045},
        {"en_US.UTF-8", 1033},
        {"en_GB", 2057},
        {"de_DE.UTF-8", 1031},
        {"de_AT@euro", 3079},
        {"de_CH.UTF-8", 2055},
        {"cs_CZ", 1029},
        {"sk_SK.UTF-8", 1051},
        {"ru_RU.KOI8-R", 1049},
        {"hu_HU", 1038},
        {"es_ES.UTF-8", 3082},
        {"es_MX", 2058},
        {"fr_FR", 1036},
        {"it_CH", 2064},
        {"en_HK", 15369},
        {"pt_PT", 2070},
        {"de", 1031},
        {"de_BE", 1031},  // unlisted territory: the language's default
        {"en_XX.UTF-8", 1033},
        {"C", 1033},
        {"C.UTF-8", 1033},
        {"POSIX", 1033},
        {"", 1033},
        {"xx_YY", 1033},
        {"PL_pl", 1045},
        {"pl-PL", 1045},
    };
    for (const Case& c : cases) EXPECT_EQ(LanguageIdFromLocale(c.locale), c.id) << c.locale;
}

TEST(LanguageTable, AnsiCodePagesOfLocales) {
    struct Case {
        const char* locale;
        int codePage;
    };
    const Case cases[] = {
        {"pl_PL.UTF-8", 1250}, {"cs_CZ", 1250}, {"sk_SK", 1250},       {"hu_HU", 1250}, {"sl_SI", 1250},
        {"hr_HR", 1250},       {"ro_RO", 1250}, {"ru_RU.UTF-8", 1251}, {"uk_UA", 1251}, {"bg_BG", 1251},
        {"be_BY", 1251},       {"sr_RS", 1251}, {"el_GR", 1253},       {"tr_TR", 1254}, {"he_IL", 1255},
        {"ar_EG", 1256},       {"lt_LT", 1257}, {"vi_VN", 1258},       {"th_TH", 874},  {"ja_JP", 932},
        {"zh_CN", 936},        {"zh_TW", 950},  {"ko_KR", 949},        {"de_DE", 1252}, {"en_US", 1252},
        {"fr_FR", 1252},       {"es_MX", 1252}, {"C", 1252},           {"", 1252},      {"xx_YY", 1252},
    };
    // The code page is reached through the language id, so any locale that falls back to 1033 ends
    // up on 1252.
    for (const Case& c : cases)
        EXPECT_EQ(AnsiCodePageForLanguageId(LanguageIdFromLocale(c.locale)), c.codePage) << c.locale;
}

using WindowsDetectTest = PrefixTest;

TEST_F(WindowsDetectTest, UserLanguageFromTheLocaleVariables) {
    struct Case {
        const char* lcAll;
        const char* lcMessages;
        const char* lang;
        std::vector<std::string> debug;
        const char* code;
        int codePage;
    };
    // Debug lines pair each name with its value, and idPrim and idSub are the id's low ten bits
    // and the rest, as 2055 = 2*1024 + 7 gives 7 and 2. When the detected code is unsupported
    // (lang11) or empty, WindowsLanguageCode falls back to lang1, yet the code page still follows
    // the locale.
    const Case cases[] = {
        {nullptr,
         nullptr,
         "C.UTF-8",
         {"id", "1033", "idPrim", "9", "idSub", "1", "winLangCode", "lang1"},
         "lang1",
         1252},
        {nullptr,
         nullptr,
         "pl_PL.UTF-8",
         {"id", "1045", "idPrim", "21", "idSub", "1", "winLangCode", "lang0"},
         "lang0",
         1250},
        {nullptr,
         nullptr,
         "fr_FR.UTF-8",
         {"id", "1036", "idPrim", "12", "idSub", "1", "winLangCode", "lang11"},
         "lang1",
         1252},
        {nullptr, nullptr, "en_HK", {"id", "15369", "idPrim", "9", "idSub", "15", "winLangCode", ""}, "lang1", 1252},
        {nullptr,
         nullptr,
         "de_CH.UTF-8",
         {"id", "2055", "idPrim", "7", "idSub", "2", "winLangCode", "lang3"},
         "lang3",
         1252},
        {"sk_SK",
         "pl_PL",
         "de_DE",
         {"id", "1051", "idPrim", "27", "idSub", "1", "winLangCode", "lang14"},
         "lang14",
         1250},
        {"",
         "hu_HU.UTF-8",
         "de_DE",
         {"id", "1038", "idPrim", "14", "idSub", "1", "winLangCode", "lang7"},
         "lang7",
         1250},
        {nullptr, nullptr, nullptr, {"id", "1033", "idPrim", "9", "idSub", "1", "winLangCode", "lang1"}, "lang1", 1252},
    };
    for (const Case& c : cases) {
        auto mod = BareModule();
        if (c.lcAll) mod->Startup.Environment["LC_ALL"] = c.lcAll;
        if (c.lcMessages) mod->Startup.Environment["LC_MESSAGES"] = c.lcMessages;
        if (c.lang) mod->Startup.Environment["LANG"] = c.lang;
        // Both are process-wide, so each case clears them; a code page of 0 means any other value
        // seen afterwards came from this detection.
        plat::ClearDebugOutput();
        plat::SetWindowsCodePage(0);
        EXPECT_TRUE(mod->DetectWindowsAndLanguage());
        EXPECT_EQ(plat::WindowsCodePage(), c.codePage) << (c.lang ? c.lang : "(none)");
        EXPECT_EQ(plat::DebugOutputLines(), c.debug) << (c.lang ? c.lang : "(none)");
        EXPECT_EQ(mod->WindowsLanguageCode, c.code) << (c.lang ? c.lang : "(none)");
        // The family and version code do not depend on the locale; every case expects WINNT with
        // code 12.
        EXPECT_EQ(mod->WindowsPlatform, "WINNT");
        EXPECT_EQ(mod->WindowsVersionCode, 12);
        EXPECT_FALSE(mod->IsNotWinNT);
    }
}

TEST_F(WindowsDetectTest, SixtyFourBitFromThePrefix) {
    const char* processor32 =
        "[Hardware\\\\Description\\\\System\\\\CentralProcessor\\\\0] 1700000000\n\"Identifier\"=\"x86 Family 6\"\n";
    const char* processor64 =
        "[Hardware\\\\Description\\\\System\\\\CentralProcessor\\\\0] 1700000000\n\"Identifier\"=\"AMD64 Family 25\"\n";
    struct Case {
        const char* what;
        bool writeFiles;
        const char* arch;
        std::string machine;
        bool win64;
    };
    // A written prefix counts as 64-bit only when its arch line is win64 or absent and the
    // processor identifier is a 64-bit text value. An x86 identifier, a Wow6432Node key under
    // win32, or an identifier stored as a dword each gives false.
    const Case cases[] = {
        {"own prefix without registry files", false, "", "", true},
        {"win64", true, "win64", processor64, true},
        {"win32", true, "win32", processor32, false},
        {"win64 with an x86 processor", true, "win64", processor32, false},
        {"no arch line: a prefix with syswow64", true, "", processor64, true},
        {"win32 with a Wow6432Node key", true, "win32",
         std::string(processor32) + "[Software\\\\Wow6432Node] 1700000000\n", false},
        {"identifier not text", true, "win64",
         "[Hardware\\\\Description\\\\System\\\\CentralProcessor\\\\0] 1700000000\n\"Identifier\"=dword:00000001\n",
         false},
    };
    for (const Case& c : cases) {
        // The first case writes nothing, so it tests the fixture's prefix as it stands.
        if (c.writeFiles) WriteRegistry(c.machine, "", c.arch);
        auto mod = BareModule();
        mod->DetectWindowsAndLanguage();
        EXPECT_EQ(mod->Is64BitWindows, c.win64) << c.what;
    }
}

TEST_F(WindowsDetectTest, ProcessorNameAndClock) {
    const std::string key = "[Hardware\\\\Description\\\\System\\\\CentralProcessor\\\\0] 1700000000\n";
    struct Case {
        const char* what;
        std::string values;
        const char* name;
        int mhz;
    };
    // The name is used untrimmed unless it is all blanks or the default name 'Nieznany', in which
    // case Identifier replaces it. A blank name with no Identifier stays as it is, and a missing
    // ~MHz leaves the clock at 0, while dword 00000bb8 reads as 3000.
    const Case cases[] = {
        {"name and clock", "\"ProcessorNameString\"=\"Fast CPU\"\n\"~MHz\"=dword:00000bb8\n", "Fast CPU", 3000},
        {"leading blanks kept", "\"ProcessorNameString\"=\"  Fast CPU \"\n\"Identifier\"=\"x86\"\n", "  Fast CPU ", 0},
        {"blank name", "\"ProcessorNameString\"=\"   \"\n\"Identifier\"=\"x86 Family 6\"\n", "x86 Family 6", 0},
        {"the default word", "\"ProcessorNameString\"=\"Nieznany\"\n\"Identifier\"=\"AMD64\"\n", "AMD64", 0},
        {"blank name, no identifier", "\"ProcessorNameString\"=\" \"\n", " ", 0},
        {"empty key", "", "Nieznany", 0},
    };
    for (const Case& c : cases) {
        // Each case rewrites the prefix before building a new module, so no value carries over
        // from the previous case.
        WriteRegistry(key + c.values, "");
        auto mod = BareModule();
        EXPECT_TRUE(mod->ReadCpuInfo()) << c.what;
        EXPECT_EQ(mod->CpuName, c.name) << c.what;
        EXPECT_EQ(mod->CpuMhz, c.mhz) << c.what;
    }
}

TEST_F(WindowsDetectTest, ProcessorFromTheInjectedCpuInfo) {
    WriteRegistry("", "");
    TStartupContext context;
    // The injected text replaces the registry as the processor source, and the clock comes from
    // the text's own value, 2999, not from the 3000 in the name.
    context.CpuInfo = kTestCpuInfo;
    TGeneralMod mod(context);
    EXPECT_EQ(mod.CpuName, "Test CPU 3000");
    EXPECT_EQ(mod.CpuMhz, 2999);
    EXPECT_TRUE(mod.Is64BitWindows);  // Intel64 identifier on a win64 prefix

    // An empty text stands for a machine that tells nothing.
    ReloadPrefix();
    // An empty CpuInfo gives the default name and a clock of 0 rather than any failure.
    context.CpuInfo = "";
    TGeneralMod bare(context);
    EXPECT_EQ(bare.CpuName, "Nieznany");
    EXPECT_EQ(bare.CpuMhz, 0);
}

TEST_F(WindowsDetectTest, ScreenSaverOffInMemoryOnly) {
    const std::string user = "[Control Panel\\\\Desktop] 1700000000\n\"ScreenSaveActive\"=\"1\"\n\"Wallpaper\"=\"\"\n";
    WriteRegistry("", user);
    // The file is kept so the test can later prove that the change to ScreenSaveActive never
    // reaches disk.
    const std::string before = testutil::ReadFile(fs::path(prefixDir) / "user.reg");
    auto mod = BareModule();
    EXPECT_TRUE(mod->ReadCpuInfo());
    plat::TRegistry reg;
    ASSERT_TRUE(reg.OpenKeyReadOnly("Control Panel\\Desktop"));
    // ReadCpuInfo switches the screen saver off in the registry this process sees, turning "1"
    // into "0".
    EXPECT_EQ(reg.ReadString("ScreenSaveActive"), "0");
    EXPECT_EQ(testutil::ReadFile(fs::path(prefixDir) / "user.reg"), before);

    // Without the key nothing is created.
    WriteRegistry("", "");
    auto other = BareModule();
    EXPECT_TRUE(other->ReadCpuInfo());
    plat::TRegistry reg2;
    // The step only edits an existing Desktop key; it never creates one.
    EXPECT_FALSE(reg2.KeyExists("Control Panel\\Desktop"));
}

TEST_F(WindowsDetectTest, WronglyTypedProcessorValueStopsOnlyThisStep) {
    const std::string key = "[Hardware\\\\Description\\\\System\\\\CentralProcessor\\\\0] 1700000000\n";
    const std::string user = "[Control Panel\\\\Desktop] 1700000000\n\"ScreenSaveActive\"=\"1\"\n";
    struct Case {
        const char* what;
        std::string values;
        const char* name;
    };
    // Reading stops at the first value of the wrong type. With the clock as text, the name is
    // already read but the clock stays 0; with the name as a number, the name stays at the default
    // and even a valid dword clock is never read.
    const Case cases[] = {
        {"clock as text", "\"ProcessorNameString\"=\"Fast CPU\"\n\"~MHz\"=\"3000\"\n", "Fast CPU"},
        {"name as number", "\"ProcessorNameString\"=dword:00000001\n\"~MHz\"=dword:00000bb8\n", "Nieznany"},
    };
    for (const Case& c : cases) {
        WriteRegistry(key + c.values, user);
        auto mod = BareModule();
        EXPECT_FALSE(mod->ReadCpuInfo()) << c.what;
        EXPECT_EQ(mod->CpuName, c.name) << c.what;
        EXPECT_EQ(mod->CpuMhz, 0) << c.what;
        ASSERT_FALSE(mod->GeneralLog.empty()) << c.what;
        // The failure is reported through a log line with a fixed prefix rather than an exception,
        // so the test checks only that the last entry begins with it.
        EXPECT_EQ(mod->GeneralLog.back().rfind("Processor information not read: ", 0), 0u) << mod->GeneralLog.back();
        plat::TRegistry reg;
        ASSERT_TRUE(reg.OpenKeyReadOnly("Control Panel\\Desktop"));
        EXPECT_EQ(reg.ReadString("ScreenSaveActive"), "1") << c.what;  // the rest of the step is skipped
    }
}
