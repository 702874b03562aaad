// The wizard's page machine against a scripted engine: start-up, the run
// from welcome to the final page, exit codes, the overwrite question, the
// install refusal, the timers and the debugger lines.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <new>
#include <stdexcept>

#include "platform/app/shell.h"
#include "platform/fs/prefix.h"
#include "tests/wizard/wizard_fixture.h"

using namespace plat::ui;
using testwiz::Db;

namespace {

// Windows path of the fake program; progFolder is what MakeFolder returns for it, and the engine
// calls and the selected folder are expected to carry that text.
constexpr const char* kProg = "C:\\Prog\\Lumetra";

// Texts for the hand-picked target that Install refuses with notice 288:
// nothing, blanks, a drive or its root (also through ".."), a relative name
// of an existing folder, missing folders, a network share.
const char* const kRefusedTargets[] = {
    "",
    "  ",
    "C:\\",
    "C:",
    "c:",
    "C:\\users\\..",
    "users",
    "C:\\Missing",
    "C:\\Missing\\Folder\\",
    "\\\\server\\share\\",
};

// Adds to WizardFixture the detected program's folder and a filter over the fake engine's call
// log.
struct PageMachine : testwiz::WizardFixture {
    std::string progFolder;

    // An engine that detects a single plLumetra program in progFolder, with version 2.5.
    std::unique_ptr<testwiz::FakeEngine> EngineWithProgram() {
        progFolder = MakeFolder(kProg);
        auto e = NewEngine();
        e->candidates = {{plLumetra, progFolder}};
        e->versions[progFolder] = "2.5";
        return e;
    }
    // Start, Next: the path page with the detected program ticked, looked
    // at for as long as the click guard holds.
    void ToPathPage(std::unique_ptr<testwiz::FakeEngine> e) {
        Start(std::move(e));
        // Next on the welcome page; Start leaves no click guard on the first page, so this click
        // passes at once.
        form->ButtonMkay->UserClick();
        ASSERT_EQ(Page(), form->TabItem02ChoosePath);
        // Lets the click guard of the new page run out, so the next Install click counts.
        clock.Advance(TFormMainDbInstall::kClickGuardMs);
    }
    // Keeps only the installation steps' calls, matched by prefix with rfind at position 0; an
    // empty result means nothing was installed.
    std::vector<std::string> InstallCalls() const {
        std::vector<std::string> out;
        for (const auto& c : engine->calls)
            if (c.rfind("IsVorlen", 0) == 0 || c.rfind("ExtractArchives", 0) == 0 ||
                c.rfind("InstallDatabases", 0) == 0 || c.rfind("FinishInstall", 0) == 0)
                out.push_back(c);
        return out;
    }
};

// Every place is named by its host path, also where the engine knows it by
// its Windows path.
TEST_F(PageMachine, FatalStartUpEndsWithThreeBeforeTheWindowShows) {
    // Expected when no databases are carried and the start-up names no more exact cause.
    const std::string noDatabases = "The installer does not contain any databases (it may be damaged).";
    // Windows paths in the expected texts are shown under drive_c of the current prefix's host
    // directory.
    const std::string driveC = plat::Prefix::Current().HostDir() + "/drive_c";
    struct Case {
        int count;
        bool archiverOk;
        bool archiverAsked;
        TStartupProblem problem;
        std::string text;
        // Windows path of a temporary folder the fake engine refuses, as a symbolic link; empty
        // for none.
        std::string refusedTemp = "";
    };
    const Case cases[] = {
        {0, true, false, {}, noDatabases},
        // Databases are carried, a library is not: the installer is damaged,
        // but not for want of databases.
        {1, false, true, {}, kDamagedInstallerText},
        // The cause, where the start-up knows it.
        {0,
         true,
         false,
         {TStartupProblem::spPrefixMissing, "/home/ala/.wine-cad"},
         "The Wine prefix directory /home/ala/.wine-cad does not exist. The installer does not create it: create the "
         "prefix or correct WINEPREFIX, then start the installer again."},
        {0,
         true,
         false,
         {TStartupProblem::spPrefixNotAFolder, "/home/ala/prefix.tar"},
         "The Wine prefix /home/ala/prefix.tar is not a directory. Set WINEPREFIX to a prefix directory and start the "
         "installer again."},
        {0,
         true,
         false,
         {TStartupProblem::spPrefixNoDriveC, "/home/ala/empty"},
         "The Wine prefix /home/ala/empty has no drive C: (dosdevices/c: is missing). Set WINEPREFIX to the directory "
         "of a complete prefix and start the installer again."},
        // What could not be written, with the cause in the user's words, or
        // in the system's where the texts have none for it.
        {1,
         false,
         true,
         {TStartupProblem::spFileNotWritten, "C:\\windows\\syswow64\\7z.dll", ENOSPC},
         "The file " + driveC +
             "/windows/syswow64/7z.dll cannot be written (there is no space left on the disk). The installer cannot "
             "work without it: make room or make the directory writable, then start the installer again."},
        {1,
         false,
         true,
         {TStartupProblem::spFileNotWritten, "C:\\windows\\syswow64\\7z.dll", EEXIST},
         "The file " + driveC +
             "/windows/syswow64/7z.dll cannot be written (a file or directory of that name already exists). The "
             "installer cannot work without it: make room or make the directory writable, then start the installer "
             "again."},
        {0,
         true,
         false,
         {TStartupProblem::spFolderNotWritten, "C:\\users\\ala", EACCES},
         "The directory " + driveC +
             "/users/ala cannot be created or written to (you have no permission to write there). The installer needs "
             "it to unpack the databases: remove what is in the way, make room or make the directory writable, then "
             "start the installer again."},
        {0,
         true,
         false,
         {TStartupProblem::spFolderNotWritten, "C:\\users\\ala\\Temp", EIO},
         "The directory " + driveC + "/users/ala/Temp cannot be created or written to (" +
             std::string(std::strerror(EIO)) +
             "). The installer needs it to unpack the databases: remove what is in the way, make room or make the "
             "directory writable, then start the installer again."},
        {0,
         true,
         false,
         {},
         "The temporary directory " + driveC +
             "/users/ala/Temp is a symbolic link. The installer cannot work there: replace it with an ordinary "
             "directory and start the installer again.",
         "C:\\users\\ala\\Temp"},
    };
    // Each case builds a fresh engine, since Start takes ownership of it.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        auto e = NewEngine();
        e->countOverride = c.count;
        e->archiverOk = c.archiverOk;
        e->problem = c.problem;
        e->refusedTemp = c.refusedTemp;
        std::vector<std::string> calls;
        // The form is never created on a fatal start-up, so the engine's call log is copied out to
        // calls when the process would end.
        e->callsOnExit = &calls;
        // ExitCodeOf runs the call and returns the code the process would end with; 3 is the fatal
        // start-up code.
        const int code = ExitCodeOf([&] { Start(std::move(e)); });
        ASSERT_EQ(code, 3) << c.count;
        ASSERT_FALSE(calls.empty());
        // EnsureArchiverDlls comes first exactly in the cases with one database (count 1); with
        // none the start-up stops before asking for the archiver.
        EXPECT_EQ(calls.front() == "EnsureArchiverDlls", c.archiverAsked) << c.count;
        // The final engine call reports the whole text of the case through FatalError.
        EXPECT_EQ(calls.back(), "FatalError(" + c.text + ")");
        // No wizard form is left after a fatal start-up.
        EXPECT_EQ(form, nullptr);
    }
}

