#pragma once
// Reads a shared-memory block from a second process (the shm_reader tool),
// so that the tests see what another program of the user would see.
#include <optional>
#include <string>

#include "tests/common/child_process.h"

namespace shmtest {

// The block's first `size` bytes, or nullopt when the reader could not open it.
inline std::optional<std::string> ReadBlockFromOtherProcess(const std::string& readerPath, const std::string& posixName,
                                                            size_t size) {
    // Its complaints go where ours go; only what it prints is the block.
    testutil::Child::Options o;
    o.fds = {{2, 2}};
    const auto r = testutil::RunTool({readerPath, posixName, std::to_string(size)}, o);
    if (r.code != 0) return std::nullopt;
    return r.out;
}

}  // namespace shmtest
