/*
 * Checks how raw file bytes become UTF-8 lines and how INI profiles are read from them.
 * LinesFromBytes picks a decoding from the byte-order mark, then from whether the bytes are valid
 * UTF-8, and otherwise from the Windows code page set with SetWindowsCodePage, then splits on CR
 * LF, CR or LF. LoadLinesFromHostFile feeds it from disk and accepts only regular files. IniFile
 * is built from a string or from a host file and answers section and key look-ups without regard
 * to case, returning the caller's default when nothing is found. The code-page test changes
 * process-wide state and sets it back to 1252 at its end.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "platform/text/ini.h"
#include "platform/text/lines.h"
#include "platform/text/text.h"
#include "tests/common/test_util.h"

using namespace plat;
using testutil::Utf16Form;
using testutil::Utf16Le;

TEST(Lines, DecodingAndSplitting) {
    using V = std::vector<std::string>;
    EXPECT_EQ(LinesFromBytes(""), V{});
    EXPECT_EQ(LinesFromBytes("\xEF\xBB\xBF"), V{});
    // A lone CR LF gives one empty line, but a final line ending adds no empty line after the last
    // one.
    EXPECT_EQ(LinesFromBytes("\r\n"), V{""});
    EXPECT_EQ(LinesFromBytes("a\r\nb\rc\nd"), (V{"a", "b", "c", "d"}));
    // An empty line in the middle is kept as "", while the trailing LF still adds nothing.
    EXPECT_EQ(LinesFromBytes("a\n\nb\n"), (V{"a", "", "b"}));
    // Only the mark is removed: the blank at the end of "0=x " survives, so no trimming happens at
    // this level.
    EXPECT_EQ(LinesFromBytes("\xEF\xBB\xBF[LANG0]\r\n0=x \r\n"), (V{"[LANG0]", "0=x "}));
    EXPECT_EQ(LinesFromBytes(Utf16Le(u"Ł1\r\nb", Utf16Form::WithBom) + "x"), (V{"Ł1", "b"}));  // odd byte dropped
    // The length 8 is passed because the literal holds NUL bytes, which the plain const char*
    // constructor would stop at. With a big-endian mark the units are decoded the same way, and a
    // lone LF splits.
    EXPECT_EQ(LinesFromBytes(std::string("\xFE\xFF\x00"
                                         "A\x00\n\x00"
                                         "B",
                                         8)),
              (V{"A", "B"}));
    // Once the UTF-8 mark is present, an invalid byte becomes U+FFFD in place and the text is
    // never sent to the code page.
    EXPECT_EQ(LinesFromBytes("\xEF\xBB\xBF"
                             "a\xFFz"),
              V{"a\xEF\xBF\xBDz"});  // marked UTF-8 stays UTF-8
}

// Text without a byte-order mark that is not UTF-8 was written on Windows: the
// whole text is read in the code page of the user's language.
TEST(Lines, EightBitTextInTheWindowsCodePage) {
    // what labels the case in failure output; bytes are decoded in codePage and must give text as
    // UTF-8.
    struct Case {
        const char* what;
        std::string bytes;
        int codePage;
        std::string text;
    };
    // The same four bytes appear under three code pages, so the page alone decides the letters. A
    // single byte that is invalid as UTF-8 sends the whole text through the page, its valid UTF-8
    // part included.
    const std::vector<Case> cases = {
        {"Polish in 1250",
         "J\xEAzyk polski, \xA3\xF3"
         "d\x9F",
         1250, "Język polski, Łódź"},
        {"the same bytes in 1251",
         "\xA3\xF3"
         "d\x9F",
         1251, "Јуdџ"},
        {"the same bytes in 1252",
         "\xA3\xF3"
         "d\x9F",
         1252, "£ódŸ"},
        {"Czech and Slovak in 1250",
         "\xC8"
         "e\x9Atina, sloven\xE8ina",
         1250, "Čeština, slovenčina"},
        {"Hungarian in 1250", "magyar \xF5r", 1250, "magyar őr"},
        {"Russian in 1251", "\xD0\xF3\xF1\xF1\xEA\xE8\xE9", 1251, "Русский"},
        {"German in 1252",
         "Gr\xF6\xDF"
         "e \x96 Ma\xDF",
         1252, "Größe – Maß"},
        {"Japanese in 932", "\x83\x4A\x83\x5E\x83\x8D\x83\x4F", 932, "カタログ"},
        {"valid UTF-8 stays UTF-8 in any code page", "Łódź", 1251, "Łódź"},
        {"one bad byte makes the whole text 8-bit", "Łódź \xB3", 1250, "Ĺ\uFFFDĂłdĹş ł"},
        {"a byte the code page lacks", "a\x81z", 1252, "a\uFFFDz"},
        {"a lead byte cut off at the end", "a\x83", 932, "a\uFFFD"},
        {"a code page iconv does not know", "a\xFFz", 99999, "a\uFFFDz"},
        // 1258 holds a letter back for a combining accent that may follow.
        {"Vietnamese in 1258, the last letter too", "Vi\xEAt", 1258, "Vi\u00EAt"},
        {"a letter held back before a bad byte", "ab\x81", 1258, "ab\uFFFD"},
    };
    // Each case is checked twice: DecodeText with the page passed in, then LinesFromBytes after
    // the process-wide page is set. The appended CR LF and x show that a held-back letter or a cut
    // lead byte does not swallow the line break or the next line.
    for (const Case& c : cases) {
        EXPECT_EQ(DecodeText(c.bytes, c.codePage), c.text) << c.what;
        SetWindowsCodePage(c.codePage);
        EXPECT_EQ(LinesFromBytes(c.bytes + "\r\nx"), (std::vector<std::string>{c.text, "x"})) << c.what;
    }
    // The page is process-wide, so without this reset later tests would see the last case's page,
    // 1258.
    SetWindowsCodePage(1252);
    EXPECT_EQ(WindowsCodePage(), 1252);
}

TEST(Lines, OnlyRegularFilesAreRead) {
    testutil::TempDir dir;
    // lines starts non-empty so the test can show that a failed load clears it.
    std::vector<std::string> lines{"old"};
    EXPECT_FALSE(LoadLinesFromHostFile((dir / "missing").string(), lines));
    EXPECT_TRUE(lines.empty());
    // A directory exists but is not a regular file, so it is rejected as well.
    EXPECT_FALSE(LoadLinesFromHostFile(dir.str(), lines));
    const std::string fifo = (dir / "Setup.ini").string();
    // Opening a FIFO that has no writer for reading would wait, so the loader has to refuse it by
    // its file type before reading.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_FALSE(LoadLinesFromHostFile(fifo, lines));  // must not block
    testutil::WriteFile(dir / "f.txt", "x\ny");
    EXPECT_TRUE(LoadLinesFromHostFile((dir / "f.txt").string(), lines));
    // "x\ny" gives two lines even though there is no final newline.
    EXPECT_EQ(lines.size(), 2u);
}

TEST(Ini, ProfileRules) {
    // The text covers the profile rules: sections and keys match without case, blanks around names
    // and values are trimmed, a matching pair of outer quotes is stripped, the first of duplicate
    // keys or sections wins, and a semicolon starts a comment only at the start of a line.
    const IniFile ini = IniFile::FromText(
        "; comment\n"
        "[Info]\n"
        "  Name =  \"Quoted value\"  \n"
        "NAME=second wins not\n"
        "Empty=\n"
        "single='x'\n"
        "lone=\"\n"
        "inner=a\"b\"\n"
        "eq=a=b ; not a comment\n"
        "[info]\n"
        "Other=ignored, second section of the same name\n"
        "[Nums]\n"
        "a=0x1F\nb=0x\nc= 1 \nd=yes\ne=$10\nf=0x1\ng=-3\n");
    // Blanks around the key and the value go, the outer quotes are stripped, and the later NAME
    // line does not override the first.
    EXPECT_EQ(ini.ReadString("INFO", "name", "d"), "Quoted value");
    EXPECT_EQ(ini.ReadString("info", "empty", "d"), "");
    EXPECT_TRUE(ini.ValueExists("info", "EMPTY"));
    // Other sits under a second [info] header, whose lines are skipped entirely.
    EXPECT_FALSE(ini.ValueExists("info", "Other"));
    EXPECT_EQ(ini.ReadString("info", "single", ""), "x");
    // A single quote character has no partner, so it stays as the whole value.
    EXPECT_EQ(ini.ReadString("info", "lone", ""), "\"");
    // Quotes that do not enclose the whole value are kept.
    EXPECT_EQ(ini.ReadString("info", "inner", ""), "a\"b\"");
    EXPECT_EQ(ini.ReadString("info", "eq", ""), "a=b ; not a comment");
    EXPECT_EQ(ini.ReadString("missing", "x", "def"), "def");
    // "0x1F" is hex, 31. "0x" has no digits and gives the default. " 1 " is trimmed to 1, and
    // "$10" is hex, 16.
    EXPECT_EQ(ini.ReadInteger("nums", "a", 0), 31);
    EXPECT_EQ(ini.ReadInteger("nums", "b", 5), 5);
    EXPECT_EQ(ini.ReadInteger("nums", "c", 5), 1);
    EXPECT_EQ(ini.ReadInteger("nums", "e", 5), 16);
    EXPECT_EQ(ini.ReadInteger("nums", "g", 5), -3);
    EXPECT_EQ(ini.ReadInteger("nums", "none", 5), 5);
    // Any non-zero number reads as true, whether decimal or hex.
    EXPECT_TRUE(ini.ReadBool("nums", "c", false));
    EXPECT_TRUE(ini.ReadBool("nums", "f", false));
    EXPECT_TRUE(ini.ReadBool("nums", "d", true));  // not a number: the default
    EXPECT_FALSE(ini.ReadBool("nums", "d", false));
    // Section names come back once each, spelled as first written, in file order.
    EXPECT_EQ(ini.ReadSections(), (std::vector<std::string>{"Info", "Nums"}));
}

TEST(Ini, Utf16FileWithBom) {
    testutil::TempDir dir;
    // UTF-16 LE with a mark and CR LF line ends reaches the reader as UTF-8, letters outside ASCII
    // included.
    testutil::WriteFile(dir / "d.ini", Utf16Le(u"[info]\r\nNAME=Płytki Ąę\r\nTYPE=TILES\r\n", Utf16Form::WithBom));
    const IniFile ini = IniFile::FromHostFile((dir / "d.ini").string());
    EXPECT_EQ(ini.ReadString("INFO", "name", ""), "Płytki Ąę");
    EXPECT_EQ(ini.ReadString("INFO", "type", ""), "TILES");
    // A file that does not exist gives an empty profile, so every read returns its default.
    EXPECT_EQ(IniFile::FromHostFile((dir / "none.ini").string()).ReadString("a", "b", "d"), "d");
}