// After a normal start-up: welcome page, its captions, Back hidden, and the running check already
// ticking every 250 ms while the slideshow timer stays off.
TEST_F(PageMachine, StartUpShowsTheWelcomePage) {
    Start(EngineWithProgram());
    EXPECT_TRUE(form->Visible());
    EXPECT_EQ(Page(), form->TabItem01Welcome);
    EXPECT_EQ(form->CurrentState, wsWelcome);
    EXPECT_EQ(form->Caption(), "The installation of the database");
    EXPECT_EQ(form->ButtonMkay->GetText(), "Next");
    EXPECT_EQ(form->ButtonExit->GetText(), "Cancel");
    EXPECT_FALSE(form->ButtonPrev->Visible());
    EXPECT_TRUE(form->TimerCheckRunningStuff->Enabled());
    EXPECT_EQ(form->TimerCheckRunningStuff->Interval(), 250);
    EXPECT_FALSE(form->ImageMainTimer->Enabled());
    EXPECT_EQ(form->ThankYouText->GetText(), "Thank you for choosing our software");
    EXPECT_EQ(form->SiteText->GetText(), "www.velmora.example");
    // Both drives the fake reports are usable; C: carries its total size in bytes.
    ASSERT_EQ(form->UsableDrives.size(), 2u);
    EXPECT_EQ(form->UsableDrives.at("C").TotalBytes, 100'000'000'000);
    EXPECT_TRUE(form->UsableDrives.count("D"));
    // All tab items report an opacity of 0.01 after start-up.
    for (TabItem* t : form->TabControlMain->Items()) EXPECT_FLOAT_EQ(t->Opacity(), 0.01f);
    // Six slide pictures are loaded, the first one not empty.
    EXPECT_EQ(form->SlideImages.size(), 6u);
    EXPECT_FALSE(form->SlideImages[0]->GetPicture().Empty());
    // The title bar's logo is the window's icon.
    EXPECT_EQ(form->Icon().Name(), TFormMainDbInstall::kLogoPicture);
    EXPECT_FALSE(form->Icon().Empty());
    // The icon equals Image3's picture, not just a picture of the same name.
    EXPECT_EQ(form->Icon(), form->Image3->GetPicture());
}

// From the path page Install runs every step within the same click and lands on the final page.
TEST_F(PageMachine, FullRunEndsWithZeroAndWritesTheDebuggerLines) {
    ToPathPage(EngineWithProgram());
    EXPECT_EQ(form->ButtonMkay->GetText(), "Install");
    EXPECT_TRUE(form->ButtonPrev->Visible());
    // The running check stops once the welcome page is left.
    EXPECT_FALSE(form->TimerCheckRunningStuff->Enabled());
    EXPECT_EQ(form->ProgressBarInstallMainProcess->IndicatorColor(), 0xFF77797Du);
    EXPECT_EQ(form->GetSelectedCadApp().Folder, progFolder);

    form->ButtonMkay->UserClick();
    EXPECT_EQ(Page(), form->TabItem05Final);
    // The steps run in order: both library tests, the archives, the databases into the selected
    // folder as shared, then the finishing step.
    EXPECT_EQ((std::vector<std::string>{"IsVorlenDllNew(" + progFolder + ")", "IsVorlenDllOld(" + progFolder + ")",
                                        "ExtractArchives", "InstallDatabases(" + progFolder + ",shared)",
                                        "FinishInstallForVorlen(" + progFolder + ")"}),
              InstallCalls());
    EXPECT_EQ(form->TextFinalMessage->GetText(), "Installation successfully completed");
    EXPECT_EQ(form->FinalImage->GetPicture().Name(), TFormMainDbInstall::kFinalOkPicture);
    EXPECT_EQ(form->ButtonMkay->GetText(), "Finish");
    EXPECT_TRUE(form->ButtonMkay->Visible());
    EXPECT_FALSE(form->ButtonExit->Visible());
    EXPECT_FALSE(form->ButtonPrev->Visible());
    EXPECT_FALSE(form->ImageMainTimer->Enabled());
    EXPECT_FALSE(form->TimerDiskSpaceInfo->Enabled());
    // The disk-space timer is both disabled and stripped of its handler once the run is over.
    EXPECT_FALSE(form->TimerDiskSpaceInfo->OnTimer);

    // Each of the three page changes writes GetNextState and then a line with a state number
    // appended: 1, 3 and 5.
    const std::vector<std::string> expected{"GetNextState",  "GetNextState1", "GetNextState",
                                            "GetNextState3", "GetNextState",  "GetNextState5"};
    EXPECT_EQ(plat::DebugOutputLines(), expected);
    clock.Advance(TFormMainDbInstall::kClickGuardMs);
    // After the guard, Finish ends the process with 0 and writes no further lines.
    EXPECT_EQ(ExitCodeOf([&] { form->ButtonMkay->UserClick(); }), 0);
    EXPECT_EQ(plat::DebugOutputLines(), expected);  // Finish asks no next state
}

// When the library is reported new, MaterialsFolderOverridden is set and IsVorlenDllOld is
// skipped, so ExtractArchives becomes the second step call.
TEST_F(PageMachine, NewTileLibrarySendsMaterialsToTheirOwnFolder) {
    auto e = EngineWithProgram();
    e->vorlenNew = true;
    e->vorlenOld = true;
    ToPathPage(std::move(e));
    form->ButtonMkay->UserClick();
    EXPECT_TRUE(mod.MaterialsFolderOverridden);
    // The old-library test is not asked once the library is new.
    EXPECT_EQ(InstallCalls().at(1), "ExtractArchives");
    EXPECT_EQ(InstallCalls().at(2), "InstallDatabases(" + progFolder + ",shared)");
}

TEST_F(PageMachine, AFailedOrThrowingStepShowsTheFailureAndEndsWithFour) {
    struct Case {
        const char* step;
        bool throws;
        bool noMemory;
        const char* said;  // the sentence of an exception
    };
    const char* const byError = "The installation was stopped by an unexpected error. Step: ";
    // Three steps that return false, four that throw a general exception, and InstallDatabases
    // throwing an out-of-memory exception.
    for (const Case& c : {Case{"ExtractArchives", false, false, ""}, Case{"InstallDatabases", false, false, ""},
                          Case{"FinishInstallForVorlen", false, false, ""},
                          Case{"IsVorlenDllNew", true, false, "checking the selected program."},
                          Case{"ExtractArchives", true, false, "copying the archive."},
                          Case{"InstallDatabases", true, false, "unpacking."},
                          Case{"FinishInstallForVorlen", true, false, "finishing the installation."},
                          Case{"InstallDatabases", true, true, "unpacking."}}) {
        // The trace line tells which of the three ways failed.
        SCOPED_TRACE(std::string(c.step) + (c.noMemory ? " runs out of memory" : c.throws ? " throws" : " fails"));
        asked.clear();
        auto e = EngineWithProgram();
        // throwIn makes the named step throw; otherwise results makes it return false.
        if (c.throws) e->throwIn = c.step;
        else e->results[c.step] = false;
        // Chooses the out-of-memory exception for a throwing step.
        e->throwsNoMemory = c.noMemory;
        ToPathPage(std::move(e));
        form->ButtonMkay->UserClick();

        // Both ways reach the final page with the failure headline and picture, the disk-space
        // timer disabled with no handler and the slideshow stopped.
        EXPECT_EQ(Page(), form->TabItem05Final);
        EXPECT_EQ(form->TextFinalMessage->GetText(), "The installation finished with errors");
        EXPECT_EQ(form->FinalImage->GetPicture().Name(), TFormMainDbInstall::kFinalFailPicture);
        EXPECT_FALSE(form->TimerDiskSpaceInfo->Enabled());
        EXPECT_FALSE(form->TimerDiskSpaceInfo->OnTimer);
        EXPECT_FALSE(form->ImageMainTimer->Enabled());
        if (c.throws) {
            // A sentence of the user's language, never the exception's text;
            // the final page says it too.
            const std::string sentence =
                c.noMemory
                    ? std::string("The installation was stopped because there is not enough memory. Step: ") + c.said
                    : std::string(byError) + c.said;
            // Exactly one message is shown, the one for the exception.
            ASSERT_EQ(asked.size(), 1u);
            EXPECT_EQ(asked[0].text, sentence);
            EXPECT_EQ(form->TextFinalFailures->GetText(), sentence);
            EXPECT_TRUE(form->TextFinalFailures->Visible());
        } else {
            EXPECT_TRUE(asked.empty());
            // A failed step does not stop the ones after it.
            EXPECT_EQ(InstallCalls().back(), "FinishInstallForVorlen(" + progFolder + ")");
        }
        clock.Advance(TFormMainDbInstall::kClickGuardMs);
        // After the guard, Finish ends with 4; closing the window by its close key gives 4 as
        // well.
        EXPECT_EQ(ExitCodeOf([&] { form->ButtonMkay->UserClick(); }), 4);
        EXPECT_EQ(ExitCodeOf([&] { form->UserClose(); }), 4);
        // Every case starts from a new form and engine.
        form.reset();
    }
}

// Below the headline: per failure its database, step, path and cause, in the
// user's language, in the order they happened; the same lines go to the
// debug output. A success shows none.
TEST_F(PageMachine, TheFinalPageSaysWhatFailedAndWhy) {
    auto e = EngineWithProgram();
    // Failures the engine records are only reported because InstallDatabases returns false; a
    // successful run shows none, as the second run below shows.
    e->results["InstallDatabases"] = false;
    // Each failure: database, step, path and errno; errno 0 comes out as damaged data, ENOENT as a
    // directory no longer there.
    e->failures = {{"Oak Interiors", EInstallStep::isUnpack, "/p/drive_c/Prog/dodatki/Oak\\new/a.dwx", ENOSPC},
                   {"Velmora Stone", EInstallStep::isFlattening, "/p/drive_c/Prog/Materialy/Stone/a.jpg", EFBIG},
                   {"Grenmark", EInstallStep::isDocumentCopy, "/p/g.pdf", ENOENT},
                   {"Oak Interiors", EInstallStep::isModelRewrite, "/p/m.dwx", 0},
                   {"Slate", EInstallStep::isCopy, "/p/t/Slate.7z", ENOMEM}};
    ToPathPage(std::move(e));
    // Cleared after the path page, so the search below sees only this run's lines.
    plat::ClearDebugOutput();
    form->ButtonMkay->UserClick();
    ASSERT_EQ(Page(), form->TabItem05Final);
    // Blocks keep the order the failures happened in and are separated by a blank line, with no
    // blank line after the last.
    const std::string want =
        "Database: Oak Interiors\nStep: unpacking\nPath: /p/drive_c/Prog/dodatki/Oak\\new/a.dwx\n"
        "Cause: there is no space left on the disk\n\n"
        "Database: Velmora Stone\nStep: tidying the materials directory\nPath: /p/drive_c/Prog/Materialy/Stone/a.jpg\n"
        "Cause: the file is larger than the system allows\n\n"
        "Database: Grenmark\nStep: copying the documents\nPath: /p/g.pdf\nCause: the directory is no longer there\n\n"
        "Database: Oak Interiors\nStep: rewriting the models\nPath: /p/m.dwx\nCause: the data is damaged\n\n"
        "Database: Slate\nStep: copying the archive\nPath: /p/t/Slate.7z\nCause: there is not enough memory";
    EXPECT_EQ(form->TextFinalFailures->GetText(), want);
    EXPECT_TRUE(form->TextFinalFailures->Visible());
    // Between the headline and the thank-you.
    EXPECT_GT(form->TextFinalFailures->GetBounds().Y, form->TextFinalMessage->GetBounds().Y);
    EXPECT_LT(form->TextFinalFailures->GetBounds().Y + form->TextFinalFailures->Height(),
              form->ThankYouText->GetBounds().Y);
    std::string debug;
    for (const std::string& line : plat::DebugOutputLines()) debug += line + "\n";
    // The debug output holds the headline followed at once by the same block.
    EXPECT_NE(debug.find("The installation finished with errors\n" + want + "\n"), std::string::npos) << debug;

    auto ok = EngineWithProgram();
    ok->failures = {{"Oak Interiors", EInstallStep::isUnpack, "/p", ENOSPC}};  // not asked: the run succeeded
    // The second run needs a new form, as ToPathPage starts the wizard again.
    form.reset();
    ToPathPage(std::move(ok));
    form->ButtonMkay->UserClick();
    EXPECT_EQ(form->TextFinalMessage->GetText(), "Installation successfully completed");
    EXPECT_FALSE(form->TextFinalFailures->Visible());
}

// On the welcome and path pages, Cancel asks the exit question: no keeps the page and the window,
// yes ends with 2, through ButtonExit and ImageClose alike.
TEST_F(PageMachine, ConfirmedCancelEndsWithTwoOnEveryPage) {
    struct Case {
        const char* where;
        std::function<void()> go;
    };
    const Case cases[] = {
        {"welcome", [&] { Start(EngineWithProgram()); }},
        {"path", [&] { ToPathPage(EngineWithProgram()); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.where);
        c.go();
        TabItem* page = Page();
        answers = {"no"};
        // -1 means the call did not end the process.
        EXPECT_EQ(ExitCodeOf([&] { form->ButtonExit->UserClick(); }), -1);
        EXPECT_EQ(Page(), page);
        EXPECT_TRUE(form->Visible());
        answers = {"yes"};
        EXPECT_EQ(ExitCodeOf([&] { form->ImageClose->UserClick(); }), 2);
        // The exit question is the text set at index 242.
        EXPECT_EQ(asked.back().text, "Are you sure you want to exit The Database Installer?");
        form.reset();
    }
}

TEST_F(PageMachine, CancelInsideAnInstallationStep) {
    // No: the installation goes on to the final page.
    auto e = EngineWithProgram();
    // Clicks Cancel from inside the ExtractArchives step, while the installation is running.
    e->inStep = [this](const std::string& step) {
        if (step == "ExtractArchives") form->ButtonExit->UserClick();
    };
    ToPathPage(std::move(e));
    answers = {"no"};
    // Answering no lets the installation finish normally: final page, success, and the process
    // still running.
    EXPECT_EQ(ExitCodeOf([&] { form->ButtonMkay->UserClick(); }), -1);
    EXPECT_EQ(Page(), form->TabItem05Final);
    EXPECT_EQ(form->TextFinalMessage->GetText(), "Installation successfully completed");
    form.reset();

    // Yes: the exit unwinds through the step and the page machine.
    auto e2 = EngineWithProgram();
    ToPathPage(std::move(e2));
    // pumps counts event pumps; atPump runs an action when the count reaches its key.
    const int first = pumps;
    // Three pumps after the Install click falls inside ExtractArchives, as the checks below
    // confirm.
    atPump[first + 3] = [this] { form->ButtonExit->UserClick(); };  // inside ExtractArchives
    answers = {"yes"};
    EXPECT_EQ(ExitCodeOf([&] { form->ButtonMkay->UserClick(); }), 2);
    // Exit code 2 comes back through the running step: nothing after ExtractArchives runs and the
    // page stays on the installation page.
    EXPECT_EQ(InstallCalls().back(), "ExtractArchives");
    EXPECT_EQ(Page(), form->TabItem04InstallDbs);
}

TEST_F(PageMachine, DoubleClickOnInstallRunsOneInstallation) {
    ToPathPage(EngineWithProgram());
    // The second click of a double click arrives at the first pump, from the
    // slideshow, before anything is installed; a direct call too.
    atPump[pumps + 1] = [this] {
        form->ButtonMkay->UserClick();
        form->ButtonMkayClick(form->ButtonMkay);
    };
    // The outer click returns normally with the process still running.
    EXPECT_EQ(ExitCodeOf([&] { form->ButtonMkay->UserClick(); }), -1);
    EXPECT_EQ(Page(), form->TabItem05Final);
    // Five step calls and one GetNextState5 line: one installation only.
    EXPECT_EQ(InstallCalls().size(), 5u);
    const auto lines = plat::DebugOutputLines();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "GetNextState5"), 1);
}

