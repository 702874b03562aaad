// The desktop lane: the packed installer as a user meets it, on an X server
// with a window manager, touched only through real X input events from
// outside (xdotool) and looked at through the window system (names, states,
// pictures) and the files. Pictures desktop-*.png in the build folder.
#include <gtest/gtest.h>

#include <QImage>
#include <QPoint>
#include <QRect>
#include <QString>

#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "tests/desktop/desktop_fixture.h"
#include "tests/platform/ui/qt_marks.h"

namespace {

using namespace desktop;

const std::string kTitle = "The installation of the databases";  // two databases carried
const std::string kWarningRed = "C04040";

std::string Page(int n) { return "page " + std::to_string(n); }

// A colour scheme as a KDE session gives it: its colour file, which Qt's
// own KDE theme reads. Colours as "R,G,B".
struct Scheme {
    const char *ground, *view, *ink, *inactive, *selection, *selectedInk;
};
std::string KdeColours(const Scheme& c) {
    auto group = [](const std::string& name, const std::string& lines) {
        return "[Colors:" + name + "]\n" + lines + "\n";
    };
    const std::string g = c.ground, ink = c.ink;
    return "[General]\nwidgetStyle=Fusion\n\n" +
           group("Window", "BackgroundNormal=" + g + "\nBackgroundAlternate=" + g + "\nForegroundNormal=" + ink +
                               "\nForegroundInactive=" + c.inactive + "\n") +
           group("View", "BackgroundNormal=" + std::string(c.view) + "\nBackgroundAlternate=" + g +
                             "\nForegroundNormal=" + ink + "\nForegroundInactive=" + c.inactive +
                             "\nForegroundLink=41,128,185\nForegroundVisited=127,140,141\n") +
           group("Button", "BackgroundNormal=" + g + "\nForegroundNormal=" + ink + "\n") +
           group("Selection",
                 "BackgroundNormal=" + std::string(c.selection) + "\nForegroundNormal=" + c.selectedInk + "\n") +
           group("Tooltip", "BackgroundNormal=" + g + "\nForegroundNormal=" + ink + "\n");
}
// A dark scheme, and a high-contrast one (white on black, a yellow selection).
const Scheme kDarkScheme{"49,54,59", "35,38,41", "252,252,252", "161,169,177", "61,174,233", "252,252,252"};
const Scheme kHighContrastScheme{"0,0,0", "0,0,0", "255,255,255", "255,255,255", "255,255,0", "0,0,0"};

class Desktop : public ::testing::Test {
protected:
    void SetUp() override {
        if (!XSession::Available()) GTEST_SKIP() << "Xvfb, openbox, xdotool or xprop missing (scripts/setup.sh)";
        x = std::make_unique<XSession>(scenario.path(), true, Screen());
    }
    // The X server's screen.
    virtual std::string Screen() const { return "1024x768x24"; }
    void TearDown() override {
        run.reset();
        x.reset();
    }

    // Starts the installer; the wizard window once it shows the welcome page.
    // `wizardSize` false: the window is told by its title, whatever its size.
    std::string Start(bool cadRunning = false, const std::map<std::string, std::string>& desktop = {},
                      bool privateProcesses = true, bool wizardSize = true) {
        run = std::make_unique<DesktopInstaller>(*x, db.setup, prefix, scenario.path(), suffix, cadRunning, desktop,
                                                 privateProcesses);
        EXPECT_TRUE(run->WaitFor(Page(e2e::kWelcome), kStartBound)) << run->Seen() << run->Stderr();
        const std::string window = WindowWhere([&](const std::string& id) {
            if (!wizardSize) return x->Name(id) == kTitle;
            const auto g = x->GeometryOf(id);
            return g.width == 660 && g.height == 516;
        });
        EXPECT_FALSE(window.empty()) << "no wizard window";
        return window;
    }
    // The window that `is` picks, once it shows; "" if none does in time.
    std::string WindowWhere(const std::function<bool(const std::string&)>& is) {
        std::string found;
        PollUntil([&] {
            for (const auto& id : x->Windows())
                if (is(id)) found = id;
            return !found.empty();
        });
        return found;
    }
    // A real click on a component, where the program last reported it, as
    // a user's: once the page reported last takes presses.
    void Click(const std::string& window, const std::string& name, bool mark = false) {
        const auto p = run->Place(name, mark);
        ASSERT_GE(p.x, 0) << "no place for " << name;
        run->AwaitPageInput();
        ASSERT_TRUE(x->Click(window, p.x, p.y)) << name;
    }
    // Two real clicks at the centre of a component, `ms` apart.
    bool DoubleClick(const std::string& window, const std::string& name, int ms) {
        const auto p = run->Place(name);
        return p.x >= 0 && x->Do({"mousemove", "--window", window, std::to_string(p.x), std::to_string(p.y), "click",
                                  "--repeat", "2", "--delay", std::to_string(ms), "1"});
    }
    bool StateIs(const std::string& window, const std::string& state) {
        return PollUntil([&] { return x->WmState(window) == state; });
    }
    std::string Shot(const std::string& name) {
        return (fs::path(DBI_E2E_SHOTS) / ("desktop-" + name + ".png")).string();
    }
    void TakeShot(const std::string& window, const std::string& name) {
        EXPECT_TRUE(x->Shot(window, Shot(name))) << name;
        e2e::ExpectPicture(Shot(name));
    }

