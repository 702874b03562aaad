#include "platform/shm/shm.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <signal.h>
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
    if ((st.st_mode & 07777) != 0600 && ::fchmod(fd.fd, 0600) != 0) {
        error_ = Describe("fchmod", errno);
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

namespace {

// The files the signal handler removes (a block's name below /dev/shm, where
// Linux keeps them: unlink is safe in a handler, shm_unlink is not promised
// to be): slots below the count are complete before the count grows, so the
// handler reads only finished names.
constexpr char kShmFolder[] = "/dev/shm";
char g_signalNames[SharedMemory::kMaxUnlinkedOnSignal][sizeof kShmFolder + NAME_MAX + 2];
std::atomic<int> g_signalNameCount{0};
static_assert(std::atomic<int>::is_always_lock_free);

constexpr int kTerminationSignals[] = {SIGTERM, SIGINT, SIGHUP};

extern "C" void UnlinkAndEnd(int sig) {
    const int savedErrno = errno;
    const int n = g_signalNameCount.load();
    for (int i = 0; i < n; ++i) ::unlink(g_signalNames[i]);
    // The signal is blocked while this runs: re-raised with the default
    // action, it ends the process as soon as the handler returns.
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    ::sigemptyset(&dfl.sa_mask);
    ::sigaction(sig, &dfl, nullptr);
    ::raise(sig);
    errno = savedErrno;
}

void InstallTerminationHandlers() {
    for (const int sig : kTerminationSignals) {
        struct sigaction old {};
        if (::sigaction(sig, nullptr, &old) != 0) continue;
        // An ignored signal (nohup) stays ignored; a handler of someone
        // else's stays theirs.
        if ((old.sa_flags & SA_SIGINFO) != 0 || old.sa_handler != SIG_DFL) continue;
        struct sigaction sa {};
        sa.sa_handler = UnlinkAndEnd;
        ::sigemptyset(&sa.sa_mask);
        for (const int other : kTerminationSignals) ::sigaddset(&sa.sa_mask, other);
        ::sigaction(sig, &sa, nullptr);
    }
}

}  // namespace

bool SharedMemory::UnlinkOnTerminationSignals(const std::string& posixName) {
    // Registrations are serialised among themselves; the handler only reads.
    static std::mutex mutex;
    std::lock_guard<std::mutex> lock(mutex);
    if (posixName.size() < 2 || posixName[0] != '/' || posixName.size() > NAME_MAX + 1 ||
        posixName.find('\0') != std::string::npos || posixName.find('/', 1) != std::string::npos)
        return false;
    const std::string file = kShmFolder + posixName;
    const int n = g_signalNameCount.load();
    for (int i = 0; i < n; ++i)
        if (file == g_signalNames[i]) return true;
    if (n >= kMaxUnlinkedOnSignal) return false;
    std::memcpy(g_signalNames[n], file.c_str(), file.size() + 1);
    g_signalNameCount.store(n + 1);
    if (n == 0) InstallTerminationHandlers();
    return true;
}

}  // namespace plat