TEST_F(PageMachine, OverwriteQuestionForOneDatabase) {
    auto e = EngineWithProgram();
    e->installed = [](const std::string&) {
        // One installed pair: a database dated 25.10.2023 in the installer and 01.02.2020 on disk,
        // the dates the text shows in day.month.year form.
        return TDatabaseAndTargetDatePairVec{{Db(dtInterior, "N", "T", {2023, 10, 25}), {2020, 2, 1}}};
    };
    ToPathPage(std::move(e));
    // No keeps the path page and installs nothing; the next Install, answered yes, goes to the
    // final page.
    answers = {"no"};
    form->ButtonMkay->UserClick();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].text,
              "This database already exists in the target directory The N interior design database \n\n"
              "Being installed: 25.10.2023\nExisting: 01.02.2020\n");
    EXPECT_EQ(asked[0].detail, "If you continue, it will be overwritten.");
    // The question opens with No focused.
    EXPECT_EQ(message->Focused(), message->ButtonNo);
    EXPECT_EQ(Page(), form->TabItem02ChoosePath);
    EXPECT_TRUE(InstallCalls().empty());

    answers = {"yes"};
    form->ButtonMkay->UserClick();
    EXPECT_EQ(Page(), form->TabItem05Final);
}

TEST_F(PageMachine, OverwriteQuestionListsOnlyWhatTheRowsShow) {
    struct Case {
        int n;
        std::string expected;
    };
    // A default TDatabaseDate prints as 00.00.0000.
    const std::string row = "The A tiles database \n\nBeing installed: 11.02.2025\nExisting: 00.00.0000\n";
    // Up to four databases are listed in full; from five on, three rows and a count of the rest: 5
    // gives 2, 9 gives 6.
    const Case cases[] = {
        {2, "These databases already exist in the target directory " + row + row},
        {4, "These databases already exist in the target directory " + row + row + row + row},
        {5, "These databases already exist in the target directory " + row + row + row + "And other databases (2)\n"},
        {9, "These databases already exist in the target directory " + row + row + row + "And other databases (6)\n"},
    };
    int n = 0;
    auto e = EngineWithProgram();
    // The engine reads n by reference on each Install, so one wizard serves all cases.
    e->installed = [&n](const std::string&) {
        return TDatabaseAndTargetDatePairVec(static_cast<size_t>(n), {Db(dtTiles, "A"), TDatabaseDate{}});
    };
    ToPathPage(std::move(e));
    // Largest first: fewer rows later must hide the rows used before.
    for (auto it = std::rbegin(cases); it != std::rend(cases); ++it) {
        // Each case asks again on the same path page, since the answer no keeps it.
        n = it->n;
        asked.clear();
        answers = {"no"};
        form->ButtonMkay->UserClick();
        ASSERT_EQ(asked.size(), 1u);
        EXPECT_EQ(asked[0].text, it->expected) << n;
        // More than one database gets the plural warning.
        EXPECT_EQ(asked[0].detail, "If you continue, they will be overwritten.");
    }
}

