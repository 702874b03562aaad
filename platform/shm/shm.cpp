#include "platform/shm/shm.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/app/exit_files.h"
#include "platform/fs/file_locks.h"

namespace plat {

namespace {

// Where Linux keeps the objects: the name as a file, for the removal at
// exit (unlink is safe in a signal handler, shm_unlink is not promised to
// be) and to see whether a name still refers to an open object.
constexpr char kShmFolder[] = "/dev/shm";

std::string Describe(const char* what, int err) { return std::string(what) + ": " + std::strerror(err); }

// How long a shared lock is waited for: the holder of the exclusive one
// keeps it for a moment only, unless it is stopped (a debugger, SIGSTOP).
constexpr std::chrono::milliseconds kSharedLockBound(2000);

// The shared lock, waited for up to the bound: false with errno set
// (EWOULDBLOCK when another kept the exclusive one all that time).
bool LockShared(int fd) {
    bool locked = false;
    const bool done = RetryWithBackoff(kSharedLockBound, [&] {
        locked = ::flock(fd, LOCK_SH | LOCK_NB) == 0;
        return locked || (errno != EWOULDBLOCK && errno != EINTR);
    });
    if (!done) errno = EWOULDBLOCK;
    return locked;
}

// Whether the name still refers to the object open at fd: a run that ended
// may have removed it between our open and our lock.
bool NameIsObject(const std::string& posixName, int fd) {
    return NamesOpenFile(AT_FDCWD, (kShmFolder + posixName).c_str(), fd);
}

// The object's state, when it is this user's; false with the reason
// otherwise.
bool StatOwn(int fd, struct stat& st, std::string& error) {
    if (::fstat(fd, &st) != 0) {
        error = Describe("fstat", errno);
        return false;
    }
    if (st.st_uid != ::geteuid()) {
        error = "the block belongs to another user";
        return false;
    }
    return true;
}

// Space for the first `size` bytes, so that no write into the mapping can
// find no page (SIGBUS on a full /dev/shm). Allocated bytes keep their
// content; false with errno set (ENOSPC).
bool Reserve(int fd, size_t size) {
    const int err = ::posix_fallocate(fd, 0, static_cast<off_t>(size));
    errno = err;
    return err == 0;
}

// `size` bytes of zeros with their space reserved, written in place: a
// reader that has the object mapped keeps its pages.
bool ZeroFill(int fd, size_t size, std::string& error) {
    if (::ftruncate(fd, static_cast<off_t>(size)) != 0) {
        error = Describe("ftruncate", errno);
        return false;
    }
    if (!Reserve(fd, size)) {
        error = Describe("no space for the block", errno);
        return false;
    }
    static const char zeros[4096] = {};
    for (size_t done = 0; done < size;) {
        const size_t n = std::min(size - done, sizeof zeros);
        const ssize_t w = ::pwrite(fd, zeros, n, static_cast<off_t>(done));
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) {
            error = Describe("write", w < 0 ? errno : ENOSPC);
            return false;
        }
        done += static_cast<size_t>(w);
    }
    return true;
}

bool ValidName(const std::string& n) {
    return n.size() >= 2 && n[0] == '/' && n.size() <= NAME_MAX + 1 && n.find('\0') == std::string::npos &&
           n.find('/', 1) == std::string::npos;
}

}  // namespace

std::string SharedMemoryName(std::string_view base) {
    std::string name = "/";
    name += base;
    if (const char* suffix = std::getenv("DBINSTALL_SHM_SUFFIX")) name += suffix;
    return name;
}

SharedMemory::~SharedMemory() { Close(); }