    // The question or notice window, once it shows.
    std::string MessageWindow(const std::string& wizard) {
        return WindowWhere([&](const std::string& id) { return id != wizard && x->GeometryOf(id).width == 390; });
    }
    // The window manager shows the program's 24 x 24 logo for the window.
    bool CarriesTheLogo(const std::string& window) {
        return x->Tool({"xprop", "-id", window, "_NET_WM_ICON"}).out.find("Icon (24 x 24)") != std::string::npos;
    }
    // Finish clicked: the exit code.
    std::optional<int> FinishClicked(const std::string& w) {
        Click(w, "ButtonMkay");
        return run->Process().Wait(kBound);
    }
    bool Installed() const { return fs::exists(prefix.program / "dodatki" / "OakInteriors"); }
    // After a double click on Next (the first click at `clicked`): the path
    // page shows and waits, nothing pressed Install; a click 3 s after the
    // first installs, and Finish ends the run.
    void PathPageWaitsThenInstalls(const std::string& w, Clock::time_point clicked, const std::string& shot) {
        ASSERT_TRUE(run->WaitFor(Page(e2e::kChoosePath))) << run->Seen();
        // Input is handled in order: once a later click took effect, so had
        // both clicks on Next.
        Click(w, "ImageMinimalize");
        ASSERT_TRUE(StateIs(w, "Iconic")) << run->Seen();
        EXPECT_FALSE(run->Saw(Page(e2e::kInstall))) << run->Seen();
        EXPECT_FALSE(run->Saw("modal")) << run->Seen();
        EXPECT_FALSE(Installed());
        ASSERT_TRUE(x->Do({"windowactivate", "--sync", w}));
        ASSERT_TRUE(StateIs(w, "Normal"));
        TakeShot(w, shot);

        std::this_thread::sleep_until(clicked + 3s);  // the user read the page
        Click(w, "ButtonMkay");
        ASSERT_TRUE(run->WaitFor(Page(e2e::kFinal), kStartBound)) << run->Seen();
        EXPECT_TRUE(Installed());
        EXPECT_EQ(FinishClicked(w), std::optional<int>(0)) << run->Seen();
    }

    // The environment of a desktop session with a colour scheme of its own
    // (a dark one unless told): a KDE session's colour file.
    std::map<std::string, std::string> DarkDesktop(const Scheme& scheme = kDarkScheme) {
        const fs::path config = scenario.path() / "config";
        fs::create_directories(config);
        std::ofstream(config / "kdeglobals") << KdeColours(scheme);
        return {{"XDG_CURRENT_DESKTOP", "KDE"}, {"KDE_SESSION_VERSION", "5"}, {"XDG_CONFIG_HOME", config.string()}};
    }

    const e2e::Databases& db = e2e::Databases::Get();
    testutil::TempDir scenario;
    e2e::Prefix prefix{scenario.path()};
    std::string suffix = RunSuffix() + "_desk";
    std::unique_ptr<XSession> x;
    std::unique_ptr<DesktopInstaller> run;
};

// The X server gone under the running program (the toolkit then ends the
// process itself): the program ends, not with 0, and leaves neither block
// nor process behind.
TEST_F(Desktop, XServerGoneEndsTheRunAndLeavesNoBlock) {
    // A plain child: in the sanitizer build the leak report at the toolkit's
    // exit ends by abort(), which the first process of a namespace never gets.
    const std::string w = Start(/*cadRunning=*/false, /*desktop=*/{}, /*privateProcesses=*/false);
    ASSERT_FALSE(w.empty());
    const auto block = [&](const char* base) { return fs::path("/dev/shm") / (std::string(base) + suffix); };
    ASSERT_TRUE(fs::exists(block("CAD_UpdateProgress")));
    ASSERT_TRUE(fs::exists(block("CAD_DbInstall")));
    x->EndServer();
    const auto code = run->Process().Wait(kStartBound);
    ASSERT_TRUE(code.has_value()) << "the program outlived its display";
    EXPECT_NE(*code, 0);
    EXPECT_FALSE(fs::exists(block("CAD_UpdateProgress")));
    EXPECT_FALSE(fs::exists(block("CAD_DbInstall")));
    // No process of the program is left (its path is this test's own).
    int left = 0;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        std::error_code ec;
        if (fs::read_symlink(entry.path() / "exe", ec) == db.setup && !ec) ++left;
    }
    EXPECT_EQ(left, 0);
}

// Minimised with the title bar's picture, restored by the window manager
// (activation, as the task bar does): a click that moves the focus leaves
// the window up, and the next click still reaches it.
TEST_F(Desktop, MinimisedThenRestoredByTheWindowManagerStaysUp) {
    const std::string w = Start();
    ASSERT_FALSE(w.empty());
    Click(w, "ButtonMkay");
    ASSERT_TRUE(run->WaitFor(Page(e2e::kChoosePath))) << run->Seen();

    Click(w, "ImageMinimalize");
    ASSERT_TRUE(StateIs(w, "Iconic")) << x->WmState(w);
    ASSERT_TRUE(x->Do({"windowactivate", w}));
    ASSERT_TRUE(StateIs(w, "Normal")) << x->WmState(w);

    Click(w, "ButtonPrev");  // the press moves the focus to Back
    ASSERT_TRUE(run->WaitFor(Page(e2e::kWelcome))) << run->Seen();
    Click(w, "ButtonMkay");  // lands only on a window that is still up
    ASSERT_TRUE(run->WaitFor(Page(e2e::kChoosePath))) << run->Seen() << " state " << x->WmState(w);
    EXPECT_EQ(x->WmState(w), "Normal");
    TakeShot(w, "restored");
}

