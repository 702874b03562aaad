// The files the installer writes under a temporary name, end to end: a run
// ended while one is being written (by a signal, or by a confirmed Cancel)
// leaves none anywhere in the prefix, and the next run that writes into
// that folder removes a dead run's and leaves a live run's alone.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include "platform/fs/fdio.h"
#include "platform/text/text.h"
#include "tests/e2e/e2e_fixture.h"

namespace {

using namespace e2e;

// The temporary files directly in a folder.
std::vector<std::string> TemporariesIn(const fs::path& dir) {
    std::vector<std::string> out;
    std::error_code ec;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
        if (IsTemporaryName(it->path().filename().string())) out.push_back(it->path().filename().string());
    return out;
}

// Installers whose writes under a temporary name last long enough to be
// caught, each made once per test process: an interior catalogue of big
// models (rewritten into layout 203), a materials catalogue with a big
// picture in a sub-folder (copied up), and the Grenmark catalogue with a big
// 2015 document (copied over the 2014 one).
namespace slow {

constexpr int kModels = 3;
constexpr size_t kBig = size_t{64} << 20;

fs::path Pack(const std::string& name, const std::function<void(const fs::path&)>& fill, const std::string& type,
              const std::string& target, const std::string& shown) {
    return PackCatalogue(Databases::Get().root / "slow", name, fill, type, target, shown);
}

const fs::path& Models() {
    static const fs::path setup = Pack(
        "models",
        [](const fs::path& c) {
            for (int i = 0; i < kModels; ++i) WriteModel(c / "models" / ("m0" + std::to_string(i) + ".dwx"), 3000000);
        },
        "INTERIOR", "OakInteriors", "Velmora Oak Models");
    return setup;
}

const fs::path& Picture() {
    static const fs::path setup = Pack(
        "picture",
        [](const fs::path& c) {
            testutil::WriteFile(c / "stone.ini", "[info]\r\nBAZA=Velmora Stone\r\n");
            testutil::WriteFile(c / "tex" / "huge.jpg", std::string(kBig, '\0'));
        },
        "MATERIALS", "VelmoraStone", "Velmora Stone");
    return setup;
}

const fs::path& Document() {
    static const fs::path setup = Pack(
        "grenmark",
        [](const fs::path& c) {
            testutil::WriteFile(c / "Grenmark" / "Grenmark_2014" / "cennik.pdf", "2014 price list");
            testutil::WriteFile(c / "Grenmark" / "Grenmark_2015" / "cennik.pdf", std::string(kBig, '\0'));
        },
        "DB_MATERIALS", "Grenmark", "Grenmark 2015");
    return setup;
}

}  // namespace slow

class Temporaries : public EndToEnd {
protected:
    // No process has the number pid_max (numbers run below it); this test
    // process is alive and older than anything it plants.
    const std::string dead = plat::Trim(testutil::ReadFile("/proc/sys/kernel/pid_max"));
    const std::string live = std::to_string(::getpid());

    void ExpectNoTemporaryInThePrefix() { EXPECT_EQ(prefix.Temporaries(), std::vector<std::string>{}); }

    // Temporaries of a dead and of a live run in each folder, named for the
    // file `target` of that folder; their names. The live run's is locked
    // as its writer would (by this test process, as long as it runs).
    std::vector<fs::path> PlantTemporaries(const std::vector<fs::path>& folders, const std::string& target) {
        std::vector<fs::path> planted;
        for (const fs::path& f : folders)
            for (const std::string& owner : {dead, live}) {
                planted.push_back(f / ("." + target + ".dbi-" + owner + "-0.tmp"));
                testutil::WriteFile(planted.back(), "half");
                if (owner != live) continue;
                writers.emplace_back(::open(planted.back().c_str(), O_RDONLY | O_CLOEXEC));
                EXPECT_EQ(::flock(writers.back().get(), LOCK_EX | LOCK_NB), 0) << planted.back();
            }
        return planted;
    }
    std::vector<plat::UniqueFd> writers;

    // The dead run's temporaries are gone, the live run's are there (also
    // when their folder has another name now), and there is no other.
    void ExpectOnlyTheLiveOnes(const std::vector<fs::path>& planted, const std::vector<fs::path>& now) {
        std::vector<std::string> expected;
        for (size_t i = 0; i < planted.size(); ++i) {
            const bool isLive = planted[i].filename().string().find(".dbi-" + live + "-") != std::string::npos;
            EXPECT_EQ(fs::exists(now[i]), isLive) << now[i];
            if (isLive) expected.push_back(fs::relative(now[i], prefix.dir).string());
        }
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(TemporariesUnder(prefix.dir), expected);
    }

