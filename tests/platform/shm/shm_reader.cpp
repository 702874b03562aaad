// Second process of the shared-memory tests: opens a block by its POSIX name
// (never creating it) and writes its first `size` bytes to stdout.
// Exit codes: 0 done, 2 usage, 3 no such block (or one still being made,
// shorter than `size`), 4 cannot map.
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

int main(int argc, char** argv) {
    if (argc != 3) return 2;
    const long size = std::strtol(argv[2], nullptr, 10);
    if (size <= 0) return 2;
    const int fd = shm_open(argv[1], O_RDONLY, 0);
    struct stat st;
    if (fd < 0 || fstat(fd, &st) != 0 || st.st_size < size) return 3;
    void* view = mmap(nullptr, static_cast<size_t>(size), PROT_READ, MAP_SHARED, fd, 0);
    close(fd);
    if (view == MAP_FAILED) return 4;
    const char* p = static_cast<const char*>(view);
    size_t left = static_cast<size_t>(size);
    while (left > 0) {
        const ssize_t w = write(1, p, left);
        if (w <= 0) return 4;
        p += w;
        left -= static_cast<size_t>(w);
    }
    return 0;
}
