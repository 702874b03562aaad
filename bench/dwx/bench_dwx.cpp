// Load + Save(203) of a version-204 model file against a plain read + write
// of the same bytes, both in MB/s of input, in the same run. The input (one
// mesh object of 30,000 vertices and 60,000 faces, about 0.9 MB) is made in
// the build folder when it is missing; outputs go beside it. The file system
// and the ratio are printed at the end.
#include "bench/dwx/grid_model.h"
#include "dwx/klasadwx.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <sys/statfs.h>

namespace {

namespace fs = std::filesystem;

const fs::path kDir = DBI_BENCH_DATA_DIR;
const fs::path kInput = kDir / "bench-v204.dwx";

bool MakeInput() {
    if (KlasaDwx::ReadVersion(kInput) == 204) return true;
    // 30,000 vertices, 60,000 faces
    return benchdwx::GridModel(200, 150, 60000, "bench").Save(204, kInput);
}

std::string FileSystemOf(const fs::path& p) {
    struct statfs s;
    if (::statfs(p.c_str(), &s) != 0) return "unknown";
    switch (static_cast<unsigned long>(s.f_type)) {
    case 0xEF53: return "ext2/3/4";
    case 0x01021994: return "tmpfs";
    case 0x58465342: return "xfs";
    case 0x9123683E: return "btrfs";
    case 0x794C7630: return "overlayfs";
    default: {
        char buf[32];
        std::snprintf(buf, sizeof buf, "0x%lx", static_cast<unsigned long>(s.f_type));
        return buf;
    }
    }
}

void BM_LoadSave203(benchmark::State& state) {
    const fs::path out = kDir / "bench-out-203.dwx";
    const auto size = static_cast<std::int64_t>(fs::file_size(kInput));
    for (auto _ : state) {
        KlasaDwx k;
        if (k.Load(kInput) != 204 || !k.Save(203, out)) {
            state.SkipWithError("load or save failed");
            break;
        }
        benchmark::DoNotOptimize(k.Version);
    }
    state.SetBytesProcessed(state.iterations() * size);
}

void BM_PlainReadWrite(benchmark::State& state) {
    const fs::path out = kDir / "bench-out-copy.dwx";
    const auto size = static_cast<std::size_t>(fs::file_size(kInput));
    for (auto _ : state) {
        std::unique_ptr<unsigned char[]> buf(new unsigned char[size]);
        std::FILE* in = std::fopen(kInput.c_str(), "rb");
        const bool read = in && std::fread(buf.get(), 1, size, in) == size;
        if (in) std::fclose(in);
        std::FILE* o = std::fopen(out.c_str(), "wb");
        const bool written = o && std::fwrite(buf.get(), 1, size, o) == size;
        const bool closed = o && std::fclose(o) == 0;
        if (!read || !written || !closed) {
            state.SkipWithError("plain copy failed");
            break;
        }
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(size));
}

// The parts of the conversion, to see where its time goes.
void BM_Load204(benchmark::State& state) {
    const auto size = static_cast<std::int64_t>(fs::file_size(kInput));
    for (auto _ : state) {
        KlasaDwx k;
        if (k.Load(kInput) != 204) {
            state.SkipWithError("load failed");
            break;
        }
    }
    state.SetBytesProcessed(state.iterations() * size);
}

void BM_Encode203(benchmark::State& state) {
    const auto size = static_cast<std::int64_t>(fs::file_size(kInput));
    KlasaDwx k;
    k.Load(kInput);
    std::string out;
    for (auto _ : state) {
        if (!k.Encode(203, out)) {
            state.SkipWithError("encode failed");
            break;
        }
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(state.iterations() * size);
}

// Real time: most of a copy's time is the kernel's, not this process's CPU.
BENCHMARK(BM_LoadSave203)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PlainReadWrite)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Load204)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Encode203)->Unit(benchmark::kMillisecond)->UseRealTime();

// Keeps each benchmark's throughput to print the ratio after the table.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& r : runs) {
            const auto it = r.counters.find("bytes_per_second");
            // One figure per benchmark: the single run's, or the median of repetitions.
            const bool wanted = r.run_type == Run::RT_Iteration ? r.repetitions <= 1 : r.aggregate_name == "median";
            if (wanted && !r.error_occurred && it != r.counters.end()) {
                rates[r.run_name.function_name] = it->second;
            }
        }
    }
    std::map<std::string, double> rates;
};

}  // namespace

int main(int argc, char** argv) {
    if (!MakeInput()) {
        std::fprintf(stderr, "cannot make %s\n", kInput.c_str());
        return 1;
    }
    benchmark::AddCustomContext("input", kInput.string() + " (" + std::to_string(fs::file_size(kInput)) + " bytes)");
    benchmark::AddCustomContext("file system", FileSystemOf(kDir));
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    const auto dwx = reporter.rates.find("BM_LoadSave203");
    const auto plain = reporter.rates.find("BM_PlainReadWrite");
    if (dwx != reporter.rates.end() && plain != reporter.rates.end() && plain->second > 0) {
        std::printf("load+save(203) %.1f MB/s, plain read+write %.1f MB/s, ratio %.2f\n", dwx->second / 1e6,
                    plain->second / 1e6, dwx->second / plain->second);
    }
    return 0;
}
