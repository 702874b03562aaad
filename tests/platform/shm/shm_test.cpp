#include "platform/shm/shm.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>

#include "tests/common/child_process.h"
#include "tests/platform/shm/block_reader.h"

namespace {

// A name no other test of this process uses.
std::string TestName(const char* base) { return plat::SharedMemoryName(std::string("shm_test_") + base); }

struct Unlinker {
    std::string name;
    ~Unlinker() { plat::SharedMemory::Unlink(name); }
};

// A forked child that runs `setUp` (false: it gives up), says it is ready
// and then waits for signals; null when it never got ready.
std::unique_ptr<testutil::Child> StartWaitingChild(const std::function<bool()>& setUp) {
    testutil::Pipe ready;
    auto child = std::make_unique<testutil::Child>([&]() -> int {
        ready.CloseRead();
        if (!setUp()) return 10;
        if (::write(ready.Write(), "r", 1) != 1) return 11;
        for (;;) ::pause();
    });
    ready.CloseWrite();
    char byte = 0;
    if (child->Pid() < 0 || ::read(ready.Read(), &byte, 1) != 1) return nullptr;
    return child;
}

TEST(SharedMemoryName, CarriesTheRunsSuffix) {
    const char* suffix = std::getenv("DBINSTALL_SHM_SUFFIX");
    ASSERT_NE(suffix, nullptr);
    EXPECT_EQ(plat::SharedMemoryName("CAD_DbInstall"), std::string("/CAD_DbInstall") + suffix);
}

TEST(SharedMemory, NewBlockIsZeroFilledPrivateAndSeenByAnotherProcess) {
    const std::string name = TestName("new");
    Unlinker cleanup{name};
    plat::SharedMemory block;
    ASSERT_TRUE(block.Open(name, 1024)) << block.Error();
    ASSERT_NE(block.Data(), nullptr);
    EXPECT_EQ(std::string(block.Data(), 1024), std::string(1024, '\0'));

    struct stat st;
    ASSERT_EQ(::stat(("/dev/shm" + name).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(st.st_size, 1024);

    std::memcpy(block.Data() + 10, "hello", 5);
    block.Data()[1023] = '\x7f';
    const auto seen = shmtest::ReadBlockFromOtherProcess(DBI_SHM_READER, name, 1024);
    ASSERT_TRUE(seen.has_value());
    std::string expected(1024, '\0');
    expected.replace(10, 5, "hello");
    expected[1023] = '\x7f';
    EXPECT_EQ(*seen, expected);
}

TEST(SharedMemory, ReopeningSharesTheContentAndNeverShrinks) {
    const std::string name = TestName("grow");
    Unlinker cleanup{name};
    plat::SharedMemory big;
    ASSERT_TRUE(big.Open(name, 4096));
    big.Data()[4000] = 'z';

    plat::SharedMemory small;
    ASSERT_TRUE(small.Open(name, 100));
    small.Data()[5] = 'q';
    EXPECT_EQ(big.Data()[5], 'q');

    struct stat st;
    ASSERT_EQ(::stat(("/dev/shm" + name).c_str(), &st), 0);
    EXPECT_EQ(st.st_size, 4096);
    EXPECT_EQ(big.Data()[4000], 'z');
}

TEST(SharedMemory, UnlinkRemovesTheNameButNotAnExistingMapping) {
    const std::string name = TestName("unlink");
    plat::SharedMemory block;
    ASSERT_TRUE(block.Open(name, 64));
    EXPECT_TRUE(block.Unlink());
    EXPECT_FALSE(shmtest::ReadBlockFromOtherProcess(DBI_SHM_READER, name, 64).has_value());
    block.Data()[0] = 1;  // still mapped
    block.Close();
    EXPECT_EQ(block.Data(), nullptr);
    EXPECT_FALSE(plat::SharedMemory::Unlink(name));
}

// A block of ours that a killed run left open to everyone is made private
// again when it is opened.
TEST(SharedMemory, OurBlockOpenToOthersBecomesPrivate) {
    const std::string name = TestName("mode");
    Unlinker cleanup{name};
    const int fd = ::shm_open(name.c_str(), O_CREAT | O_RDWR, 0666);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::fchmod(fd, 0666), 0);  // whatever the umask
    ::close(fd);
    plat::SharedMemory block;
    ASSERT_TRUE(block.Open(name, 64)) << block.Error();
    struct stat st;
    ASSERT_EQ(::stat(("/dev/shm" + name).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);

    // One of another user's is refused and left as it is (only root can
    // give a block away).
    if (::geteuid() != 0) return;
    const std::string theirs = TestName("theirs");
    Unlinker cleanupTheirs{theirs};
    const int tfd = ::shm_open(theirs.c_str(), O_CREAT | O_RDWR, 0666);
    ASSERT_GE(tfd, 0);
    ASSERT_EQ(::fchmod(tfd, 0666), 0);
    ASSERT_EQ(::fchown(tfd, 65534, 65534), 0);
    ::close(tfd);
    plat::SharedMemory other;
    EXPECT_FALSE(other.Open(theirs, 64));
    EXPECT_EQ(other.Data(), nullptr);
    ASSERT_EQ(::stat(("/dev/shm" + theirs).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0666u);
}

// A child that opened the block is ended by each signal: the name is
// gone and the child died of that signal. An ignored signal stays ignored.
TEST(SharedMemory, NameGoesWhenTheProcessEndsOnASignal) {
    struct Case {
        int sig;
        bool ignoredBefore;
    };
    for (const Case c : {Case{SIGTERM, false}, Case{SIGINT, false}, Case{SIGHUP, false}, Case{SIGHUP, true}}) {
        SCOPED_TRACE(c.sig);
        const std::string name = TestName("signal");
        Unlinker cleanup{name};
        plat::SharedMemory block;
        const auto child = StartWaitingChild([&] {
            // Whatever the test runner left (a shell's background job
            // ignores SIGINT), the case decides.
            ::signal(c.sig, c.ignoredBefore ? SIG_IGN : SIG_DFL);
            ::signal(SIGTERM, SIG_DFL);
            sigset_t blocked;
            ::sigemptyset(&blocked);
            for (const int sig : {SIGTERM, SIGINT, SIGHUP}) ::sigaddset(&blocked, sig);
            ::sigprocmask(SIG_UNBLOCK, &blocked, nullptr);
            return block.Open(name, 64);
        });
        ASSERT_TRUE(child);
        ASSERT_TRUE(child->Signal(c.sig));
        if (c.ignoredBefore) {
            // Still there after the ignored one; SIGTERM then ends it.
            ASSERT_TRUE(child->Signal(SIGTERM));
        }
        // Bounded: a child that outlives the signal is a failure, not a hang.
        const auto code = child->Wait(std::chrono::seconds(20));
        if (!code) FAIL() << "the child outlived the signal";
        ASSERT_NE(child->TermSignal(), 0) << *code;
        EXPECT_EQ(child->TermSignal(), c.ignoredBefore ? SIGTERM : c.sig);
        EXPECT_FALSE(shmtest::ReadBlockFromOtherProcess(DBI_SHM_READER, name, 64).has_value());
    }
}

// A second opener shares the block as it is: nothing the first wrote is
// zeroed, and the size stays.
TEST(SharedMemory, SecondOpenerDoesNotZero) {
    const std::string name = TestName("second");
    Unlinker cleanup{name};
    plat::SharedMemory first;
    ASSERT_TRUE(first.Open(name, 256)) << first.Error();
    std::memcpy(first.Data(), "progress", 8);
    plat::SharedMemory second;
    ASSERT_TRUE(second.Open(name, 256)) << second.Error();
    EXPECT_EQ(std::string(second.Data(), 8), "progress");
    EXPECT_EQ(std::string(first.Data(), 8), "progress");
    // One that is too small for the second is refused, not grown.
    plat::SharedMemory bigger;
    EXPECT_FALSE(bigger.Open(name, 4096));
    struct stat st;
    ASSERT_EQ(::stat(("/dev/shm" + name).c_str(), &st), 0);
    EXPECT_EQ(st.st_size, 256);
}

// The name stays while another opener holds the block, by either way of
// unlinking, and goes once the last one lets go.
TEST(SharedMemory, UnlinkIsRefusedWhileAnotherHoldsTheBlock) {
    const std::string name = TestName("held");
    Unlinker cleanup{name};
    plat::SharedMemory mine, other;
    ASSERT_TRUE(mine.Open(name, 64));
    ASSERT_TRUE(other.Open(name, 64));
    EXPECT_FALSE(mine.Unlink());
    EXPECT_FALSE(plat::SharedMemory::Unlink(name));
    ASSERT_TRUE(shmtest::ReadBlockFromOtherProcess(DBI_SHM_READER, name, 64).has_value());
    // A refused unlink keeps the opener's hold: the other still cannot.
    EXPECT_FALSE(other.Unlink());
    other.Close();
    EXPECT_TRUE(mine.Unlink());
    EXPECT_FALSE(shmtest::ReadBlockFromOtherProcess(DBI_SHM_READER, name, 64).has_value());
}

// A child that opened a block, wrote to it and was killed leaves it
// behind, open to everyone: the next opener has it to itself, zeroed,
// private and of its own size.
TEST(SharedMemory, DeadHoldersBlockIsZeroedAndMadePrivate) {
    const std::string name = TestName("dead");
    Unlinker cleanup{name};
    plat::SharedMemory held;
    const auto child = StartWaitingChild([&] {
        if (!held.Open(name, 2048)) return false;
        std::memset(held.Data(), 'J', 2048);
        return ::fchmod(::shm_open(name.c_str(), O_RDWR, 0), 0666) == 0;
    });
    ASSERT_TRUE(child);
    ASSERT_TRUE(child->Signal(SIGKILL));
    ASSERT_TRUE(child->Wait(std::chrono::seconds(60)));
    const auto left = shmtest::ReadBlockFromOtherProcess(DBI_SHM_READER, name, 2048);
    ASSERT_TRUE(left.has_value());
    ASSERT_EQ(*left, std::string(2048, 'J'));

    plat::SharedMemory block;
    ASSERT_TRUE(block.Open(name, 1024)) << block.Error();
    EXPECT_EQ(std::string(block.Data(), 1024), std::string(1024, '\0'));
    struct stat st;
    ASSERT_EQ(::stat(("/dev/shm" + name).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_EQ(st.st_size, 1024);
}

TEST(SharedMemory, BadNamesAndSizesFailWithoutAView) {
    const std::pair<std::string, size_t> cases[] = {{"/inner/slash", 64}, {TestName("zero"), 0}};
    for (const auto& [name, size] : cases) {
        plat::SharedMemory block;
        EXPECT_FALSE(block.Open(name, size)) << name;
        EXPECT_EQ(block.Data(), nullptr);
        EXPECT_FALSE(block.Error().empty());
    }
}

}  // namespace