// The presence check throws: the exception leaves the click, the path page stays and nothing is
// installed.
TEST_F(PageMachine, FailingPresenceCheckLeavesThePathPage) {
    auto e = EngineWithProgram();
    e->installed = [](const std::string&) -> TDatabaseAndTargetDatePairVec {
        throw std::runtime_error("unreadable description");
    };
    ToPathPage(std::move(e));
    EXPECT_THROW(form->ButtonMkay->UserClick(), std::runtime_error);
    EXPECT_EQ(Page(), form->TabItem02ChoosePath);
    EXPECT_TRUE(InstallCalls().empty());
    // The click after it is not taken for a second one.
    engine->installed = nullptr;
    form->ButtonMkay->UserClick();
    EXPECT_EQ(Page(), form->TabItem05Final);
}

// An exception out of a window handler reaches the user through the
// application's exception display: a sentence of their language naming what
// the wizard was doing, never the exception's text (which goes to the debug
// output). One while the installation runs makes it failed.
TEST_F(PageMachine, AnExceptionOfAWindowHandlerIsSaidInTheUsersWords) {
    // Collects the text of every message box the application shows.
    std::vector<std::string> boxes;
    plat::SetMessageBoxHandler(
        [&](std::string_view, std::string_view text, plat::MessageBoxKind) { boxes.emplace_back(text); });
    auto e = EngineWithProgram();
    e->installed = [](const std::string&) -> TDatabaseAndTargetDatePairVec {
        throw std::runtime_error("unreadable description");
    };
    // What the toolkit's dispatch does with a handler's exception.
    e->inStep = [](const std::string& step) {
        // Stands for an out-of-memory exception raised inside InstallDatabases and reported by the
        // toolkit.
        if (step == "InstallDatabases") plat::ShowException(std::bad_alloc());
    };
    ToPathPage(std::move(e));
    plat::ClearDebugOutput();
    // The presence-check exception leaves UserClick; handing it to ShowException does what the
    // toolkit's dispatch does.
    try {
        form->ButtonMkay->UserClick();
    } catch (const std::exception& ex) {
        plat::ShowException(ex);
    }
    engine->installed = nullptr;
    form->ButtonMkay->UserClick();
    plat::SetMessageBoxHandler(nullptr);

    // One sentence per exception, naming the step the wizard was in, never the exception's own
    // text.
    EXPECT_EQ(boxes, (std::vector<std::string>{
                         "The installation was stopped by an unexpected error. Step: checking the selected program.",
                         "The installation was stopped because there is not enough memory. Step: unpacking."}));
    std::string debug;
    for (const std::string& line : plat::DebugOutputLines()) debug += line + "\n";
    // The exception's own text goes to the debug output only.
    EXPECT_NE(debug.find("unreadable description"), std::string::npos) << debug;
    ASSERT_EQ(Page(), form->TabItem05Final);
    EXPECT_EQ(form->TextFinalMessage->GetText(), "The installation finished with errors");
    // The out-of-memory sentence, raised during the installation, is repeated as the final page's
    // failure text.
    EXPECT_EQ(form->TextFinalFailures->GetText(), boxes[1]);
    clock.Advance(TFormMainDbInstall::kClickGuardMs);
    // Finish ends with 4, the code of a failed installation.
    EXPECT_EQ(ExitCodeOf([&] { form->ButtonMkay->UserClick(); }), 4);
}

