// The installation step as the wizard runs it, against `7z x -mmt=1` on the
// same archive and file system in the same run.
//
// The step: the engine's InstallDatabases (the archive copy in the work
// folder unpacked into the program's tile folder, the work folder deleted at
// the end) with the install page's two bars and activity text shown in a Qt
// window and the window's messages pumped, as the wizard drives it; for the
// catalogue the model rewrite of the installed folder follows. Next to it the
// bare unpacking: UnpackArchive without bars or window.
//
// Each case is a series of rounds of the three runs (7z, the step, the bare
// unpacking), each into an emptied folder with earlier writes flushed before
// the clock starts; the order turns from round to round. The figures are the
// medians of the rounds' ratios. Every pump is timed: the longest time the
// window went without its messages running (the rounds' worst).
//   10,000 files of 200 bytes in one folder and each in a folder of its own;
//   16,000 files of 200 bytes in one folder;
//   a catalogue of about 195 MB with 1,400 version-204 models (step: with
//   their rewrite to version 203);
//   then one step with a 1 GiB archive copy beside the archive in the work
//   folder: the longest silent window with its deletion at the end.
//
//   bench_install_step [--pairs=N] [--only=NAME] [--once=NAME] [--no-big]
//     --once=NAME: one step of that case only, no 7z (for strace -f -c).
//
// Uses the display it finds (run it under xvfb-run for one of its own),
// else the offscreen platform. The archives are made on the first run.
#include <unistd.h>

#include <QApplication>
#include <QCoreApplication>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "bench/archive/bench_common.h"
#include "bench/dwx/grid_model.h"
#include "engine/archive_password.h"
#include "engine/dodbinstall.h"
#include "engine/myfileop.h"
#include "engine/shellops.h"
#include "environment/general_module.h"
#include "platform/app/app.h"
#include "platform/fs/prefix.h"
#include "platform/ui/controls.h"
#include "platform/ui/form.h"
#include "platform/ui/qt/renderer.h"
#include "tests/common/child_process.h"

namespace fs = std::filesystem;
using namespace archbench;
using Clock = std::chrono::steady_clock;

namespace {

int g_pairs = 7;
const char* kSwitches = "-mhe=on";
const std::string kProgram = "C:\\Program Files\\Bench CAD";
const std::string kTemp = "C:\\users\\bench\\Temp\\";

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

double Median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const size_t m = v.size() / 2;
    return v.size() % 2 ? v[m] : (v[m - 1] + v[m]) / 2;
}

// The install page's part of the wizard window: its two bars in the
// wizard's colours and the activity text.
struct InstallWindow {
    plat::ui::Form form{"BenchInstall"};
    plat::ui::Panel* card = form.Add<plat::ui::Panel>("Card");
    plat::ui::Text* activity = form.Add<plat::ui::Text>("Activity", card);
    plat::ui::ProgressBar* mainBar = form.Add<plat::ui::ProgressBar>("Main", card);
    plat::ui::ProgressBar* itemBar = form.Add<plat::ui::ProgressBar>("Item", card);
    InstallWindow() {
        form.SetBounds(100, 100, 640, 420);
        card->SetBounds(0, 0, 640, 420);
        card->SetFill(0xFFF4F4F4);
        card->SetKeepsOwnColors(true);
        activity->SetBounds(20, 120, 600, 24);
        mainBar->SetBounds(20, 160, 600, 18);
        itemBar->SetBounds(20, 200, 600, 18);
        for (plat::ui::ProgressBar* bar : {mainBar, itemBar}) bar->SetColors(0xFF77797D, 0x55D0D1D2);
    }
};

// The gaps between pumps while it runs: the longest and how many pumps.
struct PumpGaps {
    Clock::time_point last;
    Clock::duration longest{};
    int pumps = 0;
    bool on = false;
    void Start() {
        last = Clock::now();
        longest = {};
        pumps = 0;
        on = true;
    }
    void Pump() {
        if (!on) return;
        const auto now = Clock::now();
        longest = std::max(longest, now - last);
        last = now;
        ++pumps;
    }
    void Stop() {
        Pump();
        on = false;
    }
};
PumpGaps g_gaps;

struct Case {
    const char* name;
    const char* archiveName;  // shared with bench_unpack_scale
    int files;
    bool models;
    std::function<void(const fs::path&)> fill;
};

