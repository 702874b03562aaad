// Resources written out to files in blocks, with progress.
#include <gtest/gtest.h>

#include <unistd.h>

#include "engine/message_pacing.h"
#include "platform/app/app.h"
#include "platform/resources/resources.h"
#include "platform/ui/progress.h"
#include "tests/common/step_clock.h"
#include "tests/engine/fileop/fileop_fixture.h"

namespace fs = std::filesystem;
using testutil::ReadFile;
using testutil::WriteFile;

namespace {

// Byte i is (i*31 + i/256) & 0xFF. The i/256 term shifts each 256-byte run: byte 0 is 0 but byte
// 256 is 1. So a block written at the wrong offset fails the compare.
std::string Pattern(size_t n) {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 31 + i / 256) & 0xFF);
    return s;
}

// 61 * 32768 + 100 = 1,998,948 bytes. With the main bar starting at 1000 it ends at 1,999,948.
// That is below both its 1e7 maximum and 2^24, so the float equality checks below are exact.
constexpr int64_t kBigSize = 61 * 32768 + 100;

// A file with resources EMPTY (0 bytes), R64K (65,536 bytes) and BIG (61 full
// blocks and a part).
class ExtractTest : public fotest::FileOpTest {
protected:
    void SetUp() override {
        FileOpTest::SetUp();
        // The resource sources sit outside the prefix, so drive C holds only what each test
        // writes.
        const fs::path dir = Outside() / "res";
        fs::create_directories(dir);
        WriteFile(dir / "base", "not an executable, just a base");
        WriteFile(dir / "empty", "");
        WriteFile(dir / "r64k", Pattern(65536));
        WriteFile(dir / "big", Pattern(kBigSize));
        // Packs the three files as named resources onto "base". A failed Open, or any state but
        // Valid, aborts the test before it runs.
        plat::PackResources(
            (dir / "base").string(), (dir / "packed").string(),
            {{"EMPTY", (dir / "empty").string()}, {"R64K", (dir / "r64k").string()}, {"BIG", (dir / "big").string()}});
        ASSERT_TRUE(module_.Open((dir / "packed").string()));
        ASSERT_EQ(module_.GetState(), plat::ResourceFile::State::Valid);
    }
    // Clears the pump first, because the lambdas tests install capture bars and vectors from a
    // test body that no longer exists.
    void TearDown() override {
        plat::SetMessagePump({});
        FileOpTest::TearDown();
    }
    const plat::ResourceFile* Module() const { return &module_; }

private:
    plat::ResourceFile module_;
};

TEST_F(ExtractTest, SizesAndExistence) {
    // "r64k" finds R64K, so lookups ignore case. EMPTY has size 0 yet does not count as existing,
    // and a missing name reports -2.
    const std::tuple<const char*, int64_t, bool> cases[] = {
        {"EMPTY", 0, false}, {"r64k", 65536, true}, {"BIG", kBigSize, true}, {"MISSING", -2, false}};
    for (const auto& [name, size, exists] : cases) {
        EXPECT_EQ(Op().GetResourceSize(Module(), name), size) << name;
        EXPECT_EQ(Op().ResourceExists(Module(), name), exists) << name;
    }
}

TEST_F(ExtractTest, MissingAndEmptyResourcesLeaveTheTargetAlone) {
    // Each name is tried against an existing file and against a path in a folder that does not
    // exist. Both calls return 0, keep "old" and create no folder.
    Put("out/target.bin", "old");
    for (const char* name : {"EMPTY", "MISSING"}) {
        EXPECT_EQ(Op().ExtractResourceToFile(Module(), name, "C:\\out\\target.bin", nullptr, nullptr), 0) << name;
        EXPECT_EQ(ReadFile(C("out/target.bin")), "old");
        EXPECT_EQ(Op().ExtractResourceToFile(Module(), name, "C:\\new\\t.bin", nullptr, nullptr), 0) << name;
    }
    EXPECT_FALSE(fs::exists(C("new")));
}

TEST_F(ExtractTest, BlocksWithBarsIntoANewFolder) {
    plat::ui::ProgressBar mainBar, itemBar;
    mainBar.SetMax(1e7f);
    mainBar.SetValue(1000.0f);
    std::vector<float> itemValues;
    // Records the item bar's value each time messages are pumped during the copy.
    plat::SetMessagePump([&] { itemValues.push_back(itemBar.Value()); });
    testutil::StepClock clock(dbi_pacing::kPacingIntervalMs);  // every block is due

    // The extraction creates both folders of the target. The main bar ends at 1000 + 65536 =
    // 66536: it advances by the bytes written, from its start value.
    ASSERT_EQ(Op().ExtractResourceToFile(Module(), "R64K", "C:\\deep\\er\\r.bin", &mainBar, &itemBar), 1);
    EXPECT_EQ(ReadFile(C("deep/er/r.bin")), Pattern(65536));
    EXPECT_EQ(itemBar.Min(), 0.0f);
    EXPECT_EQ(itemBar.Max(), 65536.0f);
    EXPECT_EQ(itemBar.Value(), 65536.0f);
    EXPECT_EQ(mainBar.Value(), 66536.0f);
    // The bars move during the copy while messages run.
    EXPECT_NE(std::find(itemValues.begin(), itemValues.end(), 32768.0f), itemValues.end());
}

