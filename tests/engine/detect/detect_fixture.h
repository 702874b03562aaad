#pragma once
// A prefix of its own per test (see PrefixTest), a data module on it, and an
// engine built from a worker and a database map without the start-up work.
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/dodbinstall.h"
#include "tests/environment/prefix_fixture.h"

namespace dettest {

// Version texts of a program's three checked files; nullopt: the file is
// missing; "": a file without a version block.
struct ProgramFiles {
    std::optional<std::string> exe, dravon, vorlen;
};

class EngineWithoutStartupTest : public PrefixTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // The engine on a fresh worker and these databases (no detection run).
    TDoDbInstallThings& MakeEngine(TDatabaseEmbeddedVecAfterTypeMap databases = {});
    // Writes a PE file with that FileVersion ("" none; nullopt: no file).
    void MakePe(const std::string& winPath, const std::optional<std::string>& version);
    // The three checked files of a product line in `folder` (variant 0: its
    // "V3_I6x86" sub-folder with the new-layout names; variant 1: the folder).
    void MakeProgram(const std::string& folder, EProductLine line, int variant, const ProgramFiles& files);
    // The machine-wide installations key naming these folders (Windows
    // paths), then the module reads the registry.
    void RegisterPrograms(const std::map<EProductLine, std::string>& folders);

    std::unique_ptr<TGeneralMod> mod;
    std::unique_ptr<TDoDbInstallThings> engine;
};

// A valid carried database of a type.
TDatabaseEmbedded Db(EDatabaseType type, const std::string& targetName = "T", bool fdb = false);
// The map as the grouping builds it.
TDatabaseEmbeddedVecAfterTypeMap Map(const std::vector<TDatabaseEmbedded>& databases);
// Runs `step` over and over in a forked child, holds the child (SIGSTOP) at
// a moment `file` is there, ends it there by SIGTERM, and says whether the
// file outlived it; nullopt when no such moment came within the bound.
std::optional<bool> OutlivesSigtermDuring(const std::function<void()>& step, const std::filesystem::path& file);

using testutil::Utf16Form;
using testutil::Utf16Le;

}  // namespace dettest