// About 195 MB: 150 pictures of 0.2-2 MB, 150 descriptions, 1,400 models of
// version 204 (a few shapes), and structured files for the rest.
void FillCatalogue(const fs::path& src) {
    std::mt19937_64 rng(204);
    size_t total = FillPicturesAndDescriptions(src, rng);
    std::vector<fs::path> shapes;
    for (int s = 0; s < 8; ++s) {
        const fs::path one = src / ("shape" + std::to_string(s) + ".tmp");
        if (!benchdwx::GridModel(8 + s, 8 + s, static_cast<size_t>((7 + s) * (7 + s)), "seat").Save(204, one)) {
            std::fprintf(stderr, "cannot make a model\n");
            std::exit(1);
        }
        shapes.push_back(one);
    }
    for (int i = 0; i < 1400; ++i) {
        const fs::path to = src / "Modele" / std::to_string(i / 100) / ("model_" + std::to_string(i) + ".dwx");
        fs::create_directories(to.parent_path());
        fs::copy_file(shapes[static_cast<size_t>(i) % shapes.size()], to);
        total += fs::file_size(to);
    }
    for (const fs::path& one : shapes) fs::remove(one);
    const size_t left = total < 195000000 ? 195000000 - total : 100000;
    for (int i = 0; i < 20; ++i)
        WriteBytes(src / "Dane" / ("dane_" + std::to_string(i) + ".bin"), StructuredBytes(rng, left / 20));
}

const Case kCases[] = {
    {"tiny_one_folder_10000", "scale-tiny_one_folder_10000", 10000, false,
     [](const fs::path& src) { FillFiles(src, 10000, 200, 1); }},
    {"tiny_own_folders_10000", "scale-tiny_own_folders_10000", 10000, false,
     [](const fs::path& src) { FillFiles(src, 10000, 200, 10000); }},
    {"one_folder_16000", "scale-one_folder_16000", 16000, false,
     [](const fs::path& src) { FillFiles(src, 16000, 200, 1); }},
    {"catalogue_195MB", "step-catalogue_195MB", 1720, true, FillCatalogue},
};

struct Bench {
    InstallWindow window;
    MyFileOp* op = nullptr;
    TDoDbInstallThings engine;
    int64_t targetSize = 0;

    Bench() : engine(MakeOp(), {}) {}
    std::unique_ptr<MyFileOp> MakeOp() {
        auto o = std::make_unique<MyFileOp>();
        o->Shell = new ShellOps;
        o->Shell->TempFolder = kTemp;
        op = o.get();
        return o;
    }

    std::string WorkArchive() const { return op->GetExtractionWorkFolder() + "Bench.7z"; }
    fs::path TilesHost() const {
        return plat::Prefix::Current().ToHost(GeneralMod->GetDatabaseTargetFolder(kProgram, dtTiles));
    }

    // The database record as ExtractArchives leaves it.
    void Prepare(const fs::path& archive, int64_t unpacked) {
        TDatabaseEmbedded db;
        db.IniResourceName = "DB01INI";
        db.ArchiveResourceName = "DB01FULL";
        db.IniFilePath = kTemp + "DB01.ini";
        db.Name = "Bench tiles";
        db.Type = dtTiles;
        db.TargetName = "Bench";
        db.TargetSize = unpacked;
        db.ArchivePath = WorkArchive();
        engine.DatabasesByType.clear();
        engine.DatabasesByType[dtTiles] = {db};
        targetSize = unpacked;
        ArchiveInPrefix(archive, WorkArchive());
    }

    // One installation step into an emptied folder, in seconds; `rewrite`
    // adds the model rewrite of the installed folder.
    double Step(bool rewrite, const std::function<void()>& beforeClock = {}) {
        fs::remove_all(TilesHost());
        ArchiveInPrefix(Archive, WorkArchive());
        if (beforeClock) beforeClock();
        ::sync();
        window.mainBar->SetValue(0);
        const auto t0 = Clock::now();
        g_gaps.Start();
        bool ok = engine.InstallDatabases(kProgram, window.mainBar, window.itemBar, window.activity, false);
        if (rewrite) ok = engine.ConvertDwxFilesInTree(GeneralMod->GetDatabaseTargetFolder(kProgram, dtTiles)) && ok;
        plat::ProcessMessages();
        g_gaps.Stop();
        const double t = Seconds(Clock::now() - t0);
        if (!ok) {
            std::fprintf(stderr, "the installation step failed\n");
            std::exit(1);
        }
        return t;
    }