// A double click on Install (300 ms between the clicks): the short
// installation is over before the second click, which finds Finish where
// Install was and must not end the program; a later click on Finish does.
TEST_F(Desktop, DoubleClickOnInstallKeepsTheFinalPage) {
    const std::string w = Start();
    ASSERT_FALSE(w.empty());
    Click(w, "ButtonMkay");
    ASSERT_TRUE(run->WaitFor(Page(e2e::kChoosePath))) << run->Seen();
    run->AwaitPageInput();  // the path page read: the first click installs
    ASSERT_TRUE(DoubleClick(w, "ButtonMkay", 300));
    ASSERT_TRUE(run->WaitFor(Page(e2e::kFinal), kStartBound)) << run->Seen();
    // The window system hands the program its input in order: once a later
    // click (on the minimise picture) took effect, the second click of the
    // double click was handled.
    Click(w, "ImageMinimalize");
    ASSERT_TRUE(StateIs(w, "Iconic")) << "exit " << run->Process().Poll().value_or(-2) << " " << run->Seen();
    EXPECT_FALSE(run->Process().Poll()) << "the second click ended the program";
    ASSERT_TRUE(x->Do({"windowactivate", w}));
    ASSERT_TRUE(StateIs(w, "Normal"));
    TakeShot(w, "final-stays");
    EXPECT_EQ(FinishClicked(w), std::optional<int>(0)) << run->Seen();
}

// A double click on Next on the welcome page (150 or 300 ms between the
// clicks): the path page shows, and the second click, which finds Install
// where Next was, does not press it; nothing is installed. A click three
// seconds later installs.
class DesktopDoubleClickOnNext : public Desktop, public ::testing::WithParamInterface<int> {};

TEST_P(DesktopDoubleClickOnNext, ShowsThePathPageAndWaits) {
    const std::string w = Start();
    ASSERT_FALSE(w.empty());
    const auto clicked = Clock::now();
    ASSERT_TRUE(DoubleClick(w, "ButtonMkay", GetParam()));
    PathPageWaitsThenInstalls(w, clicked, "double-click-next-" + std::to_string(GetParam()));
}

INSTANTIATE_TEST_SUITE_P(Gaps, DesktopDoubleClickOnNext, ::testing::Values(150, 300),
                         [](const ::testing::TestParamInfo<int>& info) { return std::to_string(info.param) + "ms"; });

// Return held for 3 s on the welcome page, which the X server repeats (from
// 660 ms on, past the click guard): the one press shows the path page,
// which waits; no repeat presses Install. Eight times over, Back between.
TEST_F(Desktop, ReturnHeldOnTheWelcomePageStopsAtThePathPage) {
    const std::string w = Start();
    ASSERT_FALSE(w.empty());
    for (int i = 0; i < 8; ++i) {
        SCOPED_TRACE(i);
        ASSERT_TRUE(x->Do({"windowactivate", "--sync", w}));
        run->AwaitPageInput();
        ASSERT_TRUE(x->Do({"keydown", "Return", "sleep", "3", "keyup", "Return"}));
        ASSERT_TRUE(run->WaitFor(Page(e2e::kChoosePath))) << run->Seen();
        // Input is handled in order: once a later click took effect, so had
        // every repeat.
        Click(w, "ButtonPrev");
        ASSERT_TRUE(run->WaitFor(Page(e2e::kWelcome))) << run->Seen();
        ASSERT_FALSE(run->Saw(Page(e2e::kInstall))) << run->Seen();
        ASSERT_FALSE(run->Saw("modal")) << run->Seen();
    }
    EXPECT_FALSE(Installed());
}

// A double click on Next whose second click is handled late: the program
// is held (SIGSTOP) 100 ms after the first click, the second click comes
// 250 ms after the first, and the program goes on 0.8 s after that. The
// second click happened while the path page was new: the page waits; a
// click 3 s later installs.
TEST_F(Desktop, SecondClickOnNextHandledLateWaits) {
    const std::string w = Start();
    ASSERT_FALSE(w.empty());
    const int pid = run->ProgramPid(db.setup);
    ASSERT_GT(pid, 0);
    const auto p = run->Place("ButtonMkay");
    ASSERT_GE(p.x, 0);
    ASSERT_TRUE(x->Do({"mousemove", "--window", w, std::to_string(p.x), std::to_string(p.y)}));
    struct Held {
        int pid;
        ~Held() { kill(pid, SIGCONT); }
    } held{pid};
    const auto first = Clock::now();
    ASSERT_TRUE(x->Do({"click", "1"}));
    std::this_thread::sleep_until(first + 100ms);
    ASSERT_EQ(kill(pid, SIGSTOP), 0);
    std::this_thread::sleep_until(first + 250ms);
    ASSERT_TRUE(x->Do({"click", "1"}));
    std::this_thread::sleep_until(first + 1050ms);
    ASSERT_EQ(kill(pid, SIGCONT), 0);
    PathPageWaitsThenInstalls(w, first, "late-second-click");
}

