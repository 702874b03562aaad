/*
 * Helpers for tests that build 7z archives by running the 7z program through the shell and compare
 * folders. An archive is made by writing files into a folder, pinning their modes and times, then
 * running `7z a` there; Tree reads a folder back into a map for comparison. ForeignLibraryPrefix
 * points WINEPREFIX and XDG_DATA_HOME at a private prefix and resets Prefix and RegistryStore,
 * then restores the variables and resets both again when it ends.
 */
#include "tests/common/archive_fixture.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <random>
#include <system_error>

#include "platform/archive/library_path.h"
#include "platform/fs/prefix.h"
#include "platform/registry/registry.h"
#include "platform/resources/resources.h"
#include "tests/common/child_process.h"
#include "tests/common/test_util.h"

namespace fs = std::filesystem;

namespace arcfix {

std::string Quote(const std::string& s) {
    std::string q = "'";
    // Each embedded quote closes the quoting, adds an escaped quote and reopens: it's becomes
    // 'it'\''s'.
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

int SevenZip(const fs::path& dir, const std::string& args) {
    // `args` is shell text: callers quote names with Quote().
    testutil::Child::Options o;
    o.out = o.err = "/dev/null";
    o.cwd = dir;
    // exec replaces the shell, so the exit code, and a kill at the five-minute bound, are the 7z
    // program's own; `args` goes in unquoted.
    return testutil::RunTool({"/bin/sh", "-c", "exec " + Quote(DBI_TEST_7Z) + " " + args}, o, std::chrono::minutes(5))
        .code;
}

void PinMetadata(const fs::path& root) {
    // 2021-06-01 00:00:00 UTC, whole seconds: nothing below 100 ns to round.
    const struct timespec times[2] = {{1622505600, 0}, {1622505600, 0}};
    const auto pin = [&](const fs::path& p) {
        struct stat st;
        // lstat judges a link by itself, not its target. A failing ASSERT returns from the lambda
        // only, so the walk goes on to the next entry.
        ASSERT_EQ(::lstat(p.c_str(), &st), 0) << p;
        if (!S_ISLNK(st.st_mode)) {
            ASSERT_EQ(::chmod(p.c_str(), S_ISDIR(st.st_mode) ? 0755 : 0644), 0) << p;
        }
        ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << p;
    };
    // symlink_status keeps a root that is a link to a folder from being walked; the root itself is
    // pinned last.
    if (fs::is_directory(fs::symlink_status(root)))
        for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it)
            pin(it->path());
    pin(root);
}

int SevenZipAdd(const fs::path& dir, const std::string& args) {
    PinMetadata(dir);
    return SevenZip(dir, "a " + args);
}

std::map<std::string, std::string> Tree(const fs::path& root) {
    std::map<std::string, std::string> out;
    std::error_code ec;
    // A missing root gives an empty map; the error_code keeps symlink_status from throwing.
    if (!fs::exists(fs::symlink_status(root, ec))) return out;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
        const std::string rel = it->path().lexically_relative(root).string();  // links stay as they are
        // The link test comes first because is_directory follows links; a link to a folder is
        // recorded as a link and not walked into.
        if (it->is_symlink()) out[rel] = "->" + fs::read_symlink(it->path()).string();
        else if (it->is_directory()) out[rel + "/"] = "";
        else out[rel] = testutil::ReadFile(it->path());
    }
    return out;
}

std::string Text(size_t n, unsigned seed) {
    static const char* words[] = {"alpha ", "bravo ", "charlie ", "delta ", "echo ", "foxtrot ", "golf ", "hotel\n"};
    std::mt19937 rng(seed);
    std::string s;
    while (s.size() < n) s += words[rng() % 8];
    s.resize(n);
    return s;
}

void MakeArchiveOf(const fs::path& src, const std::map<std::string, std::string>& files, const std::string& switches,
                   const fs::path& archive) {
    fs::create_directories(src);
    for (const auto& [rel, content] : files) {
        // A trailing '/' lets an empty folder be archived; each key must be non-empty for back().
        if (rel.back() == '/') fs::create_directories(src / rel);
        else testutil::WriteFile(src / rel, content);
    }
    // EXPECT, not ASSERT: the failure is recorded and the caller goes on. Adding "." from `src`
    // makes the names in the archive relative to `src`.
    EXPECT_EQ(SevenZipAdd(src, "-bd -y " + switches + " " + Quote(archive.string()) + " ."), 0);
}

std::string ArchiveLibraryFile() { return DBI_TEST_LIB7Z; }

void InstallArchiveLibrary() {
    const fs::path lib =
        fs::path(plat::Prefix::Current().ToHost(plat::ArchiveLibrarySystemFolder())) / plat::kArchiveLibraryFileName;
    // The rename puts a new file under the name, leaving the old file's bytes as they were for
    // whoever has it mapped; overwrite_existing replaces a leftover .new.
    fs::copy_file(ArchiveLibraryFile(), lib.string() + ".new", fs::copy_options::overwrite_existing);
    fs::rename(lib.string() + ".new", lib);
}

ForeignLibraryPrefix::ForeignLibraryPrefix(const fs::path& dir)
    : dir_(dir), oldPrefix_(std::getenv("WINEPREFIX")), oldData_(std::getenv("XDG_DATA_HOME")) {
    const fs::path prefix = dir / "wine";
    // The skeleton gets dir/z as the folder for Z:, so it is made first.
    fs::create_directories(dir / "z");
    plat::Prefix::CreateSkeleton(prefix.string(), (dir / "z").string());
    setenv("WINEPREFIX", prefix.c_str(), 1);
    setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);
    // Both resets follow the setenv calls, and Prefix::Current() is used only after them, so
    // foreign_ lies in the new prefix.
    plat::Prefix::Reset();
    plat::RegistryStore::Reset();

    foreign_ =
        fs::path(plat::Prefix::Current().ToHost(plat::ArchiveLibrarySystemFolder())) / plat::kArchiveLibraryFileName;
    // The explicit length of 4 keeps the embedded NUL byte, at which the constructor taking only a
    // C string would stop; 600 filler bytes follow.
    dll_ = std::string("MZ\x90\0", 4) + std::string(600, 'w');
    testutil::WriteFile(foreign_, dll_);
}

ForeignLibraryPrefix::~ForeignLibraryPrefix() {
    setenv("WINEPREFIX", oldPrefix_.c_str(), 1);
    setenv("XDG_DATA_HOME", oldData_.c_str(), 1);
    plat::Prefix::Reset();
    plat::RegistryStore::Reset();
    // The empty path hands back the run's own executable after either RunAs method.
    plat::ResourceFile::OverrideSelf("");
}

void ForeignLibraryPrefix::RunAsPlainProgram() {
    testutil::WriteFile(dir_ / "plain.exe", "not really a program");
    plat::ResourceFile::OverrideSelf((dir_ / "plain.exe").string());
}

void ForeignLibraryPrefix::RunAsProgramCarryingTheLibrary() {
    testutil::WriteFile(dir_ / "plain.exe", "not really a program");
    plat::PackResources((dir_ / "plain.exe").string(), (dir_ / "packed.exe").string(),
                        {{plat::kArchiveLibraryResource, ArchiveLibraryFile()}});
    plat::ResourceFile::OverrideSelf((dir_ / "packed.exe").string());
}

}  // namespace arcfix
