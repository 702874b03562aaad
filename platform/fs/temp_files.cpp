#include "platform/fs/temp_files.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <charconv>
#include <mutex>
#include <set>
#include <utility>

#include "platform/fs/host_files.h"
#include "platform/process/process.h"

namespace plat {

namespace {

constexpr std::string_view kMark = ".dbi-", kTail = ".tmp", kOldTail = ".part";
// Leaves room for the rest of the name within the 255 bytes of an entry.
constexpr size_t kMaxTargetPart = 200;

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

std::vector<std::string> SweepDeadTempFiles(int dirFd) {
    std::vector<std::string> names, removed;
    if (!ReadFolderNamesAt(dirFd, names)) return removed;
    const int self = CurrentProcessId();
    for (const std::string& name : names) {
        const int owner = TempFileOwner(name);
        struct stat st;
        if (owner <= 0 || ::fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode))
            continue;
        if (owner != self && ProcessRunsSince(owner, st.st_mtim.tv_sec)) continue;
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
