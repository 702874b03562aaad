/*
 * Starts and watches child processes for tests on Linux. A Child either runs a program, with a
 * Plan built before the fork so that the child then only rearranges descriptors, mounts, limits
 * and user before execve, or runs a function in a forked copy of the test process. Each child gets
 * its own process group and a SIGKILL on its parent's death; Poll, Wait, Finish, Stop and Kill
 * wait only for that pid, and Reap keeps its exit code. RunTool, RunInChild, StartWaitingChild and
 * the Can* probes are built on Child, while Pipe and LineReader own descriptors and close them
 * when they go.
 */
#include "tests/common/child_process.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <utility>

extern char** environ;

namespace testutil {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

void (*g_reporter)(const std::string&) = nullptr;

// Goes to whatever SetFailureReporter installed, else to stderr.
void ReportFailure(const std::string& what) {
    if (g_reporter) g_reporter(what);
    else std::fprintf(stderr, "%s\n", what.c_str());
}

std::string Millis(Clock::duration d) {
    return std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(d).count()) + " ms";
}

// Waits until `fd` has something to read or its writers have all gone:
// false at the deadline.
bool Readable(int fd, Clock::time_point deadline) {
    while (true) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        pollfd p{fd, POLLIN, 0};
        // Waits in slices of at most a second and reckons the time left anew each round; a passed
        // deadline clamps to 0, giving one non-blocking look before false.
        const int r = poll(&p, 1, static_cast<int>(std::clamp<int64_t>(left, 0, 1000)));
        if (r > 0) return true;
        if (r < 0 && errno != EINTR) return true;  // the read says what is wrong
        if (left <= 0) return false;
    }
}

}  // namespace

void SetFailureReporter(void (*report)(const std::string& what)) { g_reporter = report; }

std::vector<std::string> Environment(const std::map<std::string, std::string>& changes) {
    std::map<std::string, std::string> env;
    // Split at the first '=', so a value may hold '='; an entry without '=' is dropped. A name
    // given twice keeps the later value, and the map orders the result by name.
    for (char** e = environ; *e; ++e) {
        const std::string kv = *e;
        const size_t eq = kv.find('=');
        if (eq != std::string::npos) env[kv.substr(0, eq)] = kv.substr(eq + 1);
    }
    for (const auto& [k, v] : changes) {
        // An empty value removes the variable, so a change cannot set one to the empty string.
        if (v.empty()) env.erase(k);
        else env[k] = v;
    }
    std::vector<std::string> out;
    for (const auto& [k, v] : env) out.push_back(k + "=" + v);
    return out;
}

std::string FindProgram(const std::string& name) {
    const char* path = std::getenv("PATH");
    // With no PATH, /usr/bin:/bin is searched; an empty component is skipped rather than taken as
    // the working folder, and no match gives an empty string.
    std::stringstream dirs(path ? path : "/usr/bin:/bin");
    std::string dir;
    while (std::getline(dirs, dir, ':'))
        if (!dir.empty() && access((dir + "/" + name).c_str(), X_OK) == 0) return dir + "/" + name;
    return {};
}

