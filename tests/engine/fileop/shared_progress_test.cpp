// The progress blocks, byte for byte, as another process of the user sees them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include "platform/app/app.h"
#include "platform/fs/prefix.h"

#include "platform/resources/resources.h"
#include "tests/common/child_process.h"
#include "tests/engine/fileop/fileop_fixture.h"
#include "tests/platform/shm/block_reader.h"

namespace {

// Pads with NULs to the fixed width of a block field, which is the form each field is compared in.
std::string Field(const std::string& text, size_t size) {
    std::string f = text;
    f.resize(size, '\0');
    return f;
}

// The blocks are made before each test and released after it, so every test starts from zeroed
// blocks.
class SharedProgressTest : public ::testing::Test {
protected:
    void SetUp() override { CreateSharedProgressBlocks(); }
    void TearDown() override { ReleaseSharedProgressBlocks(); }

    // The block is read by a separate reader program, so these are the bytes another process sees.
    // An unreadable block becomes an empty string.
    static std::string Progress() {
        auto b = shmtest::ReadBlockFromOtherProcess(DBI_SHM_READER, plat::SharedMemoryName("CAD_UpdateProgress"),
                                                    kUpdateProgressSize);
        return b.value_or("");
    }
    static std::string DbInstall() {
        auto b =
            shmtest::ReadBlockFromOtherProcess(DBI_SHM_READER, plat::SharedMemoryName("CAD_DbInstall"), kDbInstallSize);
        return b.value_or("");
    }
    // Byte 0 holds the percent, and reading it unsigned keeps values above 127 from turning
    // negative.
    static int PercentByte() { return static_cast<unsigned char>(Progress().at(0)); }

