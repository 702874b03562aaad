#pragma once
// Whole reads and writes on file descriptors, the one owner of a descriptor,
// and opening files that must be regular.
#include <cstddef>
#include <cstdint>
#include <string>
#include <sys/types.h>

namespace plat {

// An owned file descriptor: closed when the owner goes.
class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : fd_(fd) {}
    UniqueFd(UniqueFd&& o) noexcept : fd_(o.Release()) {}
    UniqueFd& operator=(UniqueFd&& o) noexcept {
        if (this != &o) Reset(o.Release());
        return *this;
    }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    ~UniqueFd() { Reset(); }

    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    // Closes the one held (if any) and takes `fd`.
    void Reset(int fd = -1);
    // Gives the descriptor up without closing it.
    int Release() {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }
    // Closes and reports whether the close succeeded (the last chance to see
    // a write error). True when nothing was held.
    bool Close();

private:
    int fd_ = -1;
};

// Writes every byte, retrying partial writes and interruptions. False when a
// write fails or makes no progress (a full disk, a file-size limit); errno
// says why (ENOSPC for no progress).
bool WriteAll(int fd, const void* data, std::size_t n);

// Reads exactly n bytes, retrying partial reads and interruptions. False at
// an error or at the end of the file before n bytes.
bool ReadAll(int fd, void* data, std::size_t n);

// One read(2) of up to n bytes, retried when interrupted: the count read,
// 0 at the end of the file, -1 at an error.
int64_t ReadSome(int fd, void* data, std::size_t n);

// Opens a host path like open(2) and keeps the descriptor only when it names a
// regular file; -1 otherwise (errno EISDIR for a folder, EINVAL for any other
// kind). The open itself never waits: a FIFO or a device under the name is
// opened non-blocking (a FIFO opened for writing without a reader fails with
// ENXIO) and never becomes our terminal. O_CLOEXEC is always added; the
// descriptor comes back in blocking mode. Pass O_NOFOLLOW to refuse a link.
int OpenRegularFile(const char* hostPath, int flags, mode_t mode = 0);
// The same for a name in the folder open at dirFd (AT_FDCWD: a path).
int OpenRegularFileAt(int dirFd, const char* name, int flags, mode_t mode = 0);

// OpenRegularFile for reading; `follow` false refuses a link as the last
// component.
UniqueFd OpenRegularForReading(const std::string& hostPath, bool follow = true);
// OpenRegularFile for writing, created when missing (mode & ~umask) and
// emptied; a link as the last component is refused.
UniqueFd OpenRegularForWriting(const std::string& hostPath, mode_t mode = 0666);
// Creates a new file for writing (mode & ~umask); fails when anything, a
// link included, already has the name.
UniqueFd CreateNewFile(const std::string& hostPath, mode_t mode = 0666);

}  // namespace plat
