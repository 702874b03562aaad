// Reading Wine's registry files into a hive: the file format, escapes,
// implied parent keys and the handling of malformed lines.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/registry/registry.h"
#include "tests/common/test_util.h"

namespace {

using plat::Hive;
using plat::RegKey;
using plat::RegValue;
using testutil::Utf16Le;
// A registry string's data: UTF-16LE with its closing NUL.
constexpr auto kSz = testutil::Utf16Form::NulTerminated;

// An excerpt of a system.reg as Wine 8 writes it for a fresh win64 prefix
// (with a few keys of the installer's maker added by a 32-bit program).
constexpr std::string_view kSystemReg = R"REG(WINE REGISTRY Version 2
;; All keys relative to REGISTRY\\Machine

#arch=win64

[Hardware\\Devicemap\\Scsi\\Scsi Port 0] 1797080223
#time=1dd8a3848f7e8b2

[Software\\Classes\\.txt] 1797080223
#time=1dd8a3848f7e8b2
@="txtfile"
"Content Type"="text/plain"
"PerceivedType"="text"

[Software\\Microsoft\\Windows\\CurrentVersion] 1797080223
#time=1dd8a3848f7e8b2
"CommonFilesDir"="C:\\Program Files\\Common Files"
"DevicePath"=str(2):"%SystemRoot%\\inf"
"ProgramFilesDir"="C:\\Program Files"

[Software\\Microsoft\\Windows NT\\CurrentVersion] 1797080223
#time=1dd8a3848f7e8b2
"CurrentMajorVersionNumber"=dword:0000000a
"DigitalProductId"=hex:a4,a5,a6,a7,a8,a9,aa,ab,ac,ad,ae,af,b0,b1,b2,b3,b4,b5,\
  b6,b7,b8,b9,ba,bb,bc,bd,be,bf,c0,c1,c2,c3,c4,c5,c6,c7,c8,c9,ca,cb
"InstallDate"=dword:00000000
"ProductName"="Windows 10 Pro"
"SystemRoot"="C:\\windows"

[Software\\VELMORA\\INSTALLATIONS] 1797080224
#time=1dd8a3849a01c3e
"LM"="Only64"

[Software\\Wow6432Node\\Microsoft\\Windows\\CurrentVersion] 1797080223
#time=1dd8a3848f7e8b2
"CommonFilesDir"="C:\\Program Files (x86)\\Common Files"
"ProgramFilesDir"="C:\\Program Files (x86)"

[Software\\Wow6432Node\\VELMORA\\INSTALLATIONS\\Lumetra 6] 1797080224
#time=1dd8a3849a01c3e
"Folder"="Materi\xe1ly"
"PATH"="C:\\Program Files (x86)\\Velmora\\CAD Lumetra\\"

[Software\\Wow6432Node\\VELMORA\\MAINPATHS] 1797080224
#time=1dd8a3849a01c3e
"RootPath"="C:\\Velmora"

[Software\\Wow6432Node\\VELMORA\\Sub\]Key] 1797080224
#time=1dd8a3849a01c3e
#class="Velmora \"Class\""
"Bad1"=hex(1):41,00,42,00
"Bad2"=hex(2):43,00,00,00,44,00,00,00
"Emoji"="x\xd83d\xde001"
"Escapes"="say \"hi\"\t\\end"
"Multi"=str(7):"a\0b\0"
"Pad"="\x00e9a"
"Q"=hex(b):01,00,00,00,00,00,00,00
"Russian"="\x41c\x430"

[System\\CurrentControlSet] 1797080223
#time=1dd8a3848f7e8b2
#link
"SymbolicLinkValue"=hex(6):5c,00,52,00,65,00,67,00,69,00,73,00,74,00,72,00,79,\
  00,5c,00,4d,00,61,00,63,00,68,00,69,00,6e,00,65,00,5c,00,53,00,79,00,73,00,\
  74,00,65,00,6d,00,5c,00,43,00,6f,00,6e,00,74,00,72,00,6f,00,6c,00,53,00,65,\
  00,74,00,30,00,30,00,31,00

