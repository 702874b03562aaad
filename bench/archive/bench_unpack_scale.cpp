// How MyFileOp::UnpackArchive scales with the number of files and their
// layout, against `7z x -mmt=1` on the same archive in the same run.
//
// Each benchmark is a series of paired runs: the unpacking and the 7z
// program one right after the other (which goes first alternates), each into
// an emptied folder of the same file system, with earlier writes flushed
// before the clock starts. The figures are the medians of the pairs:
//   10,000 files of 10 KB in one folder, and in 60 folders;
//   a catalogue-like mix of 400 files, 195 MB (pictures of 0.2-2 MB of
//   incompressible bytes, text files, structured binary files);
//   2,000 and 16,000 small files in one folder, each against 7z, and as
//   time per file, the two sizes paired with each other;
//   10,000 tiny files of 200 bytes in one folder, and each in a folder of
//   its own.
//
//   bench_unpack_scale [--pairs=N] [Google Benchmark flags]   (N >= 1, default 7)
//
// The archives (password-protected, encrypted headers, as the carried ones)
// are made into the build folder on the first run.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <system_error>
#include <vector>

#include "bench/archive/bench_common.h"
#include "engine/archive_password.h"
#include "engine/myfileop.h"
#include "environment/general_module.h"
#include "platform/fs/prefix.h"
#include "platform/ui/progress.h"

namespace fs = std::filesystem;
using namespace archbench;

namespace {

int g_pairs = 7;
const char* kSwitches = "-mhe=on";

// 400 files, about 195 MB: 150 pictures of 0.2-2 MB, 150 text files,
// 100 structured binary files.
void FillMix(const fs::path& src) {
    std::mt19937_64 rng(77);
    size_t total = FillPicturesAndDescriptions(src, rng);
    // The models make up the rest of 195 MB.
    const size_t left = total < 195000000 ? 195000000 - total : 100000;
    for (int i = 0; i < 100; ++i)
        WriteBytes(src / "Modele" / ("model_" + std::to_string(i) + ".dwx"), StructuredBytes(rng, left / 100));
}

struct Scenario {
    const char* name;
    int files;
    std::function<void(const fs::path&)> fill;
};

struct Result {
    int files = 0;
    double ours = 0, tool = 0, ratio = 0;  // medians
};
std::map<std::string, Result> g_results;

double Median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const size_t m = v.size() / 2;
    return v.size() % 2 ? v[m] : (v[m - 1] + v[m]) / 2;
}

const std::string kTarget = "C:\\bench_scale_out";

// The scenario's archive, made on the first run, and its Windows path in the prefix.
fs::path ScenarioArchive(const Scenario& sc, std::string& archiveWin) {
    const fs::path archive =
        MakeTreeArchive(DataDir(), std::string("scale-") + sc.name, kArchivePassword, kSwitches, sc.fill);
    archiveWin = std::string("C:\\bench_in\\") + sc.name + ".7z";
    ArchiveInPrefix(archive, archiveWin);
    return archive;
}

// One unpacking into an emptied target folder, in seconds.
double TimeOurs(benchmark::State& state, MyFileOp& op, const std::string& archiveWin) {
    fs::remove_all(plat::Prefix::Current().ToHost(kTarget));
    ::sync();  // the write-back of earlier runs is not timed
    plat::ui::ProgressBar mainBar, itemBar;
    mainBar.SetMax(1e9f);
    op.InitSharedProgress(1000000000, 0, "");
    const auto t0 = std::chrono::steady_clock::now();
    const bool ok = op.UnpackArchive(archiveWin, kTarget, &mainBar, &itemBar);
    const double t = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    if (!ok) state.SkipWithError("UnpackArchive failed");
    return t;
}

// The two runs of a pair, the first one first in even pairs and second in
// odd ones, so that neither gains from what the other leaves in the caches.
template <class First, class Second>
void InTurn(int pair, First first, Second second) {
    if (pair % 2 == 0) {
        first();
        second();
    } else {
        second();
        first();
    }
}