    // The bare unpacking into an emptied folder, in seconds.
    double Bare(const std::string& archiveWin) {
        const std::string target = GeneralMod->GetDatabaseTargetFolder(kProgram, dtTiles);
        fs::remove_all(TilesHost());
        ::sync();
        const auto t0 = Clock::now();
        const bool ok = op->UnpackArchive(archiveWin, target, nullptr, nullptr);
        const double t = Seconds(Clock::now() - t0);
        if (!ok) {
            std::fprintf(stderr, "the unpacking failed\n");
            std::exit(1);
        }
        return t;
    }

    fs::path Archive;
};

int64_t UnpackedSize(const fs::path& archive) {
    // What the description would declare: the archive's items' bytes.
    const testutil::ToolResult listed =
        testutil::RunTool({"/usr/bin/env", "7z", "l", "-slt", "-p" + std::string(kArchivePassword), archive.string()});
    int64_t sum = 0;
    std::istringstream lines(listed.out);
    for (std::string line; std::getline(lines, line);)
        if (line.rfind("Size = ", 0) == 0) sum += std::atoll(line.c_str() + 7);
    return sum;
}

// The system's load averages over 1, 5 and 15 minutes, ended by a new line.
void PrintLoadAverage() {
    std::ifstream in("/proc/loadavg");
    std::string one, five, fifteen;
    in >> one >> five >> fifteen;
    std::printf("%s %s %s\n", one.c_str(), five.c_str(), fifteen.c_str());
}

struct Figures {
    double step = 0, bare = 0, tool = 0, stepRatio = 0, bareRatio = 0;
    double longestMs = 0, medianLongestMs = 0;  // the rounds' worst, and their median
    int pumps = 0;
};

Figures RunCase(Bench& b, const Case& c) {
    const fs::path archive = MakeTreeArchive(DataDir(), c.archiveName, kArchivePassword, kSwitches, c.fill);
    b.Archive = archive;
    b.Prepare(archive, UnpackedSize(archive));
    const std::string bareWin = std::string("C:\\bench_in\\") + c.name + ".7z";
    ArchiveInPrefix(archive, bareWin);
    const fs::path toolOut = DataDir() / "tool_step_out";

    std::vector<double> step, bare, tool, stepR, bareR, longest;
    Figures f;
    for (int round = 0; round < g_pairs; ++round) {
        double s = 0, u = 0, x = 0;
        std::function<void()> runs[3] = {
            [&] { x = TimeToolOnce(archive, kArchivePassword, toolOut); },
            [&] {
                s = b.Step(c.models);
                longest.push_back(Seconds(g_gaps.longest) * 1000);
                f.pumps = g_gaps.pumps;
            },
            [&] { u = b.Bare(bareWin); },
        };
        for (int k = 0; k < 3; ++k) runs[(round + k) % 3]();
        step.push_back(s);
        bare.push_back(u);
        tool.push_back(x);
        stepR.push_back(s / x);
        bareR.push_back(u / x);
        std::printf("  %-24s round %d: 7z %.3f s, step %.3f s (%.2f), bare %.3f s (%.2f)\n", c.name, round + 1, x, s,
                    s / x, u, u / x);
        std::fflush(stdout);
    }
    fs::remove_all(b.TilesHost());
    fs::remove_all(toolOut);
    f.step = Median(step);
    f.bare = Median(bare);
    f.tool = Median(tool);
    f.stepRatio = Median(stepR);
    f.bareRatio = Median(bareR);
    f.longestMs = *std::max_element(longest.begin(), longest.end());
    f.medianLongestMs = Median(longest);
    return f;
}

