// The installer started on odd inputs that users' machines produce: it must
// reach its welcome page as it would without them.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>

#include "tests/e2e/e2e_fixture.h"

namespace {

using namespace e2e;

// Named pipes where the start-up reads a library's version and writes the
// drive test file: nothing waits on them, nothing removes them.
TEST_F(EndToEnd, NamedPipesNeverHoldUpTheStart) {
    const char* checkup = "temp_file_for_write_permissions_checkup__safe_to_delete.txt";
    const std::vector<fs::path> pipes = {prefix.program / "vorlen.dll", prefix.dir / "drive_c" / checkup,
                                         scenario.path() / checkup};
    fs::remove(prefix.program / "vorlen.dll");
    for (const fs::path& p : pipes) ASSERT_EQ(mkfifo(p.c_str(), 0600), 0) << p;

    Installer run(db.setup, prefix, scenario.path(), suffix);
    ASSERT_NO_FATAL_FAILURE(run.Start());
    run.Send("click ButtonExit");
    ASSERT_TRUE(run.WaitFor("modal FormMessage"));
    run.Send("click ButtonYes");
    EXPECT_EQ(run.ExitCode(), 2) << run.Joined();
    for (const fs::path& p : pipes) EXPECT_EQ(fs::symlink_status(p).type(), fs::file_type::fifo) << p;
    ExpectNothingInstalled();
}

// A key header hundreds of thousands of levels deep in system.reg, before
// the maker's keys: skipped, and the program still finds CAD Lumetra there
// and installs into it.
TEST_F(EndToEnd, ADeepRegistryKeyIsSkipped) {
    std::string deep = "[Software\\\\Wow6432Node";
    for (int i = 0; i < 300000; ++i) deep += "\\\\k";
    const std::string reg = testutil::ReadFile(prefix.dir / "system.reg");
    const size_t first = reg.find("\n[");
    ASSERT_NE(first, std::string::npos);
    testutil::WriteFile(prefix.dir / "system.reg",
                        reg.substr(0, first + 1) + deep + "] 1733990400\n\"deep\"=\"1\"\n\n" + reg.substr(first + 1));

    Installer run(db.setup, prefix, scenario.path(), suffix);
    EXPECT_EQ(run.InstallAndFinish(), 0) << run.Joined();
    ExpectInstalled();
}

}  // namespace