void RunScenario(benchmark::State& state, const Scenario& sc) {
    std::string archiveWin;
    const fs::path archive = ScenarioArchive(sc, archiveWin);
    const fs::path ourOut = plat::Prefix::Current().ToHost(kTarget);
    const fs::path toolOut = DataDir() / "tool_scale_out";

    MyFileOp op;
    std::vector<double> ours, tool, ratios;
    int pair = 0;
    for (auto _ : state) {
        double t = 0, x = 0;
        InTurn(
            pair++, [&] { t = TimeOurs(state, op, archiveWin); },
            [&] { x = TimeToolOnce(archive, kArchivePassword, toolOut); });
        state.SetIterationTime(t);
        ours.push_back(t);
        tool.push_back(x);
        ratios.push_back(t / x);
    }
    fs::remove_all(ourOut);
    fs::remove_all(toolOut);
    Result r;
    r.files = sc.files;
    r.ours = Median(ours);
    r.tool = Median(tool);
    r.ratio = Median(ratios);
    g_results[sc.name] = r;
    state.counters["7z_mmt1_s"] = r.tool;
    state.counters["ratio"] = r.ratio;
    state.counters["us_per_file"] = r.ours / sc.files * 1e6;
}

const Scenario kScenarios[] = {
    {"one_folder_10000", 10000, [](const fs::path& src) { FillFiles(src, 10000, 10000, 1); }},
    {"sixty_folders_10000", 10000, [](const fs::path& src) { FillFiles(src, 10000, 10000, 60); }},
    {"mix_400", 400, FillMix},
    {"one_folder_2000", 2000, [](const fs::path& src) { FillFiles(src, 2000, 200, 1); }},
    {"one_folder_16000", 16000, [](const fs::path& src) { FillFiles(src, 16000, 200, 1); }},
    // Tiny files, where the cost per item rather than per byte shows.
    {"tiny_one_folder_10000", 10000, [](const fs::path& src) { FillFiles(src, 10000, 200, 1); }},
    {"tiny_own_folders_10000", 10000, [](const fs::path& src) { FillFiles(src, 10000, 200, 10000); }},
};

// Time per file in one folder: 2,000 and 16,000 small files unpacked one
// right after the other (which goes first alternates); the figure is the
// median of the pairs' ratios of time per file.
double g_perFileSmall = 0, g_perFileLarge = 0, g_perFileRatio = 0;

void RunPerFile(benchmark::State& state) {
    const Scenario& small = kScenarios[3];
    const Scenario& large = kScenarios[4];
    std::string smallWin, largeWin;
    ScenarioArchive(small, smallWin);
    ScenarioArchive(large, largeWin);
    MyFileOp op;
    std::vector<double> a, b, ratios;
    int pair = 0;
    for (auto _ : state) {
        double ts = 0, tl = 0;
        InTurn(
            pair++, [&] { ts = TimeOurs(state, op, smallWin); }, [&] { tl = TimeOurs(state, op, largeWin); });
        state.SetIterationTime(ts + tl);
        a.push_back(ts / small.files);
        b.push_back(tl / large.files);
        ratios.push_back((tl / large.files) / (ts / small.files));
    }
    fs::remove_all(plat::Prefix::Current().ToHost(kTarget));
    g_perFileSmall = Median(a);
    g_perFileLarge = Median(b);
    g_perFileRatio = Median(ratios);
    state.counters["per_file_ratio"] = g_perFileRatio;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<char*> args;
    for (int i = 0; i < argc; ++i) {
        if (i > 0 && std::strncmp(argv[i], "--pairs=", 8) == 0) {
            g_pairs = std::max(1, std::atoi(argv[i] + 8));
            continue;
        }
        args.push_back(argv[i]);
    }
    int n = static_cast<int>(args.size());

    const fs::path data = DataDir();
    fs::create_directories(data);
    SetUpPrefix(data);
    TGeneralMod module{TGeneralMod::Bare{}};
    CreateSharedProgressBlocks();

    for (const Scenario& sc : kScenarios)
        benchmark::RegisterBenchmark(sc.name, [&sc](benchmark::State& state) { RunScenario(state, sc); })
            ->Iterations(g_pairs)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("per_file_2000_vs_16000", RunPerFile)
        ->Iterations(g_pairs)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
    benchmark::Initialize(&n, args.data());
    if (benchmark::ReportUnrecognizedArguments(n, args.data())) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    ReleaseSharedProgressBlocks();

    std::printf("\nmedians of %d paired runs (UnpackArchive vs 7z x -mmt=1 on the same archive):\n", g_pairs);
    for (const auto& [name, r] : g_results)
        std::printf("  %-20s UnpackArchive %8.3f s   7z x -mmt=1 %8.3f s   ratio %.2f\n", name.c_str(), r.ours, r.tool,
                    r.ratio);
    if (g_perFileRatio > 0)
        std::printf(
            "time per file in one folder (medians of %d pairs): %.1f us at 2,000 files, %.1f us at 16,000 "
            "files, ratio %.2f\n",
            g_pairs, g_perFileSmall * 1e6, g_perFileLarge * 1e6, g_perFileRatio);
    return 0;
}
