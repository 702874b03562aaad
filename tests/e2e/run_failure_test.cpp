// An installation that fails while it runs, end to end: a disk that fills
// up during the unpacking or the materials flattening, a target folder moved
// away in the middle of the unpacking, too little memory. Each ends with 4,
// never 0; the final page names the database, the step, the path and the
// cause in the user's words; nothing is lost that was not moved.
#include <gtest/gtest.h>

#include <signal.h>

#include <random>
#include <string>
#include <vector>

#include "tests/e2e/e2e_fixture.h"

namespace {

using namespace e2e;

constexpr uint64_t kMiB = uint64_t{1} << 20;

// A catalogue packed alone into an installer.
fs::path PackOne(const std::string& name, const std::function<void(const fs::path&)>& fill, const std::string& type,
                 const std::string& target, const std::string& shown) {
    return PackCatalogue(Databases::Get().root / "failing", name, fill, type, target, shown);
}

// The files below a folder, relative to it (the folder may lie in another
// mount namespace, seen through /proc: nothing is made canonical).
std::vector<fs::path> FilesBelow(const fs::path& dir) {
    std::vector<fs::path> out;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
        if (it->is_regular_file()) out.push_back(it->path().lexically_relative(dir));
    return out;
}

// The picture of that letter: 4 MiB of its own bytes.
std::string Picture(char letter) { return std::string(4 * kMiB, letter); }

// A materials catalogue whose description names it otherwise than its
// folder, so that the flattening renames the folder: three pictures in a
// sub-folder, 12 MiB in all.
const fs::path& ThreePictures() {
    static const fs::path setup = PackOne(
        "pictures",
        [](const fs::path& c) {
            testutil::WriteFile(c / "stone.ini", "[info]\r\nBAZA=Velmora Stone\r\n");
            for (char letter : {'a', 'b', 'c'})
                testutil::WriteFile(c / "tex" / (std::string(1, letter) + ".jpg"), Picture(letter));
        },
        "MATERIALS", "VelmoraStone", "Stone Pack");
    return setup;
}

// An interior catalogue big enough that its unpacking can be caught in the
// middle: files of random bytes (a fixed seed), each written over many calls.
const fs::path& BigInterior() {
    static const fs::path setup = PackOne(
        "big",
        [](const fs::path& c) {
            std::mt19937 rng(20261213);
            for (int i = 0; i < 4; ++i) {
                std::string bytes(6 * kMiB, '\0');
                for (char& b : bytes) b = static_cast<char>(rng());
                testutil::WriteFile(c / "models" / ("part" + std::to_string(i) + ".bin"), bytes);
            }
        },
        "INTERIOR", "OakInteriors", "Oak Big");
    return setup;
}

// An interior catalogue of one big model (rewritten into layout 203): its
// rewrite needs more memory than the program is given below.
const fs::path& BigModel() {
    static const fs::path setup = PackOne(
        "model", [](const fs::path& c) { WriteModel(c / "models" / "slab.dwx", 2000000); }, "INTERIOR", "OakInteriors",
        "Oak Slab");
    return setup;
}

class RunFailure : public EndToEnd {
protected:
    // The path as the program, in its own mount namespace, sees it.
    fs::path Seen(const Installer& run, const fs::path& path) const {
        return fs::path("/proc/" + std::to_string(run.Pid()) + "/root") / path.relative_path();
    }

    // Welcome, Next, Install, on to the final page and held there: what it
    // says below its headline.
    std::string ToTheFinalPage(Installer& run) {
        run.Start();
        if (::testing::Test::HasFatalFailure()) return {};
        run.Do("click ButtonMkay", "page " + std::to_string(kChoosePath));
        run.Send("click ButtonMkay");
        if (!run.WaitFor("pause after-copy")) return {};
        run.Send("continue");
        return AtTheFinalPage(run);
    }

    std::string AtTheFinalPage(Installer& run) {
        if (!run.WaitFor("pause final")) return {};
        run.Do("shot " + Shot(std::string("failed-") + ::testing::UnitTest::GetInstance()->current_test_info()->name()),
               "done shot");
        const std::string prefixText = "done text TextFinalFailures|";
        run.Send("text TextFinalFailures");
        const auto line = run.WaitFor("done text TextFinalFailures");
        if (!line || line->rfind(prefixText, 0) != 0) return {};
        return line->substr(prefixText.size());
    }

    // Lets the final page go and presses Finish: the exit code.
    int Finish(Installer& run) {
        run.Send("continue");
        if (!run.WaitFor("done click ButtonMkay")) return -2;
        return run.ClickToExit("ButtonMkay");
    }

