/*
 * Tests reading a string from a PE image's version resource, mostly on images made by the in-tree
 * builder with one option changed per case. FileVersionOf writes the bytes to a temporary file and
 * reads FileVersion through the same file path the product uses. Set16 and Set32 patch single
 * little-endian header fields to make damaged images. The version block is also tested on its own
 * through BuildVersionBlock and QueryValue. A fixture made by a real linker checks both the reader
 * and that the builder's layout matches it.
 */
#include "platform/pe/pe_version.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "platform/pe/pe_builder.h"
#include "tests/common/child_process.h"
#include "tests/common/test_util.h"

namespace fs = std::filesystem;
using plat::pe::BuildOptions;

namespace {

// Goes through a real file so that ReadVersionString's checks on the path and file run too; dir
// stays in scope until the read has returned.
std::optional<std::string> FileVersionOf(const std::string& bytes) {
    testutil::TempDir dir;
    const fs::path p = dir / "x.dll";
    testutil::WriteFile(p, bytes);
    return plat::pe::ReadVersionString(p.string(), "FileVersion");
}

// Reads a little-endian 16-bit value. Casting each byte to unsigned char first keeps a byte such
// as 0xB0 from sign-extending into the high bits.
uint16_t Get16(const std::string& b, size_t at) {
    return uint16_t(static_cast<unsigned char>(b[at]) | (static_cast<unsigned char>(b[at + 1]) << 8));
}
// Writes v low byte first: 0x0107 becomes 07 then 01.
void Set16(std::string& b, size_t at, uint16_t v) {
    b[at] = char(v & 0xFF);
    b[at + 1] = char(v >> 8);
}
// Two Set16 calls, low half first, so 0x00020001 becomes 01 00 02 00.
void Set32(std::string& b, size_t at, uint32_t v) {
    Set16(b, at, uint16_t(v));
    Set16(b, at + 2, uint16_t(v >> 16));
}

// Offset of an ASCII text stored as UTF-16LE.
size_t FindUtf16(const std::string& b, const std::string& ascii) { return b.find(testutil::Utf16Le(ascii)); }

// expect is nullopt where the reader must find no FileVersion at all.
struct BuildCase {
    const char* what;
    BuildOptions options;
    std::optional<std::string> expect;
};

BuildOptions With(void (*f)(BuildOptions&)) {
    BuildOptions o;
    o.fileVersion = "2.1.0.26";
    f(o);
    return o;
}

}  // namespace

// The rows cover PE32 and PE32+, an upper-case table key, another translation and a named resource
// type ahead of the version type. Blanks and non-ASCII text come back unchanged, so the reader
// neither trims the value nor limits it to ASCII. A table keyed for a translation other than the
// one listed yields nothing.
TEST(PeVersion, BuiltFilesGiveTheirFileVersion) {
    const std::vector<BuildCase> cases = {
        {"PE32", With([](BuildOptions&) {}), "2.1.0.26"},
        {"PE32+", With([](BuildOptions& o) { o.pe32plus = true; }), "2.1.0.26"},
        {"table key in upper case", With([](BuildOptions& o) { o.tableKey = "040904B0"; }), "2.1.0.26"},
        {"other translation", With([](BuildOptions& o) {
             o.language = 0x0415;
             o.codePage = 0x04E2;
         }),
         "2.1.0.26"},
        {"named type before RT_VERSION", With([](BuildOptions& o) { o.namedTypeFirst = true; }), "2.1.0.26"},
        {"blanks kept by the reader", With([](BuildOptions& o) { o.fileVersion = " 7.1.0.3 "; }), " 7.1.0.3 "},
        {"non-ASCII value", With([](BuildOptions& o) { o.fileVersion = "1.0 wersja żółta"; }), "1.0 wersja żółta"},
        {"other values first", With([](BuildOptions& o) {
             o.strings = {{"CompanyName", "Velmora"}, {"FileVersionX", "9"}};
         }),
         "2.1.0.26"},
        {"no version resource", With([](BuildOptions& o) { o.hasVersionResource = false; }), std::nullopt},
        {"no version resource, named type", With([](BuildOptions& o) {
             // There is no version resource here either, and with a named type listed first the
             // search must still end empty.
             o.hasVersionResource = false;
             o.namedTypeFirst = true;
         }),
         std::nullopt},
        {"no FileVersion value", With([](BuildOptions& o) { o.fileVersion.reset(); }), std::nullopt},
        {"no translation", With([](BuildOptions& o) { o.hasTranslation = false; }), std::nullopt},
        {"table of another translation", With([](BuildOptions& o) { o.tableKey = "040704b0"; }), std::nullopt},
    };
    for (const BuildCase& c : cases) {
        // Each image is built in memory and then read back from a file through FileVersionOf.
        EXPECT_EQ(FileVersionOf(plat::pe::BuildPe(c.options)), c.expect) << c.what;
    }
}

