/*
 * Gives each test its own temporary tree: a prefix built by Prefix::CreateSkeleton whose drive_c
 * is C:, a "z" folder, and an "outside" folder beyond the prefix. SetUp points WINEPREFIX at the
 * prefix and calls Prefix::Reset before constructing MyFileOp. TearDown destroys the op first,
 * restores the variable and resets again. It then makes every folder writable so the tree can be
 * removed.
 */
#include "tests/engine/fileop/fileop_fixture.h"

#include <cstdlib>
#include <sys/stat.h>

#include "platform/fs/prefix.h"

namespace fotest {

void FileOpTest::SetUp() {
    dir_ = std::make_unique<testutil::TempDir>();
    const std::filesystem::path prefix = dir_->path() / "prefix";
    outside_ = dir_->path() / "outside";
    std::filesystem::create_directories(outside_);
    std::filesystem::create_directories(dir_->path() / "z");
    plat::Prefix::CreateSkeleton(prefix.string(), (dir_->path() / "z").string());
    const char* saved = std::getenv("WINEPREFIX");
    savedPrefix_ = saved ? saved : "";
    setenv("WINEPREFIX", prefix.c_str(), 1);
    plat::Prefix::Reset();
    driveC_ = prefix / "drive_c";
    op_ = std::make_unique<MyFileOp>();
}

void FileOpTest::TearDown() {
    op_.reset();
    setenv("WINEPREFIX", savedPrefix_.c_str(), 1);
    plat::Prefix::Reset();
    // Read-only folders must not stop the clean-up.
    std::error_code ec;
    // Error codes are used instead of exceptions, so an unreadable folder ends the walk rather
    // than the teardown. Symlinked folders are skipped because permissions follows links and would
    // change targets outside the tree.
    for (auto it = std::filesystem::recursive_directory_iterator(dir_->path(), ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        if (it->is_directory(ec) && !it->is_symlink(ec))
            std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                         std::filesystem::perm_options::add, ec);
    }
    dir_.reset();
}

void FileOpTest::Put(const std::string& rel, const std::string& bytes) {
    std::filesystem::create_directories(C(rel).parent_path());
    testutil::WriteFile(C(rel), bytes);
}

// Clears the write bit for owner, group and others. IsReadOnly checks only the owner bit, through
// lstat, so a link is judged by itself.
void MakeReadOnly(const std::filesystem::path& p) {
    std::filesystem::permissions(p,
                                 std::filesystem::perms::owner_write | std::filesystem::perms::group_write |
                                     std::filesystem::perms::others_write,
                                 std::filesystem::perm_options::remove);
}

bool IsReadOnly(const std::filesystem::path& p) {
    struct stat st;
    return ::lstat(p.c_str(), &st) == 0 && (st.st_mode & S_IWUSR) == 0;
}

}  // namespace fotest
