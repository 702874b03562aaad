#include "platform/fs/run_lock.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "tests/common/child_process.h"
#include "tests/common/test_util.h"

namespace {

namespace fs = std::filesystem;
using plat::RunLock;

// Each case runs in a child of its own: a run lock lasts as long as the
// process that took it.
int InChild(const std::function<int()>& body) { return testutil::RunInChild(body); }

TEST(RunLockTest, ANewLockFileIsOpenToEveryonesReadingWhateverTheUmask) {
    testutil::TempDir dir;
    EXPECT_EQ(InChild([&] {
                  ::umask(077);
                  const plat::RunLockResult r = plat::LockFolderForThisRun(dir.path().string());
                  struct stat st {};
                  if (r.state != RunLock::Held || ::stat(r.path.c_str(), &st) != 0) return 1;
                  // Asked again, the file this process holds is held.
                  if (plat::LockFolderForThisRun(dir.path().string()).state != RunLock::Held) return 2;
                  return (st.st_mode & 07777) == 0644 ? 0 : 3;
              }),
              0);
    EXPECT_EQ(fs::status(dir.path() / plat::kRunLockName).permissions(),
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
}

// While another process holds the lock, a run gets Busy at once and a
// writer after its bound; once that process is gone, both get it.
TEST(RunLockTest, AnotherHolderKeepsEveryOtherOut) {
    testutil::TempDir dir;
    const std::string folder = dir.path().string();
    const auto holder =
        testutil::StartWaitingChild([&] { return plat::LockFolderForThisRun(folder).state == RunLock::Held; });
    ASSERT_TRUE(holder);
    EXPECT_EQ(InChild([&] { return static_cast<int>(plat::LockFolderForThisRun(folder).state); }),
              static_cast<int>(RunLock::Busy));
    {
        const plat::FolderWriteLock writer(folder, std::chrono::milliseconds(50));
        EXPECT_EQ(writer.Result().state, RunLock::Busy);
        EXPECT_EQ(writer.Result().error, EWOULDBLOCK);
    }
    holder->Kill();
    const plat::FolderWriteLock writer(folder, std::chrono::milliseconds(50));
    EXPECT_TRUE(writer.Held());
    EXPECT_EQ(InChild([&] { return static_cast<int>(plat::LockFolderForThisRun(folder).state); }),
              static_cast<int>(RunLock::Busy));
}

// A lock file removed or replaced under a live run lets no second run in,
// and the live run, asked again, still holds its folder.
TEST(RunLockTest, ALockFileRemovedUnderALiveRunKeepsOthersOut) {
    for (const bool replaced : {false, true}) {
        SCOPED_TRACE(replaced ? "replaced" : "removed");
        testutil::TempDir dir;
        const std::string folder = dir.path().string();
        testutil::Pipe ask, answer;
        const auto holder = testutil::StartWaitingChild([&] {
            if (plat::LockFolderForThisRun(folder).state != RunLock::Held) return false;
            // Asked again once the file has gone: still held.
            std::thread([&] {
                char c;
                if (::read(ask.Read(), &c, 1) != 1) return;
                const bool held = plat::LockFolderForThisRun(folder).state == RunLock::Held;
                const std::string line = held ? "held\n" : "not held\n";
                if (::write(answer.Write(), line.data(), line.size()) < 0) return;
            }).detach();
            return true;
        });
        ASSERT_TRUE(holder);
        fs::remove(dir.path() / plat::kRunLockName);
        if (replaced) testutil::WriteFile(dir.path() / plat::kRunLockName, "");
        EXPECT_EQ(InChild([&] { return static_cast<int>(plat::LockFolderForThisRun(folder).state); }),
                  static_cast<int>(RunLock::Busy));
        answer.CloseWrite();
        testutil::LineReader said(answer.TakeRead());
        ASSERT_EQ(::write(ask.Write(), "?", 1), 1);
        EXPECT_EQ(said.Next(testutil::Clock::now() + testutil::kChildBound), "held");
    }
}

// A lock file of root's in a folder of root's, as another user sees it:
// one open to reading locks; one that is not is named with its owner.
TEST(RunLockTest, ALockFileOfAnotherUser) {
    const passwd* pw = ::getpwnam("nobody");
    const uid_t uid = pw ? pw->pw_uid : 65534;
    const gid_t gid = pw ? pw->pw_gid : 65534;
    if (::geteuid() != 0 || !testutil::CanRunAs(uid, gid)) GTEST_SKIP() << "needs root and another user";
    struct Case {
        const char* what;
        fs::perms mode;
        RunLock state;
        std::string owner;
    };
    const fs::perms rw = fs::perms::owner_read | fs::perms::owner_write;
    const Case cases[] = {
        {"0644", rw | fs::perms::group_read | fs::perms::others_read, RunLock::Held, ""},
        {"0600", rw, RunLock::Unavailable, "root"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testutil::TempDir dir;
        fs::permissions(dir.path(), fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);
        testutil::WriteFile(dir.path() / plat::kRunLockName, "");
        fs::permissions(dir.path() / plat::kRunLockName, c.mode, fs::perm_options::replace);
        EXPECT_EQ(InChild([&] {
                      if (::setgroups(0, nullptr) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0) return 10;
                      const plat::RunLockResult r = plat::LockFolderForThisRun(dir.path().string());
                      if (r.state != c.state) return 1 + static_cast<int>(r.state);
                      if (r.owner != c.owner) return 5;
                      return r.state == RunLock::Unavailable && r.error != EACCES ? 6 : 0;
                  }),
                  0);
    }
}

// What stands where the lock file belongs is refused, never followed or
// waited on; a folder where none can be made says so.
TEST(RunLockTest, WhatCannotBeALockFile) {
    struct Case {
        const char* what;
        std::function<void(const fs::path& lock)> arrange;
        int error;
        bool notMade;
    };
    const Case cases[] = {
        {"a folder", [](const fs::path& lock) { fs::create_directory(lock); }, EISDIR, false},
        {"a link", [](const fs::path& lock) { fs::create_symlink("elsewhere", lock); }, ELOOP, false},
        {"a FIFO", [](const fs::path& lock) { ASSERT_EQ(::mkfifo(lock.c_str(), 0644), 0); }, EINVAL, false},
        {"no such folder", [](const fs::path& lock) { fs::remove(lock.parent_path()); }, ENOENT, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testutil::TempDir dir;
        const fs::path folder = dir.path() / "folder";
        fs::create_directory(folder);
        c.arrange(folder / plat::kRunLockName);
        const plat::RunLockResult r = plat::LockFolderForThisRun(folder.string());
        EXPECT_EQ(r.state, RunLock::Unavailable);
        EXPECT_EQ(r.error, c.error) << std::strerror(r.error);
        EXPECT_EQ(r.notMade, c.notMade);
        EXPECT_EQ(r.path, (folder / plat::kRunLockName).string());
    }
}

}  // namespace