[System\\ControlSet001\\Control\\Session Manager\\Environment] 1797080223
#time=1dd8a3848f7e8b2
"ComSpec"=str(2):"%SystemRoot%\\system32\\cmd.exe"
"PATHEXT"=".COM;.EXE;.BAT;.CMD;.VBS;.VBE;.JS;.JSE;.WSF;.WSH;.MSC"
"windir"=str(2):"%SystemRoot%"
)REG";

// Builds a raw byte string from small ints, each cast to one char, for the expected data of
// numeric and binary values. For example, Bytes({10, 0, 0, 0}) is the little-endian DWORD 10 that
// dword:0000000a must yield.
std::string Bytes(std::initializer_list<int> v) {
    std::string b;
    for (int x : v) b += static_cast<char>(x);
    return b;
}

// Folds the key lookup and the value lookup into one call that gives nullptr when either is
// missing, so tests can check presence with a single comparison.
const RegValue* ValueAt(const Hive& h, std::string_view key, std::string_view name) {
    const RegKey* k = h.Find(key);
    return k ? k->value(name) : nullptr;
}

// Parses the whole excerpt and checks a sample of values against their expected type and raw
// bytes. The log must stay empty, so every line of a real file has to be understood. The streamed
// message is evaluated only when the check fails, so front() is never reached on an empty log.
TEST(RegistryHive, ReadsWineSystemRegExcerptWithoutSkippingALine) {
    Hive h;
    h.Parse(kSystemReg);
    EXPECT_TRUE(h.Log().empty()) << h.Log().front();
    // Arch comes from the "#arch=" line, which is kept as text.
    EXPECT_EQ(h.Arch(), "win64");

    // The key is the path as Find takes it: single backslashes and no file escapes. The name is ""
    // for the default value written as "@".
    struct Row {
        const char* key;
        const char* name;
        uint32_t type;
        std::string data;
    };
    // Built without kSz because the hex(6) data is stored exactly as listed, with no NUL added to
    // binary forms.
    const std::string linkBytes = Utf16Le(u"\\Registry\\Machine\\System\\ControlSet001");
    std::string productId;
    // 0xa4 through 0xcb inclusive is 40 bytes, the length of the DigitalProductId hex list. That
    // list spans a backslash-continued line, so this row also checks that continuation lines are
    // joined.
    for (int b = 0xa4; b <= 0xcb; ++b) productId += static_cast<char>(b);
    // The header writes this key with "\]"; the stored name has a plain "]" and single
    // backslashes, so this is the form Find and the rows use.
    const std::string sub = "Software\\Wow6432Node\\VELMORA\\Sub]Key";
    // The rows expect hex(1) and hex(2) data to be kept byte for byte with no closing NUL added,
    // while quoted strings and str(n) forms get UTF-16LE plus a closing NUL. For Multi, the four
    // units a,0,b,0 plus that NUL make 10 bytes.
    const std::vector<Row> rows = {
        {"Software\\Classes\\.txt", "", plat::REG_SZ_, Utf16Le(u"txtfile", kSz)},
        {"Software\\Classes\\.txt", "Content Type", plat::REG_SZ_, Utf16Le(u"text/plain", kSz)},
        {"Software\\Microsoft\\Windows\\CurrentVersion", "DevicePath", plat::REG_EXPAND_SZ_,
         Utf16Le(u"%SystemRoot%\\inf", kSz)},
        {"Software\\Microsoft\\Windows NT\\CurrentVersion", "CurrentMajorVersionNumber", plat::REG_DWORD_,
         Bytes({10, 0, 0, 0})},
        {"Software\\Microsoft\\Windows NT\\CurrentVersion", "DigitalProductId", plat::REG_BINARY_, productId},
        {"Software\\Microsoft\\Windows NT\\CurrentVersion", "SystemRoot", plat::REG_SZ_, Utf16Le(u"C:\\windows", kSz)},
        {"Software\\Wow6432Node\\VELMORA\\INSTALLATIONS\\Lumetra 6", "Folder", plat::REG_SZ_,
         Utf16Le(u"Materi\u00e1ly", kSz)},
        {"Software\\Wow6432Node\\VELMORA\\INSTALLATIONS\\Lumetra 6", "PATH", plat::REG_SZ_,
         Utf16Le(u"C:\\Program Files (x86)\\Velmora\\CAD Lumetra\\", kSz)},
        {sub.c_str(), "Bad1", plat::REG_SZ_, Bytes({0x41, 0, 0x42, 0})},
        {sub.c_str(), "Bad2", plat::REG_EXPAND_SZ_, Bytes({0x43, 0, 0, 0, 0x44, 0, 0, 0})},
        {sub.c_str(), "Emoji", plat::REG_SZ_, Utf16Le(u"x\U0001F6001", kSz)},
        {sub.c_str(), "Escapes", plat::REG_SZ_, Utf16Le(u"say \"hi\"\t\\end", kSz)},
        {sub.c_str(), "Multi", plat::REG_MULTI_SZ_, Utf16Le(std::u16string(u"a\0b\0", 4), kSz)},
        {sub.c_str(), "Pad", plat::REG_SZ_, Utf16Le(u"\u00e9a", kSz)},
        {sub.c_str(), "Q", plat::REG_QWORD_, Bytes({1, 0, 0, 0, 0, 0, 0, 0})},
        {sub.c_str(), "Russian", plat::REG_SZ_, Utf16Le(u"\u041c\u0430", kSz)},
        {"System\\CurrentControlSet", "SymbolicLinkValue", plat::REG_LINK_, linkBytes},
        {"System\\ControlSet001\\Control\\Session Manager\\Environment", "windir", plat::REG_EXPAND_SZ_,
         Utf16Le(u"%SystemRoot%", kSz)},
    };
    // ASSERT_NE returns from the whole test, so v is never dereferenced when a value is missing.
    for (const Row& r : rows) {
        SCOPED_TRACE(std::string(r.key) + " / " + r.name);
        const RegValue* v = ValueAt(h, r.key, r.name);
        ASSERT_NE(v, nullptr);
        EXPECT_EQ(v->type, r.type);
        EXPECT_EQ(v->data, r.data);
    }

    // Parents exist although only their sub-keys have header lines.
    for (const char* implied : {"Software", "Software\\Wow6432Node", "Software\\Wow6432Node\\VELMORA",
                                "Hardware\\Devicemap", "System\\ControlSet001\\Control"}) {
        // These keys only appear as prefixes of header paths, so Parse must create every missing
        // ancestor when it reads a header.
        EXPECT_NE(h.Find(implied), nullptr) << implied;
    }
    // Find accepts one leading backslash before the path.
    EXPECT_NE(h.Find("\\Software\\Wow6432Node"), nullptr);
    // Find only looks up; a path absent from the file yields nullptr and creates nothing.
    EXPECT_EQ(h.Find("Software\\Wow6432Node\\VELMORA\\INSTALLATIONS\\Lumetra 7"), nullptr);
    // name holds only the last path component, not the full path.
    EXPECT_EQ(h.Find("Software\\Wow6432Node")->name, "Wow6432Node");

    // Values in the order of the file; the key keeps its escaped "]".
    std::vector<std::string> names;
    // Dereferences Find(sub) directly; the row loop above already required this key to exist.
    for (const RegValue& v : h.Find(sub)->values) names.push_back(v.name);
    EXPECT_EQ(names, (std::vector<std::string>{"Bad1", "Bad2", "Emoji", "Escapes", "Multi", "Pad", "Q", "Russian"}));
}

