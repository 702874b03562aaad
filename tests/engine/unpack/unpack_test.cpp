// Unpacking archives made here by the 7z program, through the real library.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <set>
#include <thread>

#include "engine/archive_password.h"
#include "engine/message_pacing.h"
#include "environment/general_module.h"
#include "platform/app/app.h"
#include "platform/archive/archive.h"
#include "platform/archive/library_path.h"
#include "platform/fs/prefix.h"
#include "platform/fs/temp_files.h"
#include "platform/registry/registry.h"
#include "platform/resources/resources.h"
#include "platform/ui/progress.h"
#include "tests/common/step_clock.h"
#include "tests/engine/unpack/unpack_fixture.h"

namespace fs = std::filesystem;
using testutil::ReadFile;
using testutil::WriteFile;
using unptest::Tree;

namespace {

using unptest::kPw;

// What the worker showed whenever it let messages run during an unpacking.
struct Pumped {
    int index;
    int32_t count;
    int64_t total;
    int64_t done;
    float itemBar;
    float mainBar;
    uint8_t percent;
    std::thread::id thread;
};

uint8_t SharedPercent() {
    uint8_t p = 0;
    UpdateProgressFile.ReadAt(0, &p, 1);
    return p;
}

class UnpackTest : public unptest::FileOpWorkerTest {
protected:
    void SetUp() override {
        FileOpWorkerTest::SetUp();
        CreateSharedProgressBlocks();
    }
    // Every refresh finds its pump due: these tests follow each refresh.
    testutil::StepClock clock{dbi_pacing::kPacingIntervalMs};
    void TearDown() override {
        ReleaseSharedProgressBlocks();
        FileOpWorkerTest::TearDown();
    }

    // Records the worker's state at every pump while an unpacking is under way.
    void Watch(plat::ui::ProgressBar* mainBar = nullptr, plat::ui::ProgressBar* itemBar = nullptr) {
        plat::SetMessagePump([this, mainBar, itemBar] {
            if (Op().ItemCount == 0 && Op().SubBar == nullptr) return;
            pumped.push_back({Op().ItemIndex, Op().ItemCount, Op().TotalItemBytes, Op().DoneItemBytes,
                              itemBar ? itemBar->Value() : -1.0f, mainBar ? mainBar->Value() : -1.0f, SharedPercent(),
                              std::this_thread::get_id()});
        });
    }

    void ExpectMembersCleared() {
        EXPECT_EQ(Op().SubBar, nullptr);
        EXPECT_EQ(Op().MainBar, nullptr);
        EXPECT_EQ(Op().ItemCount, 0);
        EXPECT_EQ(Op().ItemIndex, 0);
        EXPECT_EQ(Op().TotalItemBytes, 0);
        EXPECT_EQ(Op().DoneItemBytes, 0);
        EXPECT_EQ(Op().MainBarStart, 0);
    }

