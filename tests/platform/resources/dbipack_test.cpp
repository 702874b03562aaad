// The packer's command line, end to end.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "platform/resources/resources.h"
#include "tests/common/test_util.h"
#include "tests/platform/resources/run_util.h"

namespace {

namespace fs = std::filesystem;
using testutil::ReadFile;
using testutil::WriteFile;

restest::RunResult Pack(std::vector<std::string> args) {
    args.insert(args.begin(), DBI_DBIPACK);
    return restest::Run(args);
}

bool Contains(const std::string& s, const std::string& part) { return s.find(part) != std::string::npos; }

class DbiPack : public ::testing::Test {
protected:
    void SetUp() override {
        exe_ = dir_.str() + "/prog";
        WriteFile(exe_, std::string("\x7f"
                                    "ELF base bytes"));
        fs::permissions(exe_, fs::perms(0755));
        a_ = dir_.str() + "/a.txt";
        b_ = dir_.str() + "/b.txt";
        empty_ = dir_.str() + "/empty";
        WriteFile(a_, "alpha");
        WriteFile(b_, "bravo!");
        WriteFile(empty_, "");
    }
    testutil::TempDir dir_;
    std::string exe_, a_, b_, empty_;
};

TEST_F(DbiPack, AddListReplaceVerifyExtractRemove) {
    auto r = Pack({"add", exe_, "TxtTransl=" + a_, "LIBB1=" + b_, "Empty=" + empty_});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    r = Pack({"list", exe_});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, "TXTTRANSL 5\nLIBB1 6\nEMPTY 0\n");
    r = Pack({"verify", exe_});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(Contains(r.out, "3 resources OK")) << r.out;

    ASSERT_EQ(Pack({"add", exe_, "libb1=" + a_}).exitCode, 0);
    EXPECT_EQ(Pack({"list", exe_}).out, "TXTTRANSL 5\nLIBB1 5\nEMPTY 0\n");

    const std::string out = dir_.str() + "/out";
    r = Pack({"add", exe_, "DB01INI=" + b_, "DB01FULL=" + a_, "-o", out});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(Pack({"list", exe_}).out, "TXTTRANSL 5\nLIBB1 5\nEMPTY 0\n");
    EXPECT_EQ(Pack({"list", out}).out, "TXTTRANSL 5\nLIBB1 5\nEMPTY 0\nDB01INI 6\nDB01FULL 5\n");
    EXPECT_EQ(fs::status(out).permissions(), fs::perms(0755));

    const std::string extracted = dir_.str() + "/extracted";
    ASSERT_EQ(Pack({"extract", out, "db01ini", extracted}).exitCode, 0);
    EXPECT_EQ(ReadFile(extracted), "bravo!");

    ASSERT_EQ(Pack({"remove", out, "EMPTY", "txttransl"}).exitCode, 0);
    EXPECT_EQ(Pack({"list", out}).out, "LIBB1 5\nDB01INI 6\nDB01FULL 5\n");
    EXPECT_EQ(Pack({"verify", out}).exitCode, 0);
}

TEST_F(DbiPack, VerifyAndListReportDamage) {
    ASSERT_EQ(Pack({"add", exe_, "A=" + a_, "B=" + b_}).exitCode, 0);
    const std::string good = ReadFile(exe_);

    std::string bytes = good;
    bytes[bytes.find("bravo!")] = 'B';  // payload of B
    WriteFile(exe_, bytes);
    auto r = Pack({"verify", exe_});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(Contains(r.err, "B: payload checksum mismatch")) << r.err;
    EXPECT_EQ(Pack({"list", exe_}).exitCode, 0);  // listing does not read payloads

    bytes = good;
    bytes[bytes.size() - 20] ^= 1;  // footer
    WriteFile(exe_, bytes);
    for (const char* cmd : {"verify", "list"}) {
        r = Pack({cmd, exe_});
        EXPECT_EQ(r.exitCode, 1) << cmd;
        EXPECT_TRUE(Contains(r.err, "damaged")) << r.err;
    }
    r = Pack({"add", exe_, "C=" + a_});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(Contains(r.err, "damaged")) << r.err;
    EXPECT_EQ(ReadFile(exe_), bytes);
}