// Each row feeds DecodeRegString the text between the quotes as it appears in the file; the call
// must succeed and give the UTF-16 result. Octal worked example: \101 is 1*64 + 0*8 + 1 = 65,
// which is 'A', and "2" stays literal. \777 is 7*64 + 7*8 + 7 = 511, which is U+01FF. Hex stops
// after four digits, so \x41c is U+041C followed by \x430.
TEST(RegistryHive, DecodesStringEscapes) {
    struct Row {
        std::string_view escaped;
        std::u16string expected;
    };
    const std::vector<Row> rows = {
        {"Materi\\xe1ly", u"Materi\u00e1ly"},
        {"\\x41c\\x430", u"\u041c\u0430"},      // greedy: up to four hex digits
        {"\\x00e9a", u"\u00e9a"},               // padded when a hex digit follows
        {"x\\xd83d\\xde001", u"x\U0001F6001"},  // surrogates joined
        {"\\xg", u"xg"},                        // no digit: the letter itself
        {"a\\\\b\\\"c\\]", u"a\\b\"c]"},
        {"\\a\\b\\e\\f\\n\\r\\t\\v", u"\a\b\x1b\f\n\r\t\v"},
        {"\\1012\\0z", std::u16string(u"A2\0z", 4)},  // octal: at most three digits
        {"\\777", u"\u01ff"},
        {"\xC5\x81\xC3\xB3"
         "d\xC5\xBA",
         u"\u0141\u00f3d\u017a"},  // raw UTF-8 in hand-made files
        {"a\xC3", u"a\uFFFD"},     // cut UTF-8: replaced, nothing else lost
    };
    for (const Row& r : rows) {
        std::u16string out;
        EXPECT_TRUE(plat::DecodeRegString(r.escaped, out)) << r.escaped;
        EXPECT_EQ(out, r.expected) << r.escaped;
    }
    // A backslash with nothing after it cannot be decoded, so the call returns false.
    std::u16string out;
    EXPECT_FALSE(plat::DecodeRegString("ends in \\", out));
}

