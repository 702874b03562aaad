/*
 * Finds, matches, closes and starts host processes. List reads each numeric entry under the proc
 * root through Read, which takes the state and start time from stat, the executable from the exe
 * link and the first argument from cmdline. Close reopens the process as a pidfd and checks that
 * the start time still equals the one List recorded before it signals. SpawnAndWait starts a
 * program with posix_spawn and reaps it with waitpid, pumping messages between polls. It may also
 * reset an ignored SIGCHLD to default for the whole process.
 */
#include "platform/process/process.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include "platform/app/app.h"
#include "platform/fs/fdio.h"
#include "platform/text/text.h"

// Passed to posix_spawn so the child gets this process's environment.
extern char** environ;

namespace plat {

namespace {

// A bounded read of a small /proc file.
bool ReadSmall(const std::string& path, std::string& out, size_t limit) {
    const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd.valid()) return false;
    out.clear();
    char buf[1024];
    while (out.size() < limit) {
        // Each read asks only for the room left, so out never exceeds limit; a longer file is cut
        // there and still returns true.
        const ssize_t n = ::read(fd.get(), buf, std::min(sizeof buf, limit - out.size()));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        out.append(buf, size_t(n));
    }
    return true;
}

// State letter and start time of /proc/<pid>/stat. The name field may hold
// blanks and ")", so fields are counted after the last ")".
bool ReadStat(const std::string& dir, char& state, uint64_t& start) {
    std::string s;
    if (!ReadSmall(dir + "/stat", s, 4096)) return false;
    const size_t close = s.rfind(')');
    if (close == std::string::npos) return false;
    // Fields after the name: 3 state, ..., 22 starttime.
    size_t pos = close + 1;
    // Field 2 is the name that ends at the ")", so the first token after it is field 3; for "12 (a
    // b) S 1 ..." the state is 'S'.
    int field = 2;
    state = 0;
    start = 0;
    while (pos < s.size()) {
        while (pos < s.size() && s[pos] == ' ') ++pos;
        size_t end = s.find(' ', pos);
        if (end == std::string::npos) end = s.size();
        ++field;
        if (field == 3 && end > pos) state = s[pos];
        if (field == 22) {
            start = std::strtoull(s.substr(pos, end - pos).c_str(), nullptr, 10);
            // A stat with fewer than 22 fields falls out of the loop and fails.
            return state != 0;
        }
        pos = end;
    }
    return false;
}

int PidfdOpen(int pid) { return int(::syscall(SYS_pidfd_open, pid, 0)); }
int PidfdSignal(int fd, int sig) { return int(::syscall(SYS_pidfd_send_signal, fd, sig, nullptr, 0)); }

// Waits up to ms for the pidfd to become readable (the process ended; a
// zombie counts as ended). EINTR restarts with the remaining time.
bool WaitEnded(int fd, int ms) {
    timespec t0{};
    clock_gettime(CLOCK_MONOTONIC, &t0);
    for (;;) {
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        // The nanosecond difference may be negative and the sum stays right: from 1.9 s to 2.1 s
        // gives 1000 + (-800) = 200 ms.
        const long long spent = (now.tv_sec - t0.tv_sec) * 1000LL + (now.tv_nsec - t0.tv_nsec) / 1000000;
        // Clamped to 0 because a negative poll timeout would block with no limit.
        const int left = ms > spent ? int(ms - spent) : 0;
        pollfd p{fd, POLLIN, 0};
        const int r = ::poll(&p, 1, left);
        if (r > 0) return true;
        if (r == 0) return false;
        if (errno != EINTR) return false;
    }
}

}  // namespace

std::string BaseNameAnySeparator(std::string_view path) {
    const size_t cut = path.find_last_of("/\\");
    // "C:\\dir\\app.exe" gives "app.exe"; a trailing separator gives an empty name and a path
    // without one comes back whole.
    return std::string(cut == std::string_view::npos ? path : path.substr(cut + 1));
}

