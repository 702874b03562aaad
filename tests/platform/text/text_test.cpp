/*
 * Checks the text helpers that work on UTF-8 std::string values: trimming, Unicode-aware and
 * ASCII-only case mapping, comparison without case and its look-up key, integer parsing that falls
 * back to a default, a formatter that fills only %s, and conversions between UTF-8, UTF-16 and
 * UTF-32. Invalid UTF-8 bytes recur throughout. Case mapping carries them through unchanged, while
 * SanitizeUtf8 and UTF-16 conversion replace broken input with U+FFFD.
 */
#include <gtest/gtest.h>

#include "platform/text/text.h"

using namespace plat;

TEST(Text, TrimRemovesControlAndBlankOnly) {
    // Everything at or below U+0020 counts as blank, so tab, CR, LF and the 0x01 control byte all
    // go, while inner spaces stay.
    EXPECT_EQ(Trim(" \t\r\n a b \x01"), "a b");
    EXPECT_EQ(Trim("\xC2\xA0x"), "\xC2\xA0x");  // no-break space is not <= U+0020
    EXPECT_EQ(Trim(""), "");
    EXPECT_EQ(TrimLeft("  x "), "x ");
    EXPECT_EQ(TrimRight("  x "), "  x");
}

TEST(Text, CaseMappingIsUnicodeAwareAndLengthSafe) {
    EXPECT_EQ(AnsiUpperCase("zażółć Łódź"), "ZAŻÓŁĆ ŁÓDŹ");
    EXPECT_EQ(AnsiLowerCase("ŁĄ Ж"), "łą ж");
    EXPECT_EQ(AnsiUpperCase("ß"), "ß");             // simple mapping only
    EXPECT_EQ(AnsiLowerCase("\xE2\x84\xAA"), "k");  // Kelvin sign shrinks 3 -> 1 byte
    EXPECT_EQ(AnsiUpperCase("a\xFF"
                            "b"),
              "A\xFF"
              "B");  // invalid bytes pass through
    // The ASCII-only forms leave non-ASCII letters untouched in either direction.
    EXPECT_EQ(UpperCaseAscii("łab"), "łAB");
    EXPECT_EQ(LowerCaseAscii("ŁAB"), "Łab");
}

TEST(Text, CompareWithoutCase) {
    EXPECT_TRUE(SameText("Materiály", "MATERIÁLY"));
    EXPECT_TRUE(SameText("software\\wow6432node", "SOFTWARE\\Wow6432Node"));
    EXPECT_FALSE(SameText("abc", "abcd"));
    EXPECT_LT(CompareText("abc", "ABD"), 0);
    EXPECT_GT(CompareText("b", "A"), 0);
    // Two different invalid bytes are compared as bytes rather than both as a replacement
    // character, so they differ.
    EXPECT_FALSE(SameText("\xFF", "\xFE"));
}

// The look-up key agrees with SameText on every pair: same key exactly when
// the texts are the same without regard to case.
TEST(Text, NoCaseKeyAgreesWithSameText) {
    // The words pair up variants that case folding could treat differently: sharp s against double
    // S, dotted and dotless i, the Kelvin sign, invalid and truncated byte sequences, and ASCII
    // punctuation around the letter range.
    const char* words[] = {
        "readme.txt",
        "README.TXT",
        "ReadMe.txt",
        "readme.txt ",
        "readme",
        "Materiały",
        "MATERIAŁY",
        "materialy",
        "ŁÓDŹ",
        "łódź",
        "Łódź",
        "straße",
        "STRASSE",
        "STRAẞE",
        "ı",
        "i",
        "I",
        "İ",
        "\xE2\x84\xAA",
        "k",
        "K",
        "Ж",
        "ж",
        "a\xFF"
        "b",
        "A\xFF"
        "B",
        "a\xFE"
        "b",
        "\xFF",
        "\xC3",
        "\xC3\xBF",
        "\xC3\x9F",
        "\xFF\xC3",
        "",
        "[",
        "{",
        "_",
        "^",
        "@",
        "`",
        "kat\xC3",
        "KAT\xC3",
    };
    // Every ordered pair is checked, each word against itself included. A key that merges two
    // texts SameText tells apart fails, and so does one that splits texts SameText calls equal.
    for (const char* a : words)
        for (const char* b : words)
            EXPECT_EQ(NoCaseKey(a) == NoCaseKey(b), SameText(a, b)) << "\"" << a << "\" vs \"" << b << "\"";
}