// A key named with UTF-8 "ł" must be found when asked for with "Ł" (U+0141 versus U+0142), and
// value names fold the same way.
TEST(RegistryHive, NamesIgnoreCaseUnicodeAware) {
    Hive h;
    h.Parse(
        "WINE REGISTRY Version 2\n"
        "[Software\\\\Velmora\\\\Materia\xC5\x82y] 1\n"
        "\"\xC5\x81\xC3\xB3"
        "d\xC5\xBA\"=\"x\"\n");
    ASSERT_TRUE(h.Log().empty());
    const RegKey* k = h.Find("SOFTWARE\\VELMORA\\MATERIA\xC5\x81Y");  // Ł for ł
    ASSERT_NE(k, nullptr);
    EXPECT_EQ(k->name, "Materia\xC5\x82y");
    EXPECT_NE(k->value("\xC5\x82\xC3\x93"
                       "D\xC5\xB9"),
              nullptr);  // łÓDŹ
    // Case folding does not drop accents, so plain ASCII letters do not match the accented name.
    EXPECT_EQ(k->value("lodz"), nullptr);

    // A header naming the key in another case adds to the same key.
    h.Parse("WINE REGISTRY Version 2\n[Software\\\\A] 1\n\"x\"=\"1\"\n[SOFTWARE\\\\a] 2\n\"y\"=\"2\"\n");
    // Parse was called a second time on the same hive, and only this text's keys are looked up
    // here. Both headers land in one key, which keeps the spelling of the first header.
    const RegKey* a = h.Find("software\\A");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->name, "A");
    EXPECT_NE(a->value("X"), nullptr);
    EXPECT_NE(a->value("Y"), nullptr);
}