TEST_F(PageMachine, InstallIsRefusedUntilTheTargetIsAnExistingFolder) {
    // An existing folder that is not a program folder, for the one case that is only warned about.
    MakeFolder("C:\\Other");
    ASSERT_TRUE(plat::DirectoryExists("C:\\users"));
    struct Case {
        std::string typed;
        bool refused;
    };
    std::vector<Case> cases;
    // Every refused text must keep the path page.
    for (const char* typed : kRefusedTargets) cases.push_back({typed, true});
    // Exists but fails the program check: only warned about.
    cases.push_back({"C:\\Other", false});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        auto e = NewEngine();  // no detected program: the manual choice only
        ToPathPage(std::move(e));
        EXPECT_TRUE(form->RadioButtonChoosePathChooseManually->IsChecked());
        form->TextBoxPathChooseManuallyPath->UserEdit(c.typed);
        form->ButtonChoosePathChooseManuallyBrowseClick(nullptr);  // cancelled dialog: validates the text
        // The warning shows for refused texts and for the folder that exists but fails the program
        // check.
        EXPECT_TRUE(form->TextChoosePathChooseManuallyWarning->Visible());
        clock.Advance(TFormMainDbInstall::kClickGuardMs);  // a deliberate click
        form->ButtonMkay->UserClick();
        // A refused text keeps the path page; C:\Other installs and goes to the final page.
        EXPECT_EQ(Page(), c.refused ? form->TabItem02ChoosePath : form->TabItem05Final);
        EXPECT_TRUE(form->TextChoosePathChooseManuallyWarning->Visible());
        if (c.refused) {
            ASSERT_EQ(asked.size(), 1u);
            // The refusal is notice 288 from the text table.
            EXPECT_EQ(asked[0].text, mod.UiTexts[288]);
            asked.clear();
            EXPECT_TRUE(InstallCalls().empty());
            // No GetInstalled call: the refusal comes before the presence check.
            EXPECT_EQ(std::count_if(engine->calls.begin(), engine->calls.end(),
                                    [](const std::string& s) { return s.rfind("GetInstalled", 0) == 0; }),
                      0);
        } else {
            EXPECT_TRUE(asked.empty());
            // The target is passed on with a trailing delimiter added.
            EXPECT_EQ(InstallCalls().back(), "FinishInstallForVorlen(C:\\Other\\)");
        }
        form.reset();
    }
}

// Install with the hand-picked choice checks the box's current text, Browse
// or not: a program folder is taken at once; any other existing folder is
// warned about (231) and taken when Install comes again with the same text;
// an empty text, a missing folder or a drive root gets notice 288, never the
// warning.
TEST_F(PageMachine, ManualTargetIsCheckedWhenInstallIsPressed) {
    MakeFolder("C:\\Other");
    ASSERT_TRUE(plat::DirectoryExists("C:\\users"));
    // Outcome of one Install click: install, show warning 231, or refuse with notice 288.
    enum Outcome { Installs, Warned, Refused };
    struct Click {
        const char* typed;  // null: the box as it is
        Outcome outcome;
    };
    struct Scenario {
        const char* name;
        std::vector<Click> clicks;
        std::string target;  // "" for the detected program's folder
        EProductLine line;
    };
    // Every refused text; a refusal after the warning keeps it.
    std::vector<Click> refusals;
    for (const char* typed : kRefusedTargets) refusals.push_back({typed, Refused});
    refusals.insert(refusals.end(), {{"C:\\users", Warned}, {"C:\\Missing\\Deeper", Refused}, {"C:\\users", Installs}});
    const Scenario scenarios[] = {
        {"the detected folder in the box", {{nullptr, Installs}}, "", plLumetra},
        {"the detected folder typed", {{kProg, Installs}}, "", plLumetra},
        {"an existing folder, twice", {{"C:\\users", Warned}, {nullptr, Installs}}, "C:\\users\\", plNone},
        {"changed after the warning",
         {{"C:\\users", Warned}, {"C:\\Other", Warned}, {"C:\\Other", Installs}},
         "C:\\Other\\",
         plNone},
        {"changed to the program", {{"C:\\users", Warned}, {kProg, Installs}}, "", plLumetra},
        {"the same folder with its delimiter",
         {{"C:\\users", Warned}, {"C:\\users\\", Installs}},
         "C:\\users\\",
         plNone},
        {"refusals", refusals, "C:\\users\\", plNone},
    };
    for (const Scenario& sc : scenarios) {
        SCOPED_TRACE(sc.name);
        auto e = EngineWithProgram();
        const std::string prog = progFolder;
        // Accepts only progFolder, once a trailing delimiter is added, for the plLumetra line;
        // three trues then, three falses for anything else.
        e->checkFolder = [prog](const std::string& folder, EProductLine line) {
            const bool ok = plat::IncludeTrailingPathDelimiter(folder) == prog && line == plLumetra;
            return std::vector<bool>{ok, ok, ok};
        };
        ToPathPage(std::move(e));
        // Switches to the hand-picked choice although a program was detected.
        form->RadioButtonChoosePathChooseManually->UserClick();
        asked.clear();
        for (size_t i = 0; i < sc.clicks.size(); ++i) {
            const Click& c = sc.clicks[i];
            SCOPED_TRACE(c.typed ? c.typed : "(as it is)");
            if (c.typed) form->TextBoxPathChooseManuallyPath->UserEdit(c.typed);
            clock.Advance(TFormMainDbInstall::kClickGuardMs);  // deliberate clicks
            // Taken before the click, so a refusal can be checked to leave the warning as it was.
            const bool warningBefore = form->TextChoosePathChooseManuallyWarning->Visible();
            form->ButtonMkay->UserClick();
            switch (c.outcome) {
            case Installs:
                EXPECT_EQ(Page(), form->TabItem05Final);
                EXPECT_TRUE(asked.empty());
                break;
            case Warned:
                EXPECT_EQ(Page(), form->TabItem02ChoosePath);
                EXPECT_TRUE(form->TextChoosePathChooseManuallyWarning->Visible());
                EXPECT_EQ(form->TextChoosePathChooseManuallyWarning->GetText(), mod.UiTexts[231]);
                // The warning's fill colour is checked as a raw value.
                EXPECT_EQ(form->TextChoosePathChooseManuallyWarning->Fill(), 0xFFC04040u);
                EXPECT_TRUE(asked.empty());
                EXPECT_TRUE(InstallCalls().empty());
                break;
            case Refused:
                EXPECT_EQ(Page(), form->TabItem02ChoosePath);
                // A refusal neither shows nor hides the warning.
                EXPECT_EQ(form->TextChoosePathChooseManuallyWarning->Visible(), warningBefore);
                EXPECT_EQ(asked.size(), 1u);
                EXPECT_EQ(asked.empty() ? "" : asked[0].text,
                          "No directory was given, or the selected directory does not exist or is the root of a "
                          "drive. Please select the directory of an installed program.");
                asked.clear();
                EXPECT_TRUE(InstallCalls().empty());
                break;
            }
            if (Page() == form->TabItem05Final) break;  // a further click would end the process
        }
        EXPECT_EQ(Page(), form->TabItem05Final);
        const std::string target = sc.target.empty() ? progFolder : sc.target;
        const std::vector<std::string> installs = InstallCalls();
        EXPECT_EQ(installs.empty() ? "" : installs.back(), "FinishInstallForVorlen(" + target + ")");
        // The detected program's folder selects plLumetra; any other folder is taken with plNone.
        EXPECT_EQ(form->GetSelectedCadApp().Product, sc.line);
        form.reset();
    }
}

