// Unpacking a ~200 MB 7z archive through the archive layer (decoding on the
// calling thread) against the 7z program, single-threaded and as it likes.
//
//   bench_archive [7z switches for the archive]
//
// The input (400 files of 500 KB, half random bytes, half text) and the
// archive are made once into the build folder; an archive made with other
// switches gets a name of its own. Prints the best of 3 runs of each and
// the two ratios.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "platform/archive/archive.h"
#include "platform/archive/library_path.h"
#include "platform/fs/prefix.h"

namespace fs = std::filesystem;

namespace {

const char* kPassword = "paper_lantern_orchard";
constexpr int kFiles = 400;
constexpr size_t kFileSize = 500 * 1000;
constexpr int kRounds = 3;

std::string Quote(const std::string& s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

void Run(const std::string& cmd) {
    if (std::system((cmd + " >/dev/null").c_str()) != 0) {
        std::fprintf(stderr, "failed: %s\n", cmd.c_str());
        std::exit(1);
    }
}

void MakeInput(const fs::path& src) {
    if (fs::exists(src / "done")) return;
    std::printf("making the input in %s ...\n", src.c_str());
    fs::create_directories(src);
    std::mt19937_64 rng(42);
    static const char* words[] = {"lorem ", "ipsum ", "dolor ", "sit ", "amet\n", "catalogue ", "index ", "record "};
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
        std::snprintf(dirName, sizeof dirName, "d%d", i % 10);
        std::snprintf(fileName, sizeof fileName, "f%d.bin", i);
        fs::create_directories(src / dirName);
        std::ofstream(src / dirName / fileName, std::ios::binary).write(buf.data(), kFileSize);
    }
    std::ofstream(src / "done") << "ok\n";
}

double Seconds(const std::function<void()>& work, const fs::path& out) {
    double best = 1e9;
    for (int r = 0; r < kRounds; ++r) {
        fs::remove_all(out);
        const auto t0 = std::chrono::steady_clock::now();
        work();
        const auto t1 = std::chrono::steady_clock::now();
        best = std::min(best, std::chrono::duration<double>(t1 - t0).count());
    }
    fs::remove_all(out);
    return best;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string switches = argc > 1 ? argv[1] : "-mhe=on";
    const fs::path data = fs::path(DBI_BENCH_DATA_DIR) / "archive-data";
    const fs::path src = data / "input";
    MakeInput(src);

    std::string tag = "default";
    if (argc > 1) tag = std::to_string(std::hash<std::string>{}(switches));
    const fs::path archive = data / ("bench-" + tag + ".7z");
    if (!fs::exists(archive)) {
        std::printf("making %s with 7z a -p... %s ...\n", archive.c_str(), switches.c_str());
        Run("cd " + Quote(src.string()) + " && 7z a -bd -y -p" + kPassword + " " + switches + " " +
            Quote(archive.string() + ".tmp.7z") + " d0 d1 d2 d3 d4 d5 d6 d7 d8 d9");
        fs::rename(archive.string() + ".tmp.7z", archive);
    }

    // A prefix of the benchmark's own, with the library in its system folder.
    const fs::path prefix = data / "prefix";
    fs::create_directories(data / "z");
    setenv("WINEPREFIX", prefix.c_str(), 1);
    setenv("XDG_DATA_HOME", (data / "xdg").c_str(), 1);
    plat::Prefix::CreateSkeleton(prefix.string(), (data / "z").string());
    plat::Prefix::Reset();
    const fs::path system = plat::Prefix::Current().ToHost(plat::ArchiveLibrarySystemFolder());
    const fs::path lib = system / plat::kArchiveLibraryFileName;  // replaced, never overwritten in place
    fs::copy_file(DBI_BENCH_LIB7Z, lib.string() + ".new", fs::copy_options::overwrite_existing);
    fs::rename(lib.string() + ".new", lib);

    const std::string target = "C:\\bench_out";
    const fs::path layerOut = plat::Prefix::Current().ToHost(target);
    const fs::path toolOut = data / "tool_out";

    uint64_t bytes = 0;
    const double layer = Seconds(
        [&] {
            const int fd = ::open(archive.c_str(), O_RDONLY | O_CLOEXEC);
            plat::FdArchiveSource source(fd);
            plat::SevenZipArchive arc(source);
            arc.SetPassword(kPassword);
            arc.ListFiles();
            bytes = 0;
            for (uint32_t i = 0; i < arc.ItemCount(); ++i) bytes += arc.FileSize(i);
            arc.OnExtract = [](uint32_t, const std::string&) { return true; };
            arc.OnProgress = [](int64_t, int64_t) {};
            arc.ExtractAll(target);
            ::close(fd);
        },
        layerOut);
    const std::string x = "7z x -bd -y -p" + std::string(kPassword) + " -o" + Quote(toolOut.string()) + " " +
                          Quote(archive.string());
    const double single = Seconds([&] { Run(x + " -mmt=1"); }, toolOut);
    const double multi = Seconds([&] { Run(x); }, toolOut);

    std::printf("archive: %s (%.1f MB packed, %.1f MB unpacked), made with: 7z a -p<password> %s\n", archive.c_str(),
                static_cast<double>(fs::file_size(archive)) / 1e6, static_cast<double>(bytes) / 1e6, switches.c_str());
    std::printf("best of %d: layer %.3f s, 7z x -mmt=1 %.3f s, 7z x %.3f s\n", kRounds, layer, single, multi);
    std::printf("ratio layer / (7z x -mmt=1): %.2f\n", layer / single);
    std::printf("ratio layer / (7z x):        %.2f\n", layer / multi);
    return 0;
}
