// Unpacking a ~200 MB 7z archive through MyFileOp::UnpackArchive (the
// library on the calling thread, the progress handlers driving two bars and
// the shared blocks) against the 7z program, single-threaded and as it likes.
//
//   bench_unpack [7z switches for the archive]     (default: -mhe=on)
//
// The input (400 files of 500 KB, half random bytes, half text) and the
// archive are made once into the build folder; an archive made with other
// switches gets a name of its own. Prints the best of 3 runs of each and
// the two ratios.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>

#include "engine/archive_password.h"
#include "engine/myfileop.h"
#include "environment/general_module.h"
#include "platform/archive/library_path.h"
#include "platform/fs/prefix.h"
#include "platform/ui/progress.h"

namespace fs = std::filesystem;

namespace {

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
    const fs::path archive = data / ("unpack-" + tag + ".7z");
    if (!fs::exists(archive)) {
        std::printf("making %s with 7z a -p<password> %s ...\n", archive.c_str(), switches.c_str());
        Run("cd " + Quote(src.string()) + " && 7z a -bd -y -p" + kArchivePassword + " " + switches + " " +
            Quote(archive.string() + ".tmp.7z") + " d0 d1 d2 d3 d4 d5 d6 d7 d8 d9");
        fs::rename(archive.string() + ".tmp.7z", archive);
    }

    // A prefix of the benchmark's own, with the library in its system folder,
    // and progress blocks of its own.
    const fs::path prefix = data / "prefix";
    fs::create_directories(data / "z");
    setenv("WINEPREFIX", prefix.c_str(), 1);
    setenv("XDG_DATA_HOME", (data / "xdg").c_str(), 1);
    setenv("DBINSTALL_SHM_SUFFIX", ("_bench" + std::to_string(getpid())).c_str(), 1);
    plat::Prefix::CreateSkeleton(prefix.string(), (data / "z").string());
    plat::Prefix::Reset();
    const fs::path system = plat::Prefix::Current().ToHost(plat::ArchiveLibrarySystemFolder());
    const fs::path lib = system / plat::kArchiveLibraryFileName;  // replaced, never overwritten in place
    fs::copy_file(DBI_BENCH_LIB7Z, lib.string() + ".new", fs::copy_options::overwrite_existing);
    fs::rename(lib.string() + ".new", lib);
    TGeneralMod module{TGeneralMod::Bare{}};
    CreateSharedProgressBlocks();

    // The archive lies in the prefix, as the copy in the work folder would.
    const std::string archiveWin = "C:\\bench_in\\db.7z";
    const fs::path archiveHost = plat::Prefix::Current().ToHost(archiveWin);
    fs::create_directories(archiveHost.parent_path());
    if (!fs::exists(archiveHost) || fs::file_size(archiveHost) != fs::file_size(archive)) {
        fs::remove(archiveHost);
        std::error_code ec;
        fs::create_hard_link(archive, archiveHost, ec);
        if (ec) fs::copy_file(archive, archiveHost);
    }
    const std::string target = "C:\\bench_out";
    const fs::path engineOut = plat::Prefix::Current().ToHost(target);
    const fs::path toolOut = data / "tool_out";

    MyFileOp op;
    bool ok = true;
    const double engine = Seconds(
        [&] {
            plat::ui::ProgressBar mainBar, itemBar;
            mainBar.SetMax(1e9f);
            op.InitSharedProgress(static_cast<int64_t>(kFiles * kFileSize), 0, "");
            ok = op.UnpackArchive(archiveWin, target, &mainBar, &itemBar) && ok;
        },
        engineOut);
    const std::string x = "7z x -bd -y -p" + std::string(kArchivePassword) + " -o" + Quote(toolOut.string()) + " " +
                          Quote(archive.string());
    const double single = Seconds([&] { Run(x + " -mmt=1"); }, toolOut);
    const double multi = Seconds([&] { Run(x); }, toolOut);
    ReleaseSharedProgressBlocks();

    std::printf("archive: %s (%.1f MB packed, %.1f MB unpacked), made with: 7z a -p<password> %s\n", archive.c_str(),
                static_cast<double>(fs::file_size(archive)) / 1e6, static_cast<double>(kFiles * kFileSize) / 1e6,
                switches.c_str());
    std::printf("UnpackArchive %s\n", ok ? "succeeded every time" : "FAILED");
    std::printf("best of %d: UnpackArchive %.3f s, 7z x -mmt=1 %.3f s, 7z x %.3f s\n", kRounds, engine, single, multi);
    std::printf("ratio UnpackArchive / (7z x -mmt=1): %.2f\n", engine / single);
    std::printf("ratio UnpackArchive / (7z x):        %.2f\n", engine / multi);
    return ok ? 0 : 1;
}
