// A program reading its own resources: a probe program, packed after it was
// built (by a test or by the build), prints what ResourceFile::Self() sees.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/resources/resources.h"
#include "tests/common/test_util.h"
#include "tests/platform/resources/run_util.h"

namespace {

namespace fs = std::filesystem;
using plat::PackResources;
using plat::ResourceFile;
using testutil::WriteFile;

class SelfResources : public ::testing::Test {
protected:
    void SetUp() override {
        probe_ = dir_.str() + "/probe";
        fs::copy_file(DBI_RES_PROBE, probe_);
        fs::permissions(probe_, fs::perms::owner_all);
        hello_ = dir_.str() + "/hello";
        empty_ = dir_.str() + "/empty";
        WriteFile(hello_, "hello");
        WriteFile(empty_, "");
    }
    testutil::TempDir dir_;
    std::string probe_, hello_, empty_;
};

TEST_F(SelfResources, ProbeSeesResourcesPackedIntoItsFile) {
    auto r = restest::Run({probe_});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "state none\n");

    PackResources(probe_, probe_, {{"Hello", hello_}, {"EMPTY", empty_}});
    r = restest::Run({probe_});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "state valid\nHELLO 5 [hello]\nEMPTY 0 []\n");
}

// Packing into a running program works (temporary file + rename), and the
// running program keeps reading its own, older image.
TEST_F(SelfResources, PackingARunningProgramLeavesItsImageAlone) {
    bool packed = false;
    auto r = restest::Run({probe_, "--wait"}, "go\n", [&] {
        PackResources(probe_, probe_, {{"HELLO", hello_}});
        packed = true;
    });
    EXPECT_TRUE(packed);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "state none\n");

    r = restest::Run({probe_});
    EXPECT_EQ(r.out, "state valid\nHELLO 5 [hello]\n");
}

TEST(SelfResourcesFromTheBuild, ResourcesAppendedByTheBuildStep) {
    auto r = restest::Run({DBI_RES_PROBE_PACKED});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "state valid\nHELLO " + std::to_string(testutil::ReadFile(DBI_RES_FIXTURES "/hello.txt").size()) +
                         " [" + testutil::ReadFile(DBI_RES_FIXTURES "/hello.txt") + "]\nEMPTY 0 []\n");
}

TEST_F(SelfResources, OverrideSelfPointsAtAnotherFileAndBack) {
    PackResources(probe_, probe_, {{"HELLO", hello_}});
    ResourceFile& self = ResourceFile::Self();
    EXPECT_FALSE(self.Exists("HELLO"));  // the test program carries none
    ResourceFile::OverrideSelf(probe_);
    EXPECT_EQ(&ResourceFile::Self(), &self);
    std::string s;
    EXPECT_TRUE(self.ReadAll("hello", s));
    EXPECT_EQ(s, "hello");
    ResourceFile::OverrideSelf("");
    EXPECT_FALSE(self.Exists("HELLO"));
    EXPECT_NE(self.GetState(), ResourceFile::State::NoFile);
}

}  // namespace