    MyFileOp op_;
};

TEST_F(SharedProgressTest, NewBlocksAreZero) {
    EXPECT_EQ(Progress(), std::string(kUpdateProgressSize, '\0'));
    EXPECT_EQ(DbInstall(), std::string(kDbInstallSize, '\0'));
}

// DbInstall is 1024 bytes: the total as decimal text in the first 256, done in the next 256, and
// zeros after. Progress is 4096 bytes: the percent byte, 1024 bytes of status text, and zeros
// after.
TEST_F(SharedProgressTest, InitWritesTheExactLayout) {
    op_.InitSharedProgress(35761209, 0, "Obliczanie docelowego rozmiaru baz");
    const std::string db = DbInstall();
    ASSERT_EQ(db.size(), 1024u);
    EXPECT_EQ(db.substr(0, 256), Field("35761209", 256));
    EXPECT_EQ(db.substr(256, 256), Field("0", 256));
    EXPECT_EQ(db.substr(512), std::string(512, '\0'));
    const std::string pr = Progress();
    ASSERT_EQ(pr.size(), 4096u);
    EXPECT_EQ(pr[0], '\0');
    EXPECT_EQ(pr.substr(1, 1024), Field("Obliczanie docelowego rozmiaru baz", 1024));
    EXPECT_EQ(pr.substr(1025), std::string(3071, '\0'));

    // A pure byte report keeps the text and the done field.
    op_.UpdateSharedProgress(32768, "", false);
    // 32768 of 35761209 is under 0.1 percent, which floors to 0.
    EXPECT_EQ(PercentByte(), 0);
    EXPECT_EQ(Progress().substr(1, 1024), Field("Obliczanie docelowego rozmiaru baz", 1024));
    EXPECT_EQ(DbInstall().substr(256, 256), Field("0", 256));
    // A commit folds the bytes into the done field.
    op_.UpdateSharedProgress(32768, "", true);
    // Done becomes 0 + 32768, and the total stays as it was.
    EXPECT_EQ(DbInstall().substr(256, 256), Field("32768", 256));
    EXPECT_EQ(DbInstall().substr(0, 256), Field("35761209", 256));
    // A shorter text leaves no trace of the longer one.
    op_.UpdateSharedProgress(0, "Kopiowanie", false);
    EXPECT_EQ(Progress().substr(1, 1024), Field("Kopiowanie", 1024));
}

// Percent is (done + current) * 100 / total, floored, held to 0..100, and 0 when the total is not
// positive: 1 of 3 gives 33, and 99 of 100 gives 99. INT64_MAX / 2 of INT64_MAX must give 49, even
// though that value times 100 exceeds int64.
TEST_F(SharedProgressTest, PercentIsExactAndClamped) {
    struct Case {
        int64_t total, done, current;
        int percent;
    };
    const Case cases[] = {
        {100, 0, 29, 29},  // 29/100*100 in double gives 28.999...
        {100, 50, 49, 99},   {100, 0, 100, 100},
        {100, 60, 44, 100},                   // 1.04 times the total
        {100, 200, 56, 100},                  // would wrap to 0 without the clamp
        {100, 0, -5, 0},     {0, 0, 500, 0},  // no total yet
        {-7, 3, 3, 0},       {INT64_MAX, INT64_MAX / 2, 0, 49},
        {3, 1, 0, 33},
    };
    for (const Case& c : cases) {
        op_.InitSharedProgress(c.total, c.done, "");
        op_.UpdateSharedProgress(c.current, "", false);
        EXPECT_EQ(PercentByte(), c.percent) << c.total << " " << c.done << " " << c.current;
    }
}

// The text field keeps at most 1023 bytes and a NUL, cutting only between characters. 1022 bytes
// plus a two-byte character is 1024, so the whole character is dropped. A NUL inside the text ends
// it.
TEST_F(SharedProgressTest, LongTextsStayInTheirFieldOnACharacterBoundary) {
    struct Case {
        std::string text;
        std::string stored;
    };
    const std::string a1022(1022, 'a');
    const Case cases[] = {
        {a1022 + "\xC4\x85", a1022},  // the two-byte character does not fit
        {std::string(2000, 'b'), std::string(1023, 'b')},
        {a1022 + "c", a1022 + "c"},
        {std::string("before\0after", 12), "before"},
    };
    for (const Case& c : cases) {
        op_.InitSharedProgress(10, 0, c.text);
        const std::string pr = Progress();
        EXPECT_EQ(pr.substr(1, 1024), Field(c.stored, 1024));
        EXPECT_EQ(pr.substr(1025), std::string(3071, '\0'));
        // Clearing the text first shows that Update stores the cut text itself, the same way Init
        // does.
        op_.InitSharedProgress(10, 0, "");
        op_.UpdateSharedProgress(0, c.text, false);
        EXPECT_EQ(Progress().substr(1, 1024), Field(c.stored, 1024));
    }
}

TEST_F(SharedProgressTest, ForeignNumberFieldsAreReadWithinTheirBytes) {
    // Another process filled the whole block with digits, no NUL anywhere.
    ASSERT_NE(DbInstallFile.View, nullptr);
    // Each 256-byte number field is full of digits, which do not fit a 64-bit number. Total and
    // done therefore read as 0, and the commit stores 0 + 5.
    std::memset(DbInstallFile.View, '7', kDbInstallSize);
    std::memset(UpdateProgressFile.View + 1, 'x', kStatusTextField);
    op_.UpdateSharedProgress(5, "", true);
    EXPECT_EQ(PercentByte(), 0);  // not a number: total 0
    const std::string db = DbInstall();
    EXPECT_EQ(db.substr(256, 256), Field("5", 256));
    // The foreign text keeps its first 1023 bytes and gets a NUL in the last byte of the field.
    EXPECT_EQ(Progress().substr(1, 1024), std::string(1023, 'x') + '\0');
}

// A 65536-byte resource is packed into a file and then extracted to Z: of a temporary prefix that
// maps to dir.
TEST_F(SharedProgressTest, ExtractionCommitsItsBytes) {
    testutil::TempDir dir;
    testutil::WriteFile(dir / "base", "base");
    testutil::WriteFile(dir / "payload", std::string(65536, 'p'));
    plat::PackResources((dir / "base").string(), (dir / "packed").string(), {{"R64K", (dir / "payload").string()}});
    plat::ResourceFile module;
    ASSERT_TRUE(module.Open((dir / "packed").string()));

    op_.InitSharedProgress(131072, 1000, "Kopiowanie");
    // The work folder of a prefix of this test's own.
    const std::string target = "Z:\\x.bin";
    const std::string saved = std::getenv("WINEPREFIX");
    plat::Prefix::CreateSkeleton((dir / "prefix").string(), dir.str());
    setenv("WINEPREFIX", (dir / "prefix").c_str(), 1);
    // Reset follows each change of WINEPREFIX so that the prefix is looked up again.
    plat::Prefix::Reset();
    const int r = op_.ExtractResourceToFile(&module, "R64K", target, nullptr, nullptr);
    setenv("WINEPREFIX", saved.c_str(), 1);
    plat::Prefix::Reset();
    ASSERT_EQ(r, 1);
    EXPECT_EQ(testutil::ReadFile(dir / "x.bin"), std::string(65536, 'p'));
    // 1000 done at the start plus the 65536 extracted bytes, committed.
    EXPECT_EQ(DbInstall().substr(256, 256), Field("66536", 256));
    // 66536 * 100 / 131072 is 50.76, which floors to 50.
    EXPECT_EQ(PercentByte(), 50);  // 66,536 of 131,072
    EXPECT_EQ(Progress().substr(1, 1024), Field("Kopiowanie", 1024));
}

// With no blocks, writes must not recreate them: the view stays null and the name cannot be
// opened.
TEST(SharedProgressWithoutBlocks, WritesAreDropped) {
    ReleaseSharedProgressBlocks();
    MyFileOp op;
    op.InitSharedProgress(100, 0, "text");
    op.UpdateSharedProgress(50, "more", true);
    EXPECT_EQ(UpdateProgressFile.View, nullptr);
    EXPECT_FALSE(
        shmtest::ReadBlockFromOtherProcess(DBI_SHM_READER, plat::SharedMemoryName("CAD_DbInstall"), kDbInstallSize)
            .has_value());
}

TEST(SharedProgressBlocks, ReleaseRemovesTheNames) {
    CreateSharedProgressBlocks();
    EXPECT_TRUE(shmtest::ReadBlockFromOtherProcess(DBI_SHM_READER, plat::SharedMemoryName("CAD_UpdateProgress"),
                                                   kUpdateProgressSize)
                    .has_value());
    ReleaseSharedProgressBlocks();
    // 16 bytes are enough for an attempt to open the name.
    for (const char* name : {"CAD_UpdateProgress", "CAD_DbInstall"})
        EXPECT_FALSE(shmtest::ReadBlockFromOtherProcess(DBI_SHM_READER, plat::SharedMemoryName(name), 16).has_value());
}

// The real exit path (a forked child that ends through the exit seam)
// removes the names.
TEST(SharedProgressBlocks, ProcessExitRemovesTheNames) {
    const int code = testutil::RunInChild([]() -> int {
        CreateSharedProgressBlocks();
        const bool made = UpdateProgressFile.View && DbInstallFile.View;
        // Exiting must not throw in the child, so the real exit path runs and its clean-up removes
        // the names.
        plat::SetExitThrows(false);
        plat::ExitProcess(made ? 0 : 1);
    });
    ASSERT_NE(code, -1);
    EXPECT_EQ(code, 0);
    for (const char* name : {"CAD_UpdateProgress", "CAD_DbInstall"})
        EXPECT_FALSE(shmtest::ReadBlockFromOtherProcess(DBI_SHM_READER, plat::SharedMemoryName(name), 16).has_value());
}

TEST(Int64ToAnsiText, PlainDecimal) {
    EXPECT_EQ(Int64ToAnsiText(0), "0");
    EXPECT_EQ(Int64ToAnsiText(-42), "-42");
    // INT64_MIN cannot be negated within int64, so this case checks the edge of the range.
    EXPECT_EQ(Int64ToAnsiText(INT64_MIN), "-9223372036854775808");
}

}  // namespace
