// Second process of the child-process tests: prints the descriptors it was
// started with, one number a line in order (the listing's own left out).
#include <dirent.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

int main() {
    DIR* dir = opendir("/proc/self/fd");
    if (!dir) return 3;
    const int own = dirfd(dir);
    std::vector<int> fds;
    while (const dirent* e = readdir(dir)) {
        if (e->d_name[0] == '.') continue;
        const int fd = std::atoi(e->d_name);
        if (fd != own) fds.push_back(fd);
    }
    closedir(dir);
    std::sort(fds.begin(), fds.end());
    for (const int fd : fds) std::printf("%d\n", fd);
    return 0;
}
