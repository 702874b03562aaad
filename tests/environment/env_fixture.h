#pragma once
// A data module built without the environment sequence, over a prefix with
// drive C: in a temporary folder, and a program file carrying chosen texts.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "environment/general_module.h"
#include "tests/common/test_util.h"

class EnvTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    // Packs `txttransl` as the TxtTransl resource of a fake program file and
    // makes it the program's own file.
    void UseTexts(const std::string& txttransl);
    std::string HostC(const std::string& rel) const;  // host path below drive C:

    std::unique_ptr<testutil::TempDir> dir;
    std::unique_ptr<TGeneralMod> mod;
};