// Each row parses into a fresh hive and lists "key|value" pairs that must or must not exist. Each
// listed bad line must be dropped alone: dword:123456789 has nine hex digits, one more than 32
// bits hold; "open has no closing quote; hex:0g has a non-hex digit; wat: is an unknown type; "x"
// tail has text after the data; hex:,, has empty bytes. In every case the good lines before and
// after still load.
TEST(RegistryHive, SkipsMalformedLinesAndKeepsTheRest) {
    struct Row {
        const char* what;
        std::string text;
        std::vector<std::string> present;  // "key|value"
        std::vector<std::string> absent;
    };
    const std::string head = "WINE REGISTRY Version 2\n;; All keys relative to REGISTRY\\\\Machine\n\n#arch=win64\n\n";
    const std::vector<Row> rows = {
        {"bad value lines are skipped alone",
         head + "[K] 1\n\"a\"=\"1\"\n\"b\"=dword:xyz\n\"c\"=dword:123456789\n\"d\"=\"open\n"
                "garbage\n\"e\"=hex:0g\n\"f\"=wat:1\n\"g\"=\"x\" tail\n\"h\"=hex:,,\n\"z\"=\"2\"\n",
         {"K|a", "K|z"},
         {"K|b", "K|c", "K|d", "K|e", "K|f", "K|g", "K|h"}},
        {"values after a bad header are skipped up to the next good one",
         head + "[K] 1\n\"a\"=\"1\"\n[Bad\\\\Key 1\n\"b\"=\"2\"\n@=\"3\"\n[L] 1\n\"c\"=\"4\"\n",
         {"K|a", "L|c"},
         {"K|b", "K|", "Bad|b"}},
        {"a header with text after the time is bad", head + "[K] 1\n[M] 12 x\n\"b\"=\"2\"\n", {}, {"K|b", "M|b"}},
        {"empty key components are bad",
         head + "[A\\\\\\\\B] 1\n\"b\"=\"2\"\n[\\\\C] 1\n\"c\"=\"3\"\n",
         {},
         {"A|b", "A\\B|b", "C|c"}},
        {"a value before any key is dropped", head + "\"a\"=\"1\"\n[K] 1\n\"b\"=\"2\"\n", {"K|b"}, {"K|a"}},
        {"hex data cut by the end of the file or by a header",
         head + "[K] 1\n\"a\"=hex:01,02,\\\n[L] 1\n\"b\"=\"2\"\n\"c\"=hex:03,\\\n",
         {"L|b"},
         {"K|a", "L|c"}},
        {"CRLF line ends are read like LF",
         "WINE REGISTRY Version 2\r\n[K] 1\r\n\"a\"=\"1\"\r\n\"b\"=hex:01,\\\r\n  02\r\n",
         {"K|a", "K|b"},
         {}},
    };
    // The lambda splits at the first '|', so "K|" asks for the default value, whose name is "".
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        Hive h;
        h.Parse(r.text);
        auto has = [&](const std::string& kv) {
            const size_t bar = kv.find('|');
            return ValueAt(h, kv.substr(0, bar), kv.substr(bar + 1)) != nullptr;
        };
        for (const std::string& kv : r.present) EXPECT_TRUE(has(kv)) << kv;
        for (const std::string& kv : r.absent) EXPECT_FALSE(has(kv)) << kv;
        // A row with nothing absent must leave the log empty, and a row with any absent pair must
        // log something.
        EXPECT_EQ(h.Log().empty(), r.absent.empty());  // every skipped line is logged
    }

    // The values of a good header are not disturbed by a bad one before it.
    Hive h;
    // "[Bad 1" lacks its closing bracket, so "x" must be dropped rather than attached to K or to
    // the root.
    h.Parse(head + "[Bad 1\n\"x\"=\"1\"\n[K] 1\n\"a\"=\"1\"\n");
    ASSERT_NE(h.Find("K"), nullptr);
    std::vector<std::string> names;
    for (const RegValue& v : h.Find("K")->values) names.push_back(v.name);
    EXPECT_EQ(names, std::vector<std::string>{"a"});
}

// Values stay in the order of the file: Wine's (names compared lower-cased,
// so "[ \ ] ^ _" sort before the letters), and a hand-made file's as it is.
// A value added in memory goes where Wine would put it.
TEST(RegistryHive, ValuesKeepTheFileOrderAndNewOnesGoWhereWineSortsThem) {
    // Lower-cased comparison by byte: '\' (0x5C) sorts before 'a' (0x61), so "C:\P\A" precedes
    // "C:\PA". '_' (0x5F) sorts before 'a', so "X_1" precedes "Xa". "B" is out of Wine's order but
    // is kept where the file put it.
    Hive h;
    h.Parse(
        "WINE REGISTRY Version 2\n[K] 1\n"
        "\"C:\\\\P\\\\A\"=\"1\"\n\"C:\\\\PA\"=\"2\"\n\"X_1\"=\"3\"\n\"Xa\"=\"4\"\n\"B\"=\"\"\n\"x_1\"=\"5\"\n");
    ASSERT_TRUE(h.Log().empty()) << h.Log().front();
    RegKey* k = h.Find("K");
    ASSERT_NE(k, nullptr);
    auto names = [&] {
        std::vector<std::string> n;
        for (const RegValue& v : k->values) n.push_back(v.name);
        return n;
    };
    // A name given twice keeps its first place and its last data.
    EXPECT_EQ(names(), (std::vector<std::string>{"C:\\P\\A", "C:\\PA", "X_1", "Xa", "B"}));
    // "x_1" matches "X_1" ignoring case, so its data "5" replaces the earlier data: UTF-16LE '5'
    // plus a closing NUL is 0x35, 0, 0, 0.
    EXPECT_EQ(k->value("X_1")->data, std::string("5\0\0\0", 4));

    // setValue places a new name by the same lower-cased order. ']' (0x5D) falls between '\' and
    // 'a', so "C:\P]" goes between the two C: names. "X" is a prefix of "X^", and '^' (0x5E) is
    // below '_', so both go before "X_1". "C:\PA" already exists and is updated where it stands.
    for (const char* n : {"X^", "C:\\P]", "X", "C:\\PA"}) k->setValue(n, plat::REG_SZ_, "");
    EXPECT_EQ(names(), (std::vector<std::string>{"C:\\P\\A", "C:\\P]", "C:\\PA", "X", "X^", "X_1", "Xa", "B"}));
}

