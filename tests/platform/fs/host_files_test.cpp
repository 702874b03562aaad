/*
 * Tests the host file layer: AtomicFileWrite, which fills a temporary file in the target's folder
 * and puts it in place on Commit, plus RenameNoReplace, entry info with and without following
 * links, and the UniqueFd owner. WriteAndCommit drives a write in the order it needs (valid, then
 * WriteAll on fd, then Commit), and Others lists leftover names so each test can check that no
 * temporary file stays behind. Every case gets its own TempDir, so nothing one case leaves on disk
 * reaches the next.
 */
#include "platform/fs/host_files.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <string>

#include "platform/fs/temp_files.h"
#include "tests/common/test_util.h"

namespace fs = std::filesystem;

namespace {

// Names in the folder other than the ones given: what a write left behind.
std::vector<std::string> Others(const fs::path& dir, std::initializer_list<std::string> known) {
    std::vector<std::string> out;
    // directory_iterator never yields "." or "..", so an empty result means only the known names
    // are present.
    for (const auto& e : fs::directory_iterator(dir)) {
        const std::string n = e.path().filename().string();
        if (std::find(known.begin(), known.end(), n) == known.end()) out.push_back(n);
    }
    return out;
}

// Stops at the first failing step; cause is only filled by Commit, so a failure at valid() or
// WriteAll leaves it empty.
bool WriteAndCommit(const std::string& target, const std::string& bytes, plat::AtomicFileWrite::Options opt,
                    std::string* cause) {
    plat::AtomicFileWrite w(target, opt);
    if (!w.valid()) return false;
    if (!plat::WriteAll(w.fd(), bytes.data(), bytes.size())) return false;
    return w.Commit(cause);
}

}  // namespace

