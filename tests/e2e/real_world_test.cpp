// The installer end to end on what users and their machines produce: a
// catalogue name no folder could carry, the Grenmark catalogue with a
// sub-folder its 2014 tree lacks, a run killed by a signal and the blocks
// it left behind, and the start-ups that cannot go on: no databases, no
// display, an installer file cut short, a temporary folder that is a link,
// a prefix that is not there or has no drive C:, library files that cannot
// be written.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "environment/general_module.h"
#include "platform/resources/resources.h"
#include "tests/e2e/e2e_fixture.h"

namespace {

using namespace e2e;

class RealWorld : public EndToEnd {
protected:
    // The program packed with these resources (NAME -> file), in the scenario.
    fs::path Pack(const std::string& name, const std::vector<std::pair<std::string, fs::path>>& resources) {
        const fs::path out = scenario.path() / name;
        EXPECT_EQ(PackInstaller(out, resources, scenario.path() / "tools.log"), 0);
        return out;
    }

    // A password-protected archive of the folder's content.
    fs::path Archive(const fs::path& folder, const std::string& name) {
        const fs::path out = scenario.path() / name;
        EXPECT_EQ(ArchiveFolder(folder, out, scenario.path() / "tools.log"), 0);
        return out;
    }

    fs::path Write(const std::string& name, const std::string& bytes) {
        const fs::path p = scenario.path() / name;
        testutil::WriteFile(p, bytes);
        return p;
    }
};

// A catalogue whose name holds a colon (a display name, never a folder name
// for an interior database) installs like any other: 0 and every file.
TEST_F(RealWorld, CatalogueNameWithAColonInstalls) {
    const fs::path ini =
        Write("DB01.ini", Description("Ceramika: kolekcja 2023", "INTERIOR", "OakInteriors", TreeSize(db.interior)));
    const fs::path setup =
        Pack("setup-colon", {{"DB01INI", ini}, {"DB01FULL", db.db01}, {"DB02INI", db.db02Ini}, {"DB02FULL", db.db02}});
    Installer run(setup, prefix, scenario.path(), suffix);
    EXPECT_EQ(run.InstallAndFinish(), 0) << run.Joined();
    ExpectInstalled();
}

// A materials catalogue whose archive holds folders named "*" and "*.jpg"
// and items no Windows name can be (one of 255 bytes that the "_" of a device
// name makes too long): every item is written under a name Windows and the
// host can hold, the folder takes its catalogue name with every picture and
// file it should keep, only its sub-folders go, and the run ends with 0.
TEST_F(RealWorld, MaterialsWithOddNamesKeepEveryPicture) {
    const fs::path content = scenario.path() / "odd";
    testutil::WriteFile(content / "stone.ini", "[info]\r\nBAZA=Granite\r\n");
    testutil::WriteFile(content / "a.jpg", "picture a");
    testutil::WriteFile(content / "tex" / "b.jpg", "picture b");
    testutil::WriteFile(content / "*" / "readme.txt", "star folder");
    testutil::WriteFile(content / "*.jpg" / "c.jpg", "picture c");
    testutil::WriteFile(content / "*.jpg" / "notes.txt", "star jpg folder");
    testutil::WriteFile(content / "a:b.txt", "colon");
    testutil::WriteFile(content / "nul.txt", "device");
    testutil::WriteFile(content / ("con." + std::string(251, 'r')), "long device");
    testutil::WriteFile(content / "NUL .dwx", "device before a blank");
    testutil::WriteFile(content / "LPT\u00b2.txt", "device with a superscript");
    testutil::WriteFile(content / "zz.txt", "after the others");
    const fs::path archive = Archive(content, "odd.7z");
    const fs::path ini = Write("DB01.ini", Description("Odd Stone", "MATERIALS", "OddStone", TreeSize(content)));
    const fs::path setup = Pack("setup-odd", {{"DB01INI", ini}, {"DB01FULL", archive}});

    Installer run(setup, prefix, scenario.path(), suffix);
    EXPECT_EQ(run.InstallAndFinish(), 0) << run.Joined();
    const fs::path materials = prefix.program / "Materialy";
    const std::string cut = "_co." + std::string(251, 'r');
    EXPECT_EQ(FilesUnder(materials),
              (std::vector<std::string>{"Granite/_LPT\u00b2.txt", "Granite/_NUL .dwx", "Granite/" + cut,
                                        "Granite/_nul.txt", "Granite/a.jpg", "Granite/a_b.txt", "Granite/b.jpg",
                                        "Granite/c.jpg", "Granite/stone.ini", "Granite/zz.txt"}));
    EXPECT_EQ(testutil::ReadFile(materials / "Granite" / "c.jpg"), "picture c");
    EXPECT_EQ(testutil::ReadFile(materials / "Granite" / cut), "long device");
    // No sub-folder is left.
    EXPECT_EQ(std::distance(fs::directory_iterator(materials / "Granite"), fs::directory_iterator()), 10);
    EXPECT_FALSE(fs::exists(prefix.WorkFolder()));
}

// The Grenmark catalogue whose 2015 tree has a sub-folder the 2014 tree
// lacks: that document stays in the 2015 tree only, the others replace the
// 2014 ones, and the installation ends with 0.
TEST_F(RealWorld, GrenmarkWithA2015OnlySubFolderEndsWithZero) {
    const fs::path content = scenario.path() / "grenmark";
    const fs::path tree = content / "Grenmark";
    testutil::WriteFile(tree / "Grenmark_2014" / "cennik.pdf", "2014 price list");
    testutil::WriteFile(tree / "Grenmark_2014" / "wycofane.pdf", "withdrawn in 2015");
    testutil::WriteFile(tree / "Grenmark_2014" / "płytki" / "karta.pdf", "2014 tile sheet");
    testutil::WriteFile(tree / "Grenmark_2015" / "cennik.pdf", "2015 price list");
    testutil::WriteFile(tree / "Grenmark_2015" / "płytki" / "karta.pdf", "2015 tile sheet");
    testutil::WriteFile(tree / "Grenmark_2015" / "nowości 2015" / "nowe.pdf", "new in 2015");
    const fs::path archive = Archive(content, "grenmark.7z");
    const std::string name = "Grenmark – katalog 2015";
    const fs::path ini = Write("DB01.ini", Description(name, "DB_MATERIALS", "Grenmark", TreeSize(content)));
    const fs::path setup = Pack("setup-grenmark", {{"DB01INI", ini}, {"DB01FULL", archive}});

    Installer run(setup, prefix, scenario.path(), suffix);
    EXPECT_EQ(run.InstallAndFinish(), 0) << run.Joined();
    const fs::path installed = prefix.program / "DB_MATERIALS" / name / "Grenmark";
    ASSERT_TRUE(fs::is_directory(installed)) << installed;
    EXPECT_EQ(FilesUnder(installed / "Grenmark_2014"), (std::vector<std::string>{"cennik.pdf", "płytki/karta.pdf"}));
    EXPECT_EQ(testutil::ReadFile(installed / "Grenmark_2014" / "cennik.pdf"), "2015 price list");
    EXPECT_EQ(testutil::ReadFile(installed / "Grenmark_2014" / "płytki" / "karta.pdf"), "2015 tile sheet");
    EXPECT_EQ(testutil::ReadFile(installed / "Grenmark_2015" / "nowości 2015" / "nowe.pdf"), "new in 2015");
    EXPECT_FALSE(fs::exists(prefix.WorkFolder()));
}

// Ended by SIGTERM, SIGINT or SIGHUP on the welcome page, the program dies
// of that signal and leaves neither block behind.
TEST_F(RealWorld, KilledRunLeavesNoBlock) {
    for (const int sig : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(strsignal(sig));
        Installer run(db.setup, prefix, scenario.path(), suffix);
        ASSERT_NO_FATAL_FAILURE(run.Start());
        ASSERT_TRUE(fs::exists(BlockPath("CAD_UpdateProgress")));
        ASSERT_TRUE(fs::exists(BlockPath("CAD_DbInstall")));
        run.Signal(sig);
        EXPECT_EQ(run.ExitCode(), -1);
        EXPECT_EQ(run.TermSignal(), sig);
        EXPECT_FALSE(fs::exists(BlockPath("CAD_UpdateProgress")));
        EXPECT_FALSE(fs::exists(BlockPath("CAD_DbInstall")));
    }
}

// Blocks a killed run left behind, open to everyone and full of its text
// and totals: on the welcome page they are private and hold nothing of it.
TEST_F(RealWorld, LeftoverBlocksAreZeroedAndMadePrivate) {
    const std::string oldDone = "777777777777";
    struct Block {
        std::string base;
        size_t size;
    };
    for (const Block& b : {Block{"CAD_UpdateProgress", 4096}, Block{"CAD_DbInstall", 1024}}) {
        const int fd = shm_open(("/" + b.base + suffix).c_str(), O_CREAT | O_RDWR, 0666);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(fchmod(fd, 0666), 0);
        ASSERT_EQ(ftruncate(fd, static_cast<off_t>(b.size)), 0);
        std::string junk(b.size, 'J');
        if (b.base == "CAD_UpdateProgress") {
            junk[0] = 77;
            junk.replace(1, 10, "Old status");
            junk[11] = '\0';
        } else {
            junk.replace(0, 13, std::string("999999999999") + '\0');
            junk.replace(256, oldDone.size() + 1, oldDone + '\0');
        }
        ASSERT_EQ(pwrite(fd, junk.data(), junk.size(), 0), static_cast<ssize_t>(junk.size()));
        close(fd);
    }

    Installer run(db.setup, prefix, scenario.path(), suffix);
    ASSERT_NO_FATAL_FAILURE(run.Start());
    for (const char* base : {"CAD_UpdateProgress", "CAD_DbInstall"}) {
        struct stat st {};
        ASSERT_EQ(stat(BlockPath(base).c_str(), &st), 0) << base;
        EXPECT_EQ(st.st_mode & 07777, 0600u) << base;
    }
    const auto nonZero = [](const std::string& bytes) {
        return std::count_if(bytes.begin(), bytes.end(), [](char c) { return c != '\0'; });
    };
    const std::string update = ReadBlock("/CAD_UpdateProgress" + suffix, 4096);
    ASSERT_EQ(update.size(), 4096u);
    EXPECT_EQ(nonZero(update), 0);
    // Start-up has written files out of the program: their bytes are the
    // only thing counted, from zero.
    const std::string install = ReadBlock("/CAD_DbInstall" + suffix, 1024);
    ASSERT_EQ(install.size(), 1024u);
    EXPECT_EQ(nonZero(install.substr(0, 256)), 0);
    const std::string done = Field(install, 256, 256);
    EXPECT_EQ(done.find_first_not_of("0123456789"), std::string::npos) << done;
    EXPECT_LT(std::stoll("0" + done), std::stoll(oldDone));
    EXPECT_EQ(nonZero(install.substr(256 + done.size())), 0);
}

// Start-ups that cannot go on: the one message box (before any window) says
// why, stderr says it too since nobody could answer a box offscreen, the
// program ends with 3 and installs nothing. Each start-up gets a folder and
// a prefix of its own.
TEST_F(RealWorld, StartUpsThatCannotGoOnSayWhyAndEndWithThree) {
    const std::vector<std::string> otherCauses = {"damaged", "does not contain any databases"};
    struct StartUp {
        // `box`: what the one box says ("Title|text"), "" for no box;
        // `boxIsWhole` false: `box` is its beginning.
        StartUp(fs::path program, fs::path prefixDir, std::string box, bool boxIsWhole = true)
            : program(std::move(program)),
              prefixDir(std::move(prefixDir)),
              box(std::move(box)),
              boxIsWhole(boxIsWhole) {}
        fs::path program;
        fs::path prefixDir;
        std::string box;
        bool boxIsWhole;
        bool display = true;
        std::string lang = "C.UTF-8";
        std::vector<std::string> stderrHas, stderrLacks;
        std::function<void()> after;  // further checks once the program ended
    };
    struct Case {
        const char* name;
        std::function<StartUp(const fs::path& here)> arrange;  // in the start-up's own folder
    };
    const auto cutShort = [&](uintmax_t cut) {
        return [&, cut](const fs::path& here) {
            const fs::path setup = here / "setup-cut";
            fs::copy_file(db.setup, setup);
            fs::resize_file(setup, fs::file_size(db.setup) - cut);
            // The one built-in text: a file cut short carries no texts.
            return StartUp{setup, prefix.dir, std::string("Error|") + kDamagedInstallerText};
        };
    };
    const Case cases[] = {
        {"an installer without databases",
         [&](const fs::path&) {
             return StartUp{db.bare, prefix.dir, kNoDatabasesBox};
         }},
        {"no display: it says how to run it instead of aborting inside the toolkit",
         [&](const fs::path&) {
             StartUp s{db.setup, prefix.dir, ""};
             s.display = false;
             s.stderrHas = {"no display", "xvfb-run"};
             return s;
         }},
        {"an installer cut short by a byte", cutShort(1)},
        // Made past the packer, which refuses it: the texts say it in the
        // user's language.
        {"an installer without its runtime library, in Polish",
         [&](const fs::path& here) {
             const fs::path setup = here / "setup-without-libb1";
             plat::PackResources(db.setup.string(), setup.string(), {}, {"LIBB1"});
             StartUp s{setup, prefix.dir,
                       "Uwaga|Plik instalatora jest uszkodzony lub niekompletny. Pobierz go ponownie."};
             s.lang = "pl_PL.UTF-8";
             return s;
         }},
        {"an installer cut short by 64 KiB", cutShort(64 * 1024)},
        {"a temporary folder that is a link",
         [&](const fs::path& here) {
             const fs::path temp = prefix.dir / "drive_c/users" / UserName() / "Temp";
             fs::remove_all(temp);
             fs::create_directories(here / "elsewhere");
             fs::create_directory_symlink(here / "elsewhere", temp);
             StartUp s{db.setup, prefix.dir, "Notice|The temporary directory " + temp.string() + " is a symbolic link.",
                       false};
             s.stderrLacks = {"does not contain any databases"};
             s.after = [here] { EXPECT_TRUE(fs::is_empty(here / "elsewhere")); };
             return s;
         }},
        {"a regular file as prefix",
         [&](const fs::path& here) {
             testutil::WriteFile(here / "prefix-file", "not a prefix");
             StartUp s{db.setup, here / "prefix-file",
                       "Notice|The Wine prefix " + (here / "prefix-file").string() +
                           " is not a directory. Set WINEPREFIX to a prefix directory and start the installer again.",
                       false};
             s.stderrLacks = otherCauses;
             s.after = [here] { EXPECT_EQ(testutil::ReadFile(here / "prefix-file"), "not a prefix"); };
             return s;
         }},
        {"a missing prefix folder",
         [&](const fs::path& here) {
             StartUp s{db.setup, here / "no-prefix",
                       "Notice|The Wine prefix directory " + (here / "no-prefix").string() +
                           " does not exist. The installer does not create it: create the prefix or correct "
                           "WINEPREFIX, then start the installer again.",
                       false};
             s.stderrLacks = otherCauses;
             // Nothing grew where the prefix was missing.
             s.after = [here] { EXPECT_FALSE(fs::exists(here / "no-prefix")); };
             return s;
         }},
        {"an empty folder as prefix: no drive C:",
         [&](const fs::path& here) {
             fs::create_directories(here / "empty-prefix");
             StartUp s{db.setup, here / "empty-prefix",
                       "Notice|The Wine prefix " + (here / "empty-prefix").string() +
                           " has no drive C: (dosdevices/c: is missing). Set WINEPREFIX to the directory of a "
                           "complete prefix and start the installer again.",
                       false};
             s.stderrLacks = otherCauses;
             // Nothing grew in it but the run lock.
             s.after = [here] {
                 EXPECT_EQ(FilesUnder(here / "empty-prefix"), std::vector<std::string>{".dbinstall-run.lock"});
             };
             return s;
         }},
        {"our own prefix that cannot be made: a file where its folder belongs",
         [&](const fs::path& here) {
             testutil::WriteFile(here / "data" / "dbinstall", "no folder");
             StartUp s{db.setup, "",
                       "Notice|The directory " + (here / "data" / "dbinstall").string() +
                           " cannot be created or written to (a file stands where a directory belongs).",
                       false};
             s.stderrLacks = otherCauses;
             s.after = [here] { EXPECT_EQ(testutil::ReadFile(here / "data" / "dbinstall"), "no folder"); };
             return s;
         }},
        {"a file where the 32-bit system folder belongs",
         [&](const fs::path&) {
             fs::remove_all(prefix.dir / "drive_c/windows/syswow64");
             testutil::WriteFile(prefix.dir / "drive_c/windows/syswow64", "no folder");
             StartUp s{db.setup, prefix.dir,
                       "Notice|The directory " + (prefix.dir / "drive_c/windows/syswow64").string() +
                           " cannot be created or written to (a file stands where a directory belongs). The installer "
                           "needs it to unpack the databases: remove what is "
                           "in the way, make room or make the directory writable, then start the installer again.",
                       false};
             s.stderrLacks = otherCauses;
             return s;
         }},
        {"a file where the private library folder belongs (a Wine prefix of its own)",
         [&](const fs::path& here) {
             fs::remove(prefix.dir / ".dbinstall-prefix");
             testutil::WriteFile(here / "data" / "dbinstall" / "lib", "no folder");
             StartUp s{db.setup, prefix.dir,
                       "Notice|The directory " + (here / "data" / "dbinstall" / "lib").string() +
                           " cannot be created or written to (a file stands where a directory belongs). The "
                           "installer needs it to unpack the databases",
                       false};
             s.stderrLacks = otherCauses;
             return s;
         }},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        const fs::path here = scenario.path() / ("start-up-" + std::to_string(i));
        fs::create_directories(here);
        prefix = Prefix(here);
        const StartUp s = c.arrange(here);
        Prefix where = prefix;
        where.dir = s.prefixDir;
        Installer run(s.program, where, here, suffix, s.lang, s.display);
        EXPECT_EQ(run.ExitCode(), 3) << run.Joined();
        const std::vector<std::string> events = run.Since(0);
        const std::string err = run.Stderr();
        if (s.box.empty()) {
            EXPECT_TRUE(events.empty()) << run.Joined();
        } else {
            ASSERT_EQ(events.size(), 1u) << run.Joined();
            if (s.boxIsWhole) EXPECT_EQ(events[0], "box " + s.box);
            else EXPECT_EQ(events[0].rfind("box " + s.box, 0), 0u) << events[0];
            std::string line = s.box;
            line.replace(line.find('|'), 1, ": ");
            EXPECT_NE(err.find(line), std::string::npos) << err;
        }
        for (const std::string& has : s.stderrHas) EXPECT_NE(err.find(has), std::string::npos) << has << ": " << err;
        for (const std::string& lacks : s.stderrLacks)
            EXPECT_EQ(err.find(lacks), std::string::npos) << lacks << ": " << err;
        ExpectNothingInstalled();
        if (s.after) s.after();
    }
}

}  // namespace