// Windows allows 512 levels below a hive's root. A deeper key header is
// skipped and logged with its values; the keys around it stay. A tree of any
// depth goes away without recursion.
TEST(RegistryHive, KeysDeeperThanWindowsAllowsAreSkipped) {
    // With "\\\\" the result is header text, where each separator is an escaped backslash. With
    // "\\" it is the unescaped path that Find takes. For example, chain(3, "\\") gives k\k\k.
    auto chain = [](size_t levels, std::string_view sep) {
        std::string path;
        for (size_t i = 0; i < levels; ++i) path += (i ? std::string(sep) : std::string()) + "k";
        return path;
    };
    struct Row {
        size_t levels;
        bool kept;
    };
    // 512 levels is exactly the allowed depth and is kept; 513 and a very deep path must both be
    // skipped.
    for (const Row& r : {Row{512, true}, Row{513, false}, Row{300000, false}}) {
        SCOPED_TRACE(r.levels);
        Hive h;
        h.Parse("WINE REGISTRY Version 2\n[A] 1\n\"a\"=\"1\"\n[" + chain(r.levels, "\\\\") +
                "] 1\n\"deep\"=\"2\"\n[B] 1\n\"b\"=\"3\"\n");
        EXPECT_NE(ValueAt(h, "A", "a"), nullptr);
        EXPECT_NE(ValueAt(h, "B", "b"), nullptr);
        EXPECT_EQ(ValueAt(h, chain(r.levels, "\\"), "deep") != nullptr, r.kept);
        if (r.kept) {
            EXPECT_TRUE(h.Log().empty());
        } else {
            ASSERT_EQ(h.Log().size(), 2u);
            // rfind(..., 0) == 0 checks only that the message begins with this text.
            EXPECT_EQ(h.Log()[0].rfind("line 4: key deeper than 512 levels, skipped with its values: [k\\\\k", 0), 0u)
                << h.Log()[0];
            // At 300000 levels the key text runs to about 900000 characters, so this bound
            // requires the logged header to be cut short.
            EXPECT_LT(h.Log()[0].size(), 200u);
            EXPECT_EQ(h.Log()[1], "line 5: skipped with its key: \"deep\"=\"2\"");
        }
    }
    Hive made;
    // Create is not held to the 512-level limit that Parse applies to header lines. The hive's
    // destructor at the end of the test then has to tear down a 300000-level chain.
    ASSERT_NE(made.Create(chain(300000, "\\")), nullptr);
}

// Each text lacks the exact "WINE REGISTRY Version 2" first line. This covers an empty text, a
// missing first line, another version number and a .reg export, and each must load no keys and log
// why.
TEST(RegistryHive, WithoutTheHeaderLineTheHiveIsEmpty) {
    for (std::string_view text : {std::string_view(""), std::string_view("[K] 1\n\"a\"=\"1\"\n"),
                                  std::string_view("WINE REGISTRY Version 1\n[K] 1\n\"a\"=\"1\"\n"),
                                  std::string_view("REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\K]\n\"a\"=\"1\"\n")}) {
        Hive h;
        h.Parse(text);
        EXPECT_TRUE(h.Root().subkeys.empty()) << text;
        EXPECT_FALSE(h.Log().empty()) << text;
    }
    // Parsing again starts from an empty hive.
    Hive h;
    // The second text has only the version line and no #arch, so the keys and arch of the first
    // parse must both be gone.
    h.Parse(kSystemReg);
    h.Parse("WINE REGISTRY Version 2\n");
    EXPECT_TRUE(h.Root().subkeys.empty());
    EXPECT_EQ(h.Arch(), "");
}