// What is in place before, and what the write must leave: the new bytes on
// success, the old entry untouched on a failure, never a temporary file.
TEST(AtomicFileWriteTest, ReplacesOrKeepsTheOldEntry) {
    // setup prepares the folder; ok says whether the whole write and commit should succeed.
    struct Case {
        const char* name;
        void (*setup)(const fs::path& dir);
        const char* target;  // relative to the folder
        bool ok;
    };
    const Case cases[] = {
        {"new file", [](const fs::path&) {}, "t.bin", true},
        {"old file replaced", [](const fs::path& d) { testutil::WriteFile(d / "t.bin", "old"); }, "t.bin", true},
        {"folder in the way",
         [](const fs::path& d) {
             fs::create_directory(d / "t.bin");
             testutil::WriteFile(d / "t.bin" / "inner", "old");
         },
         "t.bin", false},
        {"folder of the target is a file", [](const fs::path& d) { testutil::WriteFile(d / "f", "old"); }, "f/t.bin",
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testutil::TempDir tmp;
        c.setup(tmp.path());
        plat::AtomicFileWrite::Options opt;
        // 0640 is owner read and write plus group read, which is exactly the mask checked after
        // success; an exact mode is not reduced by the umask.
        opt.exactMode = 0640;
        std::string cause;
        const bool ok = WriteAndCommit((tmp / c.target).string(), "new", opt, &cause);
        EXPECT_EQ(ok, c.ok) << cause;
        if (c.ok) {
            EXPECT_EQ(testutil::ReadFile(tmp / c.target), "new");
            EXPECT_EQ(fs::status(tmp / c.target).permissions() & fs::perms::all,
                      fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
        } else if (fs::is_directory(tmp / "t.bin")) {
            EXPECT_EQ(testutil::ReadFile(tmp / "t.bin" / "inner"), "old");
            EXPECT_NE(cause.find("cannot replace"), std::string::npos) << cause;
        } else {
            EXPECT_EQ(testutil::ReadFile(tmp / "f"), "old");
        }
        // "f" is listed because the file-as-folder case creates it; anything else would be a
        // leftover temporary.
        EXPECT_TRUE(Others(tmp.path(), {"t.bin", "f"}).empty());
    }
}

TEST(AtomicFileWriteTest, UncommittedWriteLeavesTheOldFile) {
    testutil::TempDir tmp;
    testutil::WriteFile(tmp / "t.bin", "old");
    {
        // w goes out of scope without Commit, so its temporary must be removed and the old bytes
        // kept.
        plat::AtomicFileWrite w((tmp / "t.bin").string());
        ASSERT_TRUE(w.valid());
        EXPECT_TRUE(fs::exists(w.TempPath()));
        ASSERT_TRUE(plat::WriteAll(w.fd(), "new", 3));
    }
    EXPECT_EQ(testutil::ReadFile(tmp / "t.bin"), "old");
    EXPECT_TRUE(Others(tmp.path(), {"t.bin"}).empty());
}

TEST(AtomicFileWriteTest, SetsTheModificationTime) {
    testutil::TempDir tmp;
    plat::AtomicFileWrite::Options opt;
    // Both fields are checked so a write that dropped the nanoseconds would fail.
    opt.modified = std::timespec{1600000000, 123456789};
    ASSERT_TRUE(WriteAndCommit((tmp / "t.bin").string(), "x", opt, nullptr));
    const plat::EntryInfo info = plat::HostEntryInfo((tmp / "t.bin").string());
    EXPECT_EQ(info.modified.tv_sec, 1600000000);
    EXPECT_EQ(info.modified.tv_nsec, 123456789);
}

// The rename never replaces whatever has the target's name.
TEST(RenameNoReplaceTest, RefusesAnyExistingTarget) {
    struct Case {
        const char* name;
        void (*target)(const fs::path& p);  // nullptr: no target
    };
    const Case cases[] = {
        {"no target", nullptr},
        {"file", [](const fs::path& p) { testutil::WriteFile(p, "theirs"); }},
        {"empty folder", [](const fs::path& p) { fs::create_directory(p); }},
        {"dangling link", [](const fs::path& p) { fs::create_symlink("nowhere", p); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testutil::TempDir tmp;
        testutil::WriteFile(tmp / "src", "ours");
        if (c.target) c.target(tmp / "dst");
        // Cleared so the EEXIST check reads what the rename set, not an older error.
        errno = 0;
        const bool ok = plat::RenameNoReplace((tmp / "src").string(), (tmp / "dst").string());
        if (!c.target) {
            EXPECT_TRUE(ok);
            EXPECT_FALSE(fs::exists(tmp / "src"));
            EXPECT_EQ(testutil::ReadFile(tmp / "dst"), "ours");
        } else {
            EXPECT_FALSE(ok);
            EXPECT_EQ(errno, EEXIST);
            EXPECT_EQ(testutil::ReadFile(tmp / "src"), "ours");
            // symlink_status does not follow the link, so the dangling link counts as existing; a
            // plain exists() would report it missing.
            if (fs::is_regular_file(fs::symlink_status(tmp / "dst")))
                EXPECT_EQ(testutil::ReadFile(tmp / "dst"), "theirs");
            else EXPECT_TRUE(fs::exists(fs::symlink_status(tmp / "dst")));
        }
    }
}

TEST(HostEntryInfoTest, TellsKindsWithAndWithoutFollowingLinks) {
    testutil::TempDir tmp;
    testutil::WriteFile(tmp / "file", "12345");
    fs::create_directory(tmp / "dir");
    // The relative target "dir" is resolved from the link's own folder.
    fs::create_symlink("dir", tmp / "link");
    const struct {
        const char* name;
        plat::EntryKind entry, target;
    } cases[] = {
        {"file", plat::EntryKind::File, plat::EntryKind::File},
        {"dir", plat::EntryKind::Folder, plat::EntryKind::Folder},
        {"link", plat::EntryKind::Link, plat::EntryKind::Folder},
        {"missing", plat::EntryKind::None, plat::EntryKind::None},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // HostEntryInfo reports the link itself, HostTargetInfo what it points to; a missing name
        // gives None for both.
        EXPECT_EQ(plat::HostEntryInfo((tmp / c.name).string()).kind, c.entry);
        EXPECT_EQ(plat::HostTargetInfo((tmp / c.name).string()).kind, c.target);
    }
    EXPECT_EQ(plat::HostEntryInfo((tmp / "file").string()).size, 5);
    // Following the link must reach the very same folder object, not just another folder.
    EXPECT_TRUE(plat::HostTargetInfo((tmp / "link").string()).SameObject(plat::HostEntryInfo((tmp / "dir").string())));
    EXPECT_FALSE(plat::HostEntryInfo("").Exists());
}

TEST(UniqueFdTest, OwnsOneDescriptor) {
    testutil::TempDir tmp;
    testutil::WriteFile(tmp / "f", "x");
    plat::UniqueFd a = plat::OpenRegularForReading((tmp / "f").string());
    ASSERT_TRUE(a.valid());
    const int raw = a.get();
    // Moving hands the descriptor over and leaves a holding none.
    plat::UniqueFd b(std::move(a));
    EXPECT_FALSE(a.valid());
    EXPECT_EQ(b.get(), raw);
    EXPECT_TRUE(b.Close());
    EXPECT_FALSE(b.valid());
    // The raw number no longer refers to an open file once Close has run.
    EXPECT_FALSE(plat::OpenFileInfo(raw).Exists());  // closed
    EXPECT_TRUE(b.Close());                          // nothing held
}

// In a folder given by descriptor, the temporary file is named by the target
// and this process; a name taken is skipped, and when every name is taken
// nothing is written.
TEST(AtomicFileWriteTest, NamesItsTemporaryByTargetAndProcessInAnOpenFolder) {
    testutil::TempDir tmp;
    const plat::UniqueFd folder(::open(tmp.str().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    ASSERT_TRUE(folder.valid());
    // For n = 1 this gives ".t.bin.dbi-<pid>-1.tmp", the name the writer is expected to pick.
    const auto temp = [](unsigned n) {
        return ".t.bin.dbi-" + std::to_string(::getpid()) + "-" + std::to_string(n) + ".tmp";
    };
    // The folder is swept before the first write: a name taken later stays.
    plat::SweepDeadTempFilesOnce(folder.get());
    // Taking suffix 0 after the sweep makes the writer skip it and use suffix 1.
    testutil::WriteFile(tmp / temp(0), "someone else's");
    {
        plat::AtomicFileWrite w(folder.get(), "t.bin", {});
        ASSERT_TRUE(w.valid());
        EXPECT_EQ(w.TempName(), temp(1));
        EXPECT_EQ(w.TempPath(), temp(1));
        ASSERT_TRUE(plat::WriteAll(w.fd(), "new", 3));
        ASSERT_TRUE(w.Commit());
    }
    EXPECT_EQ(testutil::ReadFile(tmp / "t.bin"), "new");
    // Suffix 1 was renamed away by the commit, so it is written again; with suffix 0 that takes
    // all 16 names from 0 to 15.
    for (unsigned n = 1; n < 16; ++n) testutil::WriteFile(tmp / temp(n), "someone else's");
    plat::AtomicFileWrite w(folder.get(), "t.bin", {});
    // With every name taken the writer opens nothing and reports EEXIST.
    EXPECT_FALSE(w.valid());
    EXPECT_EQ(errno, EEXIST);
    // Commit on a writer that never became valid fails and leaves t.bin as it was.
    EXPECT_FALSE(w.Commit());
    EXPECT_EQ(testutil::ReadFile(tmp / "t.bin"), "new");
    // The 16 planted files remain and no new temporary was added.
    EXPECT_EQ(Others(tmp.path(), {"t.bin"}).size(), 16u);
}
