#pragma once
// One prefix for the whole run (the test main's WINEPREFIX, C: in it, Z: on
// the run's temporary folder) with the 7-Zip library in its system folder,
// one data module, and a fresh file-operations worker per test. Every test
// works in folders of its own below C:.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "engine/archive_password.h"
#include "engine/myfileop.h"
#include "tests/common/archive_fixture.h"
#include "tests/common/test_util.h"

namespace unptest {

using arcfix::Quote;
using arcfix::SevenZip;
using arcfix::Text;
using arcfix::Tree;

// The 7z program's switch that sets the carried archives' password.
inline const std::string kPw = std::string("-p") + kArchivePassword;

void MakeReadOnly(const std::filesystem::path& p);

class FileOpWorkerTest : public ::testing::Test {
protected:
    static void SetUpTestSuite();
    void SetUp() override;
    void TearDown() override;

    static std::filesystem::path Host(const std::string& winPath);
    // A Windows folder below C: that no other test uses (not created).
    static std::string NewFolder(const std::string& stem = "t");
    MyFileOp& Op() { return *op_; }
    // An archive of the files (relative path -> content; "x/" a folder) made
    // with the 7z program's switches, in a folder of its own below C:; its
    // Windows path.
    std::string MakeArchive(const std::map<std::string, std::string>& files, const std::string& switches,
                            const std::string& name = "a.7z");

    testutil::TempDir tmp;

private:
    std::unique_ptr<MyFileOp> op_;
};

}  // namespace unptest
