/*
 * Starts the program with its standard input on a pipe and its output and errors sent to files in
 * a temporary folder, runs the caller's hook, writes the input text, then waits up to five minutes
 * and reads both files back before the folder goes.
 */
#include "tests/platform/resources/run_util.h"

#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <stdexcept>

#include "tests/common/child_process.h"
#include "tests/common/test_util.h"

namespace restest {

RunResult Run(const std::vector<std::string>& argv, const std::string& stdinText,
              const std::function<void()>& whileRunning) {
    testutil::TempDir dir;
    const std::string outPath = dir.str() + "/out", errPath = dir.str() + "/err";
    testutil::Pipe in;
    testutil::Child::Options o;
    o.out = outPath;
    o.err = errPath;
    o.append = false;
    o.fds = {{0, in.Read()}};
    testutil::Child child(argv, o);
    // Only the child keeps the read end, so the pipe has no reader once it exits.
    in.CloseRead();
    if (child.Pid() < 0) throw std::runtime_error("cannot start " + argv[0]);
    if (whileRunning) whileRunning();
    size_t done = 0;
    while (done < stdinText.size()) {
        ssize_t w = write(in.Write(), stdinText.data() + done, stdinText.size() - done);
        if (w < 0 && errno == EINTR) continue;
        if (w < 0) break;  // the program did not read its input
        done += static_cast<size_t>(w);
    }
    // Closing the write end gives the child end of file on its standard input.
    in.CloseWrite();
    const int code = child.Finish(std::chrono::minutes(5));
    RunResult r;
    // A child ended by a signal reports -1, whatever Finish returned.
    r.exitCode = child.TermSignal() ? -1 : code;
    r.out = testutil::ReadFile(outPath);
    r.err = testutil::ReadFile(errPath);
    return r;
}

}  // namespace restest
