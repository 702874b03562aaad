// Test main shared by every test binary: before any test runs, the process
// gets its own Wine-style prefix, data folder and shared-memory name suffix,
// so no test touches the real user's prefix or another run's blocks.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/mman.h>
#include <system_error>
#include <unistd.h>

int main(int argc, char** argv) {
    namespace fs = std::filesystem;
    const std::string tag = "dbi_test_" + std::to_string(getpid());
    const fs::path root = fs::temp_directory_path() / tag;
    fs::remove_all(root);
    fs::create_directories(root / "prefix");
    fs::create_directories(root / "data");
    setenv("DBI_TEST_ROOT", root.c_str(), 1);
    setenv("WINEPREFIX", (root / "prefix").c_str(), 1);
    setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
    setenv("DBINSTALL_SHM_SUFFIX", ("_" + tag).c_str(), 1);

    ::testing::InitGoogleTest(&argc, argv);
    const int rc = RUN_ALL_TESTS();

    std::error_code ec;
    fs::remove_all(root, ec);
    // The progress blocks any test of this process made under its suffix.
    for (const char* block : {"/CAD_UpdateProgress_", "/CAD_DbInstall_"}) shm_unlink((block + tag).c_str());
    return rc;
}
