#include "platform/shm/shm.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>

#include "tests/platform/shm/block_reader.h"

namespace {

// A name no other test of this process uses.
std::string TestName(const char* base) { return plat::SharedMemoryName(std::string("shm_test_") + base); }

struct Unlinker {
    std::string name;
    ~Unlinker() { plat::SharedMemory::Unlink(name); }
};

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
    EXPECT_TRUE(plat::SharedMemory::Unlink(name));
    EXPECT_FALSE(shmtest::ReadBlockFromOtherProcess(DBI_SHM_READER, name, 64).has_value());
    block.Data()[0] = 1;  // still mapped
    block.Close();
    EXPECT_EQ(block.Data(), nullptr);
    EXPECT_FALSE(plat::SharedMemory::Unlink(name));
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
