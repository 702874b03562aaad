#pragma once
// Processes: finding running processes by their executable name in /proc,
// closing them (SIGTERM, then SIGKILL), and running a program and waiting.
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace plat {

struct ProcessInfo {
    int pid = 0;
    std::string exePath;     // target of /proc/<pid>/exe, " (deleted)" stripped
    std::string argv0;       // first argument, up to its first NUL
    uint64_t startTime = 0;  // start time in clock ticks (field 22 of stat): tells a reused pid
};

// The base name of a path split on both "/" and "\" (Windows programs under
// Wine carry Windows paths in their arguments).
std::string BaseNameAnySeparator(std::string_view path);
// Whether the process's executable or first argument has the file name
// "name", compared without regard to case (both trimmed).
bool ProcessNameMatches(const ProcessInfo& p, std::string_view name);

// Where processes come from; tests use a fake.
class ProcessSource {
public:
    virtual ~ProcessSource() = default;
    // Every live user-space process we can read (no cap on the count).
    virtual std::vector<ProcessInfo> List() = 0;
    // Asks the process to end (SIGTERM), waits up to waitMs for it to end,
    // then kills it (SIGKILL). True when it ended within the wait or the kill
    // was delivered; false when it could not be signalled at all (or it is no
    // longer the process that was listed).
    virtual bool Close(const ProcessInfo& p, int waitMs) = 0;
};

// The real processes under a proc folder ("/proc").
class ProcProcessSource : public ProcessSource {
public:
    explicit ProcProcessSource(std::string procRoot = "/proc") : root_(std::move(procRoot)) {}
    std::vector<ProcessInfo> List() override;
    bool Close(const ProcessInfo& p, int waitMs) override;
    // One process; false for kernel threads, zombies and vanished ones.
    bool Read(int pid, ProcessInfo& out) const;

private:
    std::string root_;
};

ProcessSource& SystemProcesses();

// Splits a parameter text by the Windows command-line rules: blanks and tabs
// separate, "..." groups, 2n backslashes before a quote give n backslashes
// and the quote toggles; 2n+1 give n and a literal quote; "" inside a quoted
// part gives one quote.
std::vector<std::string> SplitCommandLine(std::string_view params);

// Starts the host program with the arguments (argv[0] is the program) and
// waits for it, calling ProcessMessages() every pollMs. Result: its exit code;
// -3 when it could not be started or was ended by a signal.
int SpawnAndWait(const std::string& hostProgram, const std::vector<std::string>& args, int pollMs = 100);

}  // namespace plat
