// How long the window goes without its messages running during long work
// on the one thread:
// - the rewrite of 10,000 version-204 model files (ConvertDwxFilesInTree):
//   the longest gap between two pumps with pacing on the real clock, against
//   the same walk under a clock that stands still (no pump is ever due: the
//   walk as it was before it paced its pumps), in the same run;
// - the copy of a 1 GiB resource out of the executable
//   (ExtractResourceToFile, two bars and the shared blocks): refreshes and
//   CPU time when refreshing by time, against a clock that makes every
//   block due (a refresh after every 32 KB block, as before).
//
//   bench_pacing
//
// The models and the packed file are made in the build folder on the first
// run. Prints every round and the figures compared.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "bench/archive/bench_common.h"
#include "bench/dwx/grid_model.h"
#include "dwx/klasadwx.h"
#include "engine/dodbinstall.h"
#include "engine/message_pacing.h"
#include "engine/myfileop.h"
#include "environment/general_module.h"
#include "platform/app/app.h"
#include "platform/fs/prefix.h"
#include "platform/resources/resources.h"
#include "platform/ui/progress.h"
#include "tests/common/step_clock.h"

namespace fs = std::filesystem;

namespace {

constexpr int kModels = 10000;
constexpr int kModelsPerFolder = 100;
constexpr int kRounds = 3;
constexpr int64_t kResourceSize = int64_t{1} << 30;

const fs::path kData = fs::path(DBI_BENCH_DATA_DIR) / "data";

using Clock = std::chrono::steady_clock;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// A small furniture-sized model: one mesh of 12 x 12 vertices.
bool MakeModel(const fs::path& path) { return benchdwx::GridModel(12, 12, 11 * 11, "seat").Save(204, path); }

// data/models/NN/mNNNNN.dwx, made once; a marker says the set is complete.
fs::path MakeModels() {
    const fs::path dir = kData / "models";
    if (fs::exists(dir / "complete")) return dir;
    fs::remove_all(dir);
    fs::create_directories(dir);
    const fs::path one = kData / "one.dwx";
    if (!MakeModel(one)) {
        std::fprintf(stderr, "cannot make %s\n", one.c_str());
        std::exit(1);
    }
    for (int i = 0; i < kModels; ++i) {
        const fs::path folder = dir / std::to_string(i / kModelsPerFolder);
        fs::create_directories(folder);
        fs::copy_file(one, folder / ("m" + std::to_string(i) + ".dwx"));
    }
    std::ofstream(dir / "complete") << kModels;
    return dir;
}

// data/packed: a small base with one resource of kResourceSize bytes, made once.
fs::path MakePacked() {
    const fs::path packed = kData / "packed";
    if (fs::exists(packed) && fs::file_size(packed) > static_cast<uintmax_t>(kResourceSize)) return packed;
    const fs::path base = kData / "base", payload = kData / "payload";
    std::ofstream(base) << "not an executable, just a base";
    {
        std::ofstream out(payload, std::ios::binary);
        std::vector<char> block(1 << 20);
        for (int64_t done = 0; done < kResourceSize; done += static_cast<int64_t>(block.size())) {
            for (size_t i = 0; i < block.size(); i += 64) block[i] = static_cast<char>((done >> 20) + i);
            out.write(block.data(), static_cast<std::streamsize>(block.size()));
        }
    }
    plat::PackResources(base.string(), packed.string(), {{"DB01FULL", payload.string()}});
    fs::remove(payload);
    return packed;
}

// Every pump: the longest time between two of them, and how many there were.
struct PumpGaps {
    Clock::time_point last;
    Clock::duration longest{};
    int pumps = 0;
    void Start() {
        last = Clock::now();
        longest = {};
        pumps = 0;
    }
    void Pump() {
        const auto now = Clock::now();
        longest = std::max(longest, now - last);
        last = now;
        ++pumps;
    }
};

struct WalkRound {
    double walkMs, longestMs;
    int pumps, converted;
};

// One rewrite of fresh copies of the models; `frozen` stands the clock still.
WalkRound Walk(TDoDbInstallThings& engine, const fs::path& models, const std::string& target, bool frozen) {
    const fs::path host = plat::Prefix::Current().ToHost(target);
    fs::remove_all(host);
    fs::create_directories(host.parent_path());
    fs::copy(models, host, fs::copy_options::recursive);
    fs::remove(host / "complete");
    ::sync();  // the copy's write-back is not timed

    engine.ConvertedDwxCount = 0;
    std::unique_ptr<testutil::StepClock> still;
    if (frozen) still = std::make_unique<testutil::StepClock>(0);
    PumpGaps gaps;
    plat::SetMessagePump([&] { gaps.Pump(); });
    gaps.Start();
    const auto t0 = Clock::now();
    engine.ConvertDwxFilesInTree(target);
    const auto t1 = Clock::now();
    const int during = gaps.pumps;
    gaps.Pump();  // the pump right after the walk closes the last gap
    plat::SetMessagePump({});
    return {Ms(t1 - t0), Ms(gaps.longest), during, engine.ConvertedDwxCount};
}

struct CopyRound {
    double cpuS, wallS;
    int refreshes;
};

// One copy of the resource; `everyBlock` makes every block's refresh due.
CopyRound Copy(MyFileOp& op, const plat::ResourceFile& module, const std::string& target, bool everyBlock) {
    fs::remove(plat::Prefix::Current().ToHost(target));
    std::unique_ptr<testutil::StepClock> clock;
    if (everyBlock) clock = std::make_unique<testutil::StepClock>(dbi_pacing::kPacingIntervalMs);
    plat::ui::ProgressBar mainBar, itemBar;
    mainBar.SetMax(static_cast<float>(kResourceSize) * 2);
    op.InitSharedProgress(kResourceSize, 0, "");
    int pumps = 0;
    plat::SetMessagePump([&] { ++pumps; });
    const std::clock_t c0 = std::clock();
    const auto t0 = Clock::now();
    const int r = op.ExtractResourceToFile(&module, "DB01FULL", target, &mainBar, &itemBar);
    const auto t1 = Clock::now();
    const std::clock_t c1 = std::clock();
    plat::SetMessagePump({});
    if (r != 1 || itemBar.Value() != static_cast<float>(kResourceSize)) {
        std::fprintf(stderr, "the copy failed\n");
        std::exit(1);
    }
    fs::remove(plat::Prefix::Current().ToHost(target));
    // Two pumps while the bars are set up, one after the final refresh.
    return {static_cast<double>(c1 - c0) / CLOCKS_PER_SEC, std::chrono::duration<double>(t1 - t0).count(), pumps - 3};
}

}  // namespace

