#include "platform/shm/shm.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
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

using testutil::StartWaitingChild;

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

// A name that went to a new object while a process still held the old
// one (removed under it, made again by another run) stays with the new
// object when that process ends.
TEST(SharedMemory, ANameMadeAgainStaysWhenTheOldHolderEnds) {
    const std::string name = TestName("again");
    Unlinker cleanup{name};
    plat::SharedMemory old;
    const auto child = StartWaitingChild([&] {
        ::signal(SIGTERM, SIG_DFL);
        return old.Open(name, 64);
    });
    ASSERT_TRUE(child);
    ASSERT_EQ(::shm_unlink(name.c_str()), 0);
    plat::SharedMemory now;
    ASSERT_TRUE(now.Open(name, 64)) << now.Error();
    ASSERT_TRUE(child->Signal(SIGTERM));
    if (!child->Wait(std::chrono::seconds(60))) FAIL() << "the child outlived SIGTERM";
    EXPECT_EQ(child->TermSignal(), SIGTERM);
    struct stat st;
    EXPECT_EQ(::stat(("/dev/shm" + name).c_str(), &st), 0) << "the new object lost its name";
}

// A block opened and closed again lets go of its removal at exit: the
// descriptor number it had, given to the same object opened otherwise,
// does not take the name with it when the process ends.
TEST(SharedMemory, AClosedBlockLeavesItsNameAtExit) {
    const std::string name = TestName("closed");
    Unlinker cleanup{name};
    const int code = testutil::RunInChild([&] {
        plat::SharedMemory block;
        if (!block.Open(name, 64)) return 20;
        block.Close();
        // The lowest free number: the one the block had.
        const int fd = ::shm_open(name.c_str(), O_RDWR, 0);
        // By exit(), as the program ends: its removals run.
        std::exit(fd < 0 ? 21 : 0);
        return 0;
    });
    ASSERT_EQ(code, 0);
    struct stat st;
    EXPECT_EQ(::stat(("/dev/shm" + name).c_str(), &st), 0) << "the closed block's name went at exit";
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

// What two openers running at once tell the test: each one's failed
// opens and the first one's reason. In memory both children share.
struct OpenRace {
    static constexpr int kRounds = 2000;
    static constexpr size_t kSize = 4096;
    std::atomic<unsigned> arrived{0};
    struct Opener {
        int failures = 0;
        char first[240] = {};
    } opener[2];

    // Both openers at the `phase`th meeting point; false when the other
    // never came.
    bool Meet(unsigned phase) {
        arrived.fetch_add(1);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        for (unsigned spins = 0; arrived.load() < 2 * (phase + 1); ++spins) {
            if (spins % 1024 == 0 && std::chrono::steady_clock::now() > deadline) return false;
            ::sched_yield();
        }
        return true;
    }
};

// Two processes meet at one block again and again, in step: every open
// gets the whole block. Making it, both open a new name at once (one makes
// the object, the other finds it being made); ending, one removes and lets
// go of the block it has while the other opens it (the run that ends and
// the run that starts), taking turns.
TEST(SharedMemory, OpenersAtOnceGetTheWholeBlock) {
    for (const bool making : {true, false}) {
        SCOPED_TRACE(making ? "making" : "ending");
        const std::string base = TestName(making ? "race_make" : "race_end");
        void* mem = ::mmap(nullptr, sizeof(OpenRace), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
        ASSERT_NE(mem, MAP_FAILED);
        auto* race = new (mem) OpenRace;
        const auto opener = [&](int me) {
            OpenRace::Opener& mine = race->opener[me];
            const auto open = [&](plat::SharedMemory& block, const std::string& name, int round) {
                if (block.Open(name, OpenRace::kSize) && block.Size() == OpenRace::kSize) {
                    // Past the object's end this would be SIGBUS.
                    block.Data()[OpenRace::kSize - 1] = static_cast<char>(me);
                } else if (mine.failures++ == 0) {
                    std::snprintf(mine.first, sizeof mine.first, "round %d: %s", round, block.Error().c_str());
                }
            };
            unsigned phase = 0;
            for (int round = 0; round < OpenRace::kRounds; ++round) {
                const std::string name = base + "_" + std::to_string(round);
                const bool ender = !making && round % 2 == me;
                plat::SharedMemory block;
                if (ender) open(block, name, round);
                if (!race->Meet(phase++)) return 3;
                if (ender) {
                    block.Unlink();
                    block.Close();
                } else {
                    open(block, name, round);
                }
                if (!race->Meet(phase++)) return 3;
                block.Unlink();
                block.Close();
                if (!race->Meet(phase++)) return 3;
                if (me == 0) plat::SharedMemory::Unlink(name);
            }
            return 0;
        };
        testutil::Child first([&] { return opener(0); });
        testutil::Child second([&] { return opener(1); });
        for (testutil::Child* child : {&first, &second}) {
            const auto code = child->Wait(std::chrono::seconds(120));
            if (!code) ADD_FAILURE() << "an opener did not finish its rounds";
            else EXPECT_EQ(*code, 0) << "signal " << child->TermSignal();
        }
        for (const auto& o : race->opener) EXPECT_EQ(o.failures, 0) << "of the opens; the first: " << o.first;
        ::munmap(mem, sizeof(OpenRace));
    }
}

// Another program of the user that has a block mapped, here one a killed
// run left, goes on reading it while runs open it again and again: the
// block is zeroed under it, never cut short (that would be SIGBUS).
TEST(SharedMemory, AReaderKeepsItsPagesWhileTheBlockIsZeroed) {
    constexpr size_t kSize = 4096;
    const std::string name = TestName("reader");
    Unlinker cleanup{name};
    {
        const int fd = ::shm_open(name.c_str(), O_CREAT | O_RDWR, 0600);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::ftruncate(fd, kSize), 0);
        ::close(fd);
    }
    void* mem = ::mmap(nullptr, sizeof(std::atomic<int>), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(mem, MAP_FAILED);
    auto* state = new (mem) std::atomic<int>(0);  // 1 reading, 2 stop
    testutil::Child reader([&] {
        const int fd = ::shm_open(name.c_str(), O_RDONLY, 0);
        if (fd < 0) return 3;
        const auto* view = static_cast<const volatile char*>(::mmap(nullptr, kSize, PROT_READ, MAP_SHARED, fd, 0));
        if (view == MAP_FAILED) return 4;
        state->store(1);
        unsigned sum = 0;
        while (state->load() != 2)
            for (size_t i = 0; i < kSize; i += 64) sum += static_cast<unsigned char>(view[i]);
        return sum == 1 ? 5 : 0;  // used, so the reads stay
    });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (state->load() == 0 && !reader.Poll() && std::chrono::steady_clock::now() < deadline) ::sched_yield();
    ASSERT_EQ(state->load(), 1) << "the reader never mapped the block";
    for (int round = 0; round < 2000; ++round) {
        plat::SharedMemory block;
        ASSERT_TRUE(block.Open(name, kSize)) << block.Error();
        std::memset(block.Data(), 'J', kSize);
    }
    state->store(2);
    const auto code = reader.Wait(std::chrono::seconds(60));
    if (!code) FAIL() << "the reader did not stop";
    EXPECT_EQ(reader.TermSignal(), 0);
    EXPECT_EQ(*code, 0);
    ::munmap(mem, sizeof(std::atomic<int>));
}

// Another process that keeps the block's lock exclusively (a run stopped on
// its way from the exclusive lock to the shared one): the open gives up
// after a few seconds, says why, and leaves the block to that process.
TEST(SharedMemory, ALockKeptByAnotherIsNotWaitedForWithoutEnd) {
    const std::string name = TestName("kept");
    Unlinker cleanup{name};
    const auto holder = StartWaitingChild([&] {
        const int fd = ::shm_open(name.c_str(), O_CREAT | O_RDWR, 0600);
        return fd >= 0 && ::ftruncate(fd, 64) == 0 && ::flock(fd, LOCK_EX) == 0;
    });
    ASSERT_TRUE(holder);
    plat::SharedMemory block;
    EXPECT_FALSE(block.Open(name, 64));
    EXPECT_EQ(block.Data(), nullptr);
    EXPECT_EQ(block.Error(), "another process has kept the block locked");
    struct stat st;
    EXPECT_EQ(::stat(("/dev/shm" + name).c_str(), &st), 0) << "the holder's block lost its name";
    holder->Kill();
    ASSERT_TRUE(block.Open(name, 64)) << block.Error();
}

// A block another process made sparse (sized, no space taken) and holds,
// on a /dev/shm with no room left (a tiny tmpfs in a mount namespace of the
// test's own): the open says there is no space, and no write into a page
// without space kills the process.
TEST(SharedMemory, ASparseBlockOthersHoldOnAFullFolderIsRefused) {
    constexpr int kNoNamespace = 77;
    const std::string name = TestName("sparse");
    constexpr size_t kSize = 64 * 1024;
    const int code = testutil::RunInChild([&] {
        if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::mount("tmpfs", "/dev/shm", "tmpfs", 0, "size=128k") != 0)
            return kNoNamespace;
        const auto holder = StartWaitingChild([&] {
            const int fd = ::shm_open(name.c_str(), O_CREAT | O_RDWR, 0600);
            return fd >= 0 && ::ftruncate(fd, kSize) == 0 && ::flock(fd, LOCK_SH) == 0;
        });
        if (!holder) return 20;
        // Every page of the folder taken.
        const int filler = ::open("/dev/shm/filler", O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        static const char page[4096] = {};
        while (filler >= 0 && ::write(filler, page, sizeof page) > 0) {
        }
        if (filler < 0 || errno != ENOSPC) return 21;
        plat::SharedMemory block;
        if (block.Open(name, kSize)) {
            // Where the space was not taken, this is where it would fault.
            std::memset(block.Data(), 1, kSize);
            return 22;
        }
        if (block.Data() != nullptr) return 23;
        if (block.Error().rfind("no space for the block: ", 0) != 0) {
            std::fprintf(stderr, "cause: %s\n", block.Error().c_str());
            return 24;
        }
        return 0;
    });
    if (code == kNoNamespace) GTEST_SKIP() << "no tmpfs can be mounted in a namespace of the test's own here";
    EXPECT_EQ(code, 0) << "-1: ended by a signal";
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