Pipe::Pipe() {
    // O_CLOEXEC on both ends: no exec'd program holds them unless a dup2 made a copy.
    if (pipe2(fds_, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
}
Pipe::~Pipe() {
    CloseRead();
    CloseWrite();
}
void Pipe::CloseRead() {
    if (fds_[0] >= 0) close(fds_[0]);
    fds_[0] = -1;
}
void Pipe::CloseWrite() {
    if (fds_[1] >= 0) close(fds_[1]);
    fds_[1] = -1;
}
// The caller now owns the descriptor and must close it; -1 left here keeps the destructor from
// closing it too.
int Pipe::TakeRead() { return std::exchange(fds_[0], -1); }
int Pipe::TakeWrite() { return std::exchange(fds_[1], -1); }

namespace {

// Everything the child needs, made before the fork: after it only
// async-signal-safe calls.
struct Plan {
    std::vector<std::string> argvText, envText;
    std::vector<char*> argv, envp;
    std::string out, err, cwd;
    int outFlags = 0;
    // The child's number -> ours (-1 /dev/null, -2 the output file, -3 the error file).
    std::vector<std::pair<int, int>> fds;
    std::vector<std::pair<int, int>> moved;  // room for the copies made in the child
    int above = 64;                          // where the copies go: past every target number
    std::vector<std::string> readOnly;
    std::vector<std::pair<std::string, std::string>> tmpfs;  // folder, mount options
    std::vector<std::pair<std::string, std::string>> binds;  // source, target
    std::vector<std::pair<int, rlim_t>> limits;
    std::optional<std::pair<uid_t, gid_t>> user;
    pid_t parent = -1;
    int status = -1;  // closed by a successful exec
};

// Negative, so they never clash with a real descriptor number.
enum : int { kNull = -1, kOutFile = -2, kErrFile = -3 };

// Tells the parent why the program did not start.
[[noreturn]] void Fail(int status) {
    // errno is kept before the write can change it; the parent reads these bytes as the reason,
    // and a failed write has no further way to report.
    const int e = errno;
    if (write(status, &e, sizeof e) < 0) {
    }
    _exit(127);
}

// Every descriptor from 3 on closed on exec: whatever the test process has
// open without that flag (an std::ofstream's file) stays out of the program.
// Kernels before 5.11 lack the flag: then one by one.
bool CloseOnExecFrom3() {
    // CLOSE_RANGE_CLOEXEC marks rather than closes, so the status pipe and the moved copies stay
    // usable until execve.
    if (syscall(SYS_close_range, 3U, ~0U, CLOSE_RANGE_CLOEXEC) == 0) return true;
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return false;
    // RLIM_INFINITY would make the loop endless, so it stops at 1 << 20 = 1048576.
    const rlim_t end = limit.rlim_cur == RLIM_INFINITY ? 1 << 20 : limit.rlim_cur;
    for (rlim_t fd = 3; fd < end; ++fd) {
        const int flags = fcntl(static_cast<int>(fd), F_GETFD);
        // A number that is not open fails F_GETFD and is skipped.
        if (flags >= 0 && (flags & FD_CLOEXEC) == 0 && fcntl(static_cast<int>(fd), F_SETFD, flags | FD_CLOEXEC) != 0)
            return false;
    }
    return true;
}

[[noreturn]] void StartInChild(Plan& p) {
    // Out of the way of every target number.
    const int status = fcntl(p.status, F_DUPFD_CLOEXEC, p.above);
    // No status descriptor to report through, so only the exit code tells.
    if (status < 0) _exit(127);
    const int null = open("/dev/null", O_RDWR | O_CLOEXEC);
    // Both files are opened even when no target uses them, so a bad path stops the start.
    const int fo = open(p.out.c_str(), p.outFlags, 0644);
    const int fe = open(p.err.c_str(), p.outFlags, 0644);
    if (null < 0 || fo < 0 || fe < 0) Fail(status);
    // Above every target number first, so no dup2 lands on a source.
    size_t n = 0;
    for (const auto& [target, source] : p.fds) {
        const int from = source == kNull ? null : source == kOutFile ? fo : source == kErrFile ? fe : source;
        // All copies go above every target first: for {1 <- 5, 5 <- 1}, a direct dup2 of 5 onto 1
        // would destroy the source the second needs; with copies at 64 and up, both dup2 calls
        // read intact sources.
        const int s = fcntl(from, F_DUPFD_CLOEXEC, p.above);
        if (s < 0) Fail(status);
        p.moved[n++] = {target, s};
    }
    // Then everything closed on exec but the targets, which dup2 opens.
    if (!CloseOnExecFrom3()) Fail(status);
    for (size_t i = 0; i < n; ++i)
        if (dup2(p.moved[i].second, p.moved[i].first) < 0) Fail(status);
    // The files were opened before this chdir, so relative out and err paths name places below the
    // parent's working folder.
    if (!p.cwd.empty() && chdir(p.cwd.c_str()) != 0) Fail(status);
    if (!p.readOnly.empty() || !p.tmpfs.empty() || !p.binds.empty()) {
        // Private from the start, so no mount made here reaches the parent.
        if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) Fail(status);
        // A bind mount ignores MS_RDONLY when made, so each folder is bound onto itself and then
        // remounted read-only.
        for (const std::string& path : p.readOnly)
            if (mount(path.c_str(), path.c_str(), nullptr, MS_BIND | MS_REC, nullptr) != 0 ||
                mount(nullptr, path.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0)
                Fail(status);
        // tmpfs folders are mounted before the binds, so a bind target inside one lands on the
        // tmpfs.
        for (const auto& [path, options] : p.tmpfs)
            if (mount("tmpfs", path.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) != 0) Fail(status);
        for (const auto& [source, target] : p.binds)
            if (mount(source.c_str(), target.c_str(), nullptr, MS_BIND | MS_REC, nullptr) != 0) Fail(status);
    }
    for (const auto& [resource, value] : p.limits) {
        // Soft and hard limit both take the value; without privilege the program cannot raise the
        // hard limit again.
        const rlimit limit{value, value};
        if (setrlimit(resource, &limit) != 0) Fail(status);
    }
    if (p.user) {
        // Groups, then gid, then uid: once the uid is dropped the process may no longer change the
        // others. The getppid check below catches a parent that died before the death signal was
        // set again.
        if (setgroups(0, nullptr) != 0 || setgid(p.user->second) != 0 || setuid(p.user->first) != 0) Fail(status);
        // A change of user clears the parent-death signal.
        if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || getppid() != p.parent) _exit(127);
    }
    // exec keeps ignored signals and the signal mask, and fork copied both from the test process;
    // without resetting them the program could start with signals ignored or blocked.
    struct sigaction dfl = {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    for (int sig = 1; sig < NSIG; ++sig) sigaction(sig, &dfl, nullptr);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    // execve does no PATH search, so argv[0] must be a path (FindProgram gives one). On success
    // the status descriptor closes with the exec, which the parent reads as end of file.
    execve(p.argv[0], p.argv.data(), p.envp.data());
    Fail(status);
}

// In the child right after the fork: its own group, gone with its parent.
// The first process of a new PID namespace sees no parent (0).
bool Detach(pid_t parent) {
    // The parent makes the same call for this pid, so the group exists before either side goes on,
    // whichever runs first.
    setpgid(0, 0);
    if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) return false;
    const pid_t now = getppid();
    // Any other parent means the original one died before the death signal was set, so the caller
    // exits.
    return now == parent || now == 0;
}

}  // namespace

Child::Child(const std::vector<std::string>& argv, const Options& o) {
    Plan p;
    p.argvText = argv;
    // argv and envp point into argvText and envText, which must not change after this.
    p.envText = o.env ? *o.env : Environment();
    for (auto& a : p.argvText) p.argv.push_back(a.data());
    p.argv.push_back(nullptr);
    for (auto& e : p.envText) p.envp.push_back(e.data());
    p.envp.push_back(nullptr);
    p.out = o.out.empty() ? "/dev/null" : o.out.string();
    p.err = o.err.empty() ? "/dev/null" : o.err.string();
    // O_CLOEXEC keeps the opened files themselves out of the program: it sees them only through
    // the copies on its target numbers.
    p.outFlags = O_WRONLY | O_CREAT | O_CLOEXEC | (o.append ? O_APPEND : O_TRUNC);
    p.cwd = o.cwd.string();
    for (const fs::path& path : o.readOnly) p.readOnly.push_back(path.string());
    for (const auto& [path, bytes] : o.tmpfs) p.tmpfs.emplace_back(path.string(), "size=" + std::to_string(bytes));
    for (const auto& [source, target] : o.binds) p.binds.emplace_back(source.string(), target.string());
    for (const auto& [resource, value] : o.limits) p.limits.emplace_back(resource, static_cast<rlim_t>(value));
    p.user = o.user;
    // By default stdin is /dev/null and stdout and stderr go to the files; the caller's entries
    // override by target number. The map ends with the highest target, so target 70 makes above
    // 71.
    std::map<int, int> fds{{0, kNull}, {1, kOutFile}, {2, kErrFile}};
    for (const auto& [target, source] : o.fds) fds[target] = source;
    p.fds.assign(fds.begin(), fds.end());
    // Sized before the fork, so the child fills it by index without allocating.
    p.moved.resize(p.fds.size());
    p.above = std::max(p.above, fds.rbegin()->first + 1);
    what_ = argv.empty() ? std::string("a program") : argv[0];
    // Back only once the program runs (or could not start): what the test
    // does next, such as replacing the program's file, comes after its exec.
    Pipe status;
    p.status = status.Write();
    const pid_t parent = getpid();
    p.parent = parent;
    pid_ = fork();
    if (pid_ == 0) {
        if (!Detach(parent)) _exit(127);
        StartInChild(p);
    }
    // Closed at once, so that after the child's exec or exit no writer remains and the read below
    // sees end of file.
    status.CloseWrite();
    // A failed fork leaves pid_ at -1, which Signal, Poll, Stop and Kill treat as no child.
    if (pid_ <= 0) return;
    setpgid(pid_, pid_);
    // Readable also returns on end of file: the exec happened, or the child ended before it.
    if (!Readable(status.Read(), Clock::now() + o.startBound)) {
        ReportFailure(what_ + " did not start within " + Millis(o.startBound) + " (killed)");
        Kill();
        pid_ = -1;
        return;
    }
    int error = 0;
    ssize_t n;
    while ((n = read(status.Read(), &error, sizeof error)) < 0 && errno == EINTR) {
    }
    // 0 bytes: the exec happened. Bytes mean Fail sent errno; a read error counts the same. An
    // exit before the exec that wrote nothing also reads as 0, and shows later in Poll as code
    // 127.
    if (n != 0) {
        Kill();
        pid_ = -1;
    }
}

Child::Child(const std::function<int()>& body) : what_("a forked child") {
    const pid_t parent = getpid();
    pid_ = fork();
    // The body's return becomes the exit code; _exit skips the atexit handlers and stdio buffers
    // copied from the test process. 126 marks a failed detach.
    if (pid_ == 0) {
        if (!Detach(parent)) _exit(126);
        _exit(body());
    }
    if (pid_ > 0) setpgid(pid_, pid_);
}

bool Child::Signal(int sig) { return pid_ > 0 && !done_ && kill(pid_, sig) == 0; }

std::optional<int> Child::Poll() {
    // Once reaped the pid cannot be waited for again, so the kept code answers.
    if (done_) return code_;
    // Never waitpid(-1): that would reap any child of ours.
    if (pid_ <= 0) return std::nullopt;
    int status = 0;
    pid_t r;
    while ((r = waitpid(pid_, &status, WNOHANG)) < 0 && errno == EINTR) {
    }
    // 0 while it runs; an error also reads as still running.
    if (r != pid_) return std::nullopt;
    Reap(status);
    return code_;
}

std::optional<int> Child::Wait(Clock::duration bound) {
    const auto deadline = Clock::now() + bound;
    while (true) {
        if (auto c = Poll()) return c;
        if (Clock::now() > deadline) return std::nullopt;
        std::this_thread::sleep_for(10ms);
    }
}

int Child::Finish(Clock::duration bound) {
    if (auto c = Wait(bound)) return *c;
    Kill();
    return code_;
}

void Child::Stop(Clock::duration grace) {
    if (pid_ <= 0 || done_) return;
    kill(pid_, SIGTERM);
    Wait(grace);
    Kill();
}

void Child::Kill(Clock::duration bound) {
    if (pid_ <= 0 || done_) return;
    // The group first, to reach what the child started in it, then the child itself in case it
    // leads no group.
    kill(-pid_, SIGKILL);
    kill(pid_, SIGKILL);
    const auto deadline = Clock::now() + bound;
    // At the bound the failure is reported and done_ stays false, so a later Poll can still reap
    // it.
    while (!Poll()) {
        if (Clock::now() > deadline) {
            ReportFailure(what_ + " (process " + std::to_string(pid_) + ") did not end within " + Millis(bound) +
                          " of SIGKILL");
            return;
        }
        std::this_thread::sleep_for(1ms);
    }
}

void Child::Reap(int status) {
    done_ = true;
    termSignal_ = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    // Exit 3 gives 3, death by SIGKILL (9) gives 137, anything else -1.
    code_ = WIFEXITED(status) ? WEXITSTATUS(status) : WIFSIGNALED(status) ? 128 + WTERMSIG(status) : -1;
}

std::unique_ptr<Child> StartWaitingChild(const std::function<bool()>& setUp, Clock::duration bound) {
    Pipe ready;
    // The fork copies `ready`, so the child closes and writes its own copies of the descriptors;
    // after the byte it waits in pause until a signal, such as the caller's Kill, ends it.
    auto child = std::make_unique<Child>([&]() -> int {
        ready.CloseRead();
        if (!setUp()) return 10;
        if (write(ready.Write(), "r", 1) != 1) return 11;
        for (;;) pause();
    });
    // With the parent's write end closed, a child that ends before writing shows as end of file (n
    // == 0).
    ready.CloseWrite();
    if (child->Pid() < 0) {
        ReportFailure("could not fork a waiting child");
        return nullptr;
    }
    char byte = 0;
    ssize_t n = -1;
    if (Readable(ready.Read(), Clock::now() + bound)) {
        while ((n = read(ready.Read(), &byte, 1)) < 0 && errno == EINTR) {
        }
    }
    if (n == 1) return child;
    if (n == 0) {
        const auto code = child->Wait(bound);
        ReportFailure("the waiting child gave up in its set-up (exit " + (code ? std::to_string(*code) : "?") + ")");
    } else {
        ReportFailure("the waiting child was not ready within " + Millis(bound) + " (killed)");
    }
    child->Kill();
    return nullptr;
}

bool CanRunAs(uid_t uid, gid_t gid) {
    // Tried in a throwaway child so the test process keeps its own ids; a failed fork also gives
    // false.
    return RunInChild([&] { return setgroups(0, nullptr) == 0 && setgid(gid) == 0 && setuid(uid) == 0 ? 0 : 1; }) == 0;
}

bool CanMountReadOnly(const fs::path& folder) {
    return RunInChild([&] {
               const std::string root = folder.string();
               // The steps StartInChild takes for a read-only folder, without MS_REC.
               return unshare(CLONE_NEWNS) == 0 && mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
                              mount(root.c_str(), root.c_str(), nullptr, MS_BIND, nullptr) == 0 &&
                              mount(nullptr, root.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) == 0
                          ? 0
                          : 1;
           }) == 0;
}

bool CanMountTmpfs(const fs::path& folder) {
    return RunInChild([&] {
               return unshare(CLONE_NEWNS) == 0 && mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
                              mount("tmpfs", folder.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=65536") == 0
                          ? 0
                          : 1;
           }) == 0;
}

char ProcessState(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat;
    std::getline(in, stat);
    // The name in parentheses may hold anything: the state follows the last ')'.
    const size_t close = stat.rfind(')');
    // "12 (a) b) S 1 ..." gives 'S', two bytes after the last ')'; an unreadable file or a line
    // too short gives 0.
    return close == std::string::npos || close + 2 >= stat.size() ? 0 : stat[close + 2];
}

bool HoldWhen(Child& child, const std::function<bool()>& seen, const std::function<bool()>& missed,
              Clock::duration bound, Clock::duration pause) {
    const auto deadline = Clock::now() + bound;
    while (Clock::now() < deadline) {
        if (seen()) {
            if (!child.Signal(SIGSTOP)) return false;
            // The signal only starts the stop: asked again once it holds.
            while (ProcessState(child.Pid()) != 'T') {
                if (Clock::now() > deadline || child.Poll()) return false;
                std::this_thread::sleep_for(std::chrono::microseconds(100));
            }
            // The condition may have passed while the stop took hold; if it did, the child is
            // resumed and the watch goes on until the deadline.
            if (seen()) return true;
            child.Signal(SIGCONT);
        }
        if (missed && missed()) return false;
        if (pause > Clock::duration::zero()) std::this_thread::sleep_for(pause);
    }
    return false;
}

int RunInChild(const std::function<int()>& body, Clock::duration bound) {
    Child c(body);
    if (c.Pid() < 0) return -1;
    const int code = c.Finish(bound);
    // A child ended by a signal gives -1, so 128 plus the signal is never taken for the body's
    // return.
    return c.TermSignal() ? -1 : code;
}

ToolResult RunTool(const std::vector<std::string>& argv, const Child::Options& o, Clock::duration bound) {
    Pipe output;
    Child::Options with = o;
    // One write end serves 1 and 2, so both streams land interleaved in one string.
    if (o.out.empty()) with.fds.emplace(1, output.Write());
    if (o.err.empty()) with.fds.emplace(2, output.Write());
    ToolResult r;
    const auto deadline = Clock::now() + bound;
    Child c(argv, with);
    // Once the child's copies close too, the read end sees end of file.
    output.CloseWrite();
    if (c.Pid() < 0) return r;
    // Read while it runs; what is left once it ended (something it started
    // in the background may keep the pipe open).
    bool ended = false;
    while (output.Read() >= 0) {
        ended = ended || c.Poll().has_value();
        if (Clock::now() > deadline) break;
        pollfd pf{output.Read(), POLLIN, 0};
        // While it runs, each wait lasts up to 10 ms; once it has ended, only what is already
        // there is drained (timeout 0) and the first empty poll stops the loop, so a background
        // process holding the pipe cannot keep RunTool reading until the deadline.
        const int ready = poll(&pf, 1, ended ? 0 : 10);
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) {
            if (ended) break;
            continue;
        }
        char buf[4096];
        const ssize_t n = read(output.Read(), buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        r.out.append(buf, static_cast<size_t>(n));
    }
    // The time left, clamped to zero; Finish kills the child when it runs out.
    const int code = c.Finish(std::max<Clock::duration>(deadline - Clock::now(), Clock::duration::zero()));
    r.code = c.TermSignal() ? -1 : code;
    return r;
}

LineReader::~LineReader() {
    if (fd_ >= 0) close(fd_);
}

LineReader& LineReader::operator=(LineReader&& o) noexcept {
    if (this != &o) {
        // The own descriptor is closed before o's is taken; o keeps -1, so its destructor closes
        // nothing.
        if (fd_ >= 0) close(fd_);
        fd_ = std::exchange(o.fd_, -1);
        buffer_ = std::move(o.buffer_);
    }
    return *this;
}

std::optional<std::string> LineReader::Next(Clock::time_point deadline) {
    while (true) {
        const size_t nl = buffer_.find('\n');
        if (nl != std::string::npos) {
            std::string line = buffer_.substr(0, nl);
            // The '\n' is dropped; a last piece without one at end of file is never returned.
            buffer_.erase(0, nl + 1);
            return line;
        }
        if (fd_ < 0) return std::nullopt;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        pollfd p{fd_, POLLIN, 0};
        // A passed deadline gives timeout 0, one look; on a timeout what was read stays buffered
        // for the next call.
        const int r = poll(&p, 1, static_cast<int>(std::max<int64_t>(left, 0)));
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return std::nullopt;
        char buf[4096];
        const ssize_t n = read(fd_, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        // On end of file or error the descriptor is closed and the loop goes round once more,
        // handing out a complete line still buffered.
        if (n <= 0) {
            close(fd_);
            fd_ = -1;
            continue;
        }
        buffer_.append(buf, static_cast<size_t>(n));
    }
}

}  // namespace testutil