int main() {
    fs::create_directories(kData);
    archbench::SetUpPrefix(kData);
    TGeneralMod module{TGeneralMod::Bare{}};
    CreateSharedProgressBlocks();

    const fs::path models = MakeModels();
    TDoDbInstallThings engine(std::make_unique<MyFileOp>(), {});
    const std::string target = "C:\\Prog\\dodatki\\W";
    std::printf("rewrite of %d model files of %ju bytes (version 204 to 203), pacing interval %lld ms\n", kModels,
                static_cast<uintmax_t>(fs::file_size(models / "0" / "m0.dwx")),
                static_cast<long long>(dbi_pacing::kPacingIntervalMs));
    double pacedWorst = 0, stillBest = 1e18;
    for (int round = 1; round <= kRounds; ++round) {
        for (const bool frozen : {true, false}) {
            const WalkRound w = Walk(engine, models, target, frozen);
            if (w.converted != kModels) {
                std::fprintf(stderr, "only %d of %d models rewritten\n", w.converted, kModels);
                return 1;
            }
            std::printf("  round %d, %-27s walk %7.1f ms, %4d pumps during it, longest gap %7.1f ms\n", round,
                        frozen ? "clock standing (as before):" : "paced on the real clock:", w.walkMs, w.pumps,
                        w.longestMs);
            if (frozen) stillBest = std::min(stillBest, w.longestMs);
            else pacedWorst = std::max(pacedWorst, w.longestMs);
        }
    }
    fs::remove_all(plat::Prefix::Current().ToHost(target));
    std::printf("longest gap: paced %.1f ms (worst round), as before %.1f ms (best round), ratio %.4f\n", pacedWorst,
                stillBest, pacedWorst / stillBest);
    std::printf("longest gap <= 200 ms: %s\n", pacedWorst <= 200 ? "yes" : "NO");

    const fs::path packed = MakePacked();
    plat::ResourceFile res;
    if (!res.Open(packed.string())) {
        std::fprintf(stderr, "cannot open %s\n", packed.c_str());
        return 1;
    }
    MyFileOp op;
    const std::string copyTarget = "C:\\work\\DB01.7z";
    Copy(op, res, copyTarget, false);  // the resource into the page cache
    std::printf("copy of a %lld-byte resource (%lld blocks of 32 KB), two bars and the shared blocks\n",
                static_cast<long long>(kResourceSize), static_cast<long long>(kResourceSize / MyFileOp::kExtractBlock));
    CopyRound everyBest{1e18, 1e18, 0}, pacedBest{1e18, 1e18, 0};
    for (int round = 1; round <= kRounds; ++round) {
        for (const bool everyBlock : {true, false}) {
            const CopyRound c = Copy(op, res, copyTarget, everyBlock);
            std::printf("  round %d, %-27s %6d refreshes, CPU %.3f s, wall %.3f s\n", round,
                        everyBlock ? "every block (as before):" : "by time:", c.refreshes, c.cpuS, c.wallS);
            CopyRound& best = everyBlock ? everyBest : pacedBest;
            if (c.cpuS < best.cpuS) best = c;
        }
    }
    std::printf("copy CPU, best round: every block %.3f s (%d refreshes), by time %.3f s (%d refreshes), ratio %.3f\n",
                everyBest.cpuS, everyBest.refreshes, pacedBest.cpuS, pacedBest.refreshes,
                pacedBest.cpuS / everyBest.cpuS);
    ReleaseSharedProgressBlocks();
    return pacedWorst <= 200 ? 0 : 1;
}
