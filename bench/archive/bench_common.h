#pragma once
// What the two archive timing programs share: the input (400 files of
// 500 KB, half random bytes, half text), the 7z archive of it, a prefix of
// their own with the library in its system folder, and the timing itself.
#include <cstddef>
#include <filesystem>
#include <functional>
#include <random>
#include <string>

namespace archbench {

constexpr int kFiles = 400;
constexpr size_t kFileSize = 500 * 1000;
constexpr int kRounds = 3;

std::string Quote(const std::string& s);
// Runs a shell command with its output dropped; exits the program when it fails.
void Run(const std::string& cmd);

// The benchmark's data folder in the build folder.
std::filesystem::path DataDir();
// The input files below data/input, made on the first run only.
std::filesystem::path MakeInput(const std::filesystem::path& data);
// The archive of the input, made with `7z a -p<password> <switches>` on the
// first run only; `name` stands for the default switches, other switches
// get a name of their own.
std::filesystem::path MakeArchive(const std::filesystem::path& data, const std::string& name,
                                  const std::string& password, const std::string& switches, bool defaultSwitches);
// An archive of a tree of files: `fill` writes the files into the folder it
// is given, and the archive is made of that folder's entries with
// `7z a -p<password> <switches>` as data/<name>.7z, on the first run only
// (the input goes once the archive is made).
std::filesystem::path MakeTreeArchive(const std::filesystem::path& data, const std::string& name,
                                      const std::string& password, const std::string& switches,
                                      const std::function<void(const std::filesystem::path&)>& fill);
// A file with these bytes, its folders made.
void WriteBytes(const std::filesystem::path& file, const std::string& bytes);
// n bytes from the generator; n bytes of words as a description file holds.
std::string RandomBytes(std::mt19937_64& rng, size_t n);
std::string TextBytes(std::mt19937_64& rng, size_t n);
// Records of a few floats and counters, as model files hold them.
std::string StructuredBytes(std::mt19937_64& rng, size_t n);
// A catalogue's pictures and descriptions: 150 pictures of 0.2-2 MB in
// Textures, 150 description files in Opisy; their bytes.
size_t FillPicturesAndDescriptions(const std::filesystem::path& src, std::mt19937_64& rng);
// n files of `size` bytes, half random, half text, spread over `folders`
// folders (one: all in the sub-folder "pics").
void FillFiles(const std::filesystem::path& src, int n, size_t size, int folders);

// Points WINEPREFIX and XDG_DATA_HOME into the data folder, gives the
// shared-memory blocks a suffix of this process and puts the library into
// the prefix's system folder.
void SetUpPrefix(const std::filesystem::path& data);
// The archive placed at a Windows path of the prefix (a hard link where it can
// be, kept from run to run while its size is the same); its host path.
std::filesystem::path ArchiveInPrefix(const std::filesystem::path& archive, const std::string& win);

// The best of kRounds runs of `work`, with `out` removed before each and after.
double Seconds(const std::function<void()>& work, const std::filesystem::path& out);

// The 7z program's best times for extracting the archive into `out`.
struct ToolTimes {
    double single;  // -mmt=1
    double multi;   // as many threads as it likes
};
// One run of `7z x -mmt=1` of the archive into `out` (removed before, and
// everything written so far flushed), in seconds.
double TimeToolOnce(const std::filesystem::path& archive, const std::string& password,
                    const std::filesystem::path& out);
ToolTimes TimeTool(const std::filesystem::path& archive, const std::string& password, const std::filesystem::path& out);

}  // namespace archbench
