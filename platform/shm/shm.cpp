#include "platform/shm/shm.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace plat {

namespace {

// Closes the descriptor on every path: the mapping outlives it.
struct FdCloser {
    int fd;
    ~FdCloser() {
        if (fd >= 0) ::close(fd);
    }
};

std::string Describe(const char* what, int err) { return std::string(what) + ": " + std::strerror(err); }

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
    // shm_open sets FD_CLOEXEC itself.
    FdCloser fd{::shm_open(posixName.c_str(), O_CREAT | O_RDWR, 0600)};
    if (fd.fd < 0) {
        error_ = Describe("shm_open", errno);
        return false;
    }
    struct stat st;
    if (::fstat(fd.fd, &st) != 0) {
        error_ = Describe("fstat", errno);
        return false;
    }
    if (st.st_uid != ::geteuid()) {
        error_ = "the block belongs to another user";
        return false;
    }
    if (st.st_size < 0 || static_cast<unsigned long long>(st.st_size) < size) {
        if (::ftruncate(fd.fd, static_cast<off_t>(size)) != 0) {
            error_ = Describe("ftruncate", errno);
            return false;
        }
    }
    void* view = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd.fd, 0);
    if (view == MAP_FAILED) {
        error_ = Describe("mmap", errno);
        return false;
    }
    data_ = static_cast<char*>(view);
    size_ = size;
    return true;
}

void SharedMemory::Close() {
    if (data_) ::munmap(data_, size_);
    data_ = nullptr;
    size_ = 0;
}

bool SharedMemory::Unlink(const std::string& posixName) { return ::shm_unlink(posixName.c_str()) == 0; }

}  // namespace plat
