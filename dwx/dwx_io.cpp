// The bounded byte source and the file helpers of the model-file code.
#include "dwx/dwx_internal.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

namespace dwx::detail {

ByteSource::ByteSource(const unsigned char* data, std::size_t size) : mem_(data), remaining_(size) {}

ByteSource::ByteSource(std::FILE* file, std::uint64_t size) : file_(file), remaining_(size) {}

const unsigned char* ByteSource::Span(std::size_t n) {
    if (n > remaining_) return nullptr;
    if (mem_) {
        const unsigned char* p = mem_;
        mem_ += n;
        remaining_ -= n;
        return p;
    }
    if (n > scratchSize_) {
        // Grow geometrically; default-initialised, since every byte is read over.
        std::size_t grown = scratchSize_ ? scratchSize_ : 256;
        while (grown < n) grown = grown > SIZE_MAX / 2 ? n : grown * 2;
        scratch_.reset(new unsigned char[grown]);
        scratchSize_ = grown;
    }
    if (n && std::fread(scratch_.get(), 1, n, file_) != n) {
        // The file shrank under us: nothing more can be trusted.
        remaining_ = 0;
        return nullptr;
    }
    remaining_ -= n;
    return scratch_.get();
}

bool ByteSource::Skip(std::uint64_t n) {
    if (n > remaining_) return false;
    if (mem_) {
        mem_ += n;
    } else if (n) {
        if (n > static_cast<std::uint64_t>(LLONG_MAX) || fseeko(file_, static_cast<off_t>(n), SEEK_CUR) != 0) {
            remaining_ = 0;
            return false;
        }
    }
    remaining_ -= n;
    return true;
}

std::FILE* OpenRegularFile(const std::filesystem::path& path, std::uint64_t& size) {
    // Non-blocking open so that a FIFO at the path cannot hang us; only a
    // regular file is accepted (a folder opens, then every read fails).
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return nullptr;
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 0) {
        ::close(fd);
        return nullptr;
    }
    std::FILE* f = ::fdopen(fd, "rb");
    if (!f) {
        ::close(fd);
        return nullptr;
    }
    size = static_cast<std::uint64_t>(st.st_size);
    return f;
}

namespace {

mode_t CurrentUmask() {
    // There is no way to read the mask without setting it; the model code
    // runs on one thread.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return mask;
}

bool WriteAll(int fd, const unsigned char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (n == 0) return false;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

bool ReplaceFileAtomically(const std::filesystem::path& path, const unsigned char* data, std::size_t size) {
    namespace fs = std::filesystem;
    std::error_code ec;

    // Writing through a symbolic link changes the file it names, as an
    // in-place write would; renaming over the link would replace the link.
    fs::path target = path;
    if (fs::is_symlink(path, ec)) {
        target = fs::canonical(path, ec);
        if (ec) return false;
    }
    if (target.filename().empty()) return false;

    mode_t mode;
    bool exists = false;
    struct stat st;
    if (::stat(target.c_str(), &st) == 0) {
        if (!S_ISREG(st.st_mode)) return false;
        // The rename needs only the folder's permission; a file its owner
        // made read-only must stay refused, as an in-place write would be.
        if (::access(target.c_str(), W_OK) != 0) return false;
        exists = true;
        mode = st.st_mode & 07777;
    } else {
        if (errno != ENOENT) return false;
        mode = 0666 & ~CurrentUmask();
    }

    // ".<name>.XXXXXX.tmp": hidden, and not ending in "dwx", so that a walk
    // over the folder looking for model files never picks it up.
    const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
    std::string name = target.filename().string();
    if (name.size() > 200) name.resize(200);
    std::string tmpl = (folder / ("." + name + ".XXXXXX.tmp")).string();
    const int fd = ::mkostemps(tmpl.data(), 4, O_CLOEXEC);
    if (fd < 0) return false;

    bool ok = WriteAll(fd, data, size);
    ok = ok && ::fchmod(fd, mode) == 0;
    if (ok && exists && (st.st_uid != ::geteuid() || st.st_gid != ::getegid())) {
        // Keep the owner when we may (we run as root); otherwise the file
        // becomes ours, as any rewrite through a new file does.
        if (::fchown(fd, st.st_uid, st.st_gid) != 0) {
        }
    }
    ok = (::close(fd) == 0) && ok;
    ok = ok && ::rename(tmpl.c_str(), target.c_str()) == 0;
    if (!ok) ::unlink(tmpl.c_str());
    return ok;
}

}  // namespace dwx::detail
