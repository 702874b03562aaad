// The appended-resource format: packing, reading back, replacing, removing,
// and what a damaged file reads as.
#include <gtest/gtest.h>

#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "platform/error.h"
#include "platform/resources/resources.h"
#include "tests/common/test_util.h"

namespace {

namespace fs = std::filesystem;
using plat::PackResources;
using plat::ResourceFile;
using State = ResourceFile::State;
using testutil::ReadFile;
using testutil::WriteFile;

// Size of the trailer at the end of a packed file. The Packed helper below reads it as
// little-endian fields: a 4-byte version at 0 and the 4-byte entry count at 4. Then come the
// 8-byte data offset at 8, index offset at 16 and index size at 24, the index checksum at 32, and
// the footer's own checksum at 36, taken over the 36 bytes before it.
constexpr size_t kFooter = 48;

// Bytes that look like an executable and even hold the magic, which only
// counts at the very end of the file.
std::string BaseBytes() {
    // 7 header bytes, 500 bytes of the pattern (i * 37) & 0xFF and 17 bytes of text make 524 bytes
    // in all, the BaseSize the tests expect back.
    std::string s =
        "\x7f"
        "ELF\x02\x01\x01";
    for (int i = 0; i < 500; ++i) s.push_back(static_cast<char>((i * 37) & 0xFF));
    s += "DBIRSRC1 and more";
    return s;
}

// Entry names in index order, as stored.
std::vector<std::string> Names(const ResourceFile& rf) {
    std::vector<std::string> r;
    for (const auto& e : rf.Entries()) r.push_back(e.name);
    return r;
}

// A failed read is recorded as a test failure but still returns "", so the test goes on and
// reports the content mismatch too.
std::string ReadRes(const ResourceFile& rf, const std::string& name) {
    std::string s;
    EXPECT_TRUE(rf.ReadAll(name, s)) << name;
    return s;
}

std::vector<std::string> FilesIn(const fs::path& dir) {
    std::vector<std::string> r;
    for (const auto& e : fs::directory_iterator(dir)) r.push_back(e.path().filename().string());
    std::sort(r.begin(), r.end());
    return r;
}

class Resources : public ::testing::Test {
protected:
    void SetUp() override {
        exe_ = dir_.str() + "/prog";
        WriteFile(exe_, BaseBytes());
    }
    // The payload files live in the same temporary folder, so they count in the folder listings of
    // the rejection test.
    std::string Payload(const std::string& name, const std::string& bytes) {
        const std::string p = dir_.str() + "/payload_" + name;
        WriteFile(p, bytes);
        return p;
    }
    testutil::TempDir dir_;
    std::string exe_;
};

TEST(Crc32, MatchesTheStandardCheckValueAndChains) {
    // 0xCBF43926 is the standard CRC-32 check value of "123456789", and the empty input gives 0.
    EXPECT_EQ(plat::Crc32("123456789", 9), 0xCBF43926u);
    EXPECT_EQ(plat::Crc32("", 0), 0u);
    // The third argument continues a checksum: the CRC of "12345" carried into "6789" equals the
    // CRC of all nine bytes.
    EXPECT_EQ(plat::Crc32("6789", 4, plat::Crc32("12345", 5)), 0xCBF43926u);
}

TEST_F(Resources, PackedResourcesReadBackWithoutRegardToCase) {
    const std::string text = "\xEF\xBB\xBF[LANG0]\r\n0=x\r\n";
    // Input and output are the same path, so the file is changed in place.
    PackResources(
        exe_, exe_,
        {{"TxtTransl", Payload("t", text)}, {"LICEN", Payload("l", "{\\rtf1}")}, {"Empty", Payload("e", "")}});

    ResourceFile rf;
    ASSERT_TRUE(rf.Open(exe_));
    EXPECT_EQ(rf.GetState(), State::Valid);
    // Stored names are upper case, in the order given.
    EXPECT_EQ(Names(rf), (std::vector<std::string>{"TXTTRANSL", "LICEN", "EMPTY"}));
    EXPECT_EQ(rf.BaseSize(), BaseBytes().size());
    // The bytes before the resources are the original file, unchanged.
    EXPECT_EQ(ReadFile(exe_).substr(0, BaseBytes().size()), BaseBytes());

    struct Case {
        const char* name;
        bool exists;
        std::string content;
    };
    // A trailing blank is not trimmed, so "TXTTRANSL " is not found; the empty name is not found
    // either.
    const Case cases[] = {
        {"TxtTransl", true, text},   {"txttransl", true, text}, {"TXTTRANSL", true, text},
        {"licEN", true, "{\\rtf1}"}, {"empty", true, ""},  // present, size 0
        {"DB01INI", false, ""},      {"", false, ""},           {"TXTTRANSL ", false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(rf.Exists(c.name), c.exists);
        // The sentinel shows that ReadAll leaves the string untouched when the name is missing.
        std::string got = "unchanged";
        EXPECT_EQ(rf.ReadAll(c.name, got), c.exists);
        EXPECT_EQ(got, c.exists ? c.content : "unchanged");
    }
    // A zero-size resource still has an entry.
    EXPECT_EQ(rf.Find("empty")->size, 0u);
    EXPECT_TRUE(rf.Verify());

    // Partial reads stay inside the resource.
    const plat::ResourceEntry& lic = *rf.Find("LICEN");
    char buf[16] = {};
    // Read(entry, offset, buffer, count) returns how many bytes it copied, limited by the 7-byte
    // "{\rtf1}". From offset 1 it gives 4 bytes and from offset 5 only 2; at offset 7, the end,
    // and beyond it gives nothing.
    EXPECT_EQ(rf.Read(lic, 1, buf, 4), 4);
    EXPECT_EQ(std::string(buf, 4), "\\rtf");
    EXPECT_EQ(rf.Read(lic, 5, buf, sizeof buf), 2);
    EXPECT_EQ(std::string(buf, 2), "1}");
    EXPECT_EQ(rf.Read(lic, 7, buf, sizeof buf), 0);
    EXPECT_EQ(rf.Read(lic, 1000, buf, sizeof buf), 0);
}

TEST_F(Resources, ReplaceRemoveAndAddKeepTheBaseAndTheOrder) {
    PackResources(exe_, exe_, {{"A", Payload("a", "alpha")}, {"B", Payload("b", "bravo")}, {"C", Payload("c", "")}});
    // One call replaces b, adds D and removes a. B keeps its slot and D goes after C, giving B, C,
    // D.
    PackResources(exe_, exe_, {{"b", Payload("b2", "a longer bravo")}, {"D", Payload("d", "delta")}}, {"a"});

    ResourceFile rf;
    ASSERT_TRUE(rf.Open(exe_));
    EXPECT_EQ(Names(rf), (std::vector<std::string>{"B", "C", "D"}));
    EXPECT_EQ(ReadRes(rf, "B"), "a longer bravo");
    EXPECT_EQ(ReadRes(rf, "C"), "");
    EXPECT_EQ(ReadRes(rf, "D"), "delta");
    EXPECT_FALSE(rf.Exists("A"));
    EXPECT_EQ(rf.BaseSize(), BaseBytes().size());
    EXPECT_TRUE(rf.Verify());

    // Into another file: the input stays as it was.
    const std::string before = ReadFile(exe_);
    const std::string out = dir_.str() + "/copy";
    // Removing every entry into a new file still writes a footer, so the copy reads as Valid with
    // no entries rather than as a file without resources.
    PackResources(exe_, out, {}, {"B", "C", "D"});
    EXPECT_EQ(ReadFile(exe_), before);
    ResourceFile copy;
    ASSERT_TRUE(copy.Open(out));
    EXPECT_EQ(copy.GetState(), State::Valid);  // a footer with no entries
    EXPECT_TRUE(copy.Entries().empty());
    EXPECT_EQ(copy.BaseSize(), BaseBytes().size());
    EXPECT_EQ(ReadFile(out).substr(0, BaseBytes().size()), BaseBytes());
}

TEST_F(Resources, OutputKeepsTheInputPermissionBits) {
    // Each mode must survive both an in-place pack and a pack into a new file. From the second
    // round on, out already exists, yet it still takes the input's mode.
    for (mode_t mode : {0755, 0640, 0700}) {
        SCOPED_TRACE(mode);
        ASSERT_EQ(chmod(exe_.c_str(), mode), 0);
        PackResources(exe_, exe_, {{"X", Payload("x", "x")}});
        const std::string out = dir_.str() + "/out";
        PackResources(exe_, out, {{"Y", Payload("y", "y")}});
        struct stat a {
        }, b{};
        ASSERT_EQ(stat(exe_.c_str(), &a), 0);
        ASSERT_EQ(stat(out.c_str(), &b), 0);
        // & 07777 drops the file-type bits and keeps the permission, setuid, setgid and sticky
        // bits.
        EXPECT_EQ(a.st_mode & 07777, mode);
        EXPECT_EQ(b.st_mode & 07777, mode);
    }
}

TEST_F(Resources, RejectedRequestsLeaveTheFileAndNoTemporaryFile) {
    PackResources(exe_, exe_, {{"A", Payload("a", "alpha")}});
    const std::string p = Payload("p", "p");
    const std::string before = ReadFile(exe_);
    // Taken after payload p exists, so only a file that a refused call leaves behind makes a
    // difference.
    const auto filesBefore = FilesIn(dir_.path());
    using Add = std::vector<std::pair<std::string, std::string>>;
    struct Case {
        const char* what;
        Add add;
        std::vector<std::string> remove;
    };
    // Each request is refused as a whole, before the file changes. The cases cover names differing
    // only in case, adding and removing one name, empty names, '=' or blanks, non-ASCII, 256
    // characters, and payloads that are missing or a folder.
    const Case cases[] = {
        {"remove a missing name", {}, {"B"}},
        {"same name twice, other case", {{"n", p}, {"N", p}}, {}},
        {"add and remove one name", {{"A", p}}, {"a"}},
        {"empty name", {{"", p}}, {}},
        {"name with '='", {{"A=B", p}}, {}},
        {"name with a blank", {{"A B", p}}, {}},
        {"non-ASCII name", {{"\xC3\xA4", p}}, {}},
        {"name of 256 characters", {{std::string(256, 'N'), p}}, {}},
        {"missing payload file", {{"Z", dir_.str() + "/nope"}}, {}},
        {"payload is a folder", {{"Z", dir_.str()}}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_THROW(PackResources(exe_, exe_, c.add, c.remove), plat::PlatformError);
        EXPECT_EQ(ReadFile(exe_), before);
        EXPECT_EQ(FilesIn(dir_.path()), filesBefore);
    }
    EXPECT_THROW(PackResources(dir_.str() + "/missing", exe_, {{"A", p}}), plat::PlatformError);
    // The longest allowed name works.
    PackResources(exe_, exe_, {{std::string(255, 'n'), p}});
    ResourceFile rf;
    ASSERT_TRUE(rf.Open(exe_));
    // A 255-character name is found by its upper-case form; 256 characters were refused above.
    EXPECT_TRUE(rf.Exists(std::string(255, 'N')));
}

// Rewrites fields of a packed file with valid checksums, so that only the
// field checks can catch them.
struct Packed {
    std::string bytes;
    // Reads n bytes at `at` as a little-endian number.
    uint64_t Get(size_t at, int n) const {
        uint64_t v = 0;
        for (int i = n - 1; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(bytes[at + i]);
        return v;
    }
    // Writes v as n little-endian bytes, the inverse of Get.
    void Put(size_t at, int n, uint64_t v) {
        for (int i = 0; i < n; ++i) bytes[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
    }
    size_t FooterAt() const { return bytes.size() - kFooter; }
    // The index offset is the 8-byte field at footer + 16.
    size_t IndexAt() const { return static_cast<size_t>(Get(FooterAt() + 16, 8)); }
    // The index checksum is written first because the footer checksum covers the first 36 footer
    // bytes, the index checksum among them.
    void Reseal() {
        const size_t f = FooterAt();
        const size_t idx = IndexAt();
        Put(f + 32, 4, plat::Crc32(bytes.data() + idx, f - idx));
        Put(f + 36, 4, plat::Crc32(bytes.data() + f, 36));
    }
};

TEST_F(Resources, DamagedOrTruncatedFilesHaveNoResources) {
    // Each index record here is 23 bytes: a length byte, the 2-character name, an 8-byte offset at
    // +3, an 8-byte size at +11, and 4 more bytes.
    PackResources(exe_, exe_, {{"AB", Payload("a", "first payload")}, {"CD", Payload("c", "second")}});
    const std::string good = ReadFile(exe_);
    // Index of two entries with two-character names: 2 x 23 bytes.
    ASSERT_EQ(Packed{good}.IndexAt(), good.size() - kFooter - 46);

    struct Case {
        const char* what;
        std::function<void(Packed&)> damage;
        State state;
    };
    // None means the file reads as one without resources. Damaged means the footer is recognized
    // but something in it or in the index does not hold. Changing, cutting or appending a byte at
    // the very end leaves no magic there, so nothing is recognized.
    const Case cases[] = {
        {"magic changed", [](Packed& p) { p.bytes[p.bytes.size() - 1] ^= 1; }, State::None},
        {"footer field changed", [](Packed& p) { p.bytes[p.FooterAt() + 4] ^= 1; }, State::Damaged},
        {"footer checksum changed", [](Packed& p) { p.bytes[p.FooterAt() + 36] ^= 1; }, State::Damaged},
        {"index byte changed", [](Packed& p) { p.bytes[p.IndexAt() + 10] ^= 0x40; }, State::Damaged},
        {"last byte cut", [](Packed& p) { p.bytes.pop_back(); }, State::None},
        {"byte appended", [](Packed& p) { p.bytes.push_back('\0'); }, State::None},
        {"payload bytes cut", [](Packed& p) { p.bytes.erase(BaseBytes().size(), 3); }, State::Damaged},
        {"only the footer left", [](Packed& p) { p.bytes.erase(0, p.FooterAt()); }, State::Damaged},
        {"shorter than a footer", [](Packed& p) { p.bytes.erase(0, p.bytes.size() - 47); }, State::None},
        {"empty file", [](Packed& p) { p.bytes.clear(); }, State::None},
        {"unknown version",
         [](Packed& p) {
             p.Put(p.FooterAt(), 4, 2);
             p.Reseal();
         },
         State::Damaged},
        {"data offset behind the index",
         [](Packed& p) {
             // Sets the data offset one byte past the start of the index.
             p.Put(p.FooterAt() + 8, 8, p.IndexAt() + 1);
             p.Reseal();
         },
         State::Damaged},
        {"index size larger than the file",
         [](Packed& p) {
             p.Put(p.FooterAt() + 24, 8, ~0ull);
             p.Reseal();
         },
         State::Damaged},
        {"entry count too high",
         [](Packed& p) {
             // The count field says 3 here, and 1 in the next case, while the index holds 2
             // records; both are damage.
             p.Put(p.FooterAt() + 4, 4, 3);
             p.Reseal();
         },
         State::Damaged},
        {"entry count too low",
         [](Packed& p) {
             p.Put(p.FooterAt() + 4, 4, 1);
             p.Reseal();
         },
         State::Damaged},
        {"entry size beyond the data (64-bit wrap)",
         [](Packed& p) {
             // Sets the first record's size, at index + 11, to 2^64 - 6, so its offset plus size
             // wraps around 64 bits.
             p.Put(p.IndexAt() + 3 + 8, 8, ~0ull - 5);
             p.Reseal();
         },
         State::Damaged},
        {"entry offset beyond the data",
         [](Packed& p) {
             p.Put(p.IndexAt() + 3, 8, 1ull << 40);
             p.Reseal();
         },
         State::Damaged},
        {"second entry reaches into the index",
         [](Packed& p) {
             // The second record starts at index + 23, and its size sits at + 34. The second
             // payload "second" is 6 bytes and ends where the index begins, so a size of 7 reaches
             // one byte into the index.
             p.Put(p.IndexAt() + 23 + 3 + 8, 8, 7);
             p.Reseal();
         },
         State::Damaged},
        {"duplicate name",
         [](Packed& p) {
             // The second record's name, at index + 24, becomes "AB", the same as the first
             // record's name.
             p.bytes.replace(p.IndexAt() + 24, 2, "AB");
             p.Reseal();
         },
         State::Damaged},
        {"lower-case name in the index",
         [](Packed& p) {
             p.bytes.replace(p.IndexAt() + 1, 2, "ab");
             p.Reseal();
         },
         State::Damaged},
        {"name length 0",
         [](Packed& p) {
             p.bytes[p.IndexAt()] = 0;
             p.Reseal();
         },
         State::Damaged},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Packed p{good};
        c.damage(p);
        const std::string path = dir_.str() + "/damaged";
        WriteFile(path, p.bytes);
        ResourceFile rf;
        ASSERT_TRUE(rf.Open(path));
        // On a mismatch, the trace shows the reader's own description of the problem.
        EXPECT_EQ(rf.GetState(), c.state) << rf.Problem();
        EXPECT_TRUE(rf.Entries().empty());
        EXPECT_FALSE(rf.Exists("AB"));
        std::string s;
        EXPECT_FALSE(rf.ReadAll("CD", s));
        if (c.state == State::Damaged) {
            EXPECT_FALSE(rf.Problem().empty());
            EXPECT_FALSE(rf.Verify());
            // A damaged file is refused as input for packing.
            EXPECT_THROW(PackResources(path, path, {{"X", exe_}}), plat::PlatformError);
        } else {
            // When no resources are recognized, the whole file counts as base.
            EXPECT_EQ(rf.BaseSize(), p.bytes.size());  // the whole file is the base
        }
    }
    // The unchanged bytes, written the same way, are fine.
    WriteFile(dir_.str() + "/good", good);
    ResourceFile rf;
    ASSERT_TRUE(rf.Open(dir_.str() + "/good"));
    EXPECT_EQ(Names(rf), (std::vector<std::string>{"AB", "CD"}));
}

TEST_F(Resources, VerifyFindsAFlippedPayloadByteThatReadingDoesNotCheck) {
    PackResources(exe_, exe_, {{"A", Payload("a", "alpha")}, {"E", Payload("e", "")}, {"B", Payload("b", "bravo")}});
    std::string bytes = ReadFile(exe_);
    // Payloads lie back to back after the base, in packing order: A takes 5 bytes and E none, so B
    // starts 5 bytes past the base.
    const size_t bravoAt = BaseBytes().size() + 5;
    ASSERT_EQ(bytes.substr(bravoAt, 5), "bravo");
    bytes[bravoAt + 2] = 'A';
    WriteFile(exe_, bytes);

    ResourceFile rf;
    ASSERT_TRUE(rf.Open(exe_));
    // Opening checks the footer and index, not the payloads, so the file is Valid and the changed
    // byte reads back.
    EXPECT_EQ(rf.GetState(), State::Valid);
    EXPECT_EQ(ReadRes(rf, "B"), "brAvo");
    std::vector<std::string> problems;
    EXPECT_FALSE(rf.Verify(&problems));
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_NE(problems[0].find("B:"), std::string::npos) << problems[0];

    // A kept payload keeps its checksum, so repacking does not hide the damage.
    PackResources(exe_, exe_, {{"C", Payload("c", "c")}});
    ASSERT_TRUE(rf.Open(exe_));
    EXPECT_FALSE(rf.Verify());
}

TEST_F(Resources, OffsetsBeyondFourGigabytes) {
    // A sparse base of 5 GiB: the packer copies only its data, keeping the hole.
    const uint64_t baseSize = (5ull << 30) + 17;
    const std::string big = dir_.str() + "/big";
    {
        int fd = open(big.c_str(), O_CREAT | O_WRONLY | O_TRUNC | O_CLOEXEC, 0755);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(pwrite(fd, "HEAD", 4, 0), 4);
        // baseSize is 5 GiB + 17 = 5,368,709,137 bytes, more than 32 bits can hold. Only HEAD at 0
        // and TAIL in the last 4 bytes are written; the rest stays a hole where the file system
        // keeps one.
        ASSERT_EQ(pwrite(fd, "TAIL", 4, static_cast<off_t>(baseSize - 4)), 4);
        close(fd);
        struct stat st {};
        ASSERT_EQ(stat(big.c_str(), &st), 0);
        // More than 64 MiB allocated means holes are not kept, and the test cannot run without
        // writing 5 GiB.
        if (static_cast<uint64_t>(st.st_blocks) * 512 > (64u << 20))
            GTEST_SKIP() << "the file system does not keep holes";
    }
    PackResources(big, big, {{"R1", Payload("1", "one")}, {"Z", Payload("z", "")}});
    PackResources(big, big, {{"R2", Payload("2", "two!")}});

    struct stat st {};
    ASSERT_EQ(stat(big.c_str(), &st), 0);
    // The file stays sparse after two packs in place.
    EXPECT_LT(static_cast<uint64_t>(st.st_blocks) * 512, 64u << 20);
    ResourceFile rf;
    ASSERT_TRUE(rf.Open(big));
    EXPECT_EQ(rf.BaseSize(), baseSize);
    // Offsets count from the start of the file: R1's "one" takes 3 bytes and Z none, so R2 begins
    // at baseSize + 3.
    EXPECT_EQ(rf.Find("R2")->offset, baseSize + 3);
    EXPECT_EQ(ReadRes(rf, "R1"), "one");
    EXPECT_EQ(ReadRes(rf, "R2"), "two!");
    EXPECT_TRUE(rf.Exists("Z"));
    EXPECT_TRUE(rf.Verify());
    char head[4], tail[4];
    int fd = open(big.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(pread(fd, head, 4, 0), 4);
    EXPECT_EQ(pread(fd, tail, 4, static_cast<off_t>(baseSize - 4)), 4);
    close(fd);
    EXPECT_EQ(std::string(head, 4), "HEAD");
    EXPECT_EQ(std::string(tail, 4), "TAIL");
}

TEST_F(Resources, OpeningSomethingThatIsNoRegularFile) {
    ResourceFile rf;
    EXPECT_FALSE(rf.Open(dir_.str() + "/missing"));
    EXPECT_EQ(rf.GetState(), State::NoFile);
    EXPECT_FALSE(rf.Open(dir_.str()));
    const std::string fifo = dir_.str() + "/fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // Opening a FIFO for reading normally blocks until a writer appears, and Open must return
    // false without waiting for one.
    EXPECT_FALSE(rf.Open(fifo));  // and does not hang
    EXPECT_TRUE(rf.Entries().empty());
    EXPECT_FALSE(rf.Verify());
}

TEST_F(Resources, PackingThroughASymlinkReplacesTheTarget) {
    const std::string link = dir_.str() + "/link";
    fs::create_symlink(exe_, link);
    PackResources(link, link, {{"A", Payload("a", "alpha")}});
    // The link itself stays a link, and the file it points to gets the resource.
    EXPECT_TRUE(fs::is_symlink(link));
    ResourceFile rf;
    ASSERT_TRUE(rf.Open(exe_));
    EXPECT_EQ(ReadRes(rf, "A"), "alpha");
}

}  // namespace
