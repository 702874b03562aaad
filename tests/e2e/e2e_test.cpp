// The installer end to end: the built program, packed with two real 7z
// catalogue databases, runs as a child process against a prefix of its own
// (offscreen, its own shared-memory names) and is driven through its
// renderer's automation hook with real clicks and keys. Every wait is
// bounded and a child still running at the end is killed.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/e2e/e2e_fixture.h"

namespace {

using namespace e2e;

// Welcome, Next, Install (nothing there yet), both pauses with the progress
// blocks read, Finish: 0, and every file in place.
TEST_F(EndToEnd, FullInstallPublishesProgressAndEndsWithZero) {
    Installer run(db.setup, prefix, scenario.path(), suffix);
    run.Start("install-page-");
    // Return goes to Next from the start (the default button has the focus).
    run.Do("key Return", "page " + std::to_string(kChoosePath));
    // The same button, now Install, keeps the focus.
    run.Send("key Return");
    ASSERT_TRUE(run.WaitFor("page " + std::to_string(kInstall)));
    ASSERT_TRUE(run.WaitFor("pause after-copy"));

    // Copying is the first 40 % of a scale whose total makes the archive
    // bytes 40 % of it.
    const int64_t archives = SizeOfFiles({db.db01, db.db02});
    Progress p = run.ReadProgress();
    EXPECT_EQ(p.percent, 40);
    EXPECT_EQ(p.total, std::to_string((archives * 5 - 1) / 2));
    EXPECT_EQ(p.done, std::to_string(archives));
    EXPECT_NE(p.status.find("Velmora Stone"), std::string::npos) << p.status;
    run.Do("shot " + Shot("install-after-copy"), "done shot");
    run.Send("continue");

    ASSERT_TRUE(run.WaitFor("page " + std::to_string(kFinal)));
    ASSERT_TRUE(run.WaitFor("pause final"));
    // Unpacking: the sizes the descriptions announce are the last 60 %.
    const int64_t unpacked = TreeSize(db.interior) + TreeSize(db.materials);
    p = run.ReadProgress();
    EXPECT_EQ(p.percent, 100);
    EXPECT_EQ(p.total, std::to_string(unpacked * 5 / 3));
    EXPECT_EQ(p.done, p.total);
    run.Do("shot " + Shot("install-final"), "done shot");
    run.Send("continue");
    ASSERT_TRUE(run.WaitFor("done key Return at ButtonMkay"));

    EXPECT_EQ(run.ClickToExit("ButtonMkay"), 0) << run.Joined();  // Finish
    for (int page : {kWelcome, kChoosePath, kInstall, kFinal})
        ExpectPicture(Shot("install-page-" + std::to_string(page)));
    ExpectInstalled();
    // The blocks go with the program.
    EXPECT_EQ(run.ReadProgress().percent, -1);
}

// Cancel answered Yes on the welcome page: 2, nothing installed.
TEST_F(EndToEnd, ConfirmedCancelOnWelcomeEndsWithTwo) {
    Installer run(db.setup, prefix, scenario.path(), suffix);
    run.Start();
    run.Send("click ButtonExit");
    ASSERT_TRUE(run.WaitFor("modal FormMessage"));
    run.Do("shot " + Shot("cancel-question"), "done shot");
    run.Send("click ButtonYes");
    EXPECT_EQ(run.ExitCode(), 2) << run.Joined();
    ExpectPicture(Shot("cancel-question"));
    ExpectNothingInstalled();
}

// Cancel answered Yes while held after the copy: 2, no database is
// unpacked and no archive copy is left.
TEST_F(EndToEnd, ConfirmedCancelAfterCopyInstallsNothing) {
    Installer run(db.setup, prefix, scenario.path(), suffix);
    run.Start();
    run.Do("click ButtonMkay", "page " + std::to_string(kChoosePath));
    run.Send("click ButtonMkay");
    ASSERT_TRUE(run.WaitFor("pause after-copy"));
    run.Send("click ButtonExit");
    ASSERT_TRUE(run.WaitFor("modal FormMessage"));
    ASSERT_FALSE(prefix.ArchiveCopies().empty());
    run.Send("click ButtonYes");
    EXPECT_EQ(run.ExitCode(), 2) << run.Joined();
    ExpectNothingInstalled();
    EXPECT_EQ(prefix.ArchiveCopies(), std::vector<std::string>{});
}

// Cancel answered No keeps the page (on the welcome page and during the
// installation); the hand-picked choice holding the detected program's
// folder installs at the first Install; the close request on the final page
// ends with 0 without a question.
TEST_F(EndToEnd, RefusedCancelLeavesTheRunGoingOnAndTheHandPickedProgramInstalls) {
    Installer run(db.setup, prefix, scenario.path(), suffix);
    run.Start();

    size_t mark = run.Mark();
    run.Send("click ButtonExit");
    ASSERT_TRUE(run.WaitFor("modal FormMessage"));
    run.Click("ButtonNo");
    ASSERT_TRUE(run.WaitFor("done click ButtonExit"));
    run.Do("ping", "pong");
    EXPECT_EQ(run.Since(mark), (std::vector<std::string>{"modal FormMessage", "done click ButtonNo",
                                                         "closed FormMessage", "done click ButtonExit", "pong"}));

    run.Do("click ButtonMkay", "page " + std::to_string(kChoosePath));
    run.Click("RadioButtonChoosePathChooseManually");
    run.Do("text TextBoxPathChooseManuallyPath",
           "done text TextBoxPathChooseManuallyPath|C:\\Program Files (x86)\\Velmora\\CAD Lumetra\\");
    mark = run.Mark();
    run.Send("click ButtonMkay");
    ASSERT_TRUE(run.WaitFor("pause after-copy"));
    // No question or notice came before the installation.
    for (const auto& e : run.Since(mark)) EXPECT_NE(e.rfind("modal", 0), 0u) << e;
    run.Send("click ButtonExit");
    ASSERT_TRUE(run.WaitFor("modal FormMessage"));
    run.Click("ButtonNo");
    ASSERT_TRUE(run.WaitFor("done click ButtonExit"));
    run.Send("continue");
    ASSERT_TRUE(run.WaitFor("pause final"));
    run.Send("continue");
    ASSERT_TRUE(run.WaitFor("done click ButtonMkay"));

    mark = run.Mark();
    run.Send("close");
    EXPECT_EQ(run.ExitCode(), 0) << run.Joined();
    for (const auto& e : run.Since(mark)) EXPECT_NE(e.rfind("modal", 0), 0u) << e;
    ExpectInstalled();
}

// A damaged archive: the other database still goes in, the final page says
// the installation failed, and Finish ends with 4.
TEST_F(EndToEnd, DamagedArchiveEndsWithFour) {
    Installer run(db.setupDamaged, prefix, scenario.path(), suffix);
    run.Start("damaged-page-");
    run.Do("click ButtonMkay", "page " + std::to_string(kChoosePath));
    run.Send("click ButtonMkay");
    ASSERT_TRUE(run.WaitFor("pause after-copy"));
    run.Send("continue");
    ASSERT_TRUE(run.WaitFor("pause final"));
    run.Do("shot " + Shot("damaged-final"), "done shot");
    run.Send("continue");
    ASSERT_TRUE(run.WaitFor("done click ButtonMkay"));
    EXPECT_EQ(run.ClickToExit("ButtonMkay"), 4) << run.Joined();
    ExpectPicture(Shot("damaged-final"));
    EXPECT_EQ(FilesUnder(Materials()).size(), FilesUnder(db.materials).size());
}

}  // namespace