TEST(PeVersion, TranslationHalvesAreSwapped) {
    BuildOptions o;
    o.language = 0x0409;
    o.codePage = 0x04B0;
    const std::string block = plat::pe::BuildVersionBlock(o);
    // Stored as 09 04 B0 04.
    EXPECT_EQ(plat::pe::QueryValue(block, "\\VarFileInfo\\Translation"), std::string("\x09\x04\xB0\x04", 4));
    // FirstTranslation joins the two 16-bit words with the language in the high half, giving
    // 0x040904B0.
    EXPECT_EQ(plat::pe::FirstTranslation(block), 0x040904B0u);
    // Path components match without regard to case.
    EXPECT_EQ(plat::pe::QueryValue(block, "\\stringfileinfo\\040904B0\\fileversion"), "1.0.0.0");
}

// Each input is either no image at all or a built image damaged in one header field, and every one
// must give nullopt.
TEST(PeVersion, NotAPeGivesNothing) {
    std::string mzOnly(64, '\0');
    mzOnly[0] = 'M';
    mzOnly[1] = 'Z';
    std::string badSignature = plat::pe::BuildPe(BuildOptions{});
    // Offset 0x3C is e_lfanew, the PE header's file offset. These patches rely on the builder
    // placing that header at 0x40, which makes 0x41 the second byte of the PE signature.
    badSignature[0x41] = 'X';
    std::string farHeader = plat::pe::BuildPe(BuildOptions{});
    // Points e_lfanew near 4 GiB, far beyond the file.
    Set32(farHeader, 0x3C, 0xFFFFFFF0u);
    std::string badMagic = plat::pe::BuildPe(BuildOptions{});
    // 0x40 + 24 skips the 4-byte signature and the 20-byte file header to reach the optional
    // header's Magic. 0x107 is neither the PE32 value nor the PE32+ value.
    Set16(badMagic, 0x40 + 24, 0x107);
    std::string fewDirectories = plat::pe::BuildPe(BuildOptions{});
    // Offset 92 in a PE32 optional header is NumberOfRvaAndSizes. With only 2 entries, the
    // resource directory (entry 2) is absent.
    Set32(fewDirectories, 0x40 + 24 + 92, 2);
    std::string smallOptionalHeader = plat::pe::BuildPe(BuildOptions{});
    // 0x40 + 20 is SizeOfOptionalHeader in the file header. A value of 96 ends the optional header
    // before its data directories.
    Set16(smallOptionalHeader, 0x40 + 20, 96);
    for (const std::string& bytes : {std::string(), std::string("plain text, no image at all"), mzOnly, badSignature,
                                     farHeader, badMagic, fewDirectories, smallOptionalHeader}) {
        EXPECT_EQ(FileVersionOf(bytes), std::nullopt);
    }
    // A path that does not exist and a folder both give nullopt rather than an error.
    EXPECT_EQ(plat::pe::ReadVersionString("/nonexistent/x.dll", "FileVersion"), std::nullopt);
    testutil::TempDir dir;
    EXPECT_EQ(plat::pe::ReadVersionString(dir.str(), "FileVersion"), std::nullopt);  // a folder
}