// A desktop at 200 % (QT_SCALE_FACTOR=2) on a 1280 x 1024 screen, where the
// layout would be 1320 x 1032: the whole window is on the screen, centred,
// and Next takes a click of the mouse.
class DesktopScaled : public Desktop {
protected:
    std::string Screen() const override { return "1280x1024x24"; }
};

TEST_F(DesktopScaled, WindowKeepsToTheScreenAndTakesClicks) {
    const std::string w = Start(false, {{"QT_SCALE_FACTOR", "2"}}, true, /*wizardSize=*/false);
    ASSERT_FALSE(w.empty());
    const auto g = x->GeometryOf(w);
    EXPECT_GE(g.x, 0);
    EXPECT_GE(g.y, 0);
    EXPECT_LE(g.x + g.width, 1280) << g.x << "+" << g.width;
    EXPECT_LE(g.y + g.height, 1024) << g.y << "+" << g.height;
    EXPECT_GT(g.width, 1000) << "scaled down further than needed";
    EXPECT_NEAR(g.x + g.width / 2, 640, 2);
    EXPECT_NEAR(g.y + g.height / 2, 512, 2);
    TakeShot(w, "scaled-2");
    Click(w, "ButtonMkay");
    EXPECT_TRUE(run->WaitFor(Page(e2e::kChoosePath))) << run->Seen();
}

// The focus ring read from pictures, on the wizard's Next (which has the
// focus at the start) and on the exit question's No (its default answer):
// it stands out at least 3:1 from the bar and from the button's face in
// the standard, a dark and a high-contrast colour scheme. The question has
// a border that stands out from what it holds.
class DesktopFocusRing : public Desktop, public ::testing::WithParamInterface<int> {
protected:
    // The ring of a button of a window, once one shows (the window may not
    // be painted yet); the picture is kept under `shot`.
    testqt::RingContrast Ring(const std::string& window, const std::string& button, const std::string& shot) {
        const auto a = run->Area(button);
        testqt::RingContrast ring;
        PollUntil([&] {
            if (!x->Shot(window, Shot(shot))) return false;
            ring = testqt::FocusRingContrast(QImage(QString::fromStdString(Shot(shot))), QRect(a[0], a[1], a[2], a[3]));
            return ring.ground > 1.01;
        });
        return ring;
    }
};

TEST_P(DesktopFocusRing, StandsOutFromBarAndFace) {
    const std::string scheme = GetParam() == 0 ? "standard" : GetParam() == 1 ? "dark" : "high-contrast";
    const std::map<std::string, std::string> desktop = GetParam() == 0   ? std::map<std::string, std::string>{}
                                                       : GetParam() == 1 ? DarkDesktop()
                                                                         : DarkDesktop(kHighContrastScheme);
    const std::string w = Start(false, desktop);
    ASSERT_FALSE(w.empty());
    const auto next = Ring(w, "ButtonMkay", "focus-next-" + scheme);
    EXPECT_GE(next.ground, 3.0) << "Next against the bar";
    EXPECT_GE(next.face, 3.0) << "Next against its face";
    e2e::ExpectPicture(Shot("focus-next-" + scheme));

    Click(w, "ButtonExit");
    ASSERT_TRUE(run->WaitFor("modal FormMessage")) << run->Seen();
    const std::string question = MessageWindow(w);
    ASSERT_FALSE(question.empty()) << "no question window";
    const auto no = Ring(question, "ButtonNo", "focus-no-" + scheme);
    EXPECT_GE(no.ground, 3.0) << "No against the bar";
    EXPECT_GE(no.face, 3.0) << "No against its face";
    // The question's border: its edge stands out from the panel and the bar
    // inside it, on the left, the right and the bottom.
    const QImage picture(QString::fromStdString(Shot("focus-no-" + scheme)));
    const int right = picture.width() - 1, bottom = picture.height() - 1;
    const int middle = picture.height() / 2, centre = picture.width() / 2;
    for (const auto& [edge, inside] : std::vector<std::pair<QPoint, QPoint>>{{{0, middle}, {4, middle}},
                                                                             {{right, middle}, {right - 4, middle}},
                                                                             {{centre, bottom}, {centre, bottom - 4}}})
        EXPECT_GE(testqt::Contrast(picture.pixelColor(edge), picture.pixelColor(inside)), 3.0)
            << "no border at " << edge.x() << "," << edge.y();
    ASSERT_TRUE(x->Do({"windowactivate", "--sync", question}));
    ASSERT_TRUE(x->Do({"key", "--clearmodifiers", "Escape"}));  // No
    ASSERT_TRUE(run->WaitFor("closed FormMessage")) << run->Seen();
}

std::string SchemeName(const ::testing::TestParamInfo<int>& info) {
    return info.param == 0 ? "Standard" : info.param == 1 ? "Dark" : "HighContrast";
}

INSTANTIATE_TEST_SUITE_P(Schemes, DesktopFocusRing, ::testing::Values(0, 1, 2), SchemeName);

