/*
 * Builds the benchmarks' inputs and archives, sets up their prefix, and times runs. Inputs come
 * from seeded generators, so each remade tree has the same bytes. Archives are made by running the
 * 7z program through the shell and are kept in the data folder between runs, each under a name of
 * its own. SetUpPrefix has to run before ArchiveInPrefix and before any ToHost call, because those
 * use the prefix it resets. Seconds and TimeTool keep the best of kRounds runs and empty the
 * output folder around each one.
 */
#include "bench/archive/bench_common.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>

#include <unistd.h>

#include "platform/archive/library_path.h"
#include "platform/fs/prefix.h"
#include "tests/common/child_process.h"

namespace fs = std::filesystem;

namespace archbench {

// Each embedded quote becomes '\'' (close, escaped quote, reopen), so it's turns into 'it'\''s'
// and the shell reads it as one word.
std::string Quote(const std::string& s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

void Run(const std::string& cmd) {
    // Its complaints go where ours go.
    testutil::Child::Options o;
    o.out = "/dev/null";
    o.fds = {{2, 2}};
    // A non-zero exit code ends the whole program with status 1, so callers never see a failure
    // returned.
    if (testutil::RunTool({"/bin/sh", "-c", cmd}, o, std::chrono::hours(2)).code != 0) {
        std::fprintf(stderr, "failed: %s\n", cmd.c_str());
        std::exit(1);
    }
}

fs::path DataDir() { return fs::path(DBI_BENCH_DATA_DIR) / "archive-data"; }

fs::path MakeInput(const fs::path& data) {
    const fs::path src = data / "input";
    // The marker is written last, so a run that stops partway leaves no marker and the next run
    // writes every file again.
    if (fs::exists(src / "done")) return src;
    std::printf("making the input in %s ...\n", src.c_str());
    fs::create_directories(src);
    std::mt19937_64 rng(42);
    static const char* words[] = {"lorem ", "ipsum ", "dolor ", "sit ", "amet\n", "catalogue ", "index ", "record "};
    // An odd file leaves buf at kFileSize bytes again, so the next even file's memcpy stays in
    // range; kFileSize is a multiple of 8, so every byte is overwritten.
    std::string buf(kFileSize, '\0');
    for (int i = 0; i < kFiles; ++i) {
        if (i % 2 == 0) {
            for (size_t j = 0; j + 8 <= kFileSize; j += 8) {
                const uint64_t v = rng();
                std::memcpy(&buf[j], &v, 8);
            }
        } else {
            buf.clear();
            while (buf.size() < kFileSize) buf += words[rng() % 8];
            buf.resize(kFileSize);
        }
        char dirName[16], fileName[32];
        // i % 10 puts the 400 files into d0..d9, 40 in each.
        std::snprintf(dirName, sizeof dirName, "d%d", i % 10);
        std::snprintf(fileName, sizeof fileName, "f%d.bin", i);
        fs::create_directories(src / dirName);
        std::ofstream(src / dirName / fileName, std::ios::binary).write(buf.data(), kFileSize);
    }
    std::ofstream(src / "done") << "ok\n";
    return src;
}

fs::path MakeArchive(const fs::path& data, const std::string& name, const std::string& password,
                     const std::string& switches, bool defaultSwitches) {
    const fs::path src = MakeInput(data);
    // Each distinct switch string gets a name from its hash, so archives made with different
    // switches do not replace each other.
    const std::string tag = defaultSwitches ? "default" : std::to_string(std::hash<std::string>{}(switches));
    const fs::path archive = data / (name + "-" + tag + ".7z");
    if (!fs::exists(archive)) {
        std::printf("making %s with 7z a -p<password> %s ...\n", archive.c_str(), switches.c_str());
        // 7z writes under a temporary name, so a run that stops partway never leaves a file that
        // the exists check would accept.
        Run("cd " + Quote(src.string()) + " && 7z a -bd -y -p" + password + " " + switches + " " +
            Quote(archive.string() + ".tmp.7z") + " d0 d1 d2 d3 d4 d5 d6 d7 d8 d9");
        fs::rename(archive.string() + ".tmp.7z", archive);
    }
    return archive;
}

fs::path MakeTreeArchive(const fs::path& data, const std::string& name, const std::string& password,
                         const std::string& switches, const std::function<void(const fs::path&)>& fill) {
    const fs::path archive = data / (name + ".7z");
    // The cache goes by name only, so changing the switches or the fill keeps the old archive
    // until it is deleted.
    if (fs::exists(archive)) return archive;
    const fs::path src = data / (name + "-input");
    // This clears what an earlier run left behind when it stopped before cleaning up.
    fs::remove_all(src);
    fs::create_directories(src);
    std::printf("making %s with 7z a -p<password> %s ...\n", archive.c_str(), switches.c_str());
    // The message is flushed before the slow fill and pack.
    std::fflush(stdout);
    fill(src);
    Run("cd " + Quote(src.string()) + " && 7z a -bd -y -p" + password + " " + switches + " " +
        Quote(archive.string() + ".tmp.7z") + " .");
    fs::rename(archive.string() + ".tmp.7z", archive);
    fs::remove_all(src);
    return archive;
}

void WriteBytes(const fs::path& file, const std::string& bytes) {
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string RandomBytes(std::mt19937_64& rng, size_t n) {
    std::string b(n, '\0');
    for (size_t j = 0; j < n; j += 8) {
        const uint64_t v = rng();
        // The last draw is cut to fit: for n = 10, the second value gives only 2 bytes.
        std::memcpy(&b[j], &v, std::min<size_t>(8, n - j));
    }
    return b;
}

std::string TextBytes(std::mt19937_64& rng, size_t n) {
    static const char* words[] = {"[info]\n", "BAZA=Kafel ", "material ", "colour=", "0.75 ",      "gloss\n",
                                  "tile ",    "catalogue ",  "index ",    "record ", "width=600\n"};
    std::string b;
    while (b.size() < n) b += words[rng() % std::size(words)];
    b.resize(n);
    return b;
}

// Records of a few floats and counters, as model files hold them.
std::string StructuredBytes(std::mt19937_64& rng, size_t n) {
    std::string b;
    // A record is 28 bytes where float has 4 bytes, so the loop overshoots by at most 27 and the
    // reserve avoids regrowth before the trim.
    b.reserve(n + 32);
    uint32_t counter = 0;
    while (b.size() < n) {
        // The first two values are multiples of 0.25 in [0, 999.75]; the third cycles through
        // 0..96.
        const float rec[6] = {static_cast<float>(rng() % 4000) * 0.25f,
                              static_cast<float>(rng() % 4000) * 0.25f,
                              static_cast<float>(counter % 97),
                              1.0f,
                              0.0f,
                              -1.0f};
        b.append(reinterpret_cast<const char*>(rec), sizeof rec);
        b.append(reinterpret_cast<const char*>(&counter), sizeof counter);
        ++counter;
    }
    b.resize(n);
    return b;
}

// n files of `size` bytes, half random, half text, spread over `folders`
// folders ("" for one: the files lie in the archive's root folder's
// sub-folder "pics").
void FillFiles(const fs::path& src, int n, size_t size, int folders) {
    // Seeding from n and folders gives each layout its own bytes, the same on every run.
    std::mt19937_64 rng(1234 + static_cast<uint64_t>(n) + static_cast<uint64_t>(folders));
    for (int i = 0; i < n; ++i) {
        // Any folders value of 1 or less takes the first branch, so i % folders is never taken
        // with zero.
        const fs::path dir = folders <= 1 ? src / "pics" : src / ("group" + std::to_string(i % folders));
        char name[32];
        // Odd i gets text as .txt, even i gets random bytes as .jpg, for example Tile_00007.txt.
        std::snprintf(name, sizeof name, "Tile_%05d.%s", i, i % 2 ? "txt" : "jpg");
        WriteBytes(dir / name, i % 2 ? TextBytes(rng, size) : RandomBytes(rng, size));
    }
}

size_t FillPicturesAndDescriptions(const fs::path& src, std::mt19937_64& rng) {
    size_t total = 0;
    for (int i = 0; i < 150; ++i) {
        // rng() % 1800001 spans 0..1800000, so the sizes run from 200000 to 2000000 inclusive.
        const size_t size = 200000 + static_cast<size_t>(rng() % 1800001);
        total += size;
        WriteBytes(src / "Textures" / ("Plytka_" + std::to_string(i) + ".jpg"), RandomBytes(rng, size));
    }
    for (int i = 0; i < 150; ++i) {
        // Sizes run from 2000 to 61999.
        const size_t size = 2000 + static_cast<size_t>(rng() % 60000);
        total += size;
        WriteBytes(src / "Opisy" / ("opis_" + std::to_string(i) + ".ini"), TextBytes(rng, size));
    }
    return total;
}

void SetUpPrefix(const fs::path& data) {
    const fs::path prefix = data / "prefix";
    fs::create_directories(data / "z");
    setenv("WINEPREFIX", prefix.c_str(), 1);
    setenv("XDG_DATA_HOME", (data / "xdg").c_str(), 1);
    // The pid in the suffix keeps two benchmark processes from sharing shared-memory names.
    setenv("DBINSTALL_SHM_SUFFIX", ("_bench" + std::to_string(getpid())).c_str(), 1);
    plat::Prefix::CreateSkeleton(prefix.string(), (data / "z").string());
    plat::Prefix::Reset();
    const fs::path system = plat::Prefix::Current().ToHost(plat::ArchiveLibrarySystemFolder());
    const fs::path lib = system / plat::kArchiveLibraryFileName;  // replaced, never overwritten in place
    fs::copy_file(DBI_BENCH_LIB7Z, lib.string() + ".new", fs::copy_options::overwrite_existing);
    // The rename swaps in a full copy in one step.
    fs::rename(lib.string() + ".new", lib);
}

double Seconds(const std::function<void()>& work, const fs::path& out) {
    // Any measured time is smaller than this start.
    double best = 1e9;
    for (int r = 0; r < kRounds; ++r) {
        // The removal happens before the clock starts, so only the work is timed, and each run
        // writes into an empty folder.
        fs::remove_all(out);
        const auto t0 = std::chrono::steady_clock::now();
        work();
        const auto t1 = std::chrono::steady_clock::now();
        best = std::min(best, std::chrono::duration<double>(t1 - t0).count());
    }
    fs::remove_all(out);
    return best;
}

double TimeToolOnce(const fs::path& archive, const std::string& password, const fs::path& out) {
    fs::remove_all(out);
    ::sync();  // the write-back of earlier runs is not timed
    const std::string x =
        "7z x -bd -y -mmt=1 -p" + password + " -o" + Quote(out.string()) + " " + Quote(archive.string());
    const auto t0 = std::chrono::steady_clock::now();
    Run(x);
    const auto t1 = std::chrono::steady_clock::now();
    return std::chrono::duration<double>(t1 - t0).count();
}

ToolTimes TimeTool(const fs::path& archive, const std::string& password, const fs::path& out) {
    const std::string x = "7z x -bd -y -p" + password + " -o" + Quote(out.string()) + " " + Quote(archive.string());
    ToolTimes t;
    // Unlike TimeToolOnce, no sync comes before these rounds.
    t.single = Seconds([&] { Run(x + " -mmt=1"); }, out);
    t.multi = Seconds([&] { Run(x); }, out);
    return t;
}

fs::path ArchiveInPrefix(const fs::path& archive, const std::string& win) {
    const fs::path host = plat::Prefix::Current().ToHost(win);
    fs::create_directories(host.parent_path());
    // The file is reused when its size matches, so a changed archive of exactly the same size is
    // kept.
    if (!fs::exists(host) || fs::file_size(host) != fs::file_size(archive)) {
        fs::remove(host);
        std::error_code ec;
        // A hard link fails across file systems, so a copy is made then.
        fs::create_hard_link(archive, host, ec);
        if (ec) fs::copy_file(archive, host);
    }
    return host;
}

}  // namespace archbench