// One step with a 1 GiB archive copy beside the archive in the work folder:
// the longest silent window, its deletion at the end included.
double BigWorkFolder(Bench& b) {
    const Case& c = kCases[0];
    const fs::path archive = MakeTreeArchive(DataDir(), c.archiveName, kArchivePassword, kSwitches, c.fill);
    b.Archive = archive;
    b.Prepare(archive, UnpackedSize(archive));
    const fs::path big = plat::Prefix::Current().ToHost(b.op->GetExtractionWorkFolder() + "Other.7z");
    double worst = 0;
    for (int round = 0; round < 3; ++round) {
        const double t = b.Step(false, [&] {
            std::ofstream out(big, std::ios::binary);
            std::vector<char> block(1 << 20);
            std::mt19937_64 rng(round);
            for (int i = 0; i < 1024; ++i) {
                for (size_t j = 0; j < block.size(); j += 4096) block[j] = static_cast<char>(rng());
                out.write(block.data(), static_cast<std::streamsize>(block.size()));
            }
        });
        const double ms = Seconds(g_gaps.longest) * 1000;
        worst = std::max(worst, ms);
        std::printf("  1 GiB work copy round %d: step %.3f s, %d pumps, longest silent window %.1f ms\n", round + 1, t,
                    g_gaps.pumps, ms);
        std::fflush(stdout);
    }
    fs::remove_all(b.TilesHost());
    return worst;
}

}  // namespace

int main(int argc, char** argv) {
    std::string only, once;
    bool big = true;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--pairs=", 8) == 0) g_pairs = std::max(1, std::atoi(argv[i] + 8));
        else if (std::strncmp(argv[i], "--only=", 7) == 0) only = argv[i] + 7;
        else if (std::strncmp(argv[i], "--once=", 7) == 0) once = argv[i] + 7;
        else if (std::strcmp(argv[i], "--no-big") == 0) big = false;
        else {
            std::fprintf(stderr, "usage: bench_install_step [--pairs=N] [--only=NAME] [--once=NAME] [--no-big]\n");
            return 2;
        }
    }
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    int qargc = 1;
    char name[] = "bench_install_step";
    char* qargv[] = {name, nullptr};
    QApplication app(qargc, qargv);

    const fs::path data = DataDir();
    fs::create_directories(data);
    SetUpPrefix(data);
    TGeneralMod module{TGeneralMod::Bare{}};
    CreateSharedProgressBlocks();
    {
        plat::ui::qt::Renderer renderer;
        // The renderer's pump, timed.
        plat::SetMessagePump([] {
            g_gaps.Pump();
            QCoreApplication::processEvents(QEventLoop::AllEvents);
            plat::ui::qt::RethrowPendingExit();
        });
        Bench b;
        renderer.Bind(b.window.form);
        b.window.form.Show();
        plat::ProcessMessages();

        if (!once.empty()) {
            for (const Case& c : kCases) {
                if (once != c.name) continue;
                b.Archive = MakeTreeArchive(DataDir(), c.archiveName, kArchivePassword, kSwitches, c.fill);
                b.Prepare(b.Archive, UnpackedSize(b.Archive));
                const double t = b.Step(c.models);
                std::printf("%s: step %.3f s, %d pumps, longest silent window %.1f ms, %d models rewritten\n", c.name,
                            t, g_gaps.pumps, Seconds(g_gaps.longest) * 1000, b.engine.ConvertedDwxCount);
                fs::remove_all(b.TilesHost());
            }
        } else {
            std::printf("platform %s, %d rounds per case, load average at start: ",
                        qPrintable(QGuiApplication::platformName()), g_pairs);
            PrintLoadAverage();
            std::vector<std::pair<const Case*, Figures>> all;
            for (const Case& c : kCases)
                if (only.empty() || only == c.name) all.emplace_back(&c, RunCase(b, c));
            const double bigMs = big && only.empty() ? BigWorkFolder(b) : -1;

            std::printf(
                "\nmedians of %d rounds (7z x -mmt=1, the installation step, the bare unpacking; same archive,"
                " same file system):\n",
                g_pairs);
            for (const auto& [c, f] : all)
                std::printf(
                    "  %-24s 7z %7.3f s  step %7.3f s  ratio %.2f   bare %7.3f s  ratio %.2f   longest "
                    "silent window %6.1f ms (median of the rounds' %.1f ms; %d pumps)\n",
                    c->name, f.tool, f.step, f.stepRatio, f.bare, f.bareRatio, f.longestMs, f.medianLongestMs, f.pumps);
            if (bigMs >= 0) std::printf("  longest silent window with a 1 GiB work copy: %.1f ms\n", bigMs);
            std::printf("load average at the end: ");
            PrintLoadAverage();
        }
        b.window.form.Hide();
    }
    ReleaseSharedProgressBlocks();
    return 0;
}
