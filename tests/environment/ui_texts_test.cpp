/*
 * Tests the module's user-interface text table: texts come from a resource of "[LANGn]" sections
 * of "number=text" lines, which UseTexts puts in place of the program's own, and ClearTexts
 * followed by LoadTexts(code) fills a 1000-slot table read by GetUiText. Loading layers over what
 * the table holds, SelectDefaultLanguage and SelectLanguage choose which sections to load, and the
 * free UiText reads through the global GeneralMod. The later tests load the carried translation
 * file and check each section for completeness, "%s" counts, translation, wording and folder
 * terms, and one test scans the sources so that every text request uses a named number from
 * uitext::kAll.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <set>
#include <sstream>

#include "environment/general_module.h"
#include "environment/ui_text_numbers.h"
#include "platform/resources/resources.h"
#include "platform/text/text.h"
#include "tests/environment/env_fixture.h"

using UiTextsTest = EnvTest;

namespace {
const char kBom[] = "\xEF\xBB\xBF";
}

TEST_F(UiTextsTest, LoadingRulesOfOneSection) {
    // The lang1 header is in lower case and is still found by LoadTexts("LANG1"), so codes match
    // without regard to case.
    UseTexts(std::string(kBom) +
             "[LANG0]\r\n0=Polski %s\r\n5=Pięć\r\n7=Siedem\r\n9=Dziewięć\r\n"
             "\r\n"
             "[lang1]\r\n0=%s Installation Wizard\r\n5=Hello=World\r\n7=\r\nA=letter\r\n$A=hex ten\r\n 3=three\r\n"
             "4 =skipped\r\n9=first\r\n9=second\r\n-1=negative\r\n1000=too far\r\nno equals sign\r\n"
             "[LANG99]\r\n8=not ours\r\n\r\n\r\n");
    // Loading lang1 after lang0 layers it over the Polish texts instead of starting afresh, which
    // the expectations below depend on.
    mod->ClearTexts();
    mod->LoadTexts("lang0");
    mod->LoadTexts("LANG1");
    EXPECT_EQ(mod->GetUiText(0), "%s Installation Wizard");
    // A line is split at its first '=' only.
    EXPECT_EQ(mod->GetUiText(5), "Hello=World");
    EXPECT_EQ(mod->GetUiText(7), "Siedem");  // an empty text keeps the earlier one
    // "$A" reads as hexadecimal 10.
    EXPECT_EQ(mod->GetUiText(10), "hex ten");
    // A blank before the number is accepted, one between the number and '=' is not, so text 4
    // stays empty.
    EXPECT_EQ(mod->GetUiText(3), "three");
    EXPECT_EQ(mod->GetUiText(4), "");
    // Of two lines with one number the later wins; -1, 1000 and the line without '=' are dropped.
    EXPECT_EQ(mod->GetUiText(9), "second");
    EXPECT_EQ(mod->GetUiText(8), "");  // the next header ends the section
    // The table holds 1000 slots whatever was loaded, and numbers outside 0..999 read as "".
    EXPECT_EQ(mod->UiTexts.size(), 1000u);
    EXPECT_EQ(mod->GetUiText(999), "");
    EXPECT_EQ(mod->GetUiText(1000), "");
    EXPECT_EQ(mod->GetUiText(-1), "");
}

TEST_F(UiTextsTest, MissingSectionsClearTheTable) {
    struct Case {
        const char* what;
        std::string resource;
        const char* code;
    };
    // Each case lacks a readable section for its code: a header with a leading blank is not one, a
    // header on the second-to-last line is not read, lang3 is absent, and an empty or one-line
    // resource has no section lines.
    const Case cases[] = {
        {"header with a leading blank", std::string(kBom) + " [LANG1]\r\n0=x\r\n1=y\r\n2=z\r\n", "lang1"},
        {"header second to last", std::string(kBom) + "0=a\r\n[LANG1]\r\n0=x\r\n", "lang1"},
        {"unknown code", std::string(kBom) + "[LANG1]\r\n0=x\r\n1=y\r\n2=z\r\n", "lang3"},
        {"empty resource", "", "lang1"},
        {"one line", "[LANG1]", "lang1"},
    };
    for (const Case& c : cases) {
        UseTexts(c.resource);
        mod->ClearTexts();
        // Set after ClearTexts so the expectation below shows that a failed load empties the table
        // rather than keeping old text.
        mod->UiTexts[0] = "kept?";
        mod->LoadTexts(c.code);
        EXPECT_EQ(mod->GetUiText(0), "") << c.what;
        EXPECT_EQ(mod->UiTexts.size(), 1000u) << c.what;
    }
    // No resource at all.
    plat::ResourceFile::OverrideSelf((dir->path() / "does-not-exist").string());
    mod->UiTexts.assign(3, "x");
    mod->LoadTexts("lang1");
    EXPECT_EQ(mod->UiTexts.size(), 1000u);
    EXPECT_EQ(mod->GetUiText(0), "");
}

TEST_F(UiTextsTest, LanguageChoice) {
    UseTexts(std::string(kBom) +
             "[LANG0]\r\n0=PL %s\r\n1=CAD Lumetra PL\r\n2=only polish\r\n\r\n"
             "[LANG1]\r\n0=%s Installation Wizard\r\n1=CAD Lumetra\r\n\r\n"
             "[LANG3]\r\n0=DE %s\r\n\r\n"
             "[LANG8]\r\n1=no title\r\n\r\n\r\n");
    struct Case {
        const char* what;
        int mode;
        std::string windows;
        std::vector<std::pair<std::string, std::string>> list;  // name, code
        const char* text0;
        const char* text2;
        int selected;  // index of the selected entry, -1 none
    };
    // Mode 4 loads the Windows language, or lang1 when there is none. Mode 5 without a list loads
    // lang0; with a list it selects the first entry whose section has text 0, and with none
    // qualifying it falls back to lang0 with nothing selected. In mode 4 with a list the entry's
    // section is loaded beneath the Windows one, so text 2 comes from lang0 while text 0 is
    // English. The return value tells whether an entry was selected.
    const Case cases[] = {
        {"mode 4, no list: Windows language", 4, "lang3", {}, "DE %s", "", -1},
        {"mode 4, no Windows language: English", 4, "", {}, "%s Installation Wizard", "", -1},
        {"mode 5 without list: Polish", 5, "lang1", {}, "PL %s", "only polish", -1},
        {"mode 4 with list: Windows over the entry",
         4,
         "lang1",
         {{"Polski", "lang0"}},
         "%s Installation Wizard",
         "only polish",
         0},
        {"mode 5: first entry with a title", 5, "lang1", {{"X", "lang8"}, {"Deutsch", "lang3"}}, "DE %s", "", 1},
        {"mode 5: no entry qualifies", 5, "lang1", {{"X", "lang8"}}, "PL %s", "only polish", -1},
    };
    for (const Case& c : cases) {
        mod->ProgramMode = c.mode;
        mod->WindowsLanguageCode = c.windows;
        mod->Languages.clear();
        // Every entry starts selected, so the loop below also shows that the choice clears the
        // flags of the others.
        for (const auto& [name, code] : c.list) mod->Languages.push_back({name, "", "", code, true});
        mod->ClearTexts();
        EXPECT_EQ(mod->SelectDefaultLanguage(), c.selected >= 0) << c.what;
        EXPECT_EQ(mod->GetUiText(0), c.text0) << c.what;
        EXPECT_EQ(mod->GetUiText(2), c.text2) << c.what;
        for (size_t i = 0; i < mod->Languages.size(); ++i)
            EXPECT_EQ(mod->Languages[i].Selected, static_cast<int>(i) == c.selected) << c.what << " entry " << i;
    }
    // By name: trimmed, without case, letters beyond ASCII too.
    mod->ProgramMode = 5;
    mod->Languages = {{"Polski", "", "", "lang0", false}, {" DEUTSCH ", "", "", "lang3", false}};
    mod->ClearTexts();
    EXPECT_TRUE(mod->SelectLanguage("deutsch"));
    EXPECT_EQ(mod->GetLanguageCode(), "lang3");
    mod->Languages[0].Name = "ŁACINA";
    EXPECT_TRUE(mod->SelectLanguage(" łacina"));
    EXPECT_EQ(mod->GetLanguageCode(), "lang0");
    EXPECT_FALSE(mod->SelectLanguage("klingon"));
    EXPECT_EQ(mod->GetLanguageCode(), "lang0");  // no entry selected in mode 5
}

TEST_F(UiTextsTest, ProductDisplayNamesFollowTheTexts) {
    UseTexts(std::string(kBom) +
             "[LANG1]\r\n1=CAD Lumetra\r\n4=CAD Brenfold\r\n273=CAD Fenna\r\n284=Quillon\r\n\r\n\r\n");
    mod->ClearTexts();
    mod->LoadTexts("lang1");
    EXPECT_EQ(mod->GetProductDisplayName(plNone), "CAD Lumetra");
    EXPECT_EQ(mod->GetProductDisplayName(plBrenfold), "CAD Brenfold");
    EXPECT_EQ(mod->GetProductDisplayName(plQuillon), "Quillon");
    EXPECT_EQ(mod->GetProductDisplayName(plFenna), "CAD Fenna");
    EXPECT_EQ(mod->GetProductDisplayName(static_cast<EProductLine>(12)), "CAD Lumetra");
    EXPECT_EQ(mod->GetLogProductName(), "CAD Lumetra");
}

TEST_F(UiTextsTest, FreeUiTextReadsTheDataModule) {
    mod->ClearTexts();
    mod->UiTexts[uitext::kOk] = "OK";
    EXPECT_EQ(UiText(uitext::kOk), "OK");
    // UiText returns "" for a number outside the table and when GeneralMod is null.
    EXPECT_EQ(UiText(-1), "");
    TGeneralMod* const module = GeneralMod;
    GeneralMod = nullptr;
    EXPECT_EQ(UiText(uitext::kOk), "");
    // EXPECT_EQ does not return on failure, so the global is restored in every outcome.
    GeneralMod = module;
}

// The carried text table: every section has every number the program asks
// for, with as many "%s" as the English text.
TEST_F(UiTextsTest, CarriedTableIsComplete) {
    const std::set<int> numbers(std::begin(uitext::kAll), std::end(uitext::kAll));
    // Equal sizes mean no number in uitext::kAll appears twice.
    EXPECT_EQ(numbers.size(), std::size(uitext::kAll)) << "a number is listed twice";
    EXPECT_GE(*numbers.begin(), 0);
    EXPECT_LT(*numbers.rbegin(), TGeneralMod::kUiTextCount);
    // DBI_TXTTRANSL_PATH names the carried file; it must start with the byte-order mark, and the
    // search for "[LANG0]\r\n" checks its CRLF line ends.
    const std::string resource = testutil::ReadFile(DBI_TXTTRANSL_PATH);
    ASSERT_EQ(resource.substr(0, 3), kBom);
    EXPECT_NE(resource.find("[LANG0]\r\n"), std::string::npos) << "CRLF line ends expected";
    UseTexts(resource);

    // Counts non-overlapping "%s": the search resumes two characters past each hit, so "%s%s"
    // counts 2.
    auto countS = [](const std::string& s) {
        size_t n = 0;
        for (size_t p = s.find("%s"); p != std::string::npos; p = s.find("%s", p + 2)) ++n;
        return n;
    };
    mod->ClearTexts();
    mod->LoadTexts("lang1");
    const std::vector<std::string> english = mod->UiTexts;
    // Two English slots are pinned as they stand: 54 empty and 286 a fixed address.
    EXPECT_EQ(english[54], "");
    EXPECT_EQ(english[286], "www.velmora.example");

    // Eleven sections are checked; each must give every listed number a non-empty text with as
    // many "%s" as the English one.
    for (const char* code :
         {"lang0", "lang1", "lang2", "lang3", "lang5", "lang7", "lang8", "lang9", "lang11", "lang12", "lang14"}) {
        mod->ClearTexts();
        mod->LoadTexts(code);
        for (int n : numbers) {
            const std::string t = mod->GetUiText(n);
            EXPECT_FALSE(t.empty()) << code << " lacks text " << n;
            EXPECT_EQ(countS(t), countS(english[n])) << code << " text " << n;
        }
        // kExistsDates holds no raw newline character; breaks in texts are written as the two
        // characters backslash and n, as in text 239.
        EXPECT_EQ(mod->GetUiText(uitext::kExistsDates).find('\n'), std::string::npos) << code;
    }
}

// The English texts, as the installer's own wording has them.
TEST_F(UiTextsTest, EnglishWording) {
    UseTexts(testutil::ReadFile(DBI_TXTTRANSL_PATH));
    mod->ClearTexts();
    mod->LoadTexts("lang1");
    // Text 239 holds a backslash followed by n, not a newline, since the C++ literal escapes the
    // backslash.
    const std::pair<int, const char*> texts[] = {
        {0, "%s Installation Wizard"},
        {1, "CAD Lumetra"},
        {2, "CAD Lumetra Sarvik"},
        {3, "CAD Lumetra Demo"},
        {4, "CAD Brenfold"},
        {5, "CAD Lumetra PRO"},
        {6, "CAD Lumetra PRO Demo"},
        {20, "Notice"},
        {22, "Cancel"},
        {23, "Next"},
        {24, "Back"},
        {25, "Finish"},
        {59, "Select the target directory"},
        {74, "Browse"},
        {77, "Installation successfully completed"},
        {125, "The amount of free space on disk "},
        {126, "%s: %s MB"},
        {144, "The Tiles database"},
        {145, "The Interior design database"},
        {146, "The Kitchen cabinets database"},
        {147, "The Household appliances database"},
        {148, "The Wall elements database"},
        {149, "The Materials and textures database"},
        {150, "Another database"},
        {152, "Installation of %s database"},
        {153, "Yes"},
        {154, "No"},
        {155, "OK"},
        {207, "The installation of the database"},
        {208, "The installation of the databases"},
        {209, "The %s tiles database "},
        {210, "The %s interior design database "},
        {211, "The %s cabinets database "},
        {212, "The %s household appliances database "},
        {213, "The wall elements database"},
        {214, "The materials database"},
        {215, "Welcome to the database installation wizard:"},
        {216, "Welcome to the tile database installation wizard."},
        {217, "Welcome to the interior design elements database installation wizard."},
        {218, "Welcome to the kitchen cabinets database installation wizard."},
        {219, "Welcome to the installation wizard of the household appliances database."},
        {220, "Welcome to the wall elements database installation wizard."},
        {221, "Welcome to the materials database installation wizard."},
        {223,
         "Before launching the installation it is necessary to close CAD Lumetra PRO, CAD Brenfold, CAD Lumetra "
         "and CAD Lumetra Sarvik programs."},
        {224, "The installer does not contain any databases (it may be damaged)."},
        {225, "And other databases (%s)"},
        {226, "Install"},
        {228, "Catalogs of detected programs:"},
        {229, "%s (%s)"},
        {230, "Directory selected manually:"},
        {231,
         "Selected directory is not a proper directory of installed program CAD Lumetra, CAD Brenfold or CAD "
         "Lumetra PRO."},
        {232,
         "Selected directory is not a proper directory of installed program CAD Lumetra 2.x, CAD Brenfold 6.x or "
         "CAD Lumetra PRO."},
        {233, "Please select a directory of a program, in which the database is to be installed:"},
        {234, "Please select a directory of a program, in which databases are to be installed:"},
        {237, "This database already exists in the target directory"},
        {238, "These databases already exist in the target directory"},
        {239, "Being installed: %s\\nExisting: %s"},
        {240, "If you continue, it will be overwritten."},
        {241, "If you continue, they will be overwritten."},
        {242, "Are you sure you want to exit The Database Installer?"},
        {244, "Copying the archive of: %s database"},
        {246, "Installation progress"},
        {251, "The wall elements database %s"},
        {252, "The materials database %s"},
        {273, "CAD Fenna"},
        {284, "Quillon"},
        {285, "Thank you for choosing our software"},
        {320, "The installer file is damaged or incomplete. Download it again."},
        {321, "a file or directory of that name already exists"},
    };
    for (const auto& [number, text] : texts) EXPECT_EQ(mod->GetUiText(number), text) << "text " << number;
}

// The code asks for texts only by the names of the shared list, so that the
// completeness check above sees every number it uses.
TEST(UiTextNumbers, CodeAsksOnlyByListedName) {
    namespace fs = std::filesystem;
    // Matches a call of GetUiText, UiText or UiFormat at a word boundary, so the UiText inside
    // GetUiText is not matched a second time.
    const std::regex call(R"(\b(?:GetUiText|UiText|UiFormat)\()");
    // Flags a digit that opens the argument or follows ?, :, +, * or -, as in "uitext::kOk + 1" or
    // "c ? 3 : x"; "::" followed by a name's letter passes.
    const std::regex literal(R"((^|[?:+*-])\s*[0-9])");
    int calls = 0;
    // Only these folders under DBI_PROJECT_SOURCE_DIR are scanned, and only their .cpp and .h
    // files.
    for (const char* folder : {"environment", "engine", "wizard", "main"}) {
        for (const auto& entry : fs::recursive_directory_iterator(fs::path(DBI_PROJECT_SOURCE_DIR) / folder)) {
            const std::string ext = entry.path().extension().string();
            if (!entry.is_regular_file() || (ext != ".cpp" && ext != ".h")) continue;
            const std::string source = testutil::ReadFile(entry.path());
            for (auto it = std::sregex_iterator(source.begin(), source.end(), call); it != std::sregex_iterator();
                 ++it) {
                // The first argument: up to a comma or the closing parenthesis at depth 0.
                size_t p = static_cast<size_t>(it->position() + it->length());
                int depth = 0;
                std::string arg;
                for (; p < source.size(); ++p) {
                    const char c = source[p];
                    if (depth == 0 && (c == ',' || c == ')')) break;
                    if (c == '(') ++depth;
                    if (c == ')') --depth;
                    arg += c;
                }
                // The helpers themselves pass their parameter on or declare it.
                if (arg == "number" || arg == "n" || arg.rfind("int ", 0) == 0 || arg.rfind("const int", 0) == 0)
                    continue;
                ++calls;
                const std::string where = entry.path().filename().string() + ": " + it->str() + arg + ")";
                // Each counted argument must name a uitext:: constant and contain no numeric
                // literal such as an offset.
                EXPECT_NE(arg.find("uitext::"), std::string::npos) << where;
                EXPECT_FALSE(std::regex_search(arg, literal)) << where;
            }
        }
    }
    // More than 40 calls must be found, so a scan that finds nothing, as under a wrong source
    // path, fails instead of passing empty.
    EXPECT_GT(calls, 40);
}

// Every translated section is really translated: no text of three or more
// words equals its English text (product names excepted).
TEST_F(UiTextsTest, TranslatedSectionsDifferFromEnglish) {
    UseTexts(testutil::ReadFile(DBI_TXTTRANSL_PATH));
    // Counts runs of ASCII letters after removing every "%s", so "%s: %s MB" has one word and
    // "Installation progress" two; only texts of three or more words are checked.
    auto words = [](std::string s) {
        // The search restarts from the beginning after each erase, since erasing shifts the text.
        for (size_t p = s.find("%s"); p != std::string::npos; p = s.find("%s")) s.erase(p, 2);
        int n = 0;
        bool in = false;
        for (char c : s) {
            const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
            if (letter && !in) ++n;
            in = letter;
        }
        return n;
    };
    mod->ClearTexts();
    mod->LoadTexts("lang1");
    const std::vector<std::string> english = mod->UiTexts;
    // Product names and text 286 read the same in every language.
    const std::set<int> productNames = {1, 2, 3, 4, 5, 6, 273, 284, 286};
    // The seven sections marked translated in AddedTextsInEverySectionsLanguage; lang1, lang8,
    // lang11 and lang12 are not checked.
    for (const char* code : {"lang0", "lang2", "lang3", "lang5", "lang7", "lang9", "lang14"}) {
        mod->ClearTexts();
        mod->LoadTexts(code);
        for (int n = 0; n < TGeneralMod::kUiTextCount; ++n) {
            if (productNames.count(n) || words(english[static_cast<size_t>(n)]) < 3) continue;
            EXPECT_NE(mod->GetUiText(n), english[static_cast<size_t>(n)])
                << code << " text " << n << " is not translated";
        }
    }
}

// The texts that name a folder use the word the rest of their section uses
// for it (the window's "Select the target directory" and its kin), never the
// other word the language has.
TEST_F(UiTextsTest, FolderTextsUseTheSectionsWord) {
    UseTexts(testutil::ReadFile(DBI_TXTTRANSL_PATH));
    struct Case {
        const char* code;
        const char* word;   // lower case
        const char* other;  // lower case
    };
    // Each pair gives the section's folder word and its rival, both lower case; stems such as
    // "slož", "папк", "mapp" and "priečin" match every inflected form by substring.
    const Case cases[] = {
        {"lang0", "katalog", "folder"},     {"lang1", "directory", "folder"},   {"lang2", "slož", "adresář"},
        {"lang3", "verzeichnis", "ordner"}, {"lang5", "папк", "каталог"},       {"lang7", "mapp", "könyvtár"},
        {"lang8", "directory", "folder"},   {"lang9", "carpeta", "directorio"}, {"lang11", "directory", "folder"},
        {"lang12", "directory", "folder"},  {"lang14", "priečin", "adresár"},
    };
    for (const Case& c : cases) {
        mod->ClearTexts();
        mod->LoadTexts(c.code);
        for (int n :
             {uitext::kFolderRefused, uitext::kFolderOnNoDrive, uitext::kTempFolderIsLink, uitext::kAnotherRunInPrefix,
              uitext::kPrefixNotAFolder, uitext::kPrefixMissing, uitext::kFileNotWritten, uitext::kRunLockUnusable,
              uitext::kFolderNotWritten, uitext::kPrefixNoDriveC, uitext::kCauseFileInTheWay,
              uitext::kCauseFolderInTheWay, uitext::kCauseNameTaken}) {
            // Lowered with plat::AnsiLowerCase so a capitalized word at the start of a sentence
            // still matches the lower-case entries.
            const std::string text = plat::AnsiLowerCase(mod->GetUiText(n));
            EXPECT_NE(text.find(c.word), std::string::npos) << c.code << " text " << n << ": " << text;
            EXPECT_EQ(text.find(c.other), std::string::npos) << c.code << " text " << n << ": " << text;
        }
    }
}

// The texts this installer added to the carried table (the start-up's
// messages, the causes they name, the failed installation's, the damaged
// installer's), and every one added later: in every section, in the
// section's own language where the section is translated, as in English
// where the section is English throughout.
TEST_F(UiTextsTest, AddedTextsInEverySectionsLanguage) {
    UseTexts(testutil::ReadFile(DBI_TXTTRANSL_PATH));
    // kNoDatabaseError plus every listed number from kInstallFailed upward make the added texts;
    // at least 20 must be found, so a moved kInstallFailed cannot empty the check.
    std::vector<int> numbers = {uitext::kNoDatabaseError};
    for (const int n : uitext::kAll)
        if (n >= uitext::kInstallFailed) numbers.push_back(n);
    EXPECT_GE(numbers.size(), 20u);
    mod->ClearTexts();
    mod->LoadTexts("lang1");
    const std::vector<std::string> english = mod->UiTexts;
    struct Section {
        const char* code;
        bool translated;
    };
    // Translated sections must differ from English in every added text, and English sections must
    // match it exactly, lang1 trivially so.
    const Section sections[] = {{"lang0", true},   {"lang1", false},  {"lang2", true},  {"lang3", true},
                                {"lang5", true},   {"lang7", true},   {"lang8", false}, {"lang9", true},
                                {"lang11", false}, {"lang12", false}, {"lang14", true}};
    for (const Section& s : sections) {
        mod->ClearTexts();
        mod->LoadTexts(s.code);
        for (const int n : numbers) {
            const std::string text = mod->GetUiText(n);
            // Trimmed first, so a text of blanks counts as missing.
            EXPECT_FALSE(plat::Trim(text).empty()) << s.code << " lacks text " << n;
            if (s.translated) {
                EXPECT_NE(text, english[static_cast<size_t>(n)]) << s.code << " text " << n << " is English";
            } else {
                EXPECT_EQ(text, english[static_cast<size_t>(n)]) << s.code << " text " << n;
            }
        }
    }
}

// Wordings as a native reader has them, and the clause of text 294, which
// also names files the databases do not need (the own prefix's marker).
TEST_F(UiTextsTest, WordingsAsANativeReaderHasThem) {
    UseTexts(testutil::ReadFile(DBI_TXTTRANSL_PATH));
    struct Case {
        const char* code;
        int number;
        const char* has;
        const char* lacks;
    };
    // Each case names a phrase the text must contain and a rejected wording it must not.
    const Case cases[] = {
        {"lang2", 301, "na místě složky je soubor", "v místě"},
        {"lang2", 302, "na místě souboru je složka", "v místě"},
        {"lang2", 292, "není složkou", "není složka."},
        {"lang14", 292, "nie je priečinkom", "nie je priečinok."},
        {"lang0", 295, "usuń to, co znajduje się w jego miejscu", "stoi"},
        {"lang7", 290, "cserélje le egy hagyományos mappára", "alakítsa át"},
        {"lang7", 295, "egy példánya fusson", "dolgozzon"},
        {"lang9", 290, "reemplácela por una carpeta normal", "conviértala"},
        {"lang9", 295, "se ejecute una sola copia", "trabaje"},
        {"lang3", 294, "Geben Sie Speicherplatz frei", "Platz oder"},
        {"lang3", 296, "geben Sie Speicherplatz frei", "schaffen Sie"},
        {"lang5", 304, "в этом месте", "на этом месте"},
        {"lang14", 300, "nezostalo žiadne voľné miesto", "nezostalo voľné"},
    };
    for (const Case& c : cases) {
        mod->ClearTexts();
        mod->LoadTexts(c.code);
        const std::string text = mod->GetUiText(c.number);
        EXPECT_NE(text.find(c.has), std::string::npos) << c.code << " text " << c.number << ": " << text;
        EXPECT_EQ(text.find(c.lacks), std::string::npos) << c.code << " text " << c.number << ": " << text;
    }
    // Each section's phrase about unpacking the databases; kFileNotWritten must contain none of
    // them, in every section, the English ones included.
    const std::pair<const char*, const char*> clauses[] = {{"lang0", "potrzebuje go do rozpakowania"},
                                                           {"lang1", "to unpack the databases"},
                                                           {"lang2", "k rozbalení"},
                                                           {"lang3", "zum Entpacken"},
                                                           {"lang5", "для распаковки"},
                                                           {"lang7", "kicsomagolásához"},
                                                           {"lang8", "to unpack the databases"},
                                                           {"lang9", "para descomprimir"},
                                                           {"lang11", "to unpack the databases"},
                                                           {"lang12", "to unpack the databases"},
                                                           {"lang14", "na rozbalenie"}};
    for (const auto& [code, databases] : clauses) {
        mod->ClearTexts();
        mod->LoadTexts(code);
        EXPECT_EQ(mod->GetUiText(uitext::kFileNotWritten).find(databases), std::string::npos) << code;
    }
}

// Czech and Slovak call the installer one way, in whatever case the sentence
// needs: "instalační program", "inštalačný program"; never the other word.
TEST_F(UiTextsTest, CzechAndSlovakCallTheInstallerOneWay) {
    UseTexts(testutil::ReadFile(DBI_TXTTRANSL_PATH));
    struct Case {
        const char* code;
        std::regex word;    // on the lower-cased text
        const char* other;  // lower case
    };
    // The pattern allows any ending on the adjective, so every grammatical case matches;
    // std::regex works on the UTF-8 bytes, where the literal accented letters still match exactly.
    const Case cases[] = {{"lang2", std::regex("instalačn\\S* program"), "instalátor"},
                          {"lang14", std::regex("inštalačn\\S* program"), "inštalátor"}};
    for (const Case& c : cases) {
        mod->ClearTexts();
        mod->LoadTexts(c.code);
        // The rival word may appear in no text of the section at all.
        for (int n = 0; n < TGeneralMod::kUiTextCount; ++n) {
            const std::string text = plat::AnsiLowerCase(mod->GetUiText(n));
            EXPECT_EQ(text.find(c.other), std::string::npos) << c.code << " text " << n << ": " << text;
        }
        // These texts mention the installer and must use the section's word for it.
        for (const int n : {uitext::kNoDatabaseError, uitext::kExitQuestion, uitext::kTempFolderIsLink,
                            uitext::kAnotherRunInPrefix, uitext::kPrefixNotAFolder, uitext::kPrefixMissing,
                            uitext::kFileNotWritten, uitext::kRunLockUnusable, uitext::kFolderNotWritten,
                            uitext::kPrefixNoDriveC, uitext::kInstallerDamaged, uitext::kRunLockOfAnotherUser}) {
            const std::string text = plat::AnsiLowerCase(mod->GetUiText(n));
            EXPECT_TRUE(std::regex_search(text, c.word)) << c.code << " text " << n << ": " << text;
        }
    }
}

// The texts of a failed installation are in every section's language with
// the texts added before (above); here their shape: the final page's four
// lines, and the section's word where they name a folder.
TEST_F(UiTextsTest, RunFailureTextsKeepTheirShape) {
    UseTexts(testutil::ReadFile(DBI_TXTTRANSL_PATH));
    struct Section {
        const char* code;
        const char* folderWord;  // lower case
    };
    const Section sections[] = {{"lang0", "katalog"},     {"lang1", "directory"}, {"lang2", "slož"},
                                {"lang3", "verzeichnis"}, {"lang5", "папк"},      {"lang7", "mapp"},
                                {"lang8", "directory"},   {"lang9", "carpeta"},   {"lang11", "directory"},
                                {"lang12", "directory"},  {"lang14", "priečin"}};
    for (const Section& s : sections) {
        mod->ClearTexts();
        mod->LoadTexts(s.code);
        // The final page's four lines: three breaks, as in English.
        const std::string lines = mod->GetUiText(uitext::kFailureLines);
        size_t breaks = 0;
        for (size_t p = lines.find("\\n"); p != std::string::npos; p = lines.find("\\n", p + 2)) ++breaks;
        EXPECT_EQ(breaks, 3u) << s.code << ": " << lines;
        // These folder texts must use the section's folder word, the same word
        // FolderTextsUseTheSectionsWord pins.
        for (const int n : {uitext::kCauseFolderGone, uitext::kStepFlattening}) {
            const std::string text = plat::AnsiLowerCase(mod->GetUiText(n));
            EXPECT_NE(text.find(s.folderWord), std::string::npos) << s.code << " text " << n << ": " << text;
        }
    }
}
