#pragma once
// A prefix of its own for each test: C: is the prefix's drive_c, Z: a
// temporary folder (never "/"). Windows paths of the tests live on C:.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "engine/myfileop.h"
#include "tests/common/test_util.h"

namespace fotest {

class FileOpTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Host path of a Windows path below C:\ ("C:\x\y" -> <drive_c>/x/y).
    std::filesystem::path C(const std::string& rel) const { return driveC_ / rel; }
    const std::filesystem::path& DriveC() const { return driveC_; }
    const std::filesystem::path& Outside() const { return outside_; }
    MyFileOp& Op() { return *op_; }

    // Writes a file (and its folders) below C:.
    void Put(const std::string& rel, const std::string& bytes = "x");

private:
    std::unique_ptr<testutil::TempDir> dir_;
    std::filesystem::path driveC_;
    std::filesystem::path outside_;
    std::string savedPrefix_;
    std::unique_ptr<MyFileOp> op_;
};

// Mode helpers (read-only = owner-write bit clear).
void MakeReadOnly(const std::filesystem::path& p);
bool IsReadOnly(const std::filesystem::path& p);

}  // namespace fotest
