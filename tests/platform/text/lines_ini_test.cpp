#include <gtest/gtest.h>

#include <sys/stat.h>

#include "platform/text/ini.h"
#include "platform/text/lines.h"
#include "tests/common/test_util.h"

using namespace plat;

namespace {
std::string Utf16Le(const std::u16string& s, bool bom = true) {
    std::string b = bom ? std::string("\xFF\xFE") : std::string();
    for (char16_t c : s) { b += static_cast<char>(c & 0xFF); b += static_cast<char>(c >> 8); }
    return b;
}
}  // namespace

TEST(Lines, DecodingAndSplitting) {
    using V = std::vector<std::string>;
    EXPECT_EQ(LinesFromBytes(""), V{});
    EXPECT_EQ(LinesFromBytes("\xEF\xBB\xBF"), V{});
    EXPECT_EQ(LinesFromBytes("\r\n"), V{""});
    EXPECT_EQ(LinesFromBytes("a\r\nb\rc\nd"), (V{"a", "b", "c", "d"}));
    EXPECT_EQ(LinesFromBytes("a\n\nb\n"), (V{"a", "", "b"}));
    EXPECT_EQ(LinesFromBytes("\xEF\xBB\xBF[LANG0]\r\n0=x \r\n"), (V{"[LANG0]", "0=x "}));
    EXPECT_EQ(LinesFromBytes(Utf16Le(u"Ł1\r\nb") + "x"), (V{"Ł1", "b"}));  // odd byte dropped
    EXPECT_EQ(LinesFromBytes(std::string("\xFE\xFF\x00" "A\x00\n\x00" "B", 8)), (V{"A", "B"}));
    EXPECT_EQ(LinesFromBytes("a\xFFz"), V{"a\xEF\xBF\xBDz"});
}

TEST(Lines, OnlyRegularFilesAreRead) {
    testutil::TempDir dir;
    std::vector<std::string> lines{"old"};
    EXPECT_FALSE(LoadLinesFromHostFile((dir / "missing").string(), lines));
    EXPECT_TRUE(lines.empty());
    EXPECT_FALSE(LoadLinesFromHostFile(dir.str(), lines));
    const std::string fifo = (dir / "Setup.ini").string();
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_FALSE(LoadLinesFromHostFile(fifo, lines));  // must not block
    testutil::WriteFile(dir / "f.txt", "x\ny");
    EXPECT_TRUE(LoadLinesFromHostFile((dir / "f.txt").string(), lines));
    EXPECT_EQ(lines.size(), 2u);
}

TEST(Ini, ProfileRules) {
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
    EXPECT_EQ(ini.ReadString("INFO", "name", "d"), "Quoted value");
    EXPECT_EQ(ini.ReadString("info", "empty", "d"), "");
    EXPECT_TRUE(ini.ValueExists("info", "EMPTY"));
    EXPECT_FALSE(ini.ValueExists("info", "Other"));
    EXPECT_EQ(ini.ReadString("info", "single", ""), "x");
    EXPECT_EQ(ini.ReadString("info", "lone", ""), "\"");
    EXPECT_EQ(ini.ReadString("info", "inner", ""), "a\"b\"");
    EXPECT_EQ(ini.ReadString("info", "eq", ""), "a=b ; not a comment");
    EXPECT_EQ(ini.ReadString("missing", "x", "def"), "def");
    EXPECT_EQ(ini.ReadInteger("nums", "a", 0), 31);
    EXPECT_EQ(ini.ReadInteger("nums", "b", 5), 5);
    EXPECT_EQ(ini.ReadInteger("nums", "c", 5), 1);
    EXPECT_EQ(ini.ReadInteger("nums", "e", 5), 16);
    EXPECT_EQ(ini.ReadInteger("nums", "g", 5), -3);
    EXPECT_EQ(ini.ReadInteger("nums", "none", 5), 5);
    EXPECT_TRUE(ini.ReadBool("nums", "c", false));
    EXPECT_TRUE(ini.ReadBool("nums", "f", false));
    EXPECT_TRUE(ini.ReadBool("nums", "d", true));   // not a number: the default
    EXPECT_FALSE(ini.ReadBool("nums", "d", false));
    EXPECT_EQ(ini.ReadSections(), (std::vector<std::string>{"Info", "Nums"}));
}

TEST(Ini, Utf16FileWithBom) {
    testutil::TempDir dir;
    testutil::WriteFile(dir / "d.ini", Utf16Le(u"[info]\r\nNAME=Płytki Ąę\r\nTYPE=TILES\r\n"));
    const IniFile ini = IniFile::FromHostFile((dir / "d.ini").string());
    EXPECT_EQ(ini.ReadString("INFO", "name", ""), "Płytki Ąę");
    EXPECT_EQ(ini.ReadString("INFO", "type", ""), "TILES");
    EXPECT_EQ(IniFile::FromHostFile((dir / "none.ini").string()).ReadString("a", "b", "d"), "d");
}