    std::vector<Pumped> pumped;
};

const std::map<std::string, std::string> kSample = {
    {"readme.txt", "hello archive\n"},
    {"empty.bin", ""},
    {"data/big.txt", unptest::Text(300000, 1)},
    {"data/deeper/small.dat", std::string("\0\1\2\3", 4)},
    {"empty folder/", ""},
};

TEST_F(UnpackTest, MissingArchiveIsLoggedAndFails) {
    const size_t before = GeneralMod->GeneralLog.size();
    plat::ui::ProgressBar bar;
    bar.SetValue(42.0f);
    EXPECT_FALSE(Op().UnpackArchive("C:\\nowhere\\db.7z", NewFolder(), nullptr, &bar));
    ASSERT_EQ(GeneralMod->GeneralLog.size(), before + 1);
    EXPECT_EQ(GeneralMod->GeneralLog.back(), "Archiwum nie istnieje: C:\\nowhere\\db.7z");
    EXPECT_EQ(bar.Value(), 42.0f);
}

TEST_F(UnpackTest, UnpacksEveryItemByteForByteWithAndWithoutEncryptedHeaders) {
    for (const bool encryptedHeaders : {false, true}) {
        SCOPED_TRACE(encryptedHeaders ? "encrypted headers" : "plain headers");
        const std::string archive = MakeArchive(kSample, kPw + (encryptedHeaders ? " -mhe=on" : ""));
        const std::string target = NewFolder();
        plat::ui::ProgressBar mainBar, itemBar;
        mainBar.SetMax(1e9f);
        Watch(&mainBar, &itemBar);
        pumped.clear();

        EXPECT_TRUE(Op().UnpackArchive(archive, target, &mainBar, &itemBar));

        std::map<std::string, std::string> expected = kSample;
        expected["data/"] = "";
        expected["data/deeper/"] = "";
        EXPECT_EQ(Tree(Host(target)), expected);
        // The listing: 4 files and 3 folders, with their sizes.
        ASSERT_FALSE(pumped.empty());
        EXPECT_EQ(pumped.back().count, 7);
        EXPECT_EQ(pumped.back().total, 14 + 300000 + 4);
        EXPECT_EQ(itemBar.Min(), 0.0f);
        EXPECT_EQ(itemBar.Max(), 1.0f);
        ExpectMembersCleared();
    }
}

// Several LZMA2 blocks, which the library would otherwise decode on threads
// of its own: every handler runs on this thread, and the progress events
// come often enough to refresh.
TEST_F(UnpackTest, ManyBlocksUnpackOnTheCallingThread) {
    std::map<std::string, std::string> files;
    for (int i = 0; i < 20; ++i) files["f" + std::to_string(100 + i) + ".txt"] = unptest::Text(200000, 10 + i);
    const std::string archive = MakeArchive(files, kPw + " -mhe=on -m0=lzma2:d=1m:c=1m -mmt=4");
    const std::string target = NewFolder();
    plat::ui::ProgressBar mainBar, itemBar;
    mainBar.SetMax(1e9f);
    Watch(&mainBar, &itemBar);

    EXPECT_TRUE(Op().UnpackArchive(archive, target, &mainBar, &itemBar));
    EXPECT_EQ(Tree(Host(target)), files);
    std::set<std::thread::id> threads;
    for (const Pumped& p : pumped) threads.insert(p.thread);
    EXPECT_EQ(threads, std::set<std::thread::id>{std::this_thread::get_id()});
    // The bars only ever move forward.
    for (size_t i = 1; i < pumped.size(); ++i) {
        EXPECT_GE(pumped[i].itemBar, pumped[i - 1].itemBar);
        EXPECT_GE(pumped[i].mainBar, pumped[i - 1].mainBar);
    }
}

TEST_F(UnpackTest, WrongPasswordFailsAndLosesNothing) {
    for (const bool encryptedHeaders : {false, true}) {
        SCOPED_TRACE(encryptedHeaders ? "encrypted headers" : "plain headers");
        const std::string archive =
            MakeArchive({{"a.txt", unptest::Text(50000, 2)}, {"b.txt", unptest::Text(70000, 3)}},
                        std::string("-pnot_the_right_password") + (encryptedHeaders ? " -mhe=on" : ""));
        const std::string target = NewFolder();
        WriteFile(Host(target) / "a.txt", "old a");
        WriteFile(Host(target) / "b.txt", "old b");
        Watch();
        pumped.clear();

        EXPECT_FALSE(Op().UnpackArchive(archive, target, nullptr, nullptr));
        // The old files and nothing else: no temporary file, nothing under a
        // final name (whatever the random salt and IV let the wrong key decode).
        EXPECT_EQ(Tree(Host(target)), (std::map<std::string, std::string>{{"a.txt", "old a"}, {"b.txt", "old b"}}));
        ExpectMembersCleared();
    }
}

TEST_F(UnpackTest, DamagedArchivesFailKeepTheOldFileAndLeaveNoTemporaryFile) {
    const std::string content = unptest::Text(200000, 4);
    struct Case {
        const char* name;
        std::string switches;
        void (*damage)(std::string&);
    };
    const Case cases[] = {
        {"truncated, encrypted headers", kPw + " -mhe=on", [](std::string& b) { b.resize(b.size() / 2); }},
        {"truncated, plain headers", kPw, [](std::string& b) { b.resize(b.size() - 40); }},
        {"flipped byte", kPw, [](std::string& b) { b[32 + 1000] ^= 0x55; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string archive = MakeArchive({{"file.txt", content}}, c.switches);
        std::string bytes = ReadFile(Host(archive));
        c.damage(bytes);
        WriteFile(Host(archive), bytes);
        const std::string target = NewFolder();
        WriteFile(Host(target) / "file.txt", "old");

        EXPECT_FALSE(Op().UnpackArchive(archive, target, nullptr, nullptr));
        EXPECT_EQ(Tree(Host(target)), (std::map<std::string, std::string>{{"file.txt", "old"}}));
        ExpectMembersCleared();
    }
}

TEST_F(UnpackTest, ItemPathsThatLeaveTheTargetWriteNothingOutsideIt) {
    const char* renames[] = {"../evil.txt", "sub/../../evil.txt", "C:\\evil.txt", "..\\evil.txt", ""};
    for (const char* rename : renames) {
        SCOPED_TRACE(rename);
        const std::string parent = NewFolder("escape");
        const std::string target = parent + "\\inside";
        fs::create_directories(Host(target));
        std::string archive;
        if (*rename) {
            archive = MakeArchive({{"inner.txt", "evil"}}, kPw);
            ASSERT_EQ(unptest::SevenZip(tmp.path(), "rn -bd -y " + kPw + " " + unptest::Quote(Host(archive).string()) +
                                                        " inner.txt " + unptest::Quote(rename)),
                      0);
        } else {
            // An absolute path stored with -spf: the file lay inside the target's parent.
            const fs::path victim = Host(parent) / "abs.txt";
            WriteFile(victim, "evil");
            arcfix::PinMetadata(victim);
            archive = NewFolder("abs") + "\\abs.7z";
            fs::create_directories(Host(archive).parent_path());
            ASSERT_EQ(
                unptest::SevenZip(tmp.path(), "a -bd -y -spf " + kPw + " " + unptest::Quote(Host(archive).string()) +
                                                  " " + unptest::Quote(victim.string())),
                0);
            fs::remove(victim);
        }
        EXPECT_FALSE(Op().UnpackArchive(archive, target, nullptr, nullptr));
        EXPECT_EQ(Tree(Host(parent)), (std::map<std::string, std::string>{{"inside/", ""}}));
        EXPECT_FALSE(fs::exists(Host("C:\\evil.txt")));
    }
}

TEST_F(UnpackTest, ReadOnlyFileIsKeptAndItsItemSkippedWhileOthersAreReplaced) {
    const std::string archive =
        MakeArchive({{"locked.txt", "new locked"}, {"sub/open.txt", "new open"}, {"fresh.txt", "fresh"}}, kPw);
    const std::string target = NewFolder();
    const fs::path host = Host(target);
    WriteFile(host / "locked.txt", "old locked");
    unptest::MakeReadOnly(host / "locked.txt");
    WriteFile(host / "SUB" / "Open.txt", "old open");

    EXPECT_TRUE(Op().UnpackArchive(archive, target, nullptr, nullptr));
    EXPECT_EQ(Tree(host),
              (std::map<std::string, std::string>{
                  {"locked.txt", "old locked"}, {"SUB/", ""}, {"SUB/Open.txt", "new open"}, {"fresh.txt", "fresh"}}));
}

// 20 files through the real library: the extract handler refreshes at item
// indexes 6 and 13 whatever the library reports besides; every refresh shows
// the members as they were; the closing pump shows the last index. How often
// the library reports progress is its own business (the rhythm of both
// handlers is pinned below, on calls made here).
TEST_F(UnpackTest, TwentyItemsRefreshAtIndexesSixAndThirteen) {
    std::map<std::string, std::string> files;
    for (int i = 0; i < 20; ++i) files["f" + std::to_string(10 + i) + ".txt"] = unptest::Text(10000 + 7 * i, 40 + i);
    const std::string archive = MakeArchive(files, kPw);
    plat::ui::ProgressBar mainBar, itemBar;
    mainBar.SetMax(1e9f);
    Watch(&mainBar, &itemBar);

    EXPECT_TRUE(Op().UnpackArchive(archive, NewFolder(), &mainBar, &itemBar));
    ASSERT_GE(pumped.size(), 3u);
    std::set<int> indexes;
    int64_t total = 0;
    for (const auto& [name, content] : files) total += static_cast<int64_t>(content.size());
    // Every pump but the closing one is a refresh.
    for (size_t i = 0; i + 1 < pumped.size(); ++i) {
        const Pumped& p = pumped[i];
        indexes.insert(p.index);
        EXPECT_EQ(p.count, 20);
        EXPECT_EQ(p.total, total);
        const double f = std::min(1.0, 0.65 * p.index / 20 + 0.35 * static_cast<double>(p.done) / total);
        EXPECT_FLOAT_EQ(p.itemBar, static_cast<float>(f)) << i;
        if (i > 0) {
            EXPECT_GE(p.index, pumped[i - 1].index);
        }
    }
    EXPECT_TRUE(indexes.count(6));
    EXPECT_TRUE(indexes.count(13));
    EXPECT_EQ(pumped.back().index, 19);
    EXPECT_EQ(pumped.back().itemBar, pumped[pumped.size() - 2].itemBar);
}

// The refresh rhythm of the two handlers, each counting its own calls from
// the start of an unpacking: the extract handler refreshes at its 7th, 14th
// ... call, the progress handler at its 3rd, 6th ... call.
TEST_F(UnpackTest, HandlersRefreshAtEverySeventhItemAndEveryThirdProgressReport) {
    struct Case {
        const char* name;
        std::string calls;            // 'e' an item announced, 'p' a progress report
        std::vector<size_t> refresh;  // positions in `calls` after which messages ran
    };
    const Case cases[] = {
        {"20 items, no report", std::string(20, 'e'), {6, 13}},
        {"reports only", std::string(7, 'p'), {2, 5}},
        {"alternating, each counts its own", "epepepepepepepe", {5, 11, 12}},
        {"reports between items", "eppeppeppe", {4, 8}},
    };
    const std::string target = NewFolder();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        plat::ui::ProgressBar mainBar, itemBar;
        Op().SubBar = &itemBar;
        Op().MainBar = &mainBar;
        Op().ItemCount = 20;
        Op().TotalItemBytes = 1000;
        Op().ExtractEventCount = 0;
        Op().ProgressEventCount = 0;
        size_t position = 0;
        std::vector<size_t> refreshed;
        plat::SetMessagePump([&] { refreshed.push_back(position); });
        int index = 0;
        int64_t bytes = 0;
        for (position = 0; position < c.calls.size(); ++position) {
            if (c.calls[position] == 'e') {
                const std::string item = target + "\\f" + std::to_string(index) + ".txt";
                EXPECT_TRUE(
                    Op().OnArchiveExtract(index, plat::ItemTarget{item, plat::Prefix::Current().ToHost(item), false}));
                ++index;
            } else {
                bytes += 10;
                Op().OnArchiveProgress(bytes, 1000);
            }
        }
        plat::SetMessagePump({});
        EXPECT_EQ(refreshed, c.refresh);
        Op().SubBar = nullptr;
        Op().MainBar = nullptr;
        Op().ItemCount = 0;
        Op().TotalItemBytes = 0;
    }
}

// The refreshes move the bars every time, but let messages run only once a
// pacing interval has passed since the unpacking began or they last ran.
TEST_F(UnpackTest, RefreshesLetMessagesRunOncePerPacingInterval) {
    struct Case {
        const char* name;
        int64_t stepMs;  // how far the clock moves at each reading
        int pumps;       // of 10 refreshes
    };
    const Case cases[] = {
        {"clock standing", 0, 0},
        {"an interval between refreshes", dbi_pacing::kPacingIntervalMs, 10},
        {"a fifth of one", dbi_pacing::kPacingIntervalMs / 5, 2},
    };
    const std::string target = NewFolder();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testutil::StepClock caseClock(c.stepMs);
        plat::ui::ProgressBar mainBar, itemBar;
        mainBar.SetMax(1e9f);
        itemBar.SetMax(1.0f);
        Op().SubBar = &itemBar;
        Op().MainBar = &mainBar;
        Op().ItemCount = 70;
        Op().TotalItemBytes = 1000;
        Op().ExtractEventCount = 0;
        Op().UnpackPumpDue = dbi_pacing::Pacer();
        int pumps = 0;
        std::vector<float> shown;
        plat::SetMessagePump([&] { ++pumps; });
        for (int index = 0; index < 70; ++index) {
            const std::string item = target + "\\f" + std::to_string(index) + ".txt";
            Op().OnArchiveExtract(index, plat::ItemTarget{item, plat::Prefix::Current().ToHost(item), false});
            if (shown.empty() || shown.back() != itemBar.Value()) shown.push_back(itemBar.Value());
        }
        plat::SetMessagePump({});
        EXPECT_EQ(pumps, c.pumps);
        EXPECT_EQ(shown.size(), 11u);  // 0, then each of the 10 refreshes
        Op().SubBar = nullptr;
        Op().MainBar = nullptr;
        Op().ItemCount = 0;
        Op().TotalItemBytes = 0;
    }
}

TEST_F(UnpackTest, EmptyItemsOnlyKeepBarsAndPercentInRange) {
    std::map<std::string, std::string> files;
    for (int i = 0; i < 8; ++i) files["e" + std::to_string(i)] = "";
    const std::string archive = MakeArchive(files, kPw);
    plat::ui::ProgressBar mainBar, itemBar;
    mainBar.SetMax(1000.0f);
    mainBar.SetValue(250.0f);
    Op().InitSharedProgress(1000, 250, "");
    Watch(&mainBar, &itemBar);

    EXPECT_TRUE(Op().UnpackArchive(archive, NewFolder(), &mainBar, &itemBar));
    ASSERT_FALSE(pumped.empty());
    for (const Pumped& p : pumped) {
        EXPECT_GE(p.itemBar, 0.0f);
        EXPECT_LE(p.itemBar, 1.0f);
        EXPECT_EQ(p.mainBar, 250.0f);  // no bytes to add
        EXPECT_EQ(p.percent, 25);
    }
}

// The arithmetic of one refresh, on the members as an unpacking sets them.
TEST_F(UnpackTest, RefreshArithmetic) {
    struct Case {
        const char* name;
        int index, count;
        int64_t done, total, start;
        bool withItemBar, withMainBar;
        float itemBar, mainBar;  // expected; the main bar keeps 7 when not moved
        int64_t current;         // bytes handed to the shared progress
    };
    const Case cases[] = {
        {"half way", 10, 20, 50000000, 100000000, 60000000, true, true, 0.5f, 110000000.0f, 50000000},
        {"no main bar", 10, 20, 50000000, 100000000, 0, true, false, 0.5f, 7.0f, 50000000},
        {"no item bar: the main bar stays", 10, 20, 50000000, 100000000, 60000000, false, true, -1.0f, 7.0f, 50000000},
        {"nothing yet", 0, 20, 0, 100000000, 0, true, true, 0.0f, 0.0f, 0},
        {"no items", 5, 0, 0, 0, 30, true, true, 0.0f, 30.0f, 0},
        {"no bytes", 4, 8, 0, 0, 30, true, true, static_cast<float>(0.65 * 4 / 8), 30.0f, 0},
        {"progress beyond the total", 19, 20, 300, 100, 0, true, true, 1.0f, 100.0f, 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        plat::ui::ProgressBar mainBar, itemBar;
        mainBar.SetMax(1e9f);
        mainBar.SetValue(7.0f);
        itemBar.SetMax(1.0f);
        Op().SubBar = c.withItemBar ? &itemBar : nullptr;
        Op().MainBar = c.withMainBar ? &mainBar : nullptr;
        Op().ItemIndex = c.index;
        Op().ItemCount = c.count;
        Op().DoneItemBytes = c.done;
        Op().TotalItemBytes = c.total;
        Op().MainBarStart = c.start;
        // The shared percent tells the current bytes c exactly: with a total
        // of c it is 100 only from c on, with c + 1 it is 99 only up to c
        // (c >= 99); no bytes show as 0 of 1.
        for (const int64_t extra : {0, 1}) {
            Op().InitSharedProgress(c.current == 0 ? 1 : c.current + extra, 0, "");
            Op().UpdateUnpackProgress();
            EXPECT_EQ(SharedPercent(), c.current == 0 ? 0 : extra == 0 ? 100 : 99) << "total + " << extra;
        }
        if (c.withItemBar) {
            EXPECT_EQ(itemBar.Value(), c.itemBar);
        }
        EXPECT_EQ(mainBar.Value(), c.withMainBar && c.withItemBar ? c.mainBar : 7.0f);
        Op().SubBar = nullptr;
        Op().MainBar = nullptr;
    }
}

// The exit seam (a confirmed cancel while messages run) leaves the
// unpacking at once, without a half-written file, and with the members
// cleared; nothing else does.
TEST_F(UnpackTest, ExitDuringTheUnpackingLeavesCleanly) {
    std::map<std::string, std::string> files;
    for (int i = 0; i < 10; ++i) files["f" + std::to_string(i) + ".txt"] = unptest::Text(30000, 70 + i);
    const std::string archive = MakeArchive(files, kPw);
    const std::string target = NewFolder();
    plat::ui::ProgressBar mainBar, itemBar;
    plat::SetMessagePump([this] {
        if (Op().ItemIndex == 6) throw plat::ProcessExit{2};
    });
    try {
        Op().UnpackArchive(archive, target, &mainBar, &itemBar);
        ADD_FAILURE() << "the exit did not come through";
    } catch (const plat::ProcessExit& e) {
        EXPECT_EQ(e.code, 2);
    }
    plat::SetMessagePump({});
    ExpectMembersCleared();
    const auto tree = Tree(Host(target));
    for (const auto& [name, content] : tree) {
        EXPECT_EQ(plat::TempFileOwner(std::filesystem::path(name).filename().string()), 0) << name;
        EXPECT_EQ(content, files.at(name)) << name;
    }
    EXPECT_LT(tree.size(), files.size());
}

TEST_F(UnpackTest, DeleteIfExists) {
    const std::string dir = NewFolder();
    const fs::path host = Host(dir);
    WriteFile(host / "plain.txt", "x");
    WriteFile(host / "locked.txt", "x");
    unptest::MakeReadOnly(host / "locked.txt");
    fs::create_directories(host / "folder");
    WriteFile(host / "target.txt", "kept");
    fs::create_symlink(host / "target.txt", host / "link.txt");
    const std::tuple<const char*, bool, bool> cases[] = {
        // name, result, still there
        {"missing.txt", true, false}, {"plain.txt", true, false}, {"locked.txt", false, true},
        {"folder", true, true},       {"link.txt", true, false},
    };
    for (const auto& [name, result, there] : cases) {
        EXPECT_EQ(DeleteIfExists(dir + "\\" + name), result) << name;
        EXPECT_EQ(fs::exists(fs::symlink_status(host / name)), there) << name;
    }
    EXPECT_EQ(ReadFile(host / "target.txt"), "kept");
}

TEST_F(UnpackTest, ThePasswordIsTheCarriedArchivesOne) {
    const std::string pw = Op().GetArchivePassword();
    EXPECT_EQ(pw.size(), 21u);
    EXPECT_EQ(pw.find_first_not_of("abcdefghijklmnopqrstuvwxyz_"), std::string::npos);
    EXPECT_NE(pw.front(), '_');
    EXPECT_NE(pw.back(), '_');
    EXPECT_EQ(pw.find("__"), std::string::npos);
}

// A library this platform cannot load in the system folder (a Windows DLL of
// a real Wine prefix) stays; the carried copy is loaded from the private
// folder; without a carried copy the unpacking fails.
TEST_F(UnpackTest, ForeignLibraryInTheSystemFolderLoadsTheCarriedCopy) {
    arcfix::ForeignLibraryPrefix scene(tmp.path());
    const std::string archive = MakeArchive({{"x.txt", "carried"}}, kPw + " -mhe=on");

    scene.RunAsPlainProgram();
    EXPECT_FALSE(Op().UnpackArchive(archive, "C:\\none", nullptr, nullptr));
    EXPECT_FALSE(fs::exists(Host("C:\\none")));

    scene.RunAsProgramCarryingTheLibrary();
    EXPECT_TRUE(Op().UnpackArchive(archive, "C:\\carried", nullptr, nullptr));
    EXPECT_EQ(ReadFile(Host("C:\\carried\\x.txt")), "carried");
    EXPECT_EQ(ReadFile(scene.Foreign()), scene.ForeignBytes());
    EXPECT_TRUE(fs::exists(tmp / "data" / "dbinstall" / "lib" / plat::kArchiveLibraryFileName));
}

}  // namespace