bool SharedMemory::Open(const std::string& posixName, size_t size) {
    Close();
    name_ = posixName;
    error_.clear();
    if (size == 0) {
        error_ = "empty block";
        return false;
    }
    if (!ValidName(posixName)) {
        error_ = "bad block name";
        return false;
    }
    // A name removed under us is opened anew; a few rounds are plenty.
    for (int round = 0; round < 8; ++round) {
        {
            // Made and registered before a signal can end the process.
            ExitSignalsHeld held;
            // shm_open sets FD_CLOEXEC itself.
            fd_.Reset(::shm_open(posixName.c_str(), O_CREAT | O_RDWR, 0600));
            if (!fd_.valid()) {
                error_ = Describe("shm_open", errno);
                return false;
            }
            exitEntry_ = RemoveAtExitUnlessShared(kShmFolder + posixName, fd_.get());
        }
        // Whatever is known about the object counts only once its lock is
        // held: until then another run may be making it (size 0 until it
        // is sized) or ending and removing its name.
        struct stat st;
        if (::flock(fd_.get(), LOCK_EX | LOCK_NB) == 0) {
            // Nobody else uses it: whatever an earlier run left goes.
            if (!StatOwn(fd_.get(), st, error_)) break;
            if ((st.st_mode & 07777) != 0600 && ::fchmod(fd_.get(), 0600) != 0) {
                error_ = Describe("fchmod", errno);
                break;
            }
            if (!ZeroFill(fd_.get(), size, error_)) break;
        }
        // Shared for as long as it is mapped. Going from the exclusive lock
        // to this one may let another opener in between: the object is
        // looked at again.
        if (!LockShared(fd_.get())) {
            error_ = errno == EWOULDBLOCK ? "another process has kept the block locked" : Describe("flock", errno);
            break;
        }
        if (!StatOwn(fd_.get(), st, error_)) break;
        if (!NameIsObject(posixName, fd_.get())) {
            Close();
            continue;
        }
        if (st.st_size < 0 || static_cast<unsigned long long>(st.st_size) < size) {
            error_ = "the block is in use with a smaller size";
            break;
        }
        // Another run made it; one that did not reserve its space (an older
        // one) leaves holes to fill.
        if (!Reserve(fd_.get(), size)) {
            error_ = Describe("no space for the block", errno);
            break;
        }
        void* view = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd_.get(), 0);
        if (view == MAP_FAILED) {
            error_ = Describe("mmap", errno);
            break;
        }
        data_ = static_cast<char*>(view);
        size_ = size;
        return true;
    }
    if (error_.empty()) error_ = "the block kept being removed";
    // One of ours that nobody else uses does not stay behind unpublished.
    struct stat st;
    if (fd_.valid() && ::fstat(fd_.get(), &st) == 0 && st.st_uid == ::geteuid() &&
        ::flock(fd_.get(), LOCK_EX | LOCK_NB) == 0 && NameIsObject(posixName, fd_.get())) {
        // Emptied first: a monitor that maps it meanwhile sees no pages
        // that have no space behind them.
        ::ftruncate(fd_.get(), 0);
        ::shm_unlink(posixName.c_str());
    }
    Close();
    return false;
}

void SharedMemory::Close() {
    if (data_) ::munmap(data_, size_);
    data_ = nullptr;
    size_ = 0;
    DropAtExit(exitEntry_);
    exitEntry_ = kNoExitFile;
    fd_.Reset();
}

bool SharedMemory::Unlink() {
    if (!fd_.valid()) return false;
    // A failed upgrade drops the shared lock: it is taken again either way.
    const bool alone = ::flock(fd_.get(), LOCK_EX | LOCK_NB) == 0;
    const bool removed = alone && NameIsObject(name_, fd_.get()) && ::shm_unlink(name_.c_str()) == 0;
    LockShared(fd_.get());
    return removed;
}

bool SharedMemory::Unlink(const std::string& posixName) {
    const UniqueFd fd(::shm_open(posixName.c_str(), O_RDONLY, 0));
    if (!fd.valid()) return false;
    return ::flock(fd.get(), LOCK_EX | LOCK_NB) == 0 && NameIsObject(posixName, fd.get()) &&
           ::shm_unlink(posixName.c_str()) == 0;
}

}  // namespace plat
