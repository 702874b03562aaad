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

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

#include "bench/archive/bench_common.h"
#include "platform/archive/archive.h"
#include "platform/fs/prefix.h"

namespace fs = std::filesystem;
using namespace archbench;

namespace {

const char* kPassword = "paper_lantern_orchard";

}  // namespace

int main(int argc, char** argv) {
    const std::string switches = argc > 1 ? argv[1] : "-mhe=on";
    const fs::path data = DataDir();
    const fs::path archive = MakeArchive(data, "bench", kPassword, switches, argc <= 1);

    // A prefix of the benchmark's own, with the library in its system folder.
    SetUpPrefix(data);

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
            arc.OnExtract = [](uint32_t, const plat::ItemTarget&) { return true; };
            arc.OnProgress = [](int64_t, int64_t) {};
            arc.ExtractAll(target);
            ::close(fd);
        },
        layerOut);
    const ToolTimes tool = TimeTool(archive, kPassword, toolOut);

    std::printf("archive: %s (%.1f MB packed, %.1f MB unpacked), made with: 7z a -p<password> %s\n", archive.c_str(),
                static_cast<double>(fs::file_size(archive)) / 1e6, static_cast<double>(bytes) / 1e6, switches.c_str());
    std::printf("best of %d: layer %.3f s, 7z x -mmt=1 %.3f s, 7z x %.3f s\n", kRounds, layer, tool.single, tool.multi);
    std::printf("ratio layer / (7z x -mmt=1): %.2f\n", layer / tool.single);
    std::printf("ratio layer / (7z x):        %.2f\n", layer / tool.multi);
    return 0;
}
