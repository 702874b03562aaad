#pragma once
// Reads a shared-memory block from a second process (the shm_reader tool),
// so that the tests see what another program of the user would see.
#include <cerrno>
#include <optional>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace shmtest {

// The block's first `size` bytes, or nullopt when the reader could not open it.
inline std::optional<std::string> ReadBlockFromOtherProcess(const std::string& readerPath,
                                                             const std::string& posixName, size_t size) {
    int fds[2];
    if (pipe(fds) != 0) return std::nullopt;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    posix_spawn_file_actions_addclose(&actions, fds[1]);
    const std::string sizeText = std::to_string(size);
    char* argv[] = {const_cast<char*>(readerPath.c_str()), const_cast<char*>(posixName.c_str()),
                    const_cast<char*>(sizeText.c_str()), nullptr};
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, readerPath.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    std::string out;
    if (rc == 0) {
        char buf[4096];
        for (;;) {
            const ssize_t r = read(fds[0], buf, sizeof buf);
            if (r > 0) {
                out.append(buf, static_cast<size_t>(r));
            } else if (r == 0 || errno != EINTR) {
                break;
            }
        }
    }
    close(fds[0]);
    if (rc != 0) return std::nullopt;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
    return out;
}

}  // namespace shmtest