// A double click on Cancel (150 ms between the clicks) opens the exit
// question and does not answer it. The question shows its default answer,
// No, as the marked button (the default button's frame and the focus frame,
// in the scheme's highlight) from the start, under the standard and a dark
// colour scheme; Yes is not marked until Tab takes the focus there.
class DesktopExitQuestion : public Desktop, public ::testing::WithParamInterface<bool> {
protected:
    // Pixels of a button of the question in the highlight's blue, once
    // `enough` says so (the window may not be painted yet), or the last count.
    long Marked(const std::string& question, const std::string& button, const std::string& shot,
                const std::function<bool(long)>& enough) {
        const auto a = run->Area(button);
        long n = -1;
        PollUntil([&] {
            if (!x->Shot(question, Shot(shot))) return false;
            n = testqt::HighlightPixels(QImage(QString::fromStdString(Shot(shot))), QRect(a[0], a[1], a[2], a[3]));
            return enough(n);
        });
        return n;
    }
};

TEST_P(DesktopExitQuestion, DoubleClickOnCancelAsksAndShowsNoAsTheDefault) {
    const bool dark = GetParam();
    const std::string scheme = dark ? "dark" : "standard";
    const std::string w = Start(false, dark ? DarkDesktop() : std::map<std::string, std::string>{});
    ASSERT_FALSE(w.empty());
    ASSERT_TRUE(DoubleClick(w, "ButtonExit", 150));
    ASSERT_TRUE(run->WaitFor("modal FormMessage")) << run->Seen();
    const std::string question = MessageWindow(w);
    ASSERT_FALSE(question.empty()) << "no question window";
    ASSERT_GE(run->Area("ButtonNo")[0], 0);
    const std::string shot = "exit-question-" + scheme;
    EXPECT_GT(Marked(question, "ButtonNo", shot, [](long n) { return n > 100; }), 100) << "No is not marked";
    e2e::ExpectPicture(Shot(shot));
    EXPECT_LT(Marked(question, "ButtonYes", shot, [](long) { return true; }), 10) << "Yes is marked";

    // Tab moves the mark to Yes. Input is handled in order: once Tab took
    // effect, so had the second click on Cancel; the question is still open.
    ASSERT_TRUE(x->Do({"windowactivate", "--sync", question}));
    ASSERT_TRUE(x->Do({"key", "--clearmodifiers", "Tab"}));
    EXPECT_GT(Marked(question, "ButtonYes", shot + "-tab", [](long n) { return n > 100; }), 100);
    EXPECT_FALSE(run->Saw("closed FormMessage")) << run->Seen();
    ASSERT_TRUE(x->Do({"key", "--clearmodifiers", "Escape"}));  // No
    ASSERT_TRUE(run->WaitFor("closed FormMessage")) << run->Seen();
    EXPECT_FALSE(run->Process().Poll());
}

INSTANTIATE_TEST_SUITE_P(Schemes, DesktopExitQuestion, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "Dark" : "Standard"; });

// The design environment runs: Next is disabled and the window system moves
// the focus to Cancel. Return opens no exit question; once the environment
// has ended, Next has the focus back (Space presses it) and Return goes on.
TEST_F(Desktop, ReturnWhileNextIsDisabledAsksNothing) {
    if (!PrivateProcessesAvailable())
        GTEST_SKIP() << "no private PID namespace: a design environment started here "
                        "would disturb other runs";
    const std::string w = Start(/*cadRunning=*/true);
    ASSERT_FALSE(w.empty());
    ASSERT_TRUE(x->Do({"windowactivate", "--sync", w}));
    // The first tick of the running check shows the warning (in its red)
    // and disables Next.
    ASSERT_TRUE(PollUntil([&] { return x->Pixels(w, kWarningRed, Shot("running-warning")) > 50; }))
        << "no running-program warning";
    ASSERT_TRUE(x->Do({"key", "--clearmodifiers", "Return"}));
    // Input is handled in order: once a later click took effect, so had Return.
    Click(w, "ImageMinimalize");
    ASSERT_TRUE(StateIs(w, "Iconic")) << run->Seen();
    ASSERT_TRUE(x->Do({"windowactivate", "--sync", w}));
    ASSERT_TRUE(StateIs(w, "Normal"));
    EXPECT_FALSE(run->Saw("modal")) << run->Seen();
    EXPECT_FALSE(run->Saw(Page(e2e::kChoosePath))) << run->Seen();

    // The environment ends: the next tick hides the warning and enables Next.
    ASSERT_TRUE(run->StopCad());
    ASSERT_TRUE(PollUntil([&] { return x->Pixels(w, kWarningRed, Shot("running-ended")) == 0; }));
    auto settled = [&] { return run->Saw(Page(e2e::kChoosePath)) || run->Saw("modal"); };
    ASSERT_TRUE(x->Do({"key", "--clearmodifiers", "space"}));  // the focused button
    EXPECT_TRUE(PollUntil(settled));
    EXPECT_FALSE(run->Saw("modal")) << run->Seen();
    ASSERT_TRUE(run->Saw(Page(e2e::kChoosePath))) << run->Seen();

    Click(w, "ButtonPrev");
    ASSERT_TRUE(run->WaitFor(Page(e2e::kWelcome))) << run->Seen();
    run->AwaitPageInput();
    ASSERT_TRUE(x->Do({"key", "--clearmodifiers", "Return"}));
    EXPECT_TRUE(run->WaitFor(Page(e2e::kChoosePath))) << run->Seen();
    EXPECT_FALSE(run->Saw("modal")) << run->Seen();
}

