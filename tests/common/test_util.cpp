/*
 * Test helpers: scratch folders under the run's root, whole-file reads and writes, UTF-16LE byte
 * strings, a file-size-limit check run in a forked child, and a FIFO trap. After its bound, the
 * trap's watcher thread opens and closes the FIFO so that any open() blocked on it can go on.
 */
#include "tests/common/test_util.h"

#include <sys/resource.h>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <unistd.h>

#include "platform/text/text.h"
#include "tests/common/child_process.h"

namespace testutil {

std::filesystem::path RunRoot() {
    const char* r = std::getenv("DBI_TEST_ROOT");
    // DBI_TEST_ROOT is set by the test main; when it is unset or empty, the system temp folder is
    // used.
    if (r && *r) return r;
    return std::filesystem::temp_directory_path();
}

TempDir::TempDir() {
    static std::atomic<int> counter{0};
    // The pid and a per-process counter keep names apart: pid 4242's second TempDir is t4242_1.
    path_ = RunRoot() / ("t" + std::to_string(getpid()) + "_" + std::to_string(counter++));
    // This clears what an earlier process with the same pid may have left.
    std::filesystem::remove_all(path_);
    std::filesystem::create_directories(path_);
}

TempDir::~TempDir() {
    // The error code keeps the destructor from throwing.
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

void WriteFile(const std::filesystem::path& p, std::string_view bytes) {
    if (p.has_parent_path()) std::filesystem::create_directories(p.parent_path());
    std::ofstream f(p, std::ios::binary | std::ios::trunc);
    if (!f) throw std::runtime_error("cannot write " + p.string());
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string ReadFile(const std::filesystem::path& p) {
    std::ifstream f(p, std::ios::binary);
    if (!f) throw std::runtime_error("cannot read " + p.string());
    std::ostringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

std::string Utf16Le(std::u16string_view text, Utf16Form form) {
    // The bytes FF FE are the UTF-16LE byte-order mark, added only for WithBom.
    return (form == Utf16Form::WithBom ? "\xFF\xFE" : "") + plat::Utf16LeBytes(text, form == Utf16Form::NulTerminated);
}

std::string Utf16Le(std::string_view utf8, Utf16Form form) { return Utf16Le(plat::Utf8ToUtf16(utf8), form); }

bool FailsUnderFileSizeLimit(long limit, const std::function<bool()>& failed) {
    // In a child, the limit and ignored SIGXFSZ stay out of the test process. An oversized write
    // then fails instead of killing the child, so the result is true only when failed() returned
    // true.
    return RunInChild([&] {
               signal(SIGXFSZ, SIG_IGN);
               struct rlimit lim = {static_cast<rlim_t>(limit), static_cast<rlim_t>(limit)};
               setrlimit(RLIMIT_FSIZE, &lim);
               return failed() ? 0 : 1;
           }) == 0;
}

FifoTrap::FifoTrap(const std::filesystem::path& path, std::chrono::seconds bound) : path_(path) {
    if (::mkfifo(path.c_str(), 0600) != 0) throw std::runtime_error("cannot make FIFO " + path.string());
    watch_ = std::thread([this, bound] {
        std::unique_lock<std::mutex> lock(m_);
        if (cv_.wait_for(lock, bound, [this] { return done_; })) return;
        // Both ends at once: a reader or a writer stuck in open() goes on,
        // and closing at once leaves a reader with end of file, not a wait.
        const int fd = ::open(path_.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0) ::close(fd);
        sprung_ = true;
    });
}

FifoTrap::~FifoTrap() {
    {
        std::lock_guard<std::mutex> lock(m_);
        // done_ is set under the lock before notify, so the watcher cannot miss it; the join keeps
        // the thread from outliving the object.
        done_ = true;
    }
    cv_.notify_all();
    watch_.join();
}

bool FifoTrap::Sprung() {
    std::lock_guard<std::mutex> lock(m_);
    return sprung_;
}

}  // namespace testutil
