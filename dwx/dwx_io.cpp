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

#include "platform/fs/fdio.h"
#include "platform/fs/host_files.h"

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

// Whether a write in place would be let through: as root always; the owner
// by the owner's write bit; anyone else as the kernel decides.
bool WritableInPlace(int folderFd, const std::string& name, const struct stat& status) {
    static const uid_t euid = ::geteuid();
    if (euid == 0) return true;
    if (status.st_uid == euid) return (status.st_mode & S_IWUSR) != 0;
    return ::faccessat(folderFd, name.c_str(), W_OK, 0) == 0;
}

}  // namespace

bool ReplaceFileAt(int folderFd, const std::string& name, const struct stat& status, const unsigned char* data,
                   std::size_t size) {
    static const uid_t euid = ::geteuid();
    static const gid_t egid = ::getegid();
    if (!S_ISREG(status.st_mode)) return false;
    // The rename needs only the folder's permission; a file its owner made
    // read-only must stay refused, as an in-place write would be.
    if (!WritableInPlace(folderFd, name, status)) return false;
    // The file keeps its mode.
    plat::AtomicFileWrite::Options options;
    options.createMode = 0600;
    options.exactMode = status.st_mode & 07777;
    // The temporary name is hidden and does not end in "dwx", so that a walk
    // over the folder looking for model files never picks it up.
    plat::AtomicFileWrite out(folderFd, name, options);
    if (!out.valid() || !plat::WriteAll(out.fd(), data, size)) return false;
    if (status.st_uid != euid || status.st_gid != egid) {
        // Keep the owner when we may (we run as root); otherwise the file
        // becomes ours, as any rewrite through a new file does.
        if (::fchown(out.fd(), status.st_uid, status.st_gid) != 0) {
        }
    }
    return out.Commit();
}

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

    struct stat st;
    if (::stat(target.c_str(), &st) == 0) {
        const plat::UniqueFd folder(::open(target.parent_path().empty() ? "." : target.parent_path().c_str(),
                                           O_PATH | O_DIRECTORY | O_CLOEXEC));
        return folder.valid() && ReplaceFileAt(folder.get(), target.filename().string(), st, data, size);
    }
    if (errno != ENOENT) return false;
    // A new file gets 0666 less the umask.
    plat::AtomicFileWrite out(target.string(), plat::AtomicFileWrite::Options{});
    return out.valid() && plat::WriteAll(out.fd(), data, size) && out.Commit();
}

}  // namespace dwx::detail
