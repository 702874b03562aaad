// Start-up of the real installer with a large system.reg (5.7 MB) against a
// small one, in the same run, the two in turn:
// - to the first window: from the start of the program to the moment right
//   before its first window shows (the automation hook's "pause start");
// - a refused run: with another run holding the prefix, from the start of
//   the second program to its message ("box ...").
// Medians of the rounds and their ratios.
//
//   bench_startup [--rounds=N] [SETUP PREFIX]
//
// SETUP and PREFIX: an installer with databases and a prefix with a program
// for them (default: BUILD/demo/setup and BUILD/demo/prefix, as
// scripts/make_demo.sh makes them). The prefixes measured are copies of it,
// made into the build folder. Uses the display it finds (run it under
// xvfb-run for one of its own), else the offscreen platform.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "tests/common/child_process.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

const fs::path kData = fs::path(DBI_BENCH_DATA_DIR) / "startup-data";
constexpr size_t kBigRegistry = 5700000;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

double Median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const size_t m = v.size() / 2;
    return v.size() % 2 ? v[m] : (v[m - 1] + v[m]) / 2;
}

void Run(const std::vector<std::string>& argv) {
    if (testutil::RunTool(argv).code != 0) {
        std::fprintf(stderr, "failed: %s\n", argv.at(1).c_str());
        std::exit(1);
    }
}

// The system's load averages over 1, 5 and 15 minutes, ended by a new line.
void PrintLoadAverage() {
    std::ifstream in("/proc/loadavg");
    std::string one, five, fifteen;
    in >> one >> five >> fifteen;
    std::printf("%s %s %s\n", one.c_str(), five.c_str(), fifteen.c_str());
}

// Keys as Wine writes them for registered classes, until the file has `size` bytes.
std::string Filler(size_t size) {
    std::mt19937_64 rng(57);
    std::string out;
    char guid[64];
    for (int n = 0; out.size() < size; ++n) {
        const uint64_t a = rng(), b = rng();
        std::snprintf(guid, sizeof guid, "{%08X-%04X-%04X-%04X-%012llX}", static_cast<unsigned>(a >> 32),
                      static_cast<unsigned>(a >> 16) & 0xFFFF, static_cast<unsigned>(a) & 0xFFFF,
                      static_cast<unsigned>(b >> 48), static_cast<unsigned long long>(b & 0xFFFFFFFFFFFFull));
        const std::string key =
            std::string("Software\\\\Classes\\\\") + (n % 3 ? "CLSID" : "Wow6432Node\\\\CLSID") + "\\\\" + guid;
        out += "\n[" + key + "] 1733990400\n#time=1db4c7a2f3e5d00\n@=\"Component " + std::to_string(n) +
               "\"\n\"ThreadingModel\"=\"Both\"\n";
        out += "\n[" + key +
               "\\\\InprocServer32] 1733990400\n#time=1db4c7a2f3e5d00\n@=\"C:\\\\windows\\\\system32\\\\comp" +
               std::to_string(n % 400) + ".dll\"\n\"ThreadingModel\"=\"Apartment\"\n";
    }
    return out;
}

// A copy of the prefix; the big one's system.reg grown to kBigRegistry bytes.
fs::path CopyPrefix(const fs::path& from, const std::string& name, bool big) {
    const fs::path to = kData / name;
    fs::remove_all(to);
    fs::create_directories(kData);
    Run({"/usr/bin/env", "cp", "-a", from.string(), to.string()});
    fs::remove(to / ".dbinstall-run.lock");
    if (big) {
        std::ofstream reg(to / "system.reg", std::ios::app | std::ios::binary);
        const std::string more = Filler(kBigRegistry - fs::file_size(from / "system.reg"));
        reg.write(more.data(), static_cast<std::streamsize>(more.size()));
    }
    return to;
}