// The refresh goes by the clock, not by the block: never more often than the
// pacing interval, never later than one block after it, and the last one
// shows the whole copy. A clock that stands still sees no refresh until the end.
TEST_F(ExtractTest, RefreshesByTimeAndEndsWithTheWholeCopy) {
    struct Seen {
        int64_t time;
        float item, main;
    };
    // Runs the whole check once per clock step; step 0 is the clock that stands still.
    for (const int64_t step : {int64_t{0}, int64_t{10}, int64_t{35}}) {
        SCOPED_TRACE(step);
        plat::ui::ProgressBar mainBar, itemBar;
        mainBar.SetMax(1e7f);
        mainBar.SetValue(1000.0f);
        testutil::StepClock clock(step);
        std::vector<Seen> seen;
        plat::SetMessagePump([&] { seen.push_back({clock.Peek(), itemBar.Value(), mainBar.Value()}); });

        ASSERT_EQ(Op().ExtractResourceToFile(Module(), "BIG", "C:\\big.bin", &mainBar, &itemBar), 1);
        // Two pumps while the bars are set up, then the refreshes, then the final one.
        ASSERT_GE(seen.size(), 3u);
        // Both setup pumps see the item bar still at 0.
        EXPECT_EQ(seen[0].item, 0.0f);
        EXPECT_EQ(seen[1].item, 0.0f);
        EXPECT_EQ(seen.back().item, static_cast<float>(kBigSize));
        EXPECT_EQ(seen.back().main, static_cast<float>(kBigSize + 1000));
        // Drops the two setup pumps and the final one, leaving only the refreshes made while
        // blocks were copied.
        const std::vector<Seen> during(seen.begin() + 2, seen.end() - 1);
        if (step == 0) EXPECT_TRUE(during.empty()) << during.size() << " refreshes";
        else EXPECT_GE(during.size(), static_cast<size_t>(62 * step / (dbi_pacing::kPacingIntervalMs + step)));
        for (size_t i = 1; i < during.size(); ++i) {
            EXPECT_GT(during[i].item, during[i - 1].item);
            // The main bar moves in step with the item bar, staying 1000 ahead.
            EXPECT_EQ(during[i].main, during[i].item + 1000.0f);
            const int64_t gap = during[i].time - during[i - 1].time;
            EXPECT_GE(gap, dbi_pacing::kPacingIntervalMs);
            EXPECT_LE(gap, dbi_pacing::kPacingIntervalMs + step);
        }
    }
}

// The target is replaced, not written in place. The read-only file gets the new content, and the
// link becomes a regular file while its target keeps "keep".
TEST_F(ExtractTest, ReplacesAReadOnlyTargetAndNeverWritesThroughALink) {
    Put("out/ro.bin", "old");
    fotest::MakeReadOnly(C("out/ro.bin"));
    WriteFile(Outside() / "victim", "keep");
    fs::create_symlink(Outside() / "victim", C("out/link.bin"));
    for (const char* target : {"C:\\out\\ro.bin", "C:\\out\\link.bin"}) {
        ASSERT_EQ(Op().ExtractResourceToFile(Module(), "BIG", target, nullptr, nullptr), 1) << target;
    }
    EXPECT_EQ(ReadFile(C("out/ro.bin")), Pattern(kBigSize));
    EXPECT_FALSE(fs::is_symlink(C("out/link.bin")));
    EXPECT_EQ(ReadFile(C("out/link.bin")), Pattern(kBigSize));
    EXPECT_EQ(ReadFile(Outside() / "victim"), "keep");
}

TEST_F(ExtractTest, TargetsThatCannotBeMade) {
    fs::create_directories(C("out/adir"));
    Put("out/afile", "f");
    // An existing folder, a path under a file, unmapped drive M: and an empty path all return 0;
    // the folder itself stays.
    EXPECT_EQ(Op().ExtractResourceToFile(Module(), "R64K", "C:\\out\\adir", nullptr, nullptr), 0);
    EXPECT_TRUE(fs::is_directory(C("out/adir")));
    EXPECT_EQ(Op().ExtractResourceToFile(Module(), "R64K", "C:\\out\\afile\\x.bin", nullptr, nullptr), 0);
    EXPECT_EQ(Op().ExtractResourceToFile(Module(), "R64K", "M:\\x.bin", nullptr, nullptr), 0);
    EXPECT_EQ(Op().ExtractResourceToFile(Module(), "R64K", "", nullptr, nullptr), 0);
}

TEST_F(ExtractTest, ExitDuringTheCopyDeletesThePartialFile) {
    int calls = 0;
    testutil::StepClock clock(dbi_pacing::kPacingIntervalMs);  // every block is due
    // The third pump throws after the copy has started writing, so the partial target must be
    // removed as the exception passes.
    plat::SetMessagePump([&] {
        if (++calls == 3) throw plat::ProcessExit{2};
    });
    EXPECT_THROW(Op().ExtractResourceToFile(Module(), "BIG", "C:\\p.bin", nullptr, nullptr), plat::ProcessExit);
    EXPECT_FALSE(fs::exists(C("p.bin")));
}

// A file-size limit in a forked child: the third block is cut short (EFBIG),
// so the extraction fails and deletes what it wrote.
TEST_F(ExtractTest, ShortWriteFailsAndDeletesThePartialFile) {
    // The lambda runs under a 40,000-byte file-size limit and returns true only when the
    // extraction reports 0.
    EXPECT_TRUE(testutil::FailsUnderFileSizeLimit(40000, [&] {
        return Op().ExtractResourceToFile(Module(), "R64K", "C:\\short.bin", nullptr, nullptr) == 0;
    })) << "the extraction reported success";
    EXPECT_FALSE(fs::exists(C("short.bin")));
}

}  // namespace