TEST_F(DbiPack, BadRequestsFailClearlyAndChangeNothing) {
    ASSERT_EQ(Pack({"add", exe_, "A=" + a_}).exitCode, 0);
    const std::string before = ReadFile(exe_);
    const std::string plain = dir_.str() + "/plain";
    WriteFile(plain, "no resources here");
    struct Case {
        std::vector<std::string> args;
        int exitCode;
        const char* message;
    };
    const Case cases[] = {
        {{}, 2, "usage"},
        {{"frob", exe_}, 2, "unknown command"},
        {{"add"}, 2, "missing the executable"},
        {{"add", exe_}, 2, "NAME=file"},
        {{"add", exe_, "NOEQUALS"}, 2, "is not NAME=file"},
        {{"add", exe_, "=" + a_}, 2, "no resource name"},
        {{"add", exe_, "X="}, 2, "has no file"},
        {{"add", exe_, "X=" + a_, "-o"}, 2, "-o needs"},
        {{"add", exe_, "X=" + dir_.str() + "/nope"}, 1, "cannot open"},
        {{"add", exe_, "A B=" + a_}, 1, "resource name"},
        {{"add", exe_, "X=" + a_, "x=" + b_}, 1, "given twice"},
        {{"remove", exe_, "NOPE"}, 1, "no resource NOPE"},
        {{"list", dir_.str() + "/nope"}, 1, "cannot open"},
        {{"list", exe_, "extra"}, 2, "only the executable"},
        {{"verify", plain}, 1, "no resources"},
        {{"extract", exe_, "NOPE", dir_.str() + "/x"}, 1, "no resource NOPE"},
    };
    for (const Case& c : cases) {
        std::string joined;
        for (const auto& a : c.args) joined += a + " ";
        SCOPED_TRACE(joined);
        auto r = Pack(c.args);
        EXPECT_EQ(r.exitCode, c.exitCode);
        EXPECT_TRUE(Contains(r.err, c.message)) << r.err;
        EXPECT_EQ(ReadFile(exe_), before);
    }
    std::vector<std::string> files;
    for (const auto& e : fs::directory_iterator(dir_.path())) files.push_back(e.path().filename().string());
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, (std::vector<std::string>{"a.txt", "b.txt", "empty", "plain", "prog"}));
}

