// Seventy carried databases: however a run that has come to one of the last
// ones ends, it leaves no archive copy, no item file, no block and no other
// temporary anywhere in the prefix.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>

#include <cstdio>
#include <ostream>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "tests/e2e/e2e_fixture.h"

namespace {

using namespace e2e;

constexpr int kDatabases = 70;
// The database the run is caught in: its files are big enough for that.
constexpr int kCaught = 68;

std::string TwoDigits(int n) {
    char text[8];
    std::snprintf(text, sizeof text, "%02d", n);
    return text;
}

// An installer with the interior catalogues Cat01 ... Cat70, each of a few
// small files but Cat68, whose files of random bytes are written over many
// calls. Made once per test process.
struct SeventyDatabases {
    fs::path setup;

    static const SeventyDatabases& Get() {
        static const SeventyDatabases s = Make();
        return s;
    }

    static SeventyDatabases Make() {
        const fs::path root = Databases::Get().root / "seventy";
        const fs::path log = root / "tools.log";
        const fs::path small = root / "small", big = root / "big";
        testutil::WriteFile(small / "readme.txt", "small catalogue\n");
        testutil::WriteFile(small / "models" / "m01.bin", std::string(300, 'm'));
        std::mt19937 rng(20261213);
        for (int i = 0; i < 2; ++i) {
            std::string bytes(8 << 20, '\0');
            for (char& b : bytes) b = static_cast<char>(rng());
            testutil::WriteFile(big / ("part" + std::to_string(i) + ".bin"), bytes);
        }
        testutil::WriteFile(big / "readme.txt", "big catalogue\n");
        arcfix::PinMetadata(small);
        arcfix::PinMetadata(big);
        if (ArchiveFolder(small, root / "small.7z", log) != 0 ||
            ArchiveFolder(big, root / "big.7z", log, {"-mx1"}) != 0)
            throw std::runtime_error("7z failed, see " + log.string());
        std::vector<std::pair<std::string, fs::path>> resources;
        for (int n = 1; n <= kDatabases; ++n) {
            const fs::path& content = n == kCaught ? big : small;
            const fs::path ini = root / ("DB" + TwoDigits(n) + ".ini");
            testutil::WriteFile(
                ini, Description("Katalog " + TwoDigits(n), "INTERIOR", "Cat" + TwoDigits(n), TreeSize(content)));
            resources.emplace_back("DB" + TwoDigits(n) + "INI", ini);
            resources.emplace_back("DB" + TwoDigits(n) + "FULL", root / (n == kCaught ? "big.7z" : "small.7z"));
        }
        SeventyDatabases s;
        s.setup = root / "setup";
        if (PackInstaller(s.setup, resources, log) != 0)
            throw std::runtime_error("dbipack failed, see " + log.string());
        return s;
    }
};

// No core file from the program's SIGQUIT: the limit is this process's, and
// the program inherits it.
class NoCoreFiles {
public:
    NoCoreFiles() {
        ::getrlimit(RLIMIT_CORE, &old_);
        const rlimit none{0, old_.rlim_max};
        ::setrlimit(RLIMIT_CORE, &none);
    }
    ~NoCoreFiles() { ::setrlimit(RLIMIT_CORE, &old_); }
    NoCoreFiles(const NoCoreFiles&) = delete;
    NoCoreFiles& operator=(const NoCoreFiles&) = delete;

private:
    rlimit old_{};
};

// A way out: a signal, or (0) Cancel answered Yes.
struct WayOut {
    const char* name;
    int signal;
};

void PrintTo(const WayOut& way, std::ostream* os) { *os << way.name; }

class ManyDatabases : public EndToEnd, public ::testing::WithParamInterface<WayOut> {
protected:
    const SeventyDatabases& seventy = SeventyDatabases::Get();

    fs::path Catalogue(int n) const { return prefix.program / "dodatki" / ("Cat" + TwoDigits(n)); }
};

// Held while an item file of Cat68 is being written, then ended.
TEST_P(ManyDatabases, EndedAtOneOfTheLastLeavesNothingBehind) {
    const WayOut way = GetParam();
    NoCoreFiles noCore;
    Installer run(seventy.setup, prefix, scenario.path(), suffix);
    ASSERT_NO_FATAL_FAILURE(run.Start());
    run.Do("click ButtonMkay", "page " + std::to_string(kChoosePath));
    run.Send("click ButtonMkay");
    ASSERT_TRUE(run.WaitFor("pause after-copy"));
    ASSERT_EQ(prefix.ArchiveCopies().size(), static_cast<size_t>(kDatabases));
    run.Send("continue");
    ASSERT_TRUE(run.StopWhen([&] { return WritesItemFileUnder(run.Pid(), Catalogue(kCaught)); }))
        << "no item file of Cat" << kCaught << " was seen being written";
    ASSERT_TRUE(fs::exists(Catalogue(kCaught - 1) / "readme.txt"));

    if (way.signal != 0) {
        run.Signal(way.signal);
        run.Signal(SIGCONT);
        EXPECT_EQ(run.ExitCode(), -1);
        EXPECT_EQ(run.TermSignal(), way.signal);
    } else {
        run.Send("click ButtonExit");
        run.Signal(SIGCONT);
        ASSERT_TRUE(run.WaitFor("modal FormMessage"));
        run.Send("click ButtonYes");
        EXPECT_EQ(run.ExitCode(), 2) << run.Joined();
    }
    EXPECT_EQ(prefix.ArchiveCopies(), std::vector<std::string>{});
    EXPECT_EQ(prefix.Temporaries(), std::vector<std::string>{});
    EXPECT_FALSE(fs::exists(BlockPath("CAD_UpdateProgress")));
    EXPECT_FALSE(fs::exists(BlockPath("CAD_DbInstall")));
}

INSTANTIATE_TEST_SUITE_P(WaysOut, ManyDatabases,
                         ::testing::Values(WayOut{"SIGTERM", SIGTERM}, WayOut{"SIGQUIT", SIGQUIT}, WayOut{"Cancel", 0}),
                         [](const ::testing::TestParamInfo<WayOut>& info) { return std::string(info.param.name); });

}  // namespace
