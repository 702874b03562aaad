#pragma once
// The desktop lane's pieces: a private X server (Xvfb on a free display
// number) with a window manager (openbox), the packed installer running on
// it in a process namespace of its own, and the X tools that play the user
// (xdotool's real input events) and look at the windows (xdotool, xprop).
//
// The installer's automation hook is used as a read-only report: its input
// is /dev/null, so it never drives the program; its "page N" and "modal"
// lines tell when a page or a question appeared, its "at" lines where the
// components of that window sit. Every wait is bounded and polls;
// everything started here is killed at the end whatever happens.
#include <gtest/gtest.h>

#include <signal.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/common/child_process.h"
#include "tests/e2e/e2e_fixture.h"

namespace desktop {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Generous bounds (the sanitizer build is slow); waits end as soon as the
// awaited thing is there.
inline constexpr auto kStartBound = 30s;
inline constexpr auto kBound = 15s;

using e2e::RunSuffix;
using testutil::Child;
using testutil::Environment;
using testutil::FindProgram;
using testutil::ToolResult;

inline ToolResult RunTool(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                          Clock::duration bound = 10s) {
    return testutil::RunTool(argv, Child::Options{env}, bound);
}

// Polls `f` until it gives true, at most `bound`.
inline bool PollUntil(const std::function<bool()>& f, Clock::duration bound = kBound) {
    const auto deadline = Clock::now() + bound;
    while (true) {
        if (f()) return true;
        if (Clock::now() > deadline) return false;
        std::this_thread::sleep_for(20ms);
    }
}

// A display number no X server has now, from `from` on (above those
// -displayfd hands out; tests that start a server there and tests that need
// none there keep to ranges of their own).
inline int FreeDisplayNumber(int from) {
    int n = from;
    while (fs::exists("/tmp/.X11-unix/X" + std::to_string(n)) || fs::exists("/tmp/.X" + std::to_string(n) + "-lock"))
        ++n;
    return n;
}

// A private X server on a free display number, with a window manager unless
// asked for none. The server resets whenever its last client leaves, as a
// plain X server does. It repeats a held key as desktops do (after 660 ms,
// 25 times a second).
class XSession {
public:
    static bool Available() {
        for (const char* p : {"Xvfb", "openbox", "xdotool", "xprop"})
            if (FindProgram(p).empty()) return false;
        return true;
    }

    explicit XSession(const fs::path& dir, bool windowManager = true, const std::string& screen = "1024x768x24") {
        // The window manager and the tools keep their files in the test's
        // folder (openbox writes a log under the home's cache folder).
        home_ = dir / "home";
        runtime_ = dir / "xruntime";
        fs::create_directories(home_);
        fs::create_directories(runtime_);
        fs::permissions(runtime_, fs::perms::owner_all, fs::perm_options::replace);
        testutil::Pipe fds;
        // Xvfb picks a free display number and writes it to descriptor 3.
        xvfb_ = std::make_unique<Child>(
            std::vector<std::string>{FindProgram("Xvfb"), "-displayfd", "3", "-screen", "0", screen, "-nolisten", "tcp",
                                     "r", "-ardelay", "660", "-arinterval", "40"},
            Child::Options{Environment({}), "/dev/null", dir / "xvfb.log", {{3, fds.Write()}}});
        fds.CloseWrite();
        const auto number = testutil::LineReader(fds.TakeRead()).Next(Clock::now() + kStartBound);
        if (!number) throw std::runtime_error("Xvfb gave no display number");
        display_ = ":" + *number;
        if (!windowManager) return;
        // The window manager is up once it announces itself on the root
        // window; one that ended on the way is started again.
        const fs::path log = dir / "openbox.log";
        for (int attempt = 0; attempt < 3 && !wm_; ++attempt) {
            wm_ = std::make_unique<Child>(std::vector<std::string>{FindProgram("openbox"), "--sm-disable"},
                                          Child::Options{Env(), "/dev/null", log, {}});
            const bool up = PollUntil(
                [&] {
                    return wm_->Poll() || Tool({"xprop", "-root", "_NET_SUPPORTING_WM_CHECK"}).out.find("window id") !=
                                              std::string::npos;
                },
                kStartBound);
            if (!up || wm_->Poll()) wm_.reset();
        }
        if (!wm_) {
            // Stopped gently, so the server removes its lock and socket.
            xvfb_->Stop();
            throw std::runtime_error("openbox did not start on " + display_ + ": " +
                                     (fs::exists(log) ? testutil::ReadFile(log) : std::string()));
        }
    }
    ~XSession() {
        if (wm_) wm_->Stop();
        if (xvfb_) xvfb_->Stop();
    }