// LoadFile reports success as a bool, so a file that loads returns true.
TEST(RegistryHive, LoadsOnlyRegularFiles) {
    testutil::TempDir dir;
    testutil::WriteFile(dir / "system.reg", kSystemReg);
    Hive h;
    ASSERT_TRUE(h.LoadFile((dir / "system.reg").string()));
    EXPECT_NE(h.Find("Software\\Wow6432Node\\VELMORA\\MAINPATHS"), nullptr);
    EXPECT_FALSE(h.LoadFile((dir / "missing.reg").string()));
    // h loaded the excerpt just before, so a failed load must also empty the hive rather than keep
    // the old keys.
    EXPECT_TRUE(h.Root().subkeys.empty());
    EXPECT_FALSE(h.LoadFile(dir.str()));  // a folder
}

// Only the first processor block of the cpuinfo text is used; the second block's "Second" name and
// 1.0 MHz must not appear. vendor_id and win64 choose the Identifier prefix, and cpu MHz is
// truncated, so 2599.998 gives 2599. Values whose source lines are missing are left out, but the
// key itself is always made.
TEST(RegistryHive, ProcessorKeyFromCpuinfo) {
    const std::string intel =
        "processor\t: 0\nvendor_id\t: GenuineIntel\ncpu family\t: 6\nmodel\t\t: 167\n"
        "model name\t: Test CPU 2600 Processor\nstepping\t: 1\ncpu MHz\t\t: 2599.998\n\n"
        "processor\t: 1\nvendor_id\t: Other\nmodel name\t: Second\ncpu MHz\t\t: 1.0\n";
    const std::string amd = "vendor_id : AuthenticAMD\ncpu family : 25\nmodel : 33\nstepping : 0\n";
    struct Row {
        std::string cpuinfo;
        bool win64;
        const char* identifier;  // nullptr: no such value
        const char* name;
        int mhz;  // -1: no such value
    };
    const std::vector<Row> rows = {
        {intel, true, "Intel64 Family 6 Model 167 Stepping 1", "Test CPU 2600 Processor", 2599},
        {intel, false, "x86 Family 6 Model 167 Stepping 1", "Test CPU 2600 Processor", 2599},
        {amd, true, "AMD64 Family 25 Model 33 Stepping 0", nullptr, -1},
        {"processor : 0\nBogoMIPS : 50.00\nCPU implementer : 0x41\n", true, nullptr, nullptr, -1},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.cpuinfo);
        Hive h;
        plat::AddProcessorKey(h, r.cpuinfo, r.win64);
        const RegKey* k = h.Find("HARDWARE\\DESCRIPTION\\System\\CentralProcessor\\0");
        ASSERT_NE(k, nullptr);
        // Rebuilds char16_t units from little-endian byte pairs, drops one closing NUL and
        // converts to UTF-8. A lone trailing odd byte is ignored by the i + 1 bound.
        auto text = [&](const char* n) -> std::string {
            const RegValue* v = k->value(n);
            if (!v) return "<none>";
            EXPECT_EQ(v->type, plat::REG_SZ_);
            std::u16string u;
            for (size_t i = 0; i + 1 < v->data.size(); i += 2)
                u += static_cast<char16_t>(static_cast<unsigned char>(v->data[i]) |
                                           (static_cast<unsigned char>(v->data[i + 1]) << 8));
            if (!u.empty() && u.back() == 0) u.pop_back();
            return plat::Utf16ToUtf8(u);
        };
        EXPECT_EQ(text("Identifier"), r.identifier ? r.identifier : "<none>");
        EXPECT_EQ(text("ProcessorNameString"), r.name ? r.name : "<none>");
        const RegValue* mhz = k->value("~MHz");
        if (r.mhz < 0) {
            EXPECT_EQ(mhz, nullptr);
        } else {
            ASSERT_NE(mhz, nullptr);
            EXPECT_EQ(mhz->type, plat::REG_DWORD_);
            // The DWORD is split by hand into two low bytes, which holds for values below 65536.
            // For example, 2599 = 10*256 + 39 gives the bytes 39, 10, 0, 0.
            EXPECT_EQ(mhz->data, Bytes({r.mhz & 0xFF, r.mhz >> 8, 0, 0}));
        }
    }
}

}  // namespace
