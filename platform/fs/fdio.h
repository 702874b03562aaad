#pragma once
// Whole writes on file descriptors.
#include <cstddef>

namespace plat {

// Writes every byte, retrying partial writes and interruptions. False when a
// write fails or makes no progress (a full disk, a file-size limit).
bool WriteAll(int fd, const void* data, std::size_t n);

}  // namespace plat