    // What the final page says of one failure (lines joined by "\n").
    static std::string Failure(const std::string& database, const std::string& step, const std::string& path,
                               const std::string& cause) {
        return "Database: " + database + "\\nStep: " + step + "\\nPath: " + path + "\\nCause: " + cause;
    }
};

// The catalogue folder on a disk that fills up in the middle of the
// unpacking: failed, and the page says which database, where and why.
TEST_F(RunFailure, DiskFullInTheMiddleOfTheUnpacking) {
    const fs::path catalogues = prefix.program / "dodatki";
    if (!testutil::CanMountTmpfs(catalogues)) GTEST_SKIP() << "no tmpfs can be mounted here";
    Confinement confine;
    confine.tmpfs = {{catalogues, 16384}};
    Installer run(db.setup, prefix, scenario.path(), suffix, "C.UTF-8", true, confine);
    const std::string page = ToTheFinalPage(run);
    const std::string head = Failure("Velmora Oak Interiors", "unpacking", (Interior() / "").string(), "");
    EXPECT_NE(page.find(head.substr(0, head.find("\\nCause"))), std::string::npos) << page;
    EXPECT_NE(page.find("\\nCause: there is no space left on the disk"), std::string::npos) << page;
    EXPECT_EQ(page.find("Velmora Stone"), std::string::npos) << "the materials were installed: " << page;
    EXPECT_EQ(Finish(run), 4) << run.Joined();
}

// The materials folder on a disk with room for the unpacked pictures but not
// for their copies one level up: failed, with the cause, and every picture
// still whole in the catalogue's folder (in the sub-folder it came in).
TEST_F(RunFailure, DiskFullWhileTheMaterialsAreFlattened) {
    const fs::path materials = prefix.program / "Materialy";
    if (!testutil::CanMountTmpfs(materials)) GTEST_SKIP() << "no tmpfs can be mounted here";
    Confinement confine;
    confine.tmpfs = {{materials, 14 * kMiB}};
    Installer run(ThreePictures(), prefix, scenario.path(), suffix, "C.UTF-8", true, confine);
    const std::string page = ToTheFinalPage(run);
    const fs::path renamed = materials / "Velmora Stone";
    EXPECT_NE(page.find(Failure("Stone Pack", "tidying the materials directory", (renamed / "tex" / "a.jpg").string(),
                                "there is no space left on the disk")),
              std::string::npos)
        << page;
    for (char letter : {'a', 'b', 'c'}) {
        const std::string name = std::string(1, letter) + ".jpg";
        bool whole = false;
        for (const fs::path& rel : FilesBelow(Seen(run, renamed)))
            if (rel.filename() == name)
                whole = whole || testutil::ReadFile(Seen(run, renamed) / rel) == Picture(letter);
        EXPECT_TRUE(whole) << name
                           << " lost; the folder holds: " << ::testing::PrintToString(FilesBelow(Seen(run, renamed)));
    }
    EXPECT_EQ(Finish(run), 4) << run.Joined();
}

// The catalogue's folder moved away while its items are being written: the
// items went with it, nothing is where the user chose: failed.
TEST_F(RunFailure, TargetFolderMovedAwayInTheMiddleOfTheUnpacking) {
    Installer run(BigInterior(), prefix, scenario.path(), suffix);
    run.Start();
    run.Do("click ButtonMkay", "page " + std::to_string(kChoosePath));
    run.Send("click ButtonMkay");
    ASSERT_TRUE(run.WaitFor("pause after-copy"));
    run.Send("continue");
    ASSERT_TRUE(run.StopWhen([&] { return WritesItemFileUnder(run.Pid(), prefix.program); }))
        << "no item file was seen being written";
    fs::rename(Interior(), prefix.program / "dodatki" / "moved");
    run.Signal(SIGCONT);
    const std::string page = AtTheFinalPage(run);
    EXPECT_NE(page.find(Failure("Oak Big", "unpacking", Interior().string(), "the directory is no longer there")),
              std::string::npos)
        << page;
    EXPECT_EQ(Finish(run), 4) << run.Joined();
}

// Too little memory for the rewrite of a big model: a sentence of the
// user's language that names the step, in the message window and on the
// final page, never the exception's own text; failed.
TEST_F(RunFailure, TooLittleMemoryIsSaidInTheUsersLanguage) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer needs an address space without limit";
#endif
    // Polish: the user's language, as the program finds it in LANG.
    const std::string sentence = "Instalacja została przerwana z powodu braku pamięci. Etap: kończenie instalacji.";
    Confinement confine;
    // The program with its window takes about 100 MiB; the model needs about
    // 150 MiB more.
    confine.limits[RLIMIT_AS] = 160 * kMiB;
    Installer run(BigModel(), prefix, scenario.path(), suffix, "pl_PL.UTF-8", true, confine);
    ASSERT_NO_FATAL_FAILURE(run.StartToTheCopy());
    run.Send("continue");
    ASSERT_TRUE(run.WaitFor("modal FormMessage"));
    run.Send("text TextMessage");
    const auto said = run.WaitFor("done text TextMessage");
    ASSERT_TRUE(said);
    EXPECT_EQ(*said, "done text TextMessage|" + sentence);
    run.Send("click ButtonOk");
    const std::string page = AtTheFinalPage(run);
    EXPECT_NE(page.find(sentence), std::string::npos) << page;
    EXPECT_EQ(Finish(run), 4) << run.Joined();
}

}  // namespace