// A click or Return that would pass the warning about a hand-picked folder
// counts only half a second after the warning appeared (on the test clock):
// the second click of a double click or a second Return keeps the page; a
// deliberate click later installs.
TEST_F(PageMachine, PassingTheWarningWaitsHalfASecond) {
    enum Gesture { Click, Return, Browse };
    struct Step {
        // Clock advance before the step; the sums decide whether the guard has run out.
        int64_t after;      // ms since the step before
        const char* typed;  // null: the box as it is
        Gesture gesture;
        bool installs;
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
    };
    constexpr int64_t kGuard = TFormMainDbInstall::kClickGuardMs;
    // The guard passes at exactly kGuard after the warning: in the case just before half a second,
    // kGuard - 1 is held and one more millisecond passes.
    const Case cases[] = {
        {"double click 250 ms apart, then a click later",
         {{0, "C:\\users", Click, false}, {250, nullptr, Click, false}, {kGuard - 250, nullptr, Click, true}}},
        {"Return twice, then once more later",
         {{0, "C:\\users", Return, false}, {30, nullptr, Return, false}, {kGuard - 30, nullptr, Return, true}}},
        {"just before half a second",
         {{0, "C:\\users", Click, false}, {kGuard - 1, nullptr, Click, false}, {1, nullptr, Click, true}}},
        {"the warning from Browse",
         {{0, "C:\\users", Browse, false}, {100, nullptr, Click, false}, {kGuard - 100, nullptr, Click, true}}},
        {"a new text gets a new warning",
         {{0, "C:\\users", Click, false},
          {kGuard, "C:\\Other", Click, false},
          {250, nullptr, Click, false},
          {kGuard - 250, nullptr, Click, true}}},
        {"a second look at the same text starts no new wait",
         {{0, "C:\\users", Click, false}, {kGuard, nullptr, Browse, false}, {0, nullptr, Click, true}}},
    };
    MakeFolder("C:\\Other");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ToPathPage(EngineWithProgram());
        form->RadioButtonChoosePathChooseManually->UserClick();
        for (size_t i = 0; i < c.steps.size(); ++i) {
            const Step& s = c.steps[i];
            SCOPED_TRACE(i);
            // The test clock is advanced before typing and the gesture, so each step happens at
            // the summed time.
            clock.Advance(s.after);
            if (s.typed) form->TextBoxPathChooseManuallyPath->UserEdit(s.typed);
            if (s.gesture == Click) form->ButtonMkay->UserClick();
            if (s.gesture == Return) form->UserReturn();
            if (s.gesture == Browse) form->ButtonChoosePathChooseManuallyBrowseClick(nullptr);
            EXPECT_EQ(Page(), s.installs ? form->TabItem05Final : form->TabItem02ChoosePath);
            EXPECT_EQ(InstallCalls().empty(), !s.installs);
            if (!s.installs) {
                EXPECT_TRUE(form->TextChoosePathChooseManuallyWarning->Visible());
            }
        }
        // Warnings and holds never open a message window.
        EXPECT_TRUE(asked.empty());
        form.reset();
    }
}