// A FIFO under a library's name is no file: nothing is read and nothing waits
// for a writer. A link to a real image is read as the image.
TEST(PeVersion, OnlyRegularFilesAreRead) {
    testutil::TempDir dir;
    {
        // Opening a FIFO for reading blocks until a writer appears, so the file type must be
        // checked before any open for reading.
        testutil::FifoTrap fifo(dir / "vorlen.dll");
        EXPECT_EQ(plat::pe::ReadVersionString((dir / "vorlen.dll").string(), "FileVersion"), std::nullopt);
        EXPECT_FALSE(fifo.Sprung()) << "the reader waited on the FIFO";
    }
    BuildOptions o;
    o.fileVersion = "2.0.4.0";
    testutil::WriteFile(dir / "real.dll", plat::pe::BuildPe(o));
    fs::create_symlink(dir / "real.dll", dir / "linked.dll");
    EXPECT_EQ(plat::pe::ReadVersionString((dir / "linked.dll").string(), "FileVersion"), "2.0.4.0");
    // /dev/null is a character device, so a link to it gives nothing even though the link
    // resolves.
    fs::create_symlink("/dev/null", dir / "device.dll");
    EXPECT_EQ(plat::pe::ReadVersionString((dir / "device.dll").string(), "FileVersion"), std::nullopt);
}

// Every prefix of the image, from empty to whole, is read for both PE32 and PE32+. Each must give
// no block until it reaches the last non-zero byte, and a block from then on.
TEST(PeVersion, TruncatedFileGivesNothingUntilTheBlockIsWhole) {
    for (bool plus : {false, true}) {
        BuildOptions o;
        o.pe32plus = plus;
        o.fileVersion = "3.4.5.6";
        const std::string full = plat::pe::BuildPe(o);
        // The block ends with the translation (09 04 B0 04); after it comes
        // only the section's zero padding.
        const size_t end = full.find_last_not_of('\0') + 1;
        for (size_t len = 0; len <= full.size(); ++len) {
            // MemorySource reads from the string_view, so each prefix is tried without writing a
            // file.
            const auto v = plat::pe::ReadVersionBlock(plat::pe::MemorySource(std::string_view(full).substr(0, len)));
            if (len < end) {
                ASSERT_EQ(v, std::nullopt) << "length " << len;
            } else {
                ASSERT_TRUE(v.has_value()) << "length " << len;
            }
        }
    }
}

TEST(PeVersion, SectionRangesAreChecked) {
    // A section whose raw data starts near the end of the file.
    std::string bytes = plat::pe::BuildPe(BuildOptions{});
    // The first section header follows the 224-byte PE32 optional header. Offset 20 inside it is
    // PointerToRawData.
    const size_t sec = 0x40 + 24 + 224;
    // Raw data starting 16 bytes before the end of the file cannot hold the section's data.
    Set32(bytes, sec + 20, uint32_t(bytes.size() - 16));
    EXPECT_EQ(FileVersionOf(bytes), std::nullopt);
    // Raw data past 4 GiB: offsets never wrap.
    bytes = plat::pe::BuildPe(BuildOptions{});
    // Here the raw offset plus the section's size exceeds 32 bits.
    Set32(bytes, sec + 20, 0xFFFFFF00u);
    EXPECT_EQ(FileVersionOf(bytes), std::nullopt);
    // A resource directory outside every section.
    bytes = plat::pe::BuildPe(BuildOptions{});
    // Data directory entries start at 96 in a PE32 optional header and take 8 bytes each, so + 16
    // is the resource entry's RVA. 0x9000 is placed in no section.
    Set32(bytes, 0x40 + 24 + 96 + 16, 0x9000);
    EXPECT_EQ(FileVersionOf(bytes), std::nullopt);
}

TEST(PeVersion, TextLengthFieldIsNotTrusted) {
    BuildOptions o;
    o.fileVersion = "2.1.0.26";
    // The value length of the FileVersion node, in UTF-16 units (9 with the NUL).
    const std::string block = plat::pe::BuildVersionBlock(o);
    // A node's header is three 16-bit fields (length, value length, type) ahead of its UTF-16 key,
    // so the node starts 6 bytes before the key.
    const size_t node = FindUtf16(block, "FileVersion") - 6;
    ASSERT_EQ(Get16(block, node + 2), 9);
    // Stated value lengths from 0 to 0xFFFF all give the same text: the value is read up to its
    // NUL, not by the stated count.
    for (uint16_t stated : {0, 1, 4, 200, 0xFFFF}) {
        std::string b = block;
        Set16(b, node + 2, stated);
        EXPECT_EQ(plat::pe::QueryValue(b, "\\StringFileInfo\\040904b0\\FileVersion"), "2.1.0.26") << stated;
    }
}