bool ProcessNameMatches(const ProcessInfo& p, std::string_view name) {
    const std::string want = Trim(name);
    // A blank name matches nothing, not even a process whose paths are empty.
    if (want.empty()) return false;
    for (const std::string* path : {&p.exePath, &p.argv0}) {
        if (path->empty()) continue;
        if (SameText(Trim(BaseNameAnySeparator(*path)), want)) return true;
    }
    return false;
}

bool ProcProcessSource::Read(int pid, ProcessInfo& out) const {
    const std::string dir = root_ + "/" + std::to_string(pid);
    char state = 0;
    uint64_t start = 0;
    // Zombie ('Z') and dead ('X') processes are not listed.
    if (!ReadStat(dir, state, start) || state == 'Z' || state == 'X') return false;
    // Kernel threads and zombies have no executable (ENOENT); other users'
    // processes cannot be read (EACCES): neither matches, as on Windows.
    char buf[4096];
    const ssize_t n = ::readlink((dir + "/exe").c_str(), buf, sizeof buf);
    // A link that fills the whole buffer may be cut, so it is rejected rather than matched on a
    // partial path.
    if (n <= 0 || size_t(n) >= sizeof buf) return false;
    std::string exe(buf, size_t(n));
    static constexpr std::string_view kDeleted = " (deleted)";
    // The kernel appends " (deleted)" when the executable has been unlinked; it is stripped so the
    // name still matches.
    if (exe.size() > kDeleted.size() && exe.compare(exe.size() - kDeleted.size(), kDeleted.size(), kDeleted) == 0)
        exe.resize(exe.size() - kDeleted.size());
    std::string cmd;
    // cmdline holds the arguments separated by NULs; only the first is kept, and argv0 stays empty
    // when the file cannot be read.
    ReadSmall(dir + "/cmdline", cmd, 4096);
    const size_t nul = cmd.find('\0');
    if (nul != std::string::npos) cmd.resize(nul);
    out.pid = pid;
    out.exePath = std::move(exe);
    out.argv0 = std::move(cmd);
    out.startTime = start;
    return true;
}

std::vector<ProcessInfo> ProcProcessSource::List() {
    std::vector<ProcessInfo> result;
    DIR* d = ::opendir(root_.c_str());
    if (d == nullptr) return result;
    while (dirent* e = ::readdir(d)) {
        char* end = nullptr;
        const long pid = std::strtol(e->d_name, &end, 10);
        // Skips ".", "..", "self" and any other entry that is not a whole positive number.
        if (end == e->d_name || *end != '\0' || pid <= 0 || pid > 0x7FFFFFFF) continue;
        ProcessInfo p;
        if (Read(int(pid), p)) result.push_back(std::move(p));
    }
    ::closedir(d);
    return result;
}

bool ProcProcessSource::Close(const ProcessInfo& p, int waitMs) {
    const UniqueFd fd(PidfdOpen(p.pid));
    // Any failure other than ESRCH (no permission, no pidfd support) returns false.
    if (!fd.valid()) return errno == ESRCH;  // already gone: it has ended
    // The pidfd pins the process; make sure it is still the one listed and
    // not a newcomer that reused the pid.
    char state = 0;
    uint64_t start = 0;
    const std::string dir = root_ + "/" + std::to_string(p.pid);
    // A stat that has vanished, or a different start time, counts as ended and returns true with
    // no signal sent; a listed startTime of 0 skips the comparison.
    if (!ReadStat(dir, state, start) || (p.startTime != 0 && start != p.startTime)) return true;
    bool result = false;
    if (PidfdSignal(fd.get(), SIGTERM) != 0) {
        result = errno == ESRCH;
    } else if (WaitEnded(fd.get(), waitMs < 0 ? 0 : waitMs)) {
        result = true;
    } else {
        // The SIGKILL is not waited for; delivery alone counts as success.
        result = PidfdSignal(fd.get(), SIGKILL) == 0 || errno == ESRCH;
    }
    return result;
}

