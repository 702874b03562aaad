#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>

#include "environment/general_module.h"
#include "platform/resources/resources.h"
#include "platform/text/text.h"
#include "tests/environment/env_fixture.h"

using UiTextsTest = EnvTest;

namespace {
const char kBom[] = "\xEF\xBB\xBF";
}

TEST_F(UiTextsTest, LoadingRulesOfOneSection) {
    UseTexts(std::string(kBom) +
             "[LANG0]\r\n0=Polski %s\r\n5=Pięć\r\n7=Siedem\r\n9=Dziewięć\r\n"
             "\r\n"
             "[lang1]\r\n0=%s Installation Wizard\r\n5=Hello=World\r\n7=\r\nA=letter\r\n$A=hex ten\r\n 3=three\r\n"
             "4 =skipped\r\n9=first\r\n9=second\r\n-1=negative\r\n1000=too far\r\nno equals sign\r\n"
             "[LANG99]\r\n8=not ours\r\n\r\n\r\n");
    mod->ClearTexts();
    mod->LoadTexts("lang0");
    mod->LoadTexts("LANG1");
    EXPECT_EQ(mod->GetUiText(0), "%s Installation Wizard");
    EXPECT_EQ(mod->GetUiText(5), "Hello=World");
    EXPECT_EQ(mod->GetUiText(7), "Siedem");  // an empty text keeps the earlier one
    EXPECT_EQ(mod->GetUiText(10), "hex ten");
    EXPECT_EQ(mod->GetUiText(3), "three");
    EXPECT_EQ(mod->GetUiText(4), "");
    EXPECT_EQ(mod->GetUiText(9), "second");
    EXPECT_EQ(mod->GetUiText(8), "");        // the next header ends the section
    EXPECT_EQ(mod->UiTexts.size(), 1000u);
    EXPECT_EQ(mod->GetUiText(999), "");
    EXPECT_EQ(mod->GetUiText(1000), "");
    EXPECT_EQ(mod->GetUiText(-1), "");
}

TEST_F(UiTextsTest, MissingSectionsClearTheTable) {
    struct Case { const char* what; std::string resource; const char* code; };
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
    const Case cases[] = {
        {"mode 4, no list: Windows language", 4, "lang3", {}, "DE %s", "", -1},
        {"mode 4, no Windows language: English", 4, "", {}, "%s Installation Wizard", "", -1},
        {"mode 5 without list: Polish", 5, "lang1", {}, "PL %s", "only polish", -1},
        {"mode 4 with list: Windows over the entry", 4, "lang1", {{"Polski", "lang0"}}, "%s Installation Wizard", "only polish", 0},
        {"mode 5: first entry with a title", 5, "lang1", {{"X", "lang8"}, {"Deutsch", "lang3"}}, "DE %s", "", 1},
        {"mode 5: no entry qualifies", 5, "lang1", {{"X", "lang8"}}, "PL %s", "only polish", -1},
    };
    for (const Case& c : cases) {
        mod->ProgramMode = c.mode;
        mod->WindowsLanguageCode = c.windows;
        mod->Languages.clear();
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
    UseTexts(std::string(kBom) + "[LANG1]\r\n1=CAD Lumetra\r\n4=CAD Brenfold\r\n273=CAD Fenna\r\n284=Quillon\r\n\r\n\r\n");
    mod->ClearTexts();
    mod->LoadTexts("lang1");
    EXPECT_EQ(mod->GetProductDisplayName(plNone), "CAD Lumetra");
    EXPECT_EQ(mod->GetProductDisplayName(plBrenfold), "CAD Brenfold");
    EXPECT_EQ(mod->GetProductDisplayName(plQuillon), "Quillon");
    EXPECT_EQ(mod->GetProductDisplayName(plFenna), "CAD Fenna");
    EXPECT_EQ(mod->GetProductDisplayName(static_cast<EProductLine>(12)), "CAD Lumetra");
    EXPECT_EQ(mod->GetLogProductName(), "CAD Lumetra");
}

// The carried text table: every section has every number the program uses,
// with as many "%s" as the English text.
TEST_F(UiTextsTest, CarriedTableIsComplete) {
    std::ifstream numbersFile(DBI_UI_TEXT_NUMBERS_PATH);
    ASSERT_TRUE(numbersFile) << DBI_UI_TEXT_NUMBERS_PATH;
    std::vector<int> numbers;
    for (std::string line; std::getline(numbersFile, line);) {
        const int n = plat::StrToIntDef(line.substr(0, line.find('\t')), -1);
        if (n >= 0) numbers.push_back(n);
    }
    ASSERT_FALSE(numbers.empty());
    const std::string resource = testutil::ReadFile(DBI_TXTTRANSL_PATH);
    ASSERT_EQ(resource.substr(0, 3), kBom);
    EXPECT_NE(resource.find("[LANG0]\r\n"), std::string::npos) << "CRLF line ends expected";
    UseTexts(resource);

    auto countS = [](const std::string& s) {
        size_t n = 0;
        for (size_t p = s.find("%s"); p != std::string::npos; p = s.find("%s", p + 2)) ++n;
        return n;
    };
    mod->ClearTexts();
    mod->LoadTexts("lang1");
    const std::vector<std::string> english = mod->UiTexts;
    EXPECT_EQ(english[0], "%s Installation Wizard");
    EXPECT_EQ(english[54], "");
    EXPECT_EQ(english[286], "www.velmora.example");

    for (const char* code : {"lang0", "lang1", "lang2", "lang3", "lang5", "lang7", "lang8", "lang9", "lang11", "lang12", "lang14"}) {
        mod->ClearTexts();
        mod->LoadTexts(code);
        for (int n : numbers) {
            const std::string t = mod->GetUiText(n);
            if (n != 54) {
                EXPECT_FALSE(t.empty()) << code << " lacks text " << n;
            }
            EXPECT_EQ(countS(t), countS(english[n])) << code << " text " << n;
        }
        EXPECT_EQ(mod->GetUiText(239).find('\n'), std::string::npos) << code;
    }
}

// Every translated section is really translated: no text of three or more
// words equals its English text (product names excepted).
TEST_F(UiTextsTest, TranslatedSectionsDifferFromEnglish) {
    UseTexts(testutil::ReadFile(DBI_TXTTRANSL_PATH));
    auto words = [](std::string s) {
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
    const std::set<int> productNames = {1, 2, 3, 4, 5, 6, 273, 284, 286};
    for (const char* code : {"lang0", "lang2", "lang3", "lang5", "lang7", "lang9", "lang14"}) {
        mod->ClearTexts();
        mod->LoadTexts(code);
        for (int n = 0; n < TGeneralMod::kUiTextCount; ++n) {
            if (productNames.count(n) || words(english[static_cast<size_t>(n)]) < 3) continue;
            EXPECT_NE(mod->GetUiText(n), english[static_cast<size_t>(n)]) << code << " text " << n << " is not translated";
        }
    }
}
