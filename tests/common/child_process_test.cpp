#include "tests/common/child_process.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "tests/common/test_util.h"

namespace {

using testutil::Child;

// A program has the descriptors it is given, at their numbers, and no
// other: not the files the test has open without close-on-exec, nor the
// helper's own.
TEST(ChildProcess, AProgramHasOnlyTheDescriptorsItIsGiven) {
    testutil::TempDir dir;
    std::ofstream log(dir / "log.txt");
    ASSERT_TRUE(log);
    const int plain = ::open((dir / "log.txt").c_str(), O_RDONLY);
    ASSERT_GE(plain, 0);
    testutil::Pipe a, b;
    Child::Options o;
    o.fds = {{3, a.Write()}, {5, b.Read()}, {70, -1}};
    const auto r = testutil::RunTool({DBI_FD_LIST}, o);
    ::close(plain);
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out, "0\n1\n2\n3\n5\n70\n");
}

}  // namespace
