#include "tests/platform/resources/run_util.h"

#include <cerrno>
#include <fcntl.h>
#include <spawn.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/common/test_util.h"

extern char** environ;

namespace restest {

RunResult Run(const std::vector<std::string>& argv, const std::string& stdinText,
              const std::function<void()>& whileRunning) {
    testutil::TempDir dir;
    const std::string outPath = dir.str() + "/out", errPath = dir.str() + "/err";
    int in[2];
    if (pipe2(in, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");

    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, in[0], 0);
    posix_spawn_file_actions_addopen(&fa, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&fa, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, args[0], &fa, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    close(in[0]);
    if (rc != 0) {
        close(in[1]);
        throw std::runtime_error("cannot start " + argv[0]);
    }
    if (whileRunning) whileRunning();
    size_t done = 0;
    while (done < stdinText.size()) {
        ssize_t w = write(in[1], stdinText.data() + done, stdinText.size() - done);
        if (w < 0 && errno == EINTR) continue;
        if (w < 0) break;  // the program did not read its input
        done += static_cast<size_t>(w);
    }
    close(in[1]);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    RunResult r;
    r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.out = testutil::ReadFile(outPath);
    r.err = testutil::ReadFile(errPath);
    return r;
}

}  // namespace restest