// Programs in which the installer would pass over a database are never
// written: a gap in the pair numbers, a missing half, an empty or unreadable
// description or archive, whether the program is new or an existing one is
// changed. Nothing is left behind, the existing program stays as it was.
TEST_F(DbiPack, RefusesProgramsWhoseDatabasesTheInstallerWouldDrop) {
    const std::string ini = a_, arc = b_, gone = dir_.str() + "/nope", folder = dir_.str();
    // An existing program with three complete pairs.
    const std::string three = dir_.str() + "/three";
    ASSERT_EQ(Pack({"add", exe_, "-o", three, "DB01INI=" + ini, "DB01FULL=" + arc, "DB02INI=" + ini, "DB02FULL=" + arc,
                    "DB03INI=" + ini, "DB03FULL=" + arc})
                  .exitCode,
              0);
    const std::string threeBytes = ReadFile(three);
    const std::string out = dir_.str() + "/out";
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::string message;
    };
    const Case cases[] = {
        {"empty description",
         {"add", exe_, "-o", out, "DB01INI=" + empty_, "DB01FULL=" + arc},
         "database pair 1 is not complete (DB01INI is empty): the installer stops there and would never install "
         "DB01INI, DB01FULL"},
        {"empty archive",
         {"add", exe_, "-o", out, "DB01INI=" + ini, "DB01FULL=" + empty_},
         "pair 1 is not complete (DB01FULL is empty)"},
        {"empty description in the middle",
         {"add", exe_, "-o", out, "DB01INI=" + ini, "DB01FULL=" + arc, "DB02INI=" + empty_, "DB02FULL=" + arc,
          "DB03INI=" + ini, "DB03FULL=" + arc},
         "pair 2 is not complete (DB02INI is empty): the installer stops there and would never install DB02INI, "
         "DB02FULL, DB03INI, DB03FULL"},
        {"missing description file",
         {"add", exe_, "-o", out, "DB01INI=" + gone, "DB01FULL=" + arc},
         "cannot open " + gone + " (resource DB01INI)"},
        {"a folder as archive",
         {"add", exe_, "-o", out, "DB01INI=" + ini, "DB01FULL=" + folder},
         "(resource DB01FULL) is not a regular file"},
        {"gap DB01, DB03",
         {"add", exe_, "-o", out, "DB01INI=" + ini, "DB01FULL=" + arc, "DB03INI=" + ini, "DB03FULL=" + arc},
         "pair 2 is not complete (DB02INI is missing, DB02FULL is missing): the installer stops there and would "
         "never install DB03INI, DB03FULL"},
        {"no first pair",
         {"add", exe_, "-o", out, "DB02INI=" + ini, "DB02FULL=" + arc},
         "pair 1 is not complete (DB01INI is missing, DB01FULL is missing)"},
        {"half a pair", {"add", exe_, "-o", out, "DB01INI=" + ini}, "pair 1 is not complete (DB01FULL is missing)"},
        {"a number the installer never reads",
         {"add", exe_, "-o", out, "DB1INI=" + ini, "DB1FULL=" + arc},
         "DB1INI is not a name the installer reads"},
        {"replacing a description by an empty one, in place",
         {"add", three, "DB02INI=" + empty_},
         "pair 2 is not complete (DB02INI is empty)"},
        {"adding past the end, in place",
         {"add", three, "DB05INI=" + ini, "DB05FULL=" + arc},
         "pair 4 is not complete (DB04INI is missing, DB04FULL is missing): the installer stops there and would "
         "never install DB05INI, DB05FULL"},
        {"adding past the end, to a new file",
         {"add", three, "-o", out, "DB05INI=" + ini, "DB05FULL=" + arc},
         "would never install DB05INI, DB05FULL"},
        {"removing a pair from the middle",
         {"remove", three, "-o", out, "DB02INI", "DB02FULL"},
         "pair 2 is not complete (DB02INI is missing, DB02FULL is missing)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto r = Pack(c.args);
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_TRUE(Contains(r.err, c.message)) << r.err;
        EXPECT_FALSE(fs::exists(out));
        EXPECT_EQ(ReadFile(three), threeBytes);
    }
    std::vector<std::string> files;
    for (const auto& e : fs::directory_iterator(dir_.path())) files.push_back(e.path().filename().string());
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, (std::vector<std::string>{"a.txt", "b.txt", "empty", "prog", "three"}));

    // The same changes that close a gap or fill a pair are taken.
    ASSERT_EQ(Pack({"add", three, "-o", out, "DB04INI=" + ini, "DB04FULL=" + arc, "DB05INI=" + ini, "DB05FULL=" + arc})
                  .exitCode,
              0);
    EXPECT_EQ(Pack({"verify", out}).exitCode, 0);
}

// Verify fails on a program whose pairs the installer would not all read
// (made here without the packer's check) and names the first gap.
TEST_F(DbiPack, VerifyReportsAPairTheInstallerWouldDrop) {
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::string>> resources;
        const char* message;
    };
    const Case cases[] = {
        {"gap",
         {{"DB01INI", a_}, {"DB01FULL", b_}, {"DB03INI", a_}, {"DB03FULL", b_}},
         "pair 2 is not complete (DB02INI is missing, DB02FULL is missing): the installer stops there and would "
         "never install DB03INI, DB03FULL"},
        {"empty description",
         {{"DB01INI", a_}, {"DB01FULL", b_}, {"DB02INI", empty_}, {"DB02FULL", b_}},
         "pair 2 is not complete (DB02INI is empty)"},
        {"empty archive", {{"DB01INI", a_}, {"DB01FULL", empty_}}, "pair 1 is not complete (DB01FULL is empty)"},
    };
    const std::string program = dir_.str() + "/program";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        plat::PackResources(exe_, program, c.resources);
        const auto r = Pack({"verify", program});
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_TRUE(Contains(r.err, program + ": database pair")) << r.err;
        EXPECT_TRUE(Contains(r.err, c.message)) << r.err;
        EXPECT_FALSE(Contains(r.out, "OK")) << r.out;
    }
}

}  // namespace
