#pragma once
// Whole reads and writes on file descriptors, and opening files that must be regular.
#include <cstddef>
#include <sys/types.h>

namespace plat {

// Writes every byte, retrying partial writes and interruptions. False when a
// write fails or makes no progress (a full disk, a file-size limit).
bool WriteAll(int fd, const void* data, std::size_t n);

// Reads exactly n bytes, retrying partial reads and interruptions. False at
// an error or at the end of the file before n bytes.
bool ReadAll(int fd, void* data, std::size_t n);

// Opens a host path like open(2) and keeps the descriptor only when it names a
// regular file; -1 otherwise (errno EISDIR for a folder, EINVAL for any other
// kind). The open itself never waits: a FIFO or a device under the name is
// opened non-blocking (a FIFO opened for writing without a reader fails with
// ENXIO) and never becomes our terminal. O_CLOEXEC is always added; the
// descriptor comes back in blocking mode. Pass O_NOFOLLOW to refuse a link.
int OpenRegularFile(const char* hostPath, int flags, mode_t mode = 0);

}  // namespace plat
