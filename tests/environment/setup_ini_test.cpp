/*
 * Tests the Setup.ini reader in two layers: free functions that split a line into
 * percent-separated fields, spot header lines and cut out one section's lines, and the module's
 * ReadSetupIniSections and ReadSetupIniValues, which read the file in C:\inst into the module's
 * fields. Module tests take a fresh BareModule from the prefix fixture, write the file with
 * MakeFile, call a reader and compare fields. The section reader fills languages, CAD entries,
 * versions, the price-list row, the disc count and the test-files flag; the values reader fills
 * the setup folder, default version, product line and executable paths from key=value lines. An
 * absent or unreadable file makes both return false and resets these fields.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <functional>

#include "environment/setup_ini.h"
#include "tests/environment/prefix_fixture.h"

namespace fs = std::filesystem;

// Fields are cut at the first two percent signs: f1 before the first, f2 between them, f3 the
// rest, so "A%B%C%D" keeps "C%D". With a single sign the third field repeats the second ("A%B"
// gives B and B again), and a line without any sign is all f1.
TEST(SetupIniLines, FieldsSplitAtPercent) {
    struct Case {
        const char* line;
        const char* f1;
        const char* f2;
        const char* f3;
    };
    const Case cases[] = {
        {"A%B", "A", "B", "B"},
        {"POLSKI%pl.txt%", "POLSKI", "pl.txt", ""},
        {"A%%C", "A", "", "C"},
        {"A%B%C%D", "A", "B", "C%D"},
        {"A%B%C", "A", "B", "C"},
        {"%", "", "", ""},
        {"no percent", "no percent", "", ""},
    };
    // Each expectation streams the line, so a failure names its case.
    for (const Case& c : cases) {
        const TSetupIniFields f = SplitSetupIniFields(c.line);
        EXPECT_EQ(f.f1, c.f1) << c.line;
        EXPECT_EQ(f.f2, c.f2) << c.line;
        EXPECT_EQ(f.f3, c.f3) << c.line;
    }
}

// The cases pin a header as a line whose first '[' comes before its first ']', wherever they
// stand: "text [x] text" and "POLSKI%[pl].txt%lang0" count, "a]b[c]" does not because its first
// ']' comes first, and "[]" counts though it names nothing.
TEST(SetupIniLines, HeaderLines) {
    struct Case {
        const char* line;
        bool header;
    };
    const Case cases[] = {
        {"[TESTFILES]", true}, {"text [x] text", true}, {"POLSKI%[pl].txt%lang0", true},
        {"[]", true},          {"]x[", false},          {"a]b[c]", false},
        {"[open", false},      {"close]", false},       {"", false},
    };
    for (const Case& c : cases) EXPECT_EQ(IsSetupIniHeaderLine(c.line), c.header) << c.line;
}

TEST(SetupIniLines, SectionBoundaries) {
    // " [B]" and "x [y] z" are header lines under the rule above, so they end the sections before
    // them even though no case asks for them by name.
    const std::vector<std::string> lines = {"before", "[A]", "a1",      "",   "a2",     " [B]", "b1",
                                            "[b]",    "b2",  "x [y] z", "c1", "[LAST]", "l1",   "l2"};
    struct Case {
        const char* name;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"A", {"a1", "", "a2"}},                 // a header with blanks around it still ends the section
        {"a", {"a1", "", "a2"}}, {"B", {"b2"}},  // " [B]" is not the section's header; "[b]" is
        {"LAST", {"l1", "l2"}},                  // the last section reads to the end of the file
        {"MISSING", {}},                         // no lines, not the lines before the first header
    };
    // Names match without regard to case: "A" and "a" return the same three lines, the blank one
    // included.
    for (const Case& c : cases) EXPECT_EQ(SetupIniSectionLines(lines, c.name), c.expected) << c.name;
}

// Fixture for the module readers: each test gets a bare module whose WindowsPlatform is "WINNT",
// the value that picks the WINNT row of the [WYCENA] section.
class SetupIniTest : public PrefixTest {
protected:
    void SetUp() override {
        PrefixTest::SetUp();
        mod = BareModule();
        mod->WindowsPlatform = "WINNT";
    }
    // Writes Setup.ini into C:\inst, the folder the readers look in and against which they resolve
    // the file, folder and executable names of entries.
    void WriteIni(const std::string& text) { MakeFile("C:\\inst\\Setup.ini", text); }
    std::unique_ptr<TGeneralMod> mod;
};

TEST_F(SetupIniTest, NoFileKeepsTheDefaults) {
    // Seeded values: after a failed read they are expected back at their defaults, not kept.
    mod->Languages.push_back({"X", "", "", "lang1", true});
    mod->CdsNumber = 5;
    mod->ExePath = "old";
    // Without the file both readers return false, and absence alone writes nothing to GeneralLog,
    // unlike the unreadable file of the next test.
    EXPECT_FALSE(mod->ReadSetupIniSections());
    EXPECT_FALSE(mod->ReadSetupIniValues());
    EXPECT_TRUE(mod->Languages.empty());
    EXPECT_TRUE(mod->AllowedIcads.empty());
    EXPECT_EQ(mod->CdsNumber, 0);
    EXPECT_EQ(mod->IcadSetupDir, "Setup_icad");
    EXPECT_EQ(mod->IcadDefaultVersion, "6.6");
    EXPECT_EQ(mod->ExePath, "");
    EXPECT_EQ(mod->ConfiguredProductLine, plNone);
    EXPECT_TRUE(mod->GeneralLog.empty());
}

TEST_F(SetupIniTest, UnreadableFileCountsAsAbsent) {
    struct Case {
        const char* what;
        std::function<void(const std::string&)> make;
    };
    const Case cases[] = {
        {"FIFO", [](const std::string& host) { ASSERT_EQ(::mkfifo(host.c_str(), 0600), 0); }},
        {"folder", [](const std::string& host) { fs::create_directories(host); }},
    };
    // Each case starts from an empty path and a fresh module, so one case cannot leave state for
    // the other.
    for (const Case& c : cases) {
        MakeFolder("C:\\inst");
        const std::string host = HostPath("C:\\inst") + "/Setup.ini";
        // mkfifo fails on an existing path, so a leftover is removed first; the remove after the
        // checks does the same for the next case.
        fs::remove_all(host);
        c.make(host);
        auto m = BareModule();
        m->ReadSetupIniSections();
        m->ReadSetupIniValues();
        // A folder is no file at all; a FIFO is a file that cannot be read.
        EXPECT_TRUE(m->Languages.empty()) << c.what;
        EXPECT_EQ(m->IcadSetupDir, "Setup_icad") << c.what;
        fs::remove_all(host);
    }
    // The fixture's own module then meets a FIFO: both readers return false, and the log holds a
    // single line naming the Windows path even though both readers ran.
    MakeFolder("C:\\inst");
    const std::string host = HostPath("C:\\inst") + "/Setup.ini";
    ASSERT_EQ(::mkfifo(host.c_str(), 0600), 0);
    EXPECT_FALSE(mod->ReadSetupIniSections());
    EXPECT_FALSE(mod->ReadSetupIniValues());
    EXPECT_EQ(mod->GeneralLog,
              (std::vector<std::string>{"Setup file cannot be read, taken as absent: C:\\inst\\Setup.ini"}));
}

TEST_F(SetupIniTest, EmptyFileGivesThePolishDefault) {
    // An empty file and one holding only the byte-order mark both count as present: the section
    // reader returns true and falls back to one selected entry named POLSKI with file path "0" and
    // code lang0, whose folder path is given even though the fixture makes no such folder.
    for (const char* text : {"", "\xEF\xBB\xBF"}) {
        WriteIni(text);
        auto m = BareModule();
        // An entry seeded before the read survives, so the empty file leaves AllowedIcads as it
        // was.
        m->AllowedIcads.push_back({"kept", "", ""});
        EXPECT_TRUE(m->ReadSetupIniSections());
        ASSERT_EQ(m->Languages.size(), 1u);
        const TGeneralMod::jezyki& l = m->Languages[0];
        EXPECT_EQ(l.Name, "POLSKI");
        EXPECT_EQ(l.FilePath, "0");
        EXPECT_EQ(l.FolderPath, "C:\\inst\\wersje_jezykowe\\lang0");
        EXPECT_EQ(l.Code, "lang0");
        EXPECT_TRUE(l.Selected);
        EXPECT_EQ(m->AllowedIcads.size(), 1u);  // no other section is read
        EXPECT_TRUE(m->ReadSetupIniValues());
        EXPECT_EQ(m->IcadSetupDir, "Setup_icad");
    }
}

TEST_F(SetupIniTest, LanguageList) {
    struct Entry {
        std::string name, code;
        bool selected;
    };
    struct Case {
        const char* what;
        std::string section;
        std::vector<Entry> expected;
    };
    // A FORCELANG=code line after the entries cuts the list to the entry of that code and selects
    // it; placed first, it leaves the list empty, later entries included. The spaced, upper-case
    // form forces and selects nothing, and a line without '=' adds nothing. Entries follow
    // SplitSetupIniFields with the code from f3, or from the name when f3 is empty
    // ("POLSKI%pl.txt%" has code POLSKI); lines without a percent sign and blank lines give no
    // entry.
    const Case cases[] = {
        {"forced to the second",
         "POLSKI%pl.txt%lang0\nENGLISH%en.txt%lang1\nFORCELANG=lang1\n",
         {{"ENGLISH", "lang1", true}}},
        {"force line first", "FORCELANG=lang1\nPOLSKI%pl.txt%lang0\nENGLISH%en.txt%lang1\n", {}},
        {"force value of another case",
         "POLSKI%pl.txt%lang0\nENGLISH%en.txt%lang1\nFORCELANG = LANG1 \n",
         {{"POLSKI", "lang0", false}, {"ENGLISH", "lang1", false}}},
        {"force line without =", "POLSKI%pl.txt%lang0\nxFORCELANGx\n", {{"POLSKI", "lang0", false}}},
        {"field rules",
         "A%B\nPOLSKI%pl.txt%\nA%%C\nA%B%C%D\nno percent\n\nPOLSKI%lang0\n",
         {{"A", "B", false},
          {"POLSKI", "POLSKI", false},
          {"A", "C", false},
          {"A", "C%D", false},
          {"POLSKI", "lang0", false}}},
        {"header inside a line ends the list",
         "A%x%lang1\nPOLSKI%[pl].txt%lang0\nB%y%lang2\n",
         {{"A", "lang1", false}}},
    };
    for (const Case& c : cases) {
        // The header ends in CRLF while the section's own lines end in bare LF, so both line ends
        // are read; "[NEXT]" closes the section on a header rather than at end of file.
        WriteIni("[JEZYKI]\r\n" + c.section + "[NEXT]\r\n");
        auto m = BareModule();
        EXPECT_TRUE(m->ReadSetupIniSections()) << c.what;
        ASSERT_EQ(m->Languages.size(), c.expected.size()) << c.what;
        for (size_t i = 0; i < c.expected.size(); ++i) {
            EXPECT_EQ(m->Languages[i].Name, c.expected[i].name) << c.what;
            EXPECT_EQ(m->Languages[i].Code, c.expected[i].code) << c.what;
            EXPECT_EQ(m->Languages[i].Selected, c.expected[i].selected) << c.what;
        }
    }
}

// FilePath and FolderPath are filled only when the named file and the folder under wersje_jezykowe
// exist: en.txt and lang1 are made, pl.txt and lang0 are not, so the second read leaves both
// empty.
TEST_F(SetupIniTest, LanguageFileAndFolderWhenTheyExist) {
    MakeFile("C:\\inst\\en.txt", "x");
    MakeFolder("C:\\inst\\wersje_jezykowe\\lang1");
    WriteIni("[JEZYKI]\nENGLISH%en.txt%lang1\nPOLSKI%pl.txt%lang0\nFORCELANG=lang1\n");
    EXPECT_TRUE(mod->ReadSetupIniSections());
    ASSERT_EQ(mod->Languages.size(), 1u);
    EXPECT_EQ(mod->Languages[0].FilePath, "C:\\inst\\en.txt");
    EXPECT_EQ(mod->Languages[0].FolderPath, "C:\\inst\\wersje_jezykowe\\lang1");

    WriteIni("[JEZYKI]\nPOLSKI%pl.txt%lang0\n");
    auto m = BareModule();
    m->ReadSetupIniSections();
    ASSERT_EQ(m->Languages.size(), 1u);
    EXPECT_EQ(m->Languages[0].FilePath, "");
    EXPECT_EQ(m->Languages[0].FolderPath, "");
}

TEST_F(SetupIniTest, OtherSections) {
    MakeFile("C:\\inst\\w.exe", "x");
    MakeFolder("C:\\inst\\prototypy\\p1");
    // One file with every section the reader handles: [ICAD] entries take name, second field and a
    // prototypy folder when it exists, skipping lines without a percent sign; the versions take
    // everything after the first percent sign ("7.1%beta", "3%x"), while RenderVersion takes only
    // the third field of the same line, "beta"; [NAME] keeps its last non-empty line; [WYCENA]
    // takes the row of WindowsPlatform; [CDSNUMBER] and [TESTFILES] keep their last line.
    WriteIni(
        "[ICAD]\n"
        "Tessaro CAD%9%p1\nno percent\nOther%x%missing\n"
        "[WERSJE]\n"
        "Cad-Dolm-Render%7.1%beta\nagd%2.0\nWycena%3%x\nplain\n"
        "[NAME]\n"
        "First name\n\n \n"
        "[WYCENA]\n"
        "WIN9X%w.exe%9\nWINNT%w.exe%1\n"
        "[CDSNUMBER]\n"
        "12\n7\n"
        "[TESTFILES]\n"
        "x\n3\n");
    EXPECT_TRUE(mod->ReadSetupIniSections());
    ASSERT_EQ(mod->AllowedIcads.size(), 2u);
    EXPECT_EQ(mod->AllowedIcads[0].Name, "Tessaro CAD");
    EXPECT_EQ(mod->AllowedIcads[0].SecondValue, "9");
    EXPECT_EQ(mod->AllowedIcads[0].PrototypesFolder, "C:\\inst\\prototypy\\p1");
    EXPECT_EQ(mod->AllowedIcads[1].PrototypesFolder, "");
    EXPECT_EQ(mod->DolmVersion, "7.1%beta");
    EXPECT_EQ(mod->RenderVersion, "beta");
    EXPECT_EQ(mod->AgdVersion, "2.0");
    EXPECT_EQ(mod->WycenaVersion, "3%x");
    EXPECT_EQ(mod->SetupName, " ");  // a line of blanks is not empty
    EXPECT_EQ(mod->WycenaFile, "C:\\inst\\w.exe");
    EXPECT_EQ(mod->WycenaValue, "1");
    EXPECT_EQ(mod->CdsNumber, 7);
    EXPECT_TRUE(mod->TestFilesOn);  // the last section reads to the end of the file
}

TEST_F(SetupIniTest, NumbersAndPriceFileEdges) {
    struct Case {
        const char* what;
        std::string text;
        int cds;
        bool testFiles;
        const char* wycenaFile;
    };
    // A non-number, a blank line or an absent section gives CdsNumber 0 and TestFilesOn false even
    // though each case sets it true first; "$10" reads as hexadecimal 16, and any non-zero value
    // such as -1 turns test files on. WycenaFile is cleared when the WINNT row names a missing
    // file but kept as "old" when there is no [WYCENA] section, and lines before the first header
    // belong to no section.
    const Case cases[] = {
        {"not numbers", "[CDSNUMBER]\nx\n[TESTFILES]\nno\n[WYCENA]\nWINNT%missing.exe%1\n", 0, false, ""},
        {"blank line", "[CDSNUMBER]\n \n[TESTFILES]\n0\n", 0, false, "old"},
        {"missing sections", "[OTHER]\n5\n", 0, false, "old"},
        {"lines before the first header", "5\n1\n[OTHER]\n", 0, false, "old"},
        {"hex", "[CDSNUMBER]\n$10\n[TESTFILES]\n-1\n", 16, true, "old"},
    };
    for (const Case& c : cases) {
        WriteIni(c.text);
        auto m = BareModule();
        // Set again because each case uses its own module, not the fixture's.
        m->WindowsPlatform = "WINNT";
        m->WycenaFile = "old";
        m->TestFilesOn = true;
        EXPECT_TRUE(m->ReadSetupIniSections()) << c.what;
        EXPECT_EQ(m->CdsNumber, c.cds) << c.what;
        EXPECT_EQ(m->TestFilesOn, c.testFiles) << c.what;
        EXPECT_EQ(m->WycenaFile, c.wycenaFile) << c.what;
    }
}

TEST_F(SetupIniTest, ProfileValues) {
    struct Case {
        const char* what;
        std::string text;
        const char* setupDir;
        const char* version;
        EProductLine line;
        const char* exePath;
        const char* exePathTest;
    };
    // Keys and section names match without regard to case and values are trimmed, so " lms"
    // selects the LMS line. Absent keys give "Setup_icad", "6.6", no product line and an empty
    // ExePath, while ExePathTest keeps the value set before the read. An unknown code gives no
    // line, and a UTF-16 file with its mark is read like an 8-bit one.
    const Case cases[] = {
        {"all given, any case",
         "[icadinst]\nsetupdir =  MySetup \n[ICADVERDEF]\nDOT4VER=9.1\n[InfoProd]\nLine= lms\nEXEPATH=V3_I6x86\n"
         "EXEPATH_TEST=T\n",
         "MySetup", "9.1", plLumetraSarvik, "V3_I6x86", "T"},
        {"none given", "[OTHER]\nA=B\n", "Setup_icad", "6.6", plNone, "", "earlier"},
        {"unknown product code", "[INFOPROD]\nLINE=XYZ\n", "Setup_icad", "6.6", plNone, "", "earlier"},
        {"UTF-16 file", testutil::Utf16Le("[INFOPROD]\r\nLINE=BF\r\n", testutil::Utf16Form::WithBom), "Setup_icad",
         "6.6", plBrenfold, "", "earlier"},
    };
    for (const Case& c : cases) {
        WriteIni(c.text);
        auto m = BareModule();
        // Set before the read to show which cases overwrite it.
        m->ExePathTest = "earlier";
        EXPECT_TRUE(m->ReadSetupIniValues()) << c.what;
        EXPECT_EQ(m->IcadSetupDir, c.setupDir) << c.what;
        EXPECT_EQ(m->IcadDefaultVersion, c.version) << c.what;
        EXPECT_EQ(m->ConfiguredProductLine, c.line) << c.what;
        EXPECT_EQ(m->ExePath, c.exePath) << c.what;
        EXPECT_EQ(m->ExePathTest, c.exePathTest) << c.what;
    }
}
