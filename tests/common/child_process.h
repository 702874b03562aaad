#pragma once
// The one way tests and benchmarks start processes: a program or a function
// in a child of its own, the tool runner, and the line reader for a pipe.
//
// Every child is in a process group of its own and is killed (the whole
// group) with the object unless it has ended; it is also killed when the
// thread that started it ends (so start children from the test's thread),
// which covers a test process killed from outside. A program starts with
// every signal at its default and none blocked, as from a desktop, whatever
// the test runner ignores or blocks (a shell's background job ignores
// SIGINT), and with no descriptor but those it is given; a function runs
// with the test process's dispositions, which it sets itself, and
// descriptors.
//
// Every wait has a bound. The ones the caller cannot judge itself (a
// program that never starts, a child that never gets ready, one that
// outlives SIGKILL) are reported as failures: see SetFailureReporter.
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace testutil {

using Clock = std::chrono::steady_clock;

// The bound of the waits the caller does not give one (generous: the
// sanitizer build is slow).
inline constexpr Clock::duration kChildBound = std::chrono::seconds(60);

// Where the failures go: the test main makes them test failures; without
// a reporter (the benchmarks) they go to standard error.
void SetFailureReporter(void (*report)(const std::string& what));

// The environment of this process with changes (an empty value removes).
std::vector<std::string> Environment(const std::map<std::string, std::string>& changes = {});

// The program's path in PATH; empty when there is none.
std::string FindProgram(const std::string& name);

// A pipe, both ends closed on exec and with the object (-1: closed).
class Pipe {
public:
    Pipe();
    ~Pipe();
    Pipe(const Pipe&) = delete;
    Pipe& operator=(const Pipe&) = delete;
    int Read() const { return fds_[0]; }
    int Write() const { return fds_[1]; }
    void CloseRead();
    void CloseWrite();
    // Takes the end out of the object (the caller closes it).
    int TakeRead();
    int TakeWrite();

private:
    int fds_[2] = {-1, -1};
};

// A child process; see above.
class Child {
public:
    struct Options {
        Options(std::optional<std::vector<std::string>> env_ = std::nullopt, std::filesystem::path out_ = {},
                std::filesystem::path err_ = {}, std::map<int, int> fds_ = {})
            : env(std::move(env_)), out(std::move(out_)), err(std::move(err_)), fds(std::move(fds_)) {}
        // nullopt: this process's environment (see Environment()).
        std::optional<std::vector<std::string>> env;
        // Files for standard output and error (empty: /dev/null); standard
        // input is /dev/null unless `fds` gives 0.
        std::filesystem::path out, err;
        // The child's descriptors: its number -> ours (-1: /dev/null).
        std::map<int, int> fds;
        // Output files are appended to, or else emptied first.
        bool append = true;
        // The child's working folder (empty: ours).
        std::filesystem::path cwd;
        // How long the program may take to start (its files opened, its
        // folder entered, exec done) before it is killed as a failure.
        Clock::duration startBound = kChildBound;
        // Run as this user and group, without supplementary groups (the
        // test process must be root); the output files are opened first.
        std::optional<std::pair<uid_t, gid_t>> user;
        // Folders mounted read-only over themselves in a mount namespace of
        // the child's own, so nothing outside the child sees them so (needs
        // the right to make one: the child does not start without it).
        std::vector<std::filesystem::path> readOnly;
        // Small file systems in memory (tmpfs) of that many bytes mounted
        // over folders, in the same namespace of the child's own: a disk
        // that fills up. Seen from outside through /proc/<pid>/root while
        // the child runs; gone with it.
        std::vector<std::pair<std::filesystem::path, uint64_t>> tmpfs;
        // Folders mounted over others (source, target), in the same
        // namespace of the child's own: another place behind a path.
        std::vector<std::pair<std::filesystem::path, std::filesystem::path>> binds;
        // The child's resource limits (RLIMIT_AS, RLIMIT_FSIZE, RLIMIT_CORE
        // ... -> the value, soft and hard); the others are ours.
        std::map<int, uint64_t> limits;
    };

    // Starts argv[0] (a path) with the arguments; returns once it runs.
    // Pid() is -1 when it could not start.
    Child(const std::vector<std::string>& argv, const Options& o);
    // Runs `body` in a forked child that exits with its result.
    explicit Child(const std::function<int()>& body);
    ~Child() { Kill(); }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    // -1 when it could not be started (then it has no exit code).
    int Pid() const { return pid_; }
    // Sends a signal to the child (not its group); false when it has ended.
    bool Signal(int sig);

    // The exit code once it ended (128 + the signal when a signal ended it),
    // nullopt while it runs.
    std::optional<int> Poll();
    // Waits up to `bound` for the end; nullopt when it still runs.
    std::optional<int> Wait(Clock::duration bound);
    // Waits up to `bound`, then kills it; its exit code (as Poll()).
    int Finish(Clock::duration bound);
    // Once ended: the signal that ended it, 0 when it exited.
    int TermSignal() const { return termSignal_; }
    // Asks it to end (SIGTERM: a server removes its sockets), then kills.
    void Stop(Clock::duration grace = std::chrono::seconds(2));
    // Kills the whole group and reaps the child; a failure when it has not
    // ended within the bound (then a later Kill tries again).
    void Kill(Clock::duration bound = kChildBound);

private:
    void Reap(int status);
    std::string what_;
    int pid_ = -1;
    bool done_ = false;
    int code_ = -1, termSignal_ = 0;
};

// Runs `setUp` in a forked child that then says it is ready and waits for
// signals. Null, as a failure and with the child killed, when it gave up
// (`setUp` false) or did not get ready within the bound.
std::unique_ptr<Child> StartWaitingChild(const std::function<bool()>& setUp, Clock::duration bound = kChildBound);
// Whether this process may start children as that user (it is root, with
// the right to change users), and with the folder mounted read-only in a
// namespace of their own.
bool CanRunAs(uid_t uid, gid_t gid);
bool CanMountReadOnly(const std::filesystem::path& folder);
// Whether a child may mount a small tmpfs over the folder in a namespace of
// its own.
bool CanMountTmpfs(const std::filesystem::path& folder);

// The state letter of a process (/proc/<pid>/stat: 'T' stopped); 0 when
// there is no such process.
char ProcessState(pid_t pid);

// Holds the child (SIGSTOP) at a moment `seen` finds while it runs, asked
// again once it is stopped so that the moment has not passed: true then, and
// SIGCONT lets it go on. False when `missed` says the moment is gone for
// good, when the child has ended, or at the bound. `pause` lies between two
// looks; without one a short moment is caught sooner.
bool HoldWhen(Child& child, const std::function<bool()>& seen, const std::function<bool()>& missed,
              Clock::duration bound, Clock::duration pause = Clock::duration::zero());

// Runs `body` in a forked child within the bound (then killed): its exit
// code, -1 when it did not exit by itself.
int RunInChild(const std::function<int()>& body, Clock::duration bound = kChildBound);

// What a tool did: its exit code (-1 when it was killed at the bound or
// ended on a signal) and what it wrote to standard output and error, unless
// the options send those to files.
struct ToolResult {
    int code = -1;
    std::string out;
};

// Runs a program to its end within the bound.
ToolResult RunTool(const std::vector<std::string>& argv, const Child::Options& o = {},
                   Clock::duration bound = kChildBound);

// Reads lines from a pipe (its read end, closed with the object).
class LineReader {
public:
    explicit LineReader(int fd = -1) : fd_(fd) {}
    ~LineReader();
    LineReader(const LineReader&) = delete;
    LineReader& operator=(const LineReader&) = delete;
    LineReader(LineReader&& o) noexcept : fd_(o.fd_), buffer_(std::move(o.buffer_)) { o.fd_ = -1; }
    LineReader& operator=(LineReader&& o) noexcept;

    // The next whole line by the deadline (a past one: only what is there
    // already); nullopt at the deadline or once the writers have all gone.
    std::optional<std::string> Next(Clock::time_point deadline);
    // Whether a writer may still send something.
    bool Open() const { return fd_ >= 0; }

private:
    int fd_;
    std::string buffer_;
};

}  // namespace testutil