// Every page change holds Back and Next/Install/Finish back for half a
// second (on the test clock), the first page at start-up not: the second
// click of a double click, or a second Return, never presses the button
// that took the place of the first one; a press after that goes on. The
// wait runs from the page's appearance (after a long installation too).
// Cancel is never held back.
TEST_F(PageMachine, EveryPageIsSeenBeforeAPressPassesIt) {
    enum Gesture { Click, Return, Back, Cancel };
    using Shown = TabItem* TFormMainDbInstall::*;
    const Shown atWelcome = &TFormMainDbInstall::TabItem01Welcome, atPath = &TFormMainDbInstall::TabItem02ChoosePath,
                atFinal = &TFormMainDbInstall::TabItem05Final;
    struct Step {
        int64_t after;  // ms since the step before
        Gesture gesture;
        Shown page;  // null: the process ended with 0
    };
    struct Case {
        std::string name;
        bool fromPath;      // else from the welcome page, just started
        // Clock time each event pump adds, which makes the installation itself take time.
        int64_t msPerPump;  // how long the installation takes
        std::vector<Step> steps;
    };
    constexpr int64_t kGuard = TFormMainDbInstall::kClickGuardMs;
    std::vector<Case> cases;
    // Gaps of 150, 300 and 499 ms are all inside the guard; the third click comes kGuard after the
    // first and passes.
    for (int64_t gap : {150, 300, 499})
        cases.push_back({"double click on Next, " + std::to_string(gap) + " ms apart",
                         false,
                         0,
                         {{0, Click, atPath}, {gap, Click, atPath}, {kGuard - gap, Click, atFinal}}});
    cases.push_back({"Install 500 ms after Next", false, 0, {{0, Click, atPath}, {kGuard, Click, atFinal}}});
    cases.push_back({"Return twice, then once more later",
                     false,
                     0,
                     {{0, Return, atPath}, {30, Return, atPath}, {kGuard - 30, Return, atFinal}}});
    // Back is held on the new page like Next is.
    cases.push_back({"Back right after Next",
                     false,
                     0,
                     {{0, Click, atPath}, {200, Back, atPath}, {kGuard - 200, Back, atWelcome}}});
    cases.push_back({"Back, then a click on Next",
                     true,
                     0,
                     {{0, Back, atWelcome}, {150, Click, atWelcome}, {kGuard - 150, Click, atPath}}});
    cases.push_back({"Back, then Return",
                     true,
                     0,
                     {{0, Back, atWelcome}, {100, Return, atWelcome}, {kGuard - 100, Return, atPath}}});
    // Install passes at once after the path page's guard; the clicks and the Return in the next
    // kGuard - 1 ms are held on the final page, and Finish then ends with 0.
    cases.push_back({"double click on Install, a Return, Finish at the end of the wait",
                     true,
                     0,
                     {{0, Click, atFinal},
                      {300, Click, atFinal},
                      {0, Return, atFinal},
                      {kGuard - 300 - 1, Click, atFinal},
                      {1, Click, nullptr}}});
    // With 1000 ms per pump the wait runs from the final page's appearance, not from the Install
    // click, so the click 100 ms later is still held.
    cases.push_back({"a long installation",
                     true,
                     1000,
                     {{0, Click, atFinal}, {100, Click, atFinal}, {kGuard - 100, Click, nullptr}}});
    // Cancel is not held back: it asks at once, 100 ms after the page change.
    cases.push_back({"Cancel right after Next", false, 0, {{0, Click, atPath}, {100, Cancel, atPath}}});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.fromPath) ToPathPage(EngineWithProgram());
        else Start(EngineWithProgram());
        // Set after starting, so only the gestures' pumps advance the clock.
        msPerPump = c.msPerPump;
        asked.clear();
        size_t cancels = 0;
        for (size_t i = 0; i < c.steps.size(); ++i) {
            const Step& s = c.steps[i];
            SCOPED_TRACE(i);
            clock.Advance(s.after);
            const int code = ExitCodeOf([&] {
                if (s.gesture == Click) form->ButtonMkay->UserClick();
                if (s.gesture == Return) form->UserReturn();
                if (s.gesture == Back) form->ButtonPrev->UserClick();
                if (s.gesture == Cancel) form->ButtonExit->UserClick();
            });
            cancels += s.gesture == Cancel;
            // Only Cancel asks, so the count of questions equals the count of Cancel steps.
            EXPECT_EQ(asked.size(), cancels);  // only Cancel asks
            if (!s.page) {
                EXPECT_EQ(code, 0);
                break;
            }
            EXPECT_EQ(code, -1);
            EXPECT_EQ(Page(), (*form).*s.page);
            // Step calls exist exactly when the final page is shown.
            EXPECT_EQ(InstallCalls().empty(), s.page != atFinal);
        }
        // Reset so the next case's start-up takes no clock time.
        msPerPump = 0;
        form.reset();
    }
}

// While the program is reported running, Next is disabled; Back from the path page goes to the
// welcome page with Next enabled and does not restart the running check.
TEST_F(PageMachine, BackLeadsToTheWelcomePageWithoutACheck) {
    auto e = EngineWithProgram();
    e->running = true;
    Start(std::move(e));
    clock.Advance(250);  // the first tick corrects what the page texts set
    EXPECT_FALSE(form->ButtonMkay->Enabled());
    engine->running = false;
    clock.Advance(250);
    EXPECT_TRUE(form->ButtonMkay->Enabled());
    form->ButtonMkay->UserClick();
    clock.Advance(TFormMainDbInstall::kClickGuardMs);  // the path page read
    engine->running = true;
    // Kept so that 1000 ms after Back, the unchanged count shows the running check stayed stopped.
    const int checks = engine->runningChecks;
    form->ButtonPrev->UserClick();
    EXPECT_EQ(Page(), form->TabItem01Welcome);
    EXPECT_EQ(form->CurrentState, wsWelcome);
    EXPECT_EQ(form->ButtonMkay->GetText(), "Next");
    EXPECT_TRUE(form->ButtonMkay->Enabled());
    EXPECT_FALSE(form->ButtonPrev->Visible());
    clock.Advance(1000);
    EXPECT_EQ(engine->runningChecks, checks);
    // The warning stays hidden although the engine reports the program running.
    EXPECT_FALSE(form->TextWelcomeFoot02->Visible());
}

// The check first runs at 250 ms: at 249 Next is still enabled; at 250 the red bold warning shows
// and Next is disabled, and the next tick with the program gone undoes both.
TEST_F(PageMachine, RunningCheckFollowsTheDesignEnvironment) {
    Start(EngineWithProgram());
    EXPECT_FALSE(form->TextWelcomeFoot02->Visible());
    engine->running = true;
    clock.Advance(249);
    EXPECT_TRUE(form->ButtonMkay->Enabled());
    clock.Advance(1);
    EXPECT_TRUE(form->TextWelcomeFoot02->Visible());
    EXPECT_EQ(form->TextWelcomeFoot02->Fill(), 0xFFC04040u);
    EXPECT_TRUE(form->TextWelcomeFoot02->GetFont().Bold);
    EXPECT_FALSE(form->ButtonMkay->Enabled());
    // A click on the disabled Next is not accepted.
    EXPECT_FALSE(form->ButtonMkay->UserClick());
    engine->running = false;
    clock.Advance(250);
    EXPECT_FALSE(form->TextWelcomeFoot02->Visible());
    EXPECT_EQ(form->TextWelcomeFoot02->Fill(), 0xFF000000u);
    EXPECT_FALSE(form->TextWelcomeFoot02->GetFont().Bold);
    EXPECT_TRUE(form->ButtonMkay->Enabled());
}

// The running check disables Next and the window system moves the focus to
// Cancel: Return opens no exit question, and once Next is enabled again it
// has the focus back and Return goes on.
TEST_F(PageMachine, ReturnNeverAsksToExitWhileNextIsDisabled) {
    auto e = EngineWithProgram();
    e->running = true;
    Start(std::move(e));
    clock.Advance(250);
    ASSERT_FALSE(form->ButtonMkay->Enabled());
    form->SetFocused(form->ButtonExit);  // as the window system does
    EXPECT_FALSE(form->UserReturn());
    EXPECT_TRUE(asked.empty());
    EXPECT_EQ(Page(), form->TabItem01Welcome);
    engine->running = false;
    clock.Advance(250);
    EXPECT_TRUE(form->ButtonMkay->Enabled());
    // Re-enabling Next gives it the focus back, so Return goes on to the path page without a
    // question.
    EXPECT_EQ(form->Focused(), form->ButtonMkay);
    EXPECT_TRUE(form->UserReturn());
    EXPECT_EQ(Page(), form->TabItem02ChoosePath);
    EXPECT_TRUE(asked.empty());
}

