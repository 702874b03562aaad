#pragma once
// A prefix, a data module and an engine of their own for each test: C: is the
// prefix's drive_c, Z: a temporary folder (never "/"). The engine's
// executable is a packed file whose resources the test chooses.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/dodbinstall.h"
#include "environment/general_module.h"
#include "tests/common/test_util.h"

namespace enginetest {

class PackedEngineTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Host path of a Windows path below C:\ ("a/b" -> <drive_c>/a/b).
    std::filesystem::path C(const std::string& rel) const { return driveC_ / rel; }
    const std::filesystem::path& Outside() const { return outside_; }
    void Put(const std::string& rel, const std::string& bytes = "x");

    // Makes a packed executable with these resources the program's own file.
    void PackSelf(const std::vector<std::pair<std::string, std::string>>& resources);
    // Puts the archive library where the archive layer looks for it.
    void InstallArchiveLibrary();
    // A 7z archive of the files (relative paths with "/"), made by the 7z
    // program with pinned file metadata: without a password (no encryption)
    // the same files give the same size.
    std::string MakeArchive(const std::map<std::string, std::string>& files, const std::string& password = "",
                            bool encryptHeaders = false, bool store = false);

    TDoDbInstallThings& MakeEngine(TDatabaseEmbeddedVecAfterTypeMap databases);
    TDoDbInstallThings& Engine() { return *engine_; }
    TGeneralMod& Gm() { return *gm_; }
    std::vector<std::string>& InstallLog() { return gm_->InstallationLog; }
    // The work folder of the run (Windows path with trailing "\").
    std::string Work() { return engine_->FileOp->GetExtractionWorkFolder(); }

    // A valid carried database record (pair number n).
    static TDatabaseEmbedded Db(int n, EDatabaseType type, const std::string& name, const std::string& targetName,
                                int64_t targetSize = 0);

private:
    std::unique_ptr<testutil::TempDir> dir_;
    std::filesystem::path driveC_;
    std::filesystem::path outside_;
    std::string savedPrefix_;
    std::unique_ptr<TGeneralMod> gm_;
    std::unique_ptr<TDoDbInstallThings> engine_;
    int archives_ = 0;
};

// Bytes that do not compress.
std::string NoiseBytes(size_t n, unsigned seed);

}  // namespace enginetest
