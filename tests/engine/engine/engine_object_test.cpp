// The engine object: counts, copies and the two ways out of the process;
// the one progress scale.
#include <random>

#include "engine/engine_messages.h"
#include "platform/app/app.h"
#include "tests/engine/engine/engine_fixture.h"

namespace {

using enginetest::PackedEngineTest;

// A message window that records what it was asked and answers as told.
class FakeMessages : public TEngineMessages {
public:
    // Asking records the text with its default answer and arms the answer given at construction;
    // until a question is asked, Answer() is false.
    explicit FakeMessages(bool yes) : yes_(yes) {}
    void AskQuestion(const std::string& text, bool defaultYes) override {
        calls.push_back("ask:" + text + (defaultYes ? ":yes" : ":no"));
        answer_ = yes_;
    }
    bool Answer() const override { return answer_; }
    void ShowNotice(const std::string& text) override { calls.push_back("notice:" + text); }
    std::vector<std::string> calls;

private:
    bool yes_;
    bool answer_ = false;
};

class EngineObjectTest : public PackedEngineTest {};

// Two tiles databases and one walls database count as 3: databases are counted, not types.
TEST_F(EngineObjectTest, CountsDatabasesNotTypes) {
    TDatabaseEmbeddedVecAfterTypeMap map;
    map[dtTiles] = {Db(1, dtTiles, "A", "A"), Db(2, dtTiles, "B", "B")};
    map[dtWalls] = {Db(3, dtWalls, "C", "")};
    EXPECT_EQ(MakeEngine(map).GetEmbeddedDatabaseCount(), 3);
    EXPECT_EQ(MakeEngine({}).GetEmbeddedDatabaseCount(), 0);
}

TEST_F(EngineObjectTest, CandidatesAreACopy) {
    TDoDbInstallThings& e = MakeEngine({});
    e.CandidateApps = {{plLumetra, "C:\\A\\"}, {plBrenfold, "C:\\B\\"}};
    // Returned by value, so changes to the copy below leave CandidateApps as they were.
    TCadAppInstalledVec copy = e.GetCadAppCandidates();
    ASSERT_EQ(copy.size(), 2u);
    EXPECT_EQ(copy[1].Folder, "C:\\B\\");
    copy[0].Folder = "changed";
    copy.pop_back();
    EXPECT_EQ(e.CandidateApps.size(), 2u);
    EXPECT_EQ(e.CandidateApps[0].Folder, "C:\\A\\");
}

// A yes answer leaves through plat::ProcessExit with code 2; the question defaults to no, hence
// the ":no" suffix.
TEST_F(EngineObjectTest, ConfirmExitYesEndsWithCode2) {
    TDoDbInstallThings& e = MakeEngine({});
    FakeMessages messages(true);
    SetEngineMessages(&messages);
    try {
        e.ConfirmExit();
        FAIL() << "no exit";
    } catch (const plat::ProcessExit& exit) {
        EXPECT_EQ(exit.code, 2);
    }
    EXPECT_EQ(messages.calls, std::vector<std::string>{"ask:Are you sure you want to exit The Database Installer?:no"});
}

// A no answer returns false and leaves the candidates, the second group and the databases in
// place.
TEST_F(EngineObjectTest, ConfirmExitNoChangesNothing) {
    TDatabaseEmbeddedVecAfterTypeMap map;
    map[dtTiles] = {Db(1, dtTiles, "A", "A")};
    TDoDbInstallThings& e = MakeEngine(map);
    e.CandidateApps = {{plLumetra, "C:\\A\\"}};
    e.Group2Apps = {{plBrenfold, "C:\\B\\"}};
    FakeMessages messages(false);
    SetEngineMessages(&messages);
    EXPECT_FALSE(e.ConfirmExit());
    EXPECT_EQ(messages.calls.size(), 1u);
    EXPECT_EQ(e.CandidateApps.size(), 1u);
    EXPECT_EQ(e.Group2Apps.size(), 1u);
    EXPECT_EQ(e.GetEmbeddedDatabaseCount(), 1);
}

// This test sets no message window, so the text goes to a message box captioned "Notice" of the
// warning kind, and the exit code is 3.
TEST_F(EngineObjectTest, FatalErrorBeforeTheMessageWindowUsesTheMessageBox) {
    TDoDbInstallThings& e = MakeEngine({});
    std::vector<std::string> boxes;
    plat::SetMessageBoxHandler([&](std::string_view caption, std::string_view text, plat::MessageBoxKind kind) {
        boxes.push_back(std::string(caption) + "|" + std::string(text) + "|" + std::to_string(static_cast<int>(kind)));
    });
    try {
        e.FatalError(Gm().GetUiText(224));
        FAIL() << "no exit";
    } catch (const plat::ProcessExit& exit) {
        EXPECT_EQ(exit.code, 3);
    }
    EXPECT_EQ(boxes, std::vector<std::string>{"Notice|The installer does not contain any databases (it may be "
                                              "damaged).|" +
                                              std::to_string(static_cast<int>(plat::MessageBoxKind::Warning))});
}

// With a message window the text becomes a notice there and no box is shown; the exit code is
// still 3.
TEST_F(EngineObjectTest, FatalErrorWithTheMessageWindowShowsANotice) {
    TDoDbInstallThings& e = MakeEngine({});
    FakeMessages messages(true);
    SetEngineMessages(&messages);
    int boxes = 0;
    plat::SetMessageBoxHandler([&](std::string_view, std::string_view, plat::MessageBoxKind) { ++boxes; });
    try {
        e.FatalError("broken");
        FAIL() << "no exit";
    } catch (const plat::ProcessExit& exit) {
        EXPECT_EQ(exit.code, 3);
    }
    EXPECT_EQ(messages.calls, std::vector<std::string>{"notice:broken"});
    EXPECT_EQ(boxes, 0);
}

// The integer forms against the worked figures and the extended-precision
// products they stand for.
TEST(ProgressScale, WorkedFigures) {
    struct Case {
        int64_t in;
        int64_t copyTotal;
    };
    // The copy total falls one below the plain quotient: 14304484 / 0.4 is 35761210, but the
    // double nearest 0.4 lies a hair above 0.4, so the product falls just under 35761210 and
    // truncates to 35761209; likewise 1 gives 2, and -5 gives 0.
    const Case copies[] = {{14304484, 35761209}, {3, 7}, {1, 2}, {0, 0}, {-5, 0}};
    for (const Case& c : copies) EXPECT_EQ(CopyProgressTotal(c.in), c.copyTotal) << c.in;
    // The unpacking total is the sum over 0.6, 168221063.3 here, and its start is 40% of that
    // total, 67288425.2, both rounded down; the install test reads these same figures from the
    // shared block.
    EXPECT_EQ(UnpackProgressTotal(100932638), 168221063);
    EXPECT_EQ(UnpackProgressStart(168221063), 67288425);
    EXPECT_EQ(UnpackProgressTotal(0), 0);
    EXPECT_EQ(UnpackProgressStart(0), 0);
    // Huge sums saturate instead of overflowing.
    EXPECT_EQ(CopyProgressTotal(INT64_MAX), INT64_MAX);
    EXPECT_EQ(UnpackProgressTotal(INT64_MAX), INT64_MAX);
}

TEST(ProgressScale, AgreesWithTheExtendedProducts) {
#if defined(__x86_64__) || defined(__i386__)
    // Both constants come from the doubles nearest 0.4 and 0.6, so the references carry the same
    // representation error as the forms they check.
    const long double k1 = 1.0L / static_cast<long double>(0.4);
    const long double k2 = 1.0L / static_cast<long double>(0.6);
    std::mt19937_64 rng(7);
    // Values up to 10, 100 and so on to 10^13, 2000 per decade, from a fixed seed so a failure
    // repeats.
    for (int decade = 1; decade <= 13; ++decade) {
        int64_t limit = 1;
        for (int i = 0; i < decade; ++i) limit *= 10;
        std::uniform_int_distribution<int64_t> pick(0, limit);
        for (int i = 0; i < 2000; ++i) {
            const int64_t v = pick(rng);
            EXPECT_EQ(CopyProgressTotal(v), static_cast<int64_t>(static_cast<long double>(v) * k1)) << v;
            // The unpacking reference rounds the extended product to double before taking the
            // floor, while the copy reference truncates the extended product directly.
            const int64_t t2 = static_cast<int64_t>(std::floor(static_cast<double>(static_cast<long double>(v) * k2)));
            EXPECT_EQ(UnpackProgressTotal(v), t2) << v;
            const int64_t d2 = static_cast<int64_t>(
                std::floor(static_cast<double>(static_cast<long double>(t2) * static_cast<long double>(0.4))));
            EXPECT_EQ(UnpackProgressStart(t2), d2) << t2;
        }
    }
#else
    GTEST_SKIP() << "the reference products need x87 extended precision";
#endif
}

}  // namespace