// One run of the installer, driven through its automation hook.
class Installer {
public:
    Installer(const fs::path& setup, const fs::path& prefix, int n) {
        const fs::path scenario = kData / ("run" + std::to_string(n % 4));
        fs::create_directories(scenario / "runtime");
        fs::permissions(scenario / "runtime", fs::perms::owner_all, fs::perm_options::replace);
        std::map<std::string, std::string> env = {
            {"LANG", "C.UTF-8"},
            {"LC_ALL", ""},
            {"LC_MESSAGES", ""},
            {"WINEPREFIX", prefix.string()},
            {"XDG_DATA_HOME", (scenario / "data").string()},
            {"XDG_RUNTIME_DIR", (scenario / "runtime").string()},
            {"DBINSTALL_SHM_SUFFIX", "_bstart" + std::to_string(getpid()) + "_" + std::to_string(n)},
            {"DBINSTALL_AUTOMATION", "3,4"}};
        if (!std::getenv("DISPLAY")) env["QT_QPA_PLATFORM"] = "offscreen";
        testutil::Pipe events;
        testutil::Child::Options o;
        o.env = testutil::Environment(env);
        o.out = scenario / "stdout.txt";
        o.err = scenario / "stderr.txt";
        o.append = false;
        o.fds = {{3, commands_.Read()}, {4, events.Write()}};
        start_ = Clock::now();
        child_ = std::make_unique<testutil::Child>(std::vector<std::string>{setup.string()}, o);
        commands_.CloseRead();
        events.CloseWrite();
        events_ = testutil::LineReader(events.TakeRead());
    }
    ~Installer() {
        commands_.CloseWrite();
        child_->Stop();
    }
    // Milliseconds from the start to the first event starting with `prefix`.
    double Until(const std::string& prefix) {
        const auto deadline = Clock::now() + std::chrono::seconds(60);
        while (auto line = events_.Next(deadline)) {
            if (line->rfind(prefix, 0) == 0) return Ms(Clock::now() - start_);
        }
        std::fprintf(stderr, "no event \"%s\"\n", prefix.c_str());
        std::exit(1);
    }

private:
    testutil::Pipe commands_;
    testutil::LineReader events_;
    std::unique_ptr<testutil::Child> child_;
    Clock::time_point start_;
};

}  // namespace

int main(int argc, char** argv) {
    int rounds = 9;
    std::vector<std::string> paths;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--rounds=", 9) == 0) rounds = std::max(1, std::atoi(argv[i] + 9));
        else paths.push_back(argv[i]);
    }
    const fs::path demo = fs::path(DBI_BENCH_BUILD_DIR) / "demo";
    const fs::path setup = paths.size() > 0 ? fs::path(paths[0]) : demo / "setup";
    const fs::path prefix = paths.size() > 1 ? fs::path(paths[1]) : demo / "prefix";
    if (!fs::exists(setup) || !fs::exists(prefix / "system.reg")) {
        std::fprintf(stderr, "no installer or prefix (make them with scripts/make_demo.sh BUILD)\n");
        return 2;
    }
    const fs::path small = CopyPrefix(prefix, "small", false), big = CopyPrefix(prefix, "big", true);
    std::printf("%s; system.reg %ju bytes against %ju; %d rounds; load average at start: ", setup.c_str(),
                static_cast<uintmax_t>(fs::file_size(big / "system.reg")),
                static_cast<uintmax_t>(fs::file_size(small / "system.reg")), rounds);
    std::fflush(stdout);
    PrintLoadAverage();

    std::vector<double> firstSmall, firstBig, firstRatio, refusedSmall, refusedBig, refusedRatio;
    int n = 0;
    for (int round = 0; round < rounds; ++round) {
        double first[2] = {0, 0}, refused[2] = {0, 0};
        for (int k = 0; k < 2; ++k) {
            const int which = (round + k) % 2;  // 0 small, 1 big
            const fs::path& p = which ? big : small;
            Installer holder(setup, p, n++);
            first[which] = holder.Until("pause start");
            Installer second(setup, p, n++);
            refused[which] = second.Until("box ");
        }
        firstSmall.push_back(first[0]);
        firstBig.push_back(first[1]);
        firstRatio.push_back(first[1] / first[0]);
        refusedSmall.push_back(refused[0]);
        refusedBig.push_back(refused[1]);
        refusedRatio.push_back(refused[1] / refused[0]);
        std::printf(
            "  round %d: first window %.1f ms (small) %.1f ms (big); refused run's message %.1f ms (small) "
            "%.1f ms (big)\n",
            round + 1, first[0], first[1], refused[0], refused[1]);
        std::fflush(stdout);
    }
    std::printf(
        "medians: first window %.1f ms small, %.1f ms big, ratio %.2f; refused run's message %.1f ms small, "
        "%.1f ms big, ratio %.2f\nload average at the end: ",
        Median(firstSmall), Median(firstBig), Median(firstRatio), Median(refusedSmall), Median(refusedBig),
        Median(refusedRatio));
    std::fflush(stdout);
    PrintLoadAverage();
    fs::remove_all(small);
    fs::remove_all(big);
    return 0;
}
