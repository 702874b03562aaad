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

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include "bench/archive/bench_common.h"
#include "engine/archive_password.h"
#include "engine/myfileop.h"
#include "environment/general_module.h"
#include "platform/fs/prefix.h"
#include "platform/ui/progress.h"

namespace fs = std::filesystem;
using namespace archbench;

int main(int argc, char** argv) {
    const std::string switches = argc > 1 ? argv[1] : "-mhe=on";
    const fs::path data = DataDir();
    const fs::path archive = MakeArchive(data, "unpack", kArchivePassword, switches, argc <= 1);

    // A prefix of the benchmark's own, with the library in its system folder,
    // and progress blocks of its own.
    SetUpPrefix(data);
    TGeneralMod module{TGeneralMod::Bare{}};
    CreateSharedProgressBlocks();

    // The archive lies in the prefix, as the copy in the work folder would.
    const std::string archiveWin = "C:\\bench_in\\db.7z";
    const fs::path archiveHost = ArchiveInPrefix(archive, archiveWin);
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
    const ToolTimes tool = TimeTool(archive, kArchivePassword, toolOut);
    ReleaseSharedProgressBlocks();

    std::printf("archive: %s (%.1f MB packed, %.1f MB unpacked), made with: 7z a -p<password> %s\n", archive.c_str(),
                static_cast<double>(fs::file_size(archive)) / 1e6, static_cast<double>(kFiles * kFileSize) / 1e6,
                switches.c_str());
    std::printf("UnpackArchive %s\n", ok ? "succeeded every time" : "FAILED");
    std::printf("best of %d: UnpackArchive %.3f s, 7z x -mmt=1 %.3f s, 7z x %.3f s\n", kRounds, engine, tool.single,
                tool.multi);
    std::printf("ratio UnpackArchive / (7z x -mmt=1): %.2f\n", engine / tool.single);
    std::printf("ratio UnpackArchive / (7z x):        %.2f\n", engine / tool.multi);
    return ok ? 0 : 1;
}
