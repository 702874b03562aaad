#include "platform/fs/temp_files.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <mutex>
#include <set>
#include <utility>

#include "platform/fs/fdio.h"
#include "platform/fs/file_locks.h"
#include "platform/fs/host_files.h"

namespace plat {

namespace {

constexpr std::string_view kMark = ".dbi-", kTail = ".tmp", kOldTail = ".part";
// Leaves room for the rest of the name within the 255 bytes of an entry.
constexpr size_t kMaxTargetPart = 200;
// Names tried before a write gives up: taken ones (a run in another PID
// namespace has the same number) and ones a sweep took first.
constexpr unsigned kTempAttempts = 16;

std::atomic<int> g_pid{0};

void ForgetPid() { g_pid.store(0); }

bool IsNumber(std::string_view s) { return !s.empty() && s.find_first_not_of("0123456789") == std::string_view::npos; }

// The pid of "<pid>-<n>", both decimal numbers; 0 otherwise.
int OwnerOf(std::string_view numbers) {
    const size_t dash = numbers.find('-');
    if (dash == std::string_view::npos || !IsNumber(numbers.substr(0, dash)) || !IsNumber(numbers.substr(dash + 1)))
        return 0;
    int pid = 0;
    const auto [end, error] = std::from_chars(numbers.data(), numbers.data() + dash, pid);
    return error == std::errc() && pid > 0 ? pid : 0;
}

bool SameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

bool LockNow(int fd) {
    int r;
    do r = ::flock(fd, LOCK_EX | LOCK_NB);
    while (r != 0 && errno == EINTR);
    return r == 0;
}

// The writer's lock: false only when another holder has it. A file system
// that locks nothing gives a file no sweep can lock either.
bool WriterLocks(int fd) { return LockNow(fd) || errno != EWOULDBLOCK; }

// Gives the unnamed file open at `fd` the name; errno EEXIST when taken.
bool LinkUnnamed(int fd, int dirFd, const char* name) {
    // AT_EMPTY_PATH wants a capability on older kernels; the descriptor's
    // entry in /proc does not.
    static std::atomic<bool> emptyPathRefused{false};
    if (!emptyPathRefused.load(std::memory_order_relaxed)) {
        if (::linkat(fd, "", dirFd, name, AT_EMPTY_PATH) == 0) return true;
        if (errno == EEXIST) return false;
        if (errno == EPERM || errno == ENOENT) emptyPathRefused.store(true, std::memory_order_relaxed);
    }
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    return ::linkat(AT_FDCWD, self.c_str(), dirFd, name, AT_SYMLINK_FOLLOW) == 0;
}

// Opens the regular file `st` describes for a lock.
int OpenToLockAs(int dirFd, const char* name, const struct stat& st) {
    const int fd = OpenToLock(dirFd, name);
    struct stat opened;
    if (fd >= 0 && (::fstat(fd, &opened) != 0 || !SameFile(opened, st))) {
        ::close(fd);
        return -1;
    }
    return fd;
}

}  // namespace

int CurrentProcessId() {
    const int known = g_pid.load();
    if (known != 0) return known;
    static std::once_flag atFork;
    std::call_once(atFork, [] { ::pthread_atfork(nullptr, nullptr, ForgetPid); });
    const int pid = static_cast<int>(::getpid());
    g_pid.store(pid);
    return pid;
}

std::string TempFileName(std::string_view target, int pid, unsigned n) {
    if (target.size() > kMaxTargetPart) {
        // Cut before a character, not inside one.
        size_t cut = kMaxTargetPart;
        while (cut > 0 && (static_cast<unsigned char>(target[cut]) & 0xC0) == 0x80) --cut;
        target = target.substr(0, cut);
    }
    std::string name;
    name.reserve(target.size() + 32);
    name += '.';
    name += target;
    name += kMark;
    name += std::to_string(pid);
    name += '-';
    name += std::to_string(n);
    name += kTail;
    return name;
}

int TempFileOwner(std::string_view name) {
    if (name.size() > kTail.size() && name.ends_with(kTail) && name.front() == '.') {
        const std::string_view body = name.substr(0, name.size() - kTail.size());
        const size_t mark = body.rfind(kMark);
        // A dot and at least one character of the target before the mark.
        if (mark == std::string_view::npos || mark < 2) return 0;
        return OwnerOf(body.substr(mark + kMark.size()));
    }
    if (name.size() > kMark.size() + kOldTail.size() && name.starts_with(kMark) && name.ends_with(kOldTail))
        return OwnerOf(name.substr(kMark.size(), name.size() - kMark.size() - kOldTail.size()));
    return 0;
}

int CreateTempFile(int dirFd, std::string_view target, unsigned mode, std::string& name) {
    const int self = CurrentProcessId();
    // Unnamed, locked, then named: the lock is there before the name.
    UniqueFd unnamed(::openat(dirFd, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, static_cast<mode_t>(mode)));
    if (unnamed.valid() && WriterLocks(unnamed.get())) {
        for (unsigned attempt = 0; attempt < kTempAttempts; ++attempt) {
            std::string temp = TempFileName(target, self, attempt);
            if (LinkUnnamed(unnamed.get(), dirFd, temp.c_str())) {
                name = std::move(temp);
                return unnamed.Release();
            }
            if (errno != EEXIST) break;
        }
    }
    unnamed.Reset();
    // Named, then locked. A sweep that locked it first has removed it or
    // is about to: the writer leaves it and tries the next name.
    for (unsigned attempt = 0; attempt < kTempAttempts; ++attempt) {
        std::string temp = TempFileName(target, self, attempt);
        int fd;
        do
            fd = ::openat(dirFd, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                          static_cast<mode_t>(mode));
        while (fd < 0 && errno == EINTR);
        if (fd < 0) {
            if (errno != EEXIST) return -1;
            continue;
        }
        UniqueFd made(fd);
        if (WriterLocks(fd) && NamesOpenFile(dirFd, temp.c_str(), fd)) {
            name = std::move(temp);
            return made.Release();
        }
    }
    errno = EEXIST;
    return -1;
}

std::vector<std::string> SweepDeadTempFiles(int dirFd) {
    std::vector<std::string> names, removed;
    if (!ReadFolderNamesAt(dirFd, names)) return removed;
    for (const std::string& name : names) {
        struct stat st;
        // Looked at before it is opened: nothing but a regular file is.
        if (TempFileOwner(name) <= 0 || ::fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 ||
            !S_ISREG(st.st_mode))
            continue;
        const UniqueFd fd(OpenToLockAs(dirFd, name.c_str(), st));
        // Held: its writer lives, wherever it runs. Once locked, the name
        // must still be this file's: it may have been removed and made
        // again meanwhile, by a writer that now holds the new one.
        if (!fd.valid() || !LockNow(fd.get()) || !NamesOpenFile(dirFd, name.c_str(), fd.get())) continue;
        if (::unlinkat(dirFd, name.c_str(), 0) == 0) removed.push_back(name);
    }
    return removed;
}

std::vector<std::string> SweepDeadTempFilesOnce(int dirFd) {
    struct stat st;
    if (::fstat(dirFd, &st) != 0) return {};
    static std::mutex mutex;
    static int owner = 0;
    static std::set<std::pair<dev_t, ino_t>> swept;
    std::lock_guard<std::mutex> lock(mutex);
    // A forked child has swept nothing yet: its own number is a new one.
    const int self = CurrentProcessId();
    if (owner != self) {
        swept.clear();
        owner = self;
    }
    if (!swept.emplace(st.st_dev, st.st_ino).second) return {};
    return SweepDeadTempFiles(dirFd);
}

}  // namespace plat