    // Reinstalls the catalogue on the prefix to the end.
    void Reinstall(const fs::path& setup) {
        Installer again(setup, prefix, RunFolder("again"), suffix);
        ASSERT_NO_FATAL_FAILURE(again.StartToTheCopy());
        EXPECT_EQ(again.FinishFromTheCopy(), 0) << again.Joined();
    }

    // Holds the run while `copying` sees a copy being written, then answers
    // Cancel with Yes: the run ends with 2 in the middle of the copy.
    void CancelDuringTheCopy(Installer& run, const std::function<bool()>& copying) {
        ASSERT_NO_FATAL_FAILURE(run.StartToTheCopy());
        run.Send("continue");
        ASSERT_TRUE(run.StopWhen(copying)) << "the copy was never seen being written";
        // The click waits for the copy's next look at its messages.
        run.Send("click ButtonExit");
        run.Signal(SIGCONT);
        ASSERT_TRUE(run.WaitFor("modal FormMessage"));
        EXPECT_TRUE(copying());
        run.Send("click ButtonYes");
        EXPECT_EQ(run.ExitCode(), 2) << run.Joined();
    }
};

// SIGTERM while a model file is rewritten into layout 203: its temporary
// goes with the program; a rerun removes a dead run's temporary from the
// models folder and leaves a live run's.
TEST_F(Temporaries, TerminatedDuringTheModelRewriteLeavesNone) {
    const fs::path models = Interior() / "models";
    {
        Installer run(slow::Models(), prefix, RunFolder("terminated"), suffix);
        ASSERT_NO_FATAL_FAILURE(run.StartToTheCopy());
        run.Send("continue");
        // Once every model is unpacked, a temporary beside them is a rewrite's.
        const auto rewriting = [&] {
            for (int i = 0; i < slow::kModels; ++i)
                if (!fs::exists(models / ("m0" + std::to_string(i) + ".dwx"))) return false;
            return !TemporariesIn(models).empty();
        };
        ASSERT_TRUE(run.StopWhen(rewriting)) << "no model was seen being rewritten";
        run.Signal(SIGTERM);
        run.Signal(SIGCONT);
        EXPECT_EQ(run.ExitCode(), -1);
        EXPECT_EQ(run.TermSignal(), SIGTERM);
    }
    ExpectNoTemporaryInThePrefix();

    const auto planted = PlantTemporaries({models}, "m00.dwx");
    Reinstall(slow::Models());
    ExpectOnlyTheLiveOnes(planted, planted);
    for (int i = 0; i < slow::kModels; ++i)
        EXPECT_EQ(KlasaDwx::ReadVersion(models / ("m0" + std::to_string(i) + ".dwx")), 203) << i;
}

// Cancel answered Yes while a big picture is copied up out of its
// sub-folder: the copy's temporary goes with the program; a rerun removes
// a dead run's temporary from the materials folder and leaves a live run's.
TEST_F(Temporaries, CancelDuringThePictureCopyLeavesNone) {
    const fs::path materials = prefix.program / "Materialy";
    // The catalogue's folder, as long as it keeps its first name.
    const auto folder = [&] {
        std::error_code ec;
        for (fs::directory_iterator it(materials, ec), end; !ec && it != end; it.increment(ec))
            if (it->is_directory()) return it->path();
        return fs::path();
    };
    fs::path copiedInto;
    {
        Installer run(slow::Picture(), prefix, RunFolder("cancelled"), suffix);
        // The unpacking writes the picture into its sub-folder; a temporary
        // of it in the catalogue's folder is the copy's.
        ASSERT_NO_FATAL_FAILURE(CancelDuringTheCopy(run, [&] {
            for (const std::string& name : TemporariesIn(folder()))
                if (name.rfind(".huge.jpg.", 0) == 0) return true;
            return false;
        }));
        copiedInto = folder();
    }
    ExpectNoTemporaryInThePrefix();

    const auto planted = PlantTemporaries({copiedInto}, "huge.jpg");
    Reinstall(slow::Picture());
    ASSERT_TRUE(fs::exists(Materials() / "huge.jpg"));
    // The folder took its catalogue's name.
    std::vector<fs::path> now;
    for (const fs::path& p : planted) now.push_back(Materials() / p.filename());
    ExpectOnlyTheLiveOnes(planted, now);
}

// Cancel answered Yes while the Grenmark step copies a big 2015 document
// over the 2014 one: the copy's temporary goes with the program; a rerun
// removes a dead run's temporary from the 2014 folder and leaves a live
// run's.
TEST_F(Temporaries, CancelDuringTheDocumentCopyLeavesNone) {
    const fs::path grenmark = prefix.program / "DB_MATERIALS" / "Grenmark 2015" / "Grenmark";
    const fs::path older = grenmark / "Grenmark_2014";
    {
        Installer run(slow::Document(), prefix, RunFolder("cancelled"), suffix);
        // Once the 2015 document is unpacked (after the 2014 folder), a
        // temporary in the 2014 folder is the copy's.
        ASSERT_NO_FATAL_FAILURE(CancelDuringTheCopy(run, [&] {
            return fs::exists(grenmark / "Grenmark_2015" / "cennik.pdf") && !TemporariesIn(older).empty();
        }));
    }
    ExpectNoTemporaryInThePrefix();
    EXPECT_EQ(testutil::ReadFile(older / "cennik.pdf"), "2014 price list");

    const auto planted = PlantTemporaries({older}, "cennik.pdf");
    Reinstall(slow::Document());
    EXPECT_EQ(fs::file_size(older / "cennik.pdf"), slow::kBig);
    ExpectOnlyTheLiveOnes(planted, planted);
}

// Under a file-size limit that the archive copy keeps and the big picture
// does not: its write fails with its error instead of ending the program,
// the run ends with 4, and no temporary, archive copy or block is left.
TEST_F(Temporaries, AFileSizeLimitBelowAnItemEndsWithFourLeavingNothing) {
    Confinement limited;
    limited.limits = {{RLIMIT_CORE, 0}, {RLIMIT_FSIZE, slow::kBig / 8}};
    {
        Installer run(slow::Picture(), prefix, RunFolder("limited"), suffix, "C.UTF-8", true, limited);
        ASSERT_NO_FATAL_FAILURE(run.StartToTheCopy());
        EXPECT_EQ(run.FinishFromTheCopy(), 4) << run.Joined();
    }
    ExpectNoTemporaryInThePrefix();
    EXPECT_EQ(prefix.ArchiveCopies(), std::vector<std::string>{});
    EXPECT_FALSE(fs::exists(BlockPath("CAD_UpdateProgress")));
    EXPECT_FALSE(fs::exists(BlockPath("CAD_DbInstall")));
}

// SIGTERM while the start-up writes the archive library into the system
// folder: its temporary goes with the program; the next start, which writes
// the library there again, removes a dead run's temporary from that folder
// and leaves a live run's. The write is short: a start that ends it before
// it is caught is ended, and the prefix made as before for another start.
TEST_F(Temporaries, TerminatedDuringTheLibraryWriteLeavesNone) {
    const fs::path system = prefix.dir / "drive_c/windows/syswow64";
    const auto written = [&] { return fs::exists(system / "7z.dll") && fs::exists(system / "cc3290mt.dll"); };
    bool caught = false;
    for (int attempt = 0; attempt < 20 && !caught; ++attempt) {
        Installer run(db.setup, prefix, RunFolder("start" + std::to_string(attempt)), suffix);
        caught = run.StopWhen([&] { return !TemporariesIn(system).empty(); }, written);
        run.Signal(SIGTERM);
        if (caught) run.Signal(SIGCONT);
        EXPECT_EQ(run.ExitCode(), -1);
        EXPECT_EQ(run.TermSignal(), SIGTERM);
        ExpectNoTemporaryInThePrefix();
        if (!caught) {
            fs::remove(system / "7z.dll");
            fs::remove(system / "cc3290mt.dll");
        }
    }
    ASSERT_TRUE(caught) << "the library was never seen being written";
    ASSERT_FALSE(written());

    const auto planted = PlantTemporaries({system}, "7z.dll");
    Installer again(db.setup, prefix, RunFolder("again"), suffix);
    ASSERT_NO_FATAL_FAILURE(again.Start());
    EXPECT_TRUE(written());
    ExpectOnlyTheLiveOnes(planted, planted);
    again.Send("click ButtonExit");
    ASSERT_TRUE(again.WaitFor("modal FormMessage"));
    again.Send("click ButtonYes");
    EXPECT_EQ(again.ExitCode(), 2) << again.Joined();
}

}  // namespace
