#pragma once
// Helpers of the tests that make 7z archives with the 7z program and read
// them through the real library.
#include <cstddef>
#include <filesystem>
#include <map>
#include <string>

namespace arcfix {

// `s` quoted for the shell.
std::string Quote(const std::string& s);
// Runs the 7z program in `dir`; its exit code.
int SevenZip(const std::filesystem::path& dir, const std::string& args);
// Gives `root` and, for a folder, every entry below it one fixed modification
// time and a fixed mode (files 0644, folders 0755; links keep theirs, only
// their own time is set). The 7z program stores both in the archive, so
// pinned they make its size and bytes depend on the content alone (the
// random salt and IV of an encrypted archive aside).
void PinMetadata(const std::filesystem::path& root);
// `7z a <args>` in `dir`, after pinning the metadata of everything in `dir`.
int SevenZipAdd(const std::filesystem::path& dir, const std::string& args);
// Every entry below a folder: relative path -> content, folders as "x/" -> "",
// links as "x" -> "->target".
std::map<std::string, std::string> Tree(const std::filesystem::path& root);
// Text of n bytes, different for each seed.
std::string Text(size_t n, unsigned seed);

// Writes the files (relative path -> content; a path ending in "/" is a
// folder) into `src` and makes `archive` of them with the 7z program's
// `switches` (metadata pinned, see above); a failing 7z fails the test.
void MakeArchiveOf(const std::filesystem::path& src, const std::map<std::string, std::string>& files,
                   const std::string& switches, const std::filesystem::path& archive);

// The 7-Zip library file the tests use: the one the build carries as LIB7Z.
std::string ArchiveLibraryFile();

// Puts the library into the current prefix's system folder: a new file and
// a rename, since a library already mapped from the old one (a repeated run)
// must not change under the running program.
void InstallArchiveLibrary();

// For its life: a prefix of its own below `dir` (Z: on dir/z, the data folder
// dir/data) whose system folder holds a library this platform cannot load
// (a Windows DLL, as in a real Wine prefix). Afterwards the run's prefix,
// data folder and own executable are back.
class ForeignLibraryPrefix {
public:
    explicit ForeignLibraryPrefix(const std::filesystem::path& dir);
    ~ForeignLibraryPrefix();
    ForeignLibraryPrefix(const ForeignLibraryPrefix&) = delete;
    ForeignLibraryPrefix& operator=(const ForeignLibraryPrefix&) = delete;

    // The foreign library and its bytes.
    const std::filesystem::path& Foreign() const { return foreign_; }
    const std::string& ForeignBytes() const { return dll_; }

    // The running program becomes one that carries no resources.
    void RunAsPlainProgram();
    // The running program becomes one that carries the library.
    void RunAsProgramCarryingTheLibrary();

private:
    std::filesystem::path dir_;
    std::string oldPrefix_, oldData_;
    std::filesystem::path foreign_;
    std::string dll_;
};

}  // namespace arcfix
