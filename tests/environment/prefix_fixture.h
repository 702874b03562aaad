#pragma once
// A fresh prefix per test: the Windows skeleton with Z: on a temporary
// folder (never "/"), registry files written by the test, extra drives, and
// a data module built on it.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "environment/general_module.h"
#include "tests/common/test_util.h"

// A fixed processor, so that no expectation depends on the host's CPU.
inline constexpr const char* kTestCpuInfo =
    "processor\t: 0\nvendor_id\t: GenuineIntel\ncpu family\t: 6\nmodel\t\t: 158\n"
    "model name\t: Test CPU 3000\nstepping\t: 10\ncpu MHz\t\t: 2999.998\n\n"
    "processor\t: 1\nmodel name\t: Second CPU\n";

class PrefixTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Writes system.reg (machine) and user.reg from the key blocks given in
    // Wine's file syntax; the header and "#arch=" line are added here ("" arch
    // writes none). Call before the first registry use of the test.
    void WriteRegistry(const std::string& machineKeys, const std::string& userKeys, const std::string& arch = "win64");
    // Maps a drive letter to a new temporary folder; returns that host folder.
    std::string MapDrive(char letter);
    // Creates the folder of a Windows path.
    void MakeFolder(const std::string& winPath);
    // Writes a file at a Windows path (its folder is created).
    void MakeFile(const std::string& winPath, const std::string& bytes);
    std::string HostPath(const std::string& winPath) const;
    // Forgets the loaded prefix and registry (after changing files under them).
    void ReloadPrefix();

    // A module without the environment sequence, with the name table of an
    // installer in C:\inst.
    std::unique_ptr<TGeneralMod> BareModule();
    // The plain run: program file C:\inst\setup, LANG=C.UTF-8, the test CPU.
    TStartupContext PlainContext() const;
    // Makes the real text table the program's resource.
    void UseRealTexts();

    std::unique_ptr<testutil::TempDir> dir;
    std::string prefixDir;  // host folder of the prefix
    std::string zRoot;      // host folder of drive Z:

private:
    std::string savedWinePrefix_;
};
