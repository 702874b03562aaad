// Test main shared by every test binary: before any test runs, the process
// gets its own Wine-style prefix, data folder and shared-memory name suffix,
// so no test touches the real user's prefix or another run's blocks. A
// suffix already set (the test command's, naming its whole run) is kept in
// front of the process's own.
//
// At the end a shared-memory block still carrying the process's suffix is a
// test that did not clean up: it is named, removed, and fails the run.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/mman.h>
#include <system_error>
#include <unistd.h>
#include <vector>

#include "tests/common/child_process.h"

namespace {

// Names in /dev/shm made with this suffix: ending in it, or extended by a
// child's own ("<suffix>_...").
std::vector<std::string> BlocksLeft(const std::string& suffix) {
    std::vector<std::string> left;
    std::error_code ec;
    for (auto it = std::filesystem::directory_iterator("/dev/shm", ec);
         !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
        const std::string name = it->path().filename().string();
        const bool ends =
            name.size() >= suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0;
        if (ends || name.find(suffix + "_") != std::string::npos) left.push_back(name);
    }
    return left;
}

}  // namespace

int main(int argc, char** argv) {
    namespace fs = std::filesystem;
    // The process id and the start time: a later process that gets the same
    // id still gets names of its own, so a killed process's leftovers stay
    // for the test command's final check to find.
    const std::string tag = "dbi_test_" + std::to_string(getpid()) + "_" +
                            std::to_string(std::chrono::steady_clock::now().time_since_epoch().count());
    const fs::path root = fs::temp_directory_path() / tag;
    fs::remove_all(root);
    fs::create_directories(root / "prefix");
    fs::create_directories(root / "data");
    setenv("DBI_TEST_ROOT", root.c_str(), 1);
    setenv("WINEPREFIX", (root / "prefix").c_str(), 1);
    setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
    const char* runSuffix = std::getenv("DBINSTALL_SHM_SUFFIX");
    const std::string suffix = std::string(runSuffix ? runSuffix : "") + "_" + tag;
    setenv("DBINSTALL_SHM_SUFFIX", suffix.c_str(), 1);
    // A write to a FIFO whose reader went away fails with EPIPE instead of
    // ending the test binary.
    std::signal(SIGPIPE, SIG_IGN);

    ::testing::InitGoogleTest(&argc, argv);
    // A child helper's wait that ran out fails the test that waited.
    testutil::SetFailureReporter([](const std::string& what) { ADD_FAILURE() << what; });
    int rc = RUN_ALL_TESTS();

    for (const std::string& name : BlocksLeft(suffix)) {
        std::fprintf(stderr, "A test left the shared-memory block /dev/shm/%s behind (removed now)\n", name.c_str());
        shm_unlink(("/" + name).c_str());
        rc = 1;
    }
    std::error_code ec;
    fs::remove_all(root, ec);
    return rc;
}