TEST_F(PageMachine, SlideshowAndFreeSpaceDuringTheInstallation) {
    auto e = EngineWithProgram();
    std::vector<std::string> slides;
    std::string freeText;
    // No pumps per step: only the clock advances below drive the timers.
    e->pumpsPerStep = 0;
    e->inStep = [&](const std::string& step) {
        if (step != "InstallDatabases") return;
        freeText = form->TextInstallDiskSpaceInfo->GetText();
        // Seven 8000 ms advances move one slide each, from WIZSLIDE2 through WIZSLIDE6, then
        // around to WIZSLIDE1 and WIZSLIDE2.
        for (int i = 0; i < 7; ++i) {
            clock.Advance(8000);
            slides.push_back(form->ImageInstallation->GetPicture().Name());
        }
    };
    ToPathPage(std::move(e));
    form->ButtonMkay->UserClick();
    EXPECT_EQ(freeText, "The amount of free space on disk  C: 1.5 MB");
    const std::vector<std::string> expected{"WIZSLIDE2", "WIZSLIDE3", "WIZSLIDE4", "WIZSLIDE5",
                                            "WIZSLIDE6", "WIZSLIDE1", "WIZSLIDE2"};
    EXPECT_EQ(slides, expected);
    // The free-space text was asked once directly and on every second.
    EXPECT_GE(std::count(engine->calls.begin(), engine->calls.end(), "GetDriveFreeBytesOfLetter(C:)"), 2);
    const size_t asks = std::count(engine->calls.begin(), engine->calls.end(), "GetDriveFreeBytesOfLetter(C:)");
    // With the installation over the timer is stopped, so 5000 ms later the count is unchanged.
    clock.Advance(5000);  // stopped with the installation
    EXPECT_EQ(
        static_cast<size_t>(std::count(engine->calls.begin(), engine->calls.end(), "GetDriveFreeBytesOfLetter(C:)")),
        asks);
}

// While the installation runs, Install and Back are hidden: the focus is on
// Cancel, shown and enabled (Space presses it); Return, which the user did
// not aim there, opens no exit question.
TEST_F(PageMachine, FocusGoesToCancelDuringTheInstallation) {
    auto e = EngineWithProgram();
    Component* focused = nullptr;
    bool byUser = true, returned = true, usable = false;
    e->inStep = [&](const std::string& step) {
        if (step != "ExtractArchives") return;
        focused = form->Focused();
        usable = focused && focused->AcceptsUser();
        byUser = form->FocusedByUser();
        returned = form->UserReturn();
    };
    ToPathPage(std::move(e));
    // The user focuses Install first, so finding Cancel focused later with FocusedByUser false
    // shows the wizard moved it.
    form->UserFocus(form->ButtonMkay);  // Install clicked
    form->ButtonMkay->UserClick();
    EXPECT_EQ(focused, form->ButtonExit);
    EXPECT_TRUE(usable);
    EXPECT_FALSE(byUser);
    // UserReturn reports false: Return did nothing, and no exit question was asked.
    EXPECT_FALSE(returned);
    EXPECT_TRUE(asked.empty());
    EXPECT_EQ(Page(), form->TabItem05Final);
}

TEST_F(PageMachine, SlideStepKeepsOrAdvancesTheIndex) {
    Start(EngineWithProgram());
    form->SlideIndex = 5;
    // A null sender redraws the current slide without advancing: index 5 stays and shows
    // WIZSLIDE6.
    form->ImageMainTimerTimer(nullptr);
    EXPECT_EQ(form->SlideIndex, 5);
    EXPECT_EQ(form->ImageInstallation->GetPicture().Name(), "WIZSLIDE6");
    // With the timer as sender the index advances from 5 and wraps to 0 after six slides.
    form->ImageMainTimerTimer(form->ImageMainTimer);
    EXPECT_EQ(form->SlideIndex, 0);
    form->SlideImages.clear();
    // With no slides left the call must not fail, and the picture stays WIZSLIDE1.
    form->ImageMainTimerTimer(form->ImageMainTimer);
    EXPECT_EQ(form->ImageInstallation->GetPicture().Name(), "WIZSLIDE1");
}

TEST_F(PageMachine, FreeSpaceTextNeedsADriveLetter) {
    Start();  // no detected program, manual choice with an empty box
    form->TextInstallDiskSpaceInfo->SetText("unchanged");
    // The empty box has no drive letter, so the text is left alone.
    form->TimerDiskSpaceInfoTimer(nullptr);
    // A network share has no drive letter either.
    form->TextBoxPathChooseManuallyPath->UserEdit("\\\\server\\share");
    form->ButtonChoosePathChooseManuallyBrowseClick(nullptr);
    form->TimerDiskSpaceInfoTimer(nullptr);
    EXPECT_EQ(form->TextInstallDiskSpaceInfo->GetText(), "unchanged");
    form->TextBoxPathChooseManuallyPath->UserEdit("d:\\Data");
    form->ButtonChoosePathChooseManuallyBrowseClick(nullptr);
    form->TimerDiskSpaceInfoTimer(nullptr);
    // The letter of d:\Data is shown in upper case, with the fake engine's free space.
    EXPECT_EQ(form->TextInstallDiskSpaceInfo->GetText(), "The amount of free space on disk  D: 1.5 MB");
}

TEST_F(PageMachine, LinksOpenTheMakersAddressAndTheTitleBarMinimises) {
    Start();
    form->Image1->UserClick();
    form->LogoFinalImageClick(nullptr);
    form->SiteTextClick(nullptr);
    // Image1, the final logo and the site text each open the same address once.
    EXPECT_EQ(opened, std::vector<std::string>(3, "www.velmora.example"));
    form->ImageMinimalize->UserClick();
    EXPECT_EQ(form->State(), WindowState::Minimized);
    // Restored by the window manager: the window stays restored.
    form->UserWindowState(WindowState::Normal);
    form->SetFocused(form->ButtonExit);
    EXPECT_EQ(form->State(), WindowState::Normal);
}

}  // namespace

namespace {

TEST_F(PageMachine, MessageWindowGetsTheWizardsLogoAndQuestionIcon) {
    Start();
    form->Image3->SetPicture(Picture("wizard logo", "png bytes"));
    // Copies Image3 to the message window's Image1 and icon, and Image4 to its question specimen.
    ShareMessageImages();
    EXPECT_EQ(message->Image1->GetPicture(), form->Image3->GetPicture());
    EXPECT_EQ(message->ImageSpecimenQuestion->GetPicture(), form->Image4->GetPicture());
    EXPECT_EQ(message->Icon(), form->Image3->GetPicture());
    // With FormMessage cleared, one of the two windows is missing and ShareMessageImages must
    // leave the message window untouched.
    FormMessage = nullptr;
    form->Image3->SetPicture(Picture());
    ShareMessageImages();  // one window missing: nothing changes
    EXPECT_EQ(message->Image1->GetPicture().Name(), "wizard logo");
}

}  // namespace