TEST(Text, StrToIntDefTable) {
    struct Case {
        const char* in;
        int def;
        int want;
    };
    // Leading blanks are accepted but trailing ones are not. Hex takes 0x, 0X or $ after an
    // optional sign. A value outside 32 bits, or a sign or prefix with no digits, gives the
    // default.
    const Case cases[] = {
        {"5", -1, 5},
        {" 5", -1, 5},
        {"5 ", -1, -1},
        {"", 7, 7},
        {"-", 7, 7},
        {"+", 7, 7},
        {"-12", 0, -12},
        {"+12", 0, 12},
        {"0x1f", 0, 31},
        {"0X1F", 0, 31},
        {"$A", 0, 10},
        {"-$10", 0, -16},
        {"2147483647", 0, 2147483647},
        {"2147483648", -1, -1},
        {"-2147483648", 0, INT32_MIN},
        {"-2147483649", 3, 3},
        {"12a", 3, 3},
        {"$", 3, 3},
        {"0x", 3, 3},
        {"99999999999999999999999", 3, 3},
    };
    for (const Case& c : cases) EXPECT_EQ(StrToIntDef(c.in, c.def), c.want) << c.in;
    // The 64-bit form keeps the same rules at its own limits; 3000000000 fits here though it is
    // past the 32-bit range.
    EXPECT_EQ(StrToInt64Def("9223372036854775807", 0), INT64_MAX);
    EXPECT_EQ(StrToInt64Def("-9223372036854775808", 0), INT64_MIN);
    EXPECT_EQ(StrToInt64Def("9223372036854775808", 1), 1);
    EXPECT_EQ(StrToInt64Def(" 3000000000", 1), 3000000000LL);
    EXPECT_EQ(IntToStr(-42), "-42");
}

TEST(Text, FormatTextFillsOnlyPercentS) {
    EXPECT_EQ(FormatText("%s Installation Wizard", {"CAD Lumetra"}), "CAD Lumetra Installation Wizard");
    EXPECT_EQ(FormatText("%s and %s", {"%s", "x"}), "%s and x");  // values are never rescanned
    // A percent sign not followed by s is copied as written.
    EXPECT_EQ(FormatText("100% %d %s", {"a"}), "100% %d a");
    // A %s with no value left is filled with nothing.
    EXPECT_EQ(FormatText("%s-%s", {"a"}), "a-");
    // A lone percent at the end is kept.
    EXPECT_EQ(FormatText("%", {}), "%");
}

TEST(Text, EncodingConversions) {
    EXPECT_EQ(Utf16ToUtf8(u"Ма\U0001F600"), "Ма\xF0\x9F\x98\x80");
    // A lone high surrogate cannot be converted and becomes U+FFFD.
    EXPECT_EQ(Utf16ToUtf8(std::u16string(1, char16_t(0xD83D))), "\xEF\xBF\xBD");
    EXPECT_EQ(Utf8ToUtf16("é\xF0\x9F\x98\x80"), u"é\U0001F600");
    // The expected bytes are little-endian code units, with the emoji as a surrogate pair; the
    // length is given because the string holds NUL bytes.
    EXPECT_EQ(Utf16LeBytes(u"AŁ\U0001F600"), std::string("A\0\x41\x01\x3D\xD8\x00\xDE", 8));
    // With true, a zero code unit follows the text, giving four bytes for one letter.
    EXPECT_EQ(Utf16LeBytes(u"A", true), std::string("A\0\0\0", 4));
    EXPECT_EQ(Utf32ToUtf8(Utf8ToUtf32("Łódź")), "Łódź");
    EXPECT_EQ(SanitizeUtf8("a\xC3"), "a\xEF\xBF\xBD");
}