ProcessSource& SystemProcesses() {
    // A single source on "/proc", built on the first call.
    static ProcProcessSource source;
    return source;
}

// Example: a\\\"b gives a\"b (three backslashes: one kept plus a literal quote), and "x y" gives
// one argument, x y.
std::vector<std::string> SplitCommandLine(std::string_view s) {
    std::vector<std::string> args;
    size_t i = 0;
    while (i < s.size()) {
        while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
        if (i >= s.size()) break;
        std::string arg;
        bool quoted = false;
        while (i < s.size()) {
            const char c = s[i];
            if (!quoted && (c == ' ' || c == '\t')) break;
            if (c == '\\') {
                size_t n = 0;
                while (i < s.size() && s[i] == '\\') {
                    ++n;
                    ++i;
                }
                if (i < s.size() && s[i] == '"') {
                    arg.append(n / 2, '\\');
                    if (n % 2 == 1) {
                        arg.push_back('"');
                        ++i;
                    }
                } else {
                    arg.append(n, '\\');
                }
                // With an even count the quote is left unconsumed so the quote branch below
                // toggles quoting.
                continue;
            }
            if (c == '"') {
                if (quoted && i + 1 < s.size() && s[i + 1] == '"') {
                    arg.push_back('"');
                    i += 2;
                    continue;
                }
                quoted = !quoted;
                ++i;
                continue;
            }
            arg.push_back(c);
            ++i;
        }
        args.push_back(std::move(arg));
    }
    return args;
}

int SpawnAndWait(const std::string& hostProgram, const std::vector<std::string>& args, int pollMs) {
    // An ignored SIGCHLD survives in this process and makes waitpid fail
    // (the child is reaped by the kernel): we need the default here.
    struct sigaction old {};
    if (::sigaction(SIGCHLD, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) {
        struct sigaction dfl {};
        dfl.sa_handler = SIG_DFL;
        sigemptyset(&dfl.sa_mask);
        ::sigaction(SIGCHLD, &dfl, nullptr);
    }
    std::vector<char*> argv;
    std::vector<std::string> owned = args;
    // With no arguments, argv is just the program path.
    if (owned.empty()) owned.push_back(hostProgram);
    // argv points into owned, which must outlive the posix_spawn call.
    for (std::string& a : owned) argv.push_back(a.data());
    argv.push_back(nullptr);

    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    // The child starts with an empty signal mask and SIGPIPE, SIGXFSZ and SIGCHLD at their
    // defaults, since ignored signals and a blocked mask would otherwise carry over through exec.
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigaddset(&defaults, SIGXFSZ);
    sigaddset(&defaults, SIGCHLD);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    pid_t pid = 0;
    const int rc = ::posix_spawn(&pid, hostProgram.c_str(), nullptr, &attr, argv.data(), environ);
    posix_spawnattr_destroy(&attr);
    // posix_spawn reports failure through its return value, not errno.
    if (rc != 0) return -3;

    // The pump may unwind (an exit confirmed meanwhile): the fd is owned.
    const UniqueFd pidfd(PidfdOpen(pid));
    int status = 0;
    for (;;) {
        // WNOHANG returns 0 while the child still runs; EINTR just retries.
        const pid_t r = ::waitpid(pid, &status, WNOHANG);
        if (r == pid) break;
        if (r < 0 && errno != EINTR) return -3;
        if (r != 0) continue;
        if (pidfd.valid()) {
            // A readable pidfd means the child has ended, so the loop reaps it at once without
            // pumping.
            if (WaitEnded(pidfd.get(), pollMs)) continue;
        } else {
            // Without a pidfd the loop sleeps pollMs instead; 250 ms becomes {0 s, 250000000 ns}.
            timespec t{pollMs / 1000, (pollMs % 1000) * 1000000L};
            ::nanosleep(&t, nullptr);
        }
        ProcessMessages();
    }
    // A program ended by a signal has no exit code.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -3;
}

}  // namespace plat
