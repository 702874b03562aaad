#pragma once
// Runs a program with arguments (no shell) and collects its exit code and output.
#include <functional>
#include <string>
#include <vector>

namespace restest {

struct RunResult {
    int exitCode = -1;  // -1 when it did not exit normally
    std::string out;
    std::string err;
};

// `whileRunning` is called after the program started and before `stdinText`
// is written to its standard input (then closed).
RunResult Run(const std::vector<std::string>& argv, const std::string& stdinText = "",
              const std::function<void()>& whileRunning = {});

}  // namespace restest