// Tab or Shift+Tab puts the focus on Cancel: Return presses Cancel, which
// asks whether to exit, on the welcome page and on the path page; it never
// goes on to the next page.
TEST_F(Desktop, ReturnOnTheFocusedCancelAsksToExit) {
    struct Case {
        int page;
        std::vector<std::string> keys;  // to Cancel, from Next/Install
        int next;
    };
    const std::string w = Start();
    ASSERT_FALSE(w.empty());
    for (const Case& c : {Case{e2e::kWelcome, {"Tab"}, e2e::kChoosePath},
                          Case{e2e::kChoosePath, {"shift+Tab", "shift+Tab"}, e2e::kInstall}}) {
        SCOPED_TRACE(c.page);
        if (c.page == e2e::kChoosePath) {
            Click(w, "ButtonMkay");
            ASSERT_TRUE(run->WaitFor(Page(e2e::kChoosePath))) << run->Seen();
        }
        ASSERT_TRUE(x->Do({"windowactivate", "--sync", w}));
        std::vector<std::string> keys{"key", "--clearmodifiers"};
        keys.insert(keys.end(), c.keys.begin(), c.keys.end());
        keys.push_back("Return");
        ASSERT_TRUE(x->Do(keys));
        auto settled = [&] { return run->Saw("modal FormMessage") || run->Saw(Page(c.next)); };
        ASSERT_TRUE(PollUntil(settled)) << run->Seen();
        EXPECT_FALSE(run->Saw(Page(c.next))) << run->Seen();
        ASSERT_TRUE(run->Saw("modal FormMessage")) << run->Seen();
        const std::string question = MessageWindow(w);
        ASSERT_FALSE(question.empty()) << "no question window";
        ASSERT_TRUE(x->Do({"windowactivate", "--sync", question}));
        ASSERT_TRUE(x->Do({"key", "--clearmodifiers", "Escape"}));  // No
        ASSERT_TRUE(run->WaitFor("closed FormMessage")) << run->Seen();
        EXPECT_FALSE(run->Process().Poll());
    }
    EXPECT_FALSE(run->Saw(Page(e2e::kInstall))) << run->Seen();
    EXPECT_TRUE(fs::is_empty(prefix.program / "dodatki"));
}

// The window manager shows the application's title for both windows: the
// wizard's and the exit question's (which has no caption of its own), and
// the program's 24 x 24 logo as their icon.
TEST_F(Desktop, BothWindowsCarryTheApplicationTitleAndLogo) {
    const std::string w = Start();
    ASSERT_FALSE(w.empty());
    EXPECT_EQ(x->Name(w), kTitle);
    EXPECT_EQ(x->Name(w, "WM_NAME"), kTitle);
    Click(w, "ButtonExit");
    ASSERT_TRUE(run->WaitFor("modal FormMessage")) << run->Seen();
    const std::string question = MessageWindow(w);
    ASSERT_FALSE(question.empty()) << "no question window: " << [&] {
        std::string all;
        for (const auto& id : x->Windows()) {
            const auto g = x->GeometryOf(id);
            all += id + " " + x->Name(id) + " " + std::to_string(g.width) + "x" + std::to_string(g.height) + "; ";
        }
        return all;
    }();
    EXPECT_EQ(x->Name(question), kTitle);
    EXPECT_EQ(x->Name(question, "WM_NAME"), kTitle);
    for (const std::string& id : {w, question}) EXPECT_TRUE(CarriesTheLogo(id)) << id;
    TakeShot(question, "exit-question");
    ASSERT_TRUE(x->Do({"windowactivate", "--sync", question}));
    ASSERT_TRUE(x->Do({"key", "--clearmodifiers", "Escape"}));  // No
    ASSERT_TRUE(run->WaitFor("closed FormMessage")) << run->Seen();
    EXPECT_FALSE(run->Process().Poll());
}

// The standard message box carries the program's logo too: here the notice
// of a second run started on the same prefix.
TEST_F(Desktop, TheStandardMessageBoxCarriesTheLogo) {
    const std::string w = Start();
    ASSERT_FALSE(w.empty());
    const fs::path second = scenario.path() / "second";
    fs::create_directories(second);
    DesktopInstaller other(*x, db.setup, prefix, second, suffix + "_second");
    const std::string notice = WindowWhere([&](const std::string& id) { return id != w && x->Name(id) == "Notice"; });
    ASSERT_FALSE(notice.empty()) << "no notice window";
    EXPECT_TRUE(CarriesTheLogo(notice));
    TakeShot(notice, "second-run-notice");
    ASSERT_TRUE(x->Do({"windowactivate", "--sync", notice}));
    ASSERT_TRUE(x->Do({"key", "--clearmodifiers", "Return"}));
    const auto code = other.Process().Wait(kStartBound);
    ASSERT_TRUE(code.has_value());
    EXPECT_EQ(*code, 3);
}