    // Ends the X server under whatever runs on it (by SIGTERM, so that it
    // removes its lock and socket): every connection to it breaks.
    void EndServer() {
        if (xvfb_) xvfb_->Stop();
    }

    const std::string& Display() const { return display_; }
    std::vector<std::string> Env(std::map<std::string, std::string> more = {}) const {
        std::map<std::string, std::string> env{{"DISPLAY", display_},
                                               {"HOME", home_.string()},
                                               {"XDG_CACHE_HOME", (home_ / ".cache").string()},
                                               {"XDG_CONFIG_HOME", (home_ / ".config").string()},
                                               {"XDG_RUNTIME_DIR", runtime_.string()}};
        for (auto& [k, v] : more) env[k] = v;
        return Environment(env);
    }
    ToolResult Tool(std::vector<std::string> argv) const {
        argv[0] = FindProgram(argv[0]);
        return RunTool(argv, Env());
    }
    // xdotool with the arguments; true when it succeeded.
    bool Do(const std::vector<std::string>& args) const {
        std::vector<std::string> argv{"xdotool"};
        argv.insert(argv.end(), args.begin(), args.end());
        return Tool(argv).code == 0;
    }

    // Visible windows whose class matches the pattern.
    std::vector<std::string> Windows(const std::string& classPattern = ".") const {
        std::vector<std::string> ids;
        std::stringstream out(Tool({"xdotool", "search", "--onlyvisible", "--class", classPattern}).out);
        std::string id;
        while (out >> id) ids.push_back(id);
        return ids;
    }
    // The name the window manager shows (_NET_WM_NAME), and the old one
    // (WM_NAME) that window lists and tools without EWMH read.
    std::string Name(const std::string& window, const char* property = "_NET_WM_NAME") const {
        const std::string out = Tool({"xprop", "-id", window, property}).out;
        const size_t q = out.find('"');
        if (q == std::string::npos) return {};
        return out.substr(q + 1, out.rfind('"') - q - 1);
    }
    // "Normal", "Iconic" or "" (the window manager's WM_STATE of the window).
    std::string WmState(const std::string& window) const {
        const std::string out = Tool({"xprop", "-id", window, "WM_STATE"}).out;
        const size_t at = out.find("window state: ");
        if (at == std::string::npos) return {};
        const size_t from = at + 14;
        return out.substr(from, out.find('\n', from) - from);
    }
    struct Geometry {
        int x = 0, y = 0, width = 0, height = 0;
    };
    Geometry GeometryOf(const std::string& window) const {
        Geometry g;
        std::stringstream out(Tool({"xdotool", "getwindowgeometry", "--shell", window}).out);
        std::string line;
        while (std::getline(out, line)) {
            const size_t eq = line.find('=');
            if (eq == std::string::npos) continue;
            const int v = std::atoi(line.c_str() + eq + 1);
            const std::string k = line.substr(0, eq);
            if (k == "X") g.x = v;
            if (k == "Y") g.y = v;
            if (k == "WIDTH") g.width = v;
            if (k == "HEIGHT") g.height = v;
        }
        return g;
    }
    // A real click (the X server's own input) at a point of the window.
    bool Click(const std::string& window, int x, int y) const {
        return Do({"mousemove", "--window", window, std::to_string(x), std::to_string(y), "click", "1"});
    }
    // The window as a picture (PNG), taken by the lane's screenshot helper.
    bool Shot(const std::string& window, const fs::path& file) const {
        return RunTool({DBI_DESKTOP_XSHOT, file.string(), window}, Env({{"QT_QPA_PLATFORM", "xcb"}})).code == 0;
    }
    // A rectangle of a window: x, y, width, height.
    using Area = std::array<int, 4>;
    // How many pixels of the window (of an area of it) show the colour
    // (RRGGBB); the picture is kept in `file`. -1 when no picture could be taken.
    long Pixels(const std::string& window, const std::string& rrggbb, const fs::path& file,
                std::optional<Area> area = std::nullopt) const {
        std::vector<std::string> argv{DBI_DESKTOP_XSHOT, file.string(), window, rrggbb};
        if (area)
            for (int v : *area) argv.push_back(std::to_string(v));
        const ToolResult r = RunTool(argv, Env({{"QT_QPA_PLATFORM", "xcb"}}));
        if (r.code != 0) return -1;
        // The count is the last line (the toolkit may have said things before).
        std::string last, line;
        std::stringstream lines(r.out);
        while (std::getline(lines, line))
            if (!line.empty()) last = line;
        return std::atol(last.c_str());
    }

private:
    std::unique_ptr<Child> xvfb_, wm_;
    std::string display_;
    fs::path home_, runtime_;
};

// Whether processes can get a PID namespace of their own here.
inline bool PrivateProcessesAvailable() {
    static const bool ok = [] {
        const std::string unshare = FindProgram("unshare");
        return !unshare.empty() &&
               RunTool({unshare, "--map-current-user", "--pid", "--fork", "--mount-proc", "/bin/true"}, Environment({}))
                       .code == 0;
    }();
    return ok;
}

// The packed installer on the session's display, in a PID namespace of its
// own when the system allows one: its process check then sees only its own
// processes (a design environment started for a test, and none of another
// run's). `cadRunning`: a process named icad.exe runs beside it.
// `privateProcesses` false: a plain child of the test, which SIGTERM ends
// (the first process of a namespace ignores it).
class DesktopInstaller {
public:
    // `desktop`: what the user's desktop session adds to the environment.
    DesktopInstaller(const XSession& x, const fs::path& program, const e2e::Prefix& prefix, const fs::path& scenario,
                     const std::string& suffix, bool cadRunning = false,
                     const std::map<std::string, std::string>& desktop = {}, bool privateProcesses = true)
        : suffix_(suffix), stderr_(scenario / "stderr.txt") {
        testutil::Pipe events;
        auto vars = e2e::InstallerEnv(prefix, scenario, suffix);
        vars["QT_QPA_PLATFORM"] = "xcb";
        vars["DBINSTALL_AUTOMATION_PLACES"] = "1";
        for (const auto& [k, v] : desktop) vars[k] = v;
        const auto env = x.Env(vars);
        std::vector<std::string> argv;
        if (privateProcesses && PrivateProcessesAvailable())
            argv = {FindProgram("unshare"), "--map-current-user", "--pid", "--fork", "--mount-proc", "--kill-child"};
        if (cadRunning) {
            cad_ = scenario / "icad.exe";
            fs::copy_file(FindProgram("sleep"), cad_, fs::copy_options::overwrite_existing);
            argv.insert(argv.end(), {"/bin/sh", "-c", "\"$1\" 600 & exec \"$0\"", program.string(), cad_.string()});
        } else {
            argv.push_back(program.string());
        }
        child_ = std::make_unique<Child>(
            argv, Child::Options{env, scenario / "stdout.txt", stderr_, {{3, -1}, {4, events.Write()}}});
        events_ = testutil::LineReader(events.TakeRead());
    }
    ~DesktopInstaller() {
        child_.reset();
        e2e::RemoveBlocks(suffix_);
    }