TEST(PeVersion, DamagedNodesStopTheWalk) {
    BuildOptions o;
    o.fileVersion = "2.1.0.26";
    const std::string block = plat::pe::BuildVersionBlock(o);
    const size_t node = FindUtf16(block, "FileVersion") - 6;
    const std::string path = "\\StringFileInfo\\040904b0\\FileVersion";
    struct Case {
        const char* what;
        uint16_t length;
    };
    // Too short for a header, past the parent, and ending inside the key.
    for (const Case& c : {Case{"short", 5}, Case{"past parent", 0x2000}, Case{"key cut", 6 + 10}}) {
        std::string b = block;
        // Each case sets the node's total length. 5 is shorter than the 6-byte header, 0x2000 runs
        // past the parent, and 6 + 10 leaves 10 bytes (5 UTF-16 units) for the 11-character key.
        Set16(b, node, c.length);
        EXPECT_EQ(plat::pe::QueryValue(b, path), std::nullopt) << c.what;
    }
    // A root length beyond the bytes there are.
    std::string b = block;
    // The root claims 8 bytes more than the block holds. An empty block must also give nullopt.
    Set16(b, 0, uint16_t(block.size() + 8));
    EXPECT_EQ(plat::pe::QueryValue(b, path), std::nullopt);
    EXPECT_EQ(plat::pe::QueryValue("", path), std::nullopt);
}

TEST(PeVersion, LinkerMadeFile) {
    const std::string file = std::string(DBI_PE_FIXTURES) + "/linker_made.dll";
    // companyname finds CompanyName, so key lookup ignores case here too.
    EXPECT_EQ(plat::pe::ReadVersionString(file, "FileVersion"), "2.1.0.26");
    EXPECT_EQ(plat::pe::ReadVersionString(file, "companyname"), "Fixture Works");
    const auto block = plat::pe::ReadVersionBlockFromFile(file);
    ASSERT_TRUE(block.has_value());
    EXPECT_EQ(plat::pe::FirstTranslation(*block), 0x040904B0u);
    const auto fixed = plat::pe::QueryValue(*block, "\\");
    ASSERT_TRUE(fixed.has_value());
    ASSERT_EQ(fixed->size(), 52u);
    uint32_t signature = 0, ms = 0, ls = 0;
    std::memcpy(&signature, fixed->data(), 4);
    std::memcpy(&ms, fixed->data() + 8, 4);
    std::memcpy(&ls, fixed->data() + 12, 4);
    EXPECT_EQ(signature, 0xFEEF04BDu);
    EXPECT_EQ(ms, 0x00020001u);
    EXPECT_EQ(ls, 0x0000001Au);
}

TEST(PeVersion, BuilderLaysOutTheBlockAsTheLinkerDoes) {
    // Same content as linker_made.rc: our block is byte for byte llvm-rc's.
    const auto linker = plat::pe::ReadVersionBlockFromFile(std::string(DBI_PE_FIXTURES) + "/linker_made.dll");
    ASSERT_TRUE(linker.has_value());
    BuildOptions o;
    // fileVersion is reset so that FileVersion appears once, third in strings, matching the
    // fixture's order.
    o.fileVersion.reset();
    o.tableKey = "040904B0";
    o.strings = {{"CompanyName", "Fixture Works"},
                 {"FileDescription", "Tile library fixture"},
                 {"FileVersion", "2.1.0.26"},
                 {"ProductName", "dbinstall test fixture"}};
    EXPECT_EQ(plat::pe::BuildVersionBlock(o), *linker);
}

TEST(PeVersion, ToolWritesTheChosenVersion) {
    testutil::TempDir dir;
    const std::string out = (dir / "tool.dll").string();
    ASSERT_EQ(testutil::RunTool({DBI_PEBUILD, out, "--pe32plus", "--version", "5.2.0.1", "--table-key", "040904B0",
                                 "--string", "CompanyName=Velmora"})
                  .code,
              0);
    EXPECT_EQ(plat::pe::ReadVersionString(out, "FileVersion"), "5.2.0.1");
    EXPECT_EQ(plat::pe::ReadVersionString(out, "CompanyName"), "Velmora");
    // Run with no arguments beyond its own path, the tool must exit with a non-zero code.
    EXPECT_NE(testutil::RunTool({DBI_PEBUILD}).code, 0);
}