// Under a dark colour scheme the buttons of the bottom bar turn dark, while
// the path page's card keeps dark text on white: its radio labels show
// black, its text box is a white field.
TEST_F(Desktop, DarkColourSchemeLeavesThePageCardReadable) {
    const std::string w = Start(false, DarkDesktop());
    ASSERT_FALSE(w.empty());
    auto size = [](const XSession::Area& a) { return static_cast<long>(a[2]) * a[3]; };
    // The count of pixels of the colour in the area, once it is over `least`
    // (the window may not be painted yet), or the last count.
    auto pixels = [&](const std::string& rrggbb, const std::string& shot, const XSession::Area& a, long least) {
        long n = -1;
        PollUntil([&] { return (n = x->Pixels(w, rrggbb, Shot(shot), a)) > least; });
        return n;
    };
    const auto cancel = run->Area("ButtonExit");
    ASSERT_GE(cancel[0], 0);
    EXPECT_GT(pixels("31363B", "dark-welcome", cancel, size(cancel) / 4), size(cancel) / 4)
        << "the scheme is not in effect";

    Click(w, "ButtonMkay");
    ASSERT_TRUE(run->WaitFor(Page(e2e::kChoosePath))) << run->Seen();
    for (const char* radio : {"RadioButtonChoosePathRemainingOnes", "RadioButtonChoosePathChooseManually"}) {
        const auto label = run->Area(radio);
        ASSERT_GE(label[0], 0) << radio;
        EXPECT_GT(pixels("000000", "dark-path", label, 20), 20) << radio << " shows no dark text";
    }
    const auto box = run->Area("TextBoxPathChooseManuallyPath");
    ASSERT_GE(box[0], 0);
    EXPECT_GT(pixels("FFFFFF", "dark-path", box, size(box) / 2), size(box) / 2) << "the text box is no light field";
}

// The hand-picked folder, typed into the box on the path page.
class DesktopManualTarget : public Desktop {
protected:
    // Start, Next, the hand-picked choice, the text typed over the box's.
    std::string TypeTarget(const std::string& text) {
        const std::string w = Start();
        if (w.empty()) return w;
        Click(w, "ButtonMkay");
        EXPECT_TRUE(run->WaitFor(Page(e2e::kChoosePath))) << run->Seen();
        Click(w, "RadioButtonChoosePathChooseManually", /*mark=*/true);
        Click(w, "TextBoxPathChooseManuallyPath");
        EXPECT_TRUE(x->Do({"key", "--clearmodifiers", "ctrl+a", "BackSpace"}));
        EXPECT_TRUE(x->Do({"type", "--delay", "5", "--clearmodifiers", text}));
        return w;
    }
};

// The detected program's own folder, typed: Install installs on that click.
TEST_F(DesktopManualTarget, ProgramFolderInstallsOnTheFirstClick) {
    const std::string w = TypeTarget("C:\\Program Files (x86)\\Velmora\\CAD Lumetra");
    ASSERT_FALSE(w.empty());
    Click(w, "ButtonMkay");
    ASSERT_TRUE(run->WaitFor(Page(e2e::kFinal), kStartBound)) << run->Seen();
    EXPECT_FALSE(run->Saw("modal")) << run->Seen();
    EXPECT_TRUE(Installed());
    EXPECT_EQ(FinishClicked(w), std::optional<int>(0)) << run->Seen();
}

// A folder that is no program's (C:\users): the warning shows, nothing is
// installed on that click.
TEST_F(DesktopManualTarget, OtherFolderIsWarnedAndNotInstalled) {
    const std::string w = TypeTarget("C:\\users");
    ASSERT_FALSE(w.empty());
    Click(w, "ButtonMkay");
    EXPECT_TRUE(PollUntil([&] { return x->Pixels(w, kWarningRed, Shot("manual-warning")) > 50; })) << "no warning";
    EXPECT_FALSE(run->Saw(Page(e2e::kInstall))) << run->Seen();
    EXPECT_FALSE(run->Saw("modal")) << run->Seen();
    EXPECT_FALSE(Installed());
}

// A double click on Install (250 ms between the clicks) over a folder that
// is no program's: the first click raises the warning, the second one does
// not pass it; nothing is installed. A deliberate click later installs.
TEST_F(DesktopManualTarget, DoubleClickOnInstallDoesNotPassTheWarning) {
    const fs::path users = prefix.dir / "drive_c/users";
    auto nothingAdded = [&] {
        for (const auto& e : fs::directory_iterator(users))
            if (e.path().filename() != e2e::UserName()) return false;
        return true;
    };
    const std::string w = TypeTarget("C:\\users");
    ASSERT_FALSE(w.empty());
    ASSERT_TRUE(DoubleClick(w, "ButtonMkay", 250));
    // Input is handled in order: once a later click took effect, so had
    // both clicks on Install.
    Click(w, "ImageMinimalize");
    ASSERT_TRUE(StateIs(w, "Iconic")) << run->Seen();
    EXPECT_FALSE(run->Saw(Page(e2e::kInstall))) << run->Seen();
    EXPECT_FALSE(run->Saw("modal")) << run->Seen();
    EXPECT_TRUE(nothingAdded());
    ASSERT_TRUE(x->Do({"windowactivate", "--sync", w}));
    ASSERT_TRUE(StateIs(w, "Normal"));
    EXPECT_TRUE(PollUntil([&] { return x->Pixels(w, kWarningRed, Shot("double-click-warning")) > 50; }))
        << "no warning";
    EXPECT_FALSE(run->Saw(Page(e2e::kInstall))) << run->Seen();

    std::this_thread::sleep_for(500ms);  // the user read the warning
    Click(w, "ButtonMkay");
    ASSERT_TRUE(run->WaitFor(Page(e2e::kFinal), kStartBound)) << run->Seen();
    EXPECT_FALSE(nothingAdded());
    EXPECT_EQ(FinishClicked(w), std::optional<int>(0)) << run->Seen();
}