    Child& Process() { return *child_; }
    std::string Stderr() const { return fs::exists(stderr_) ? testutil::ReadFile(stderr_) : ""; }

    // The next report line that starts with `prefix` within the bound;
    // every line on the way is kept.
    std::optional<std::string> WaitFor(const std::string& prefix, Clock::duration bound = kBound) {
        const auto deadline = Clock::now() + bound;
        while (auto line = events_.Next(deadline)) {
            Keep(*line);
            if (line->rfind(prefix, 0) == 0) return line;
        }
        return std::nullopt;
    }
    // Takes in what the program has reported so far, without waiting.
    void Drain() {
        while (auto line = events_.Next(Clock::now())) Keep(*line);
    }
    // Waits until the page reported last takes presses: the wizard holds
    // them back for a moment after each page change (its click guard, armed
    // before the page is reported, so the time counts from the report).
    void AwaitPageInput() {
        Drain();
        std::this_thread::sleep_until(pageAt_ + e2e::kClickGuard);
    }
    bool Saw(const std::string& prefix) {
        Drain();
        for (const auto& l : seen_)
            if (l.rfind(prefix, 0) == 0) return true;
        return false;
    }
    // Where a component last sat in its window ("at" report of the latest
    // page change or question): its centre, or its left middle for a radio
    // button's mark.
    struct Point {
        int x = -1, y = -1;
    };
    Point Place(const std::string& name, bool mark = false) {
        const auto [x, y, w, h] = Area(name);
        if (x < 0) return {};
        return mark ? Point{x + 8, y + h / 2} : Point{x + w / 2, y + h / 2};
    }
    // The rectangle a component last took in its window (x -1: none).
    XSession::Area Area(const std::string& name) {
        Drain();
        // Reported right after the page line; it may still be on its way.
        if (!Saw("at " + name + " ")) WaitFor("at " + name + " ", 5s);
        XSession::Area a{-1, -1, 0, 0};
        for (const auto& l : seen_) {
            if (l.rfind("at " + name + " ", 0) != 0) continue;
            std::stringstream in(l.substr(4 + name.size()));
            int x, y, w, h;
            if (in >> x >> y >> w >> h) a = {x, y, w, h};
        }
        return a;
    }
    std::string Seen() const {
        std::string s;
        for (const auto& l : seen_)
            if (l.rfind("at ", 0) != 0) s += "[" + l + "] ";
        return s;
    }