// A folder that does not exist: a message of its own, not the warning, and
// the path page stays.
TEST_F(DesktopManualTarget, MissingFolderGetsAMessageOfItsOwn) {
    const std::string w = TypeTarget("C:\\Program Files (x86)\\Velmora\\Nowhere");
    ASSERT_FALSE(w.empty());
    Click(w, "ButtonMkay");
    ASSERT_TRUE(run->WaitFor("modal FormMessage")) << run->Seen();
    const std::string notice = MessageWindow(w);
    ASSERT_FALSE(notice.empty()) << "no message window";
    TakeShot(notice, "manual-missing");
    const long warningPixels = x->Pixels(w, kWarningRed, Shot("manual-missing-behind"));
    EXPECT_GE(warningPixels, 0) << "no picture of the window";
    EXPECT_LE(warningPixels, 50) << "the warning shows too";
    ASSERT_TRUE(x->Do({"windowactivate", "--sync", notice}));
    ASSERT_TRUE(x->Do({"key", "--clearmodifiers", "Return"}));  // OK
    ASSERT_TRUE(run->WaitFor("closed FormMessage")) << run->Seen();
    EXPECT_FALSE(run->Saw(Page(e2e::kInstall))) << run->Seen();
    EXPECT_FALSE(Installed());
}

// The program as the only client of a plain X server (no window manager, as
// on build servers and kiosks): the server resets whenever its last client
// leaves, and no start may end early for it. The test itself holds no X
// connection, so the server does reset between the starts; a start has come
// up once its window reports its page.
TEST(DesktopDisplay, LoneServerStartsEveryTime) {
    if (!XSession::Available()) GTEST_SKIP() << "Xvfb missing (scripts/setup.sh)";
    const e2e::Databases& db = e2e::Databases::Get();
    testutil::TempDir scenario;
    e2e::Prefix prefix{scenario.path()};
    XSession x(scenario.path(), /*windowManager=*/false);
    constexpr int kStarts = 80;
    int early = 0;
    std::string failures;
    for (int i = 0; i < kStarts; ++i) {
        const fs::path dir = scenario.path() / ("start-" + std::to_string(i));
        DesktopInstaller run(x, db.setup, prefix, dir, RunSuffix() + "_lone", /*cadRunning=*/false,
                             /*desktop=*/{}, /*privateProcesses=*/false);
        const bool up = run.WaitFor("page ", kStartBound).has_value();
        run.Process().Stop(kBound);
        if (up) continue;
        ++early;
        if (failures.empty()) failures = run.Seen() + run.Stderr();
    }
    EXPECT_EQ(early, 0) << "of " << kStarts << " starts; the first: " << failures;
}

// DISPLAY names an X server that is not there: 3 and the hint, no abort,
// and no shared-memory block left behind.
TEST(DesktopDisplay, UnreachableDisplayEndsWithThreeAndLeavesNoBlock) {
    const e2e::Databases& db = e2e::Databases::Get();
    testutil::TempDir scenario;
    e2e::Prefix prefix{scenario.path()};
    const int n = FreeDisplayNumber(990);
    const std::string suffix = RunSuffix() + "_deskx";
    const auto env = Environment({{"DISPLAY", ":" + std::to_string(n)},
                                  {"WAYLAND_DISPLAY", ""},
                                  {"QT_QPA_PLATFORM", ""},
                                  {"WINEPREFIX", prefix.dir.string()},
                                  {"XDG_DATA_HOME", (scenario / "data").string()},
                                  {"DBINSTALL_SHM_SUFFIX", suffix}});
    const fs::path err = scenario / "stderr.txt";
    std::optional<int> code;
    {
        Child c({db.setup.string()}, Child::Options{env, "/dev/null", err, {}});
        code = c.Wait(kBound);
    }
    const std::string text = fs::exists(err) ? testutil::ReadFile(err) : "";
    EXPECT_EQ(code, std::optional<int>(3)) << text;
    EXPECT_NE(text.find("cannot open the display \":" + std::to_string(n) + "\""), std::string::npos) << text;
    EXPECT_NE(text.find("xvfb-run"), std::string::npos) << text;
    for (const std::string block : {"/CAD_UpdateProgress", "/CAD_DbInstall"})
        EXPECT_FALSE(fs::exists("/dev/shm" + block + suffix)) << block;
    e2e::RemoveBlocks(suffix);
    EXPECT_TRUE(fs::is_empty(prefix.program / "dodatki"));
    EXPECT_TRUE(fs::is_empty(prefix.program / "Materialy"));
}

}  // namespace