    // Ends the design environment started beside the installer.
    bool StopCad() {
        bool stopped = false;
        for (int pid : Running(cad_)) stopped = kill(pid, SIGKILL) == 0 || stopped;
        return stopped;
    }
    // The process of the installer itself (in its namespace, a descendant
    // of the child started here); -1 when there is none.
    int ProgramPid(const fs::path& program) {
        const auto pids = Running(program);
        return pids.empty() ? -1 : pids.front();
    }

private:
    // Our processes (the child started here and its descendants) that run
    // the executable.
    std::vector<int> Running(const fs::path& exe) const {
        std::vector<int> pids;
        for (const auto& entry : fs::directory_iterator("/proc")) {
            const std::string name = entry.path().filename().string();
            if (name.find_first_not_of("0123456789") != std::string::npos) continue;
            std::error_code ec;
            if (fs::read_symlink(entry.path() / "exe", ec) != exe || ec) continue;
            if (Descends(std::stoi(name))) pids.push_back(std::stoi(name));
        }
        return pids;
    }
    void Keep(const std::string& line) {
        if (line.rfind("page ", 0) == 0) pageAt_ = Clock::now();
        seen_.push_back(line);
    }
    bool Descends(int pid) const {
        for (int p = pid, hops = 0; p > 1 && hops < 64; ++hops) {
            if (p == child_->Pid()) return true;
            std::ifstream stat("/proc/" + std::to_string(p) + "/stat");
            std::string all((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
            const size_t close = all.rfind(')');
            if (close == std::string::npos) return false;
            std::stringstream rest(all.substr(close + 2));
            std::string state;
            rest >> state >> p;
        }
        return false;
    }
    std::unique_ptr<Child> child_;
    testutil::LineReader events_;
    std::string suffix_;
    fs::path stderr_, cad_;
    std::vector<std::string> seen_;
    // When the latest page report was read.
    Clock::time_point pageAt_;
};

}  // namespace desktop
