#include "platform/fs/host_files.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <linux/magic.h>
#include <utility>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include "platform/fs/temp_files.h"

namespace plat {

namespace {

EntryInfo FromStat(const struct stat& st) {
    EntryInfo info;
    if (S_ISREG(st.st_mode)) info.kind = EntryKind::File;
    else if (S_ISDIR(st.st_mode)) info.kind = EntryKind::Folder;
    else if (S_ISLNK(st.st_mode)) info.kind = EntryKind::Link;
    else info.kind = EntryKind::Other;
    info.mode = st.st_mode & 07777;
    info.size = static_cast<int64_t>(st.st_size);
    info.modified = st.st_mtim;
    info.device = static_cast<uint64_t>(st.st_dev);
    info.inode = static_cast<uint64_t>(st.st_ino);
    return info;
}

// Whether closing a file of this file system writes its data back and
// reports what failed there: the network ones (and FUSE, whose server
// decides).
bool CloseWritesBack(int fd) {
    struct statfs fs;
    if (::fstatfs(fd, &fs) != 0) return false;
    switch (static_cast<unsigned long>(fs.f_type)) {
    case NFS_SUPER_MAGIC:
    case SMB_SUPER_MAGIC:
    case CIFS_SUPER_MAGIC:
    case SMB2_SUPER_MAGIC:
    case CEPH_SUPER_MAGIC:
    case V9FS_MAGIC:
    case FUSE_SUPER_MAGIC: return true;
    default: return false;
    }
}

bool IsDotName(const char* name) { return name[0] == '\0' || !std::strcmp(name, ".") || !std::strcmp(name, ".."); }

bool RemoveTreeAt(int parentFd, const char* name);

bool ClearFolderAt(int dirFd, const std::function<bool(std::string_view)>* select) {
    std::vector<std::string> names;
    if (!ReadFolderNamesAt(dirFd, names)) return false;
    bool ok = true;
    for (const std::string& n : names)
        if (!select || (*select)(n)) ok = RemoveTreeAt(dirFd, n.c_str()) && ok;
    return ok;
}

// Entry names from an open listing, which is closed.
bool ReadNamesFrom(DIR* dir, std::vector<std::string>& names) {
    names.clear();
    if (!dir) return false;
    while (dirent* e = ::readdir(dir)) {
        if (!IsDotName(e->d_name)) names.emplace_back(e->d_name);
    }
    ::closedir(dir);
    return true;
}

bool RemoveTreeAt(int parentFd, const char* name) {
    struct stat st;
    if (::fstatat(parentFd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return errno == ENOENT;
    if (!S_ISDIR(st.st_mode)) return ::unlinkat(parentFd, name, 0) == 0;
    UniqueFd fd(::openat(parentFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd.valid()) {
        // A folder without u+r or u+x cannot be opened before it is changed;
        // fchmodat never follows here, since the entry is a folder (lstat).
        if ((st.st_mode & S_IRWXU) != S_IRWXU && ::fchmodat(parentFd, name, st.st_mode | S_IRWXU, 0) == 0)
            fd.Reset(::openat(parentFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!fd.valid()) return false;
    } else if ((st.st_mode & S_IRWXU) != S_IRWXU) {
        ::fchmod(fd.get(), (st.st_mode & 07777) | S_IRWXU);
    }
    const bool cleared = ClearFolderAt(fd.get(), nullptr);
    fd.Reset();
    return ::unlinkat(parentFd, name, AT_REMOVEDIR) == 0 && cleared;
}

}  // namespace

std::string HostParentFolder(const std::string& hostPath) {
    const size_t slash = hostPath.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return hostPath.substr(0, slash);
}

std::string HostFileName(const std::string& hostPath) {
    const size_t slash = hostPath.find_last_of('/');
    return slash == std::string::npos ? hostPath : hostPath.substr(slash + 1);
}

EntryInfo HostEntryInfo(const std::string& hostPath) {
    struct stat st;
    if (hostPath.empty() || ::lstat(hostPath.c_str(), &st) != 0) return {};
    return FromStat(st);
}

EntryInfo HostTargetInfo(const std::string& hostPath) {
    struct stat st;
    if (hostPath.empty() || ::stat(hostPath.c_str(), &st) != 0) return {};
    return FromStat(st);
}

EntryInfo OpenFileInfo(int fd) {
    struct stat st;
    if (fd < 0 || ::fstat(fd, &st) != 0) return {};
    return FromStat(st);
}

bool MakeOwnerWritable(const std::string& hostPath) {
    const EntryInfo info = HostEntryInfo(hostPath);
    if (!info.Exists() || info.IsLink()) return false;
    if (info.OwnerWritable()) return true;
    return ::chmod(hostPath.c_str(), info.mode | S_IWUSR) == 0;
}

std::string ResolvedHostPath(const std::string& hostPath) {
    if (hostPath.empty()) return {};
    char* real = ::realpath(hostPath.c_str(), nullptr);
    const std::string out = real ? real : "";
    std::free(real);
    return out;
}

bool ReadFolderNames(const std::string& hostFolder, std::vector<std::string>& names) {
    names.clear();
    return !hostFolder.empty() && ReadNamesFrom(::opendir(hostFolder.c_str()), names);
}

bool ReadFolderNamesAt(int dirFd, std::vector<std::string>& names) {
    names.clear();
    UniqueFd fd(::openat(dirFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd.valid()) return false;
    DIR* dir = ::fdopendir(fd.get());
    if (dir) fd.Release();  // the listing owns it now
    return ReadNamesFrom(dir, names);
}

bool RemoveHostFile(const std::string& hostPath) { return !hostPath.empty() && ::unlink(hostPath.c_str()) == 0; }

bool RemoveEmptyHostFolder(const std::string& hostPath) { return !hostPath.empty() && ::rmdir(hostPath.c_str()) == 0; }

bool RemoveHostTree(const std::string& hostPath) {
    if (hostPath.empty()) return false;
    UniqueFd parent(::open(HostParentFolder(hostPath).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!parent.valid()) return false;
    return RemoveTreeAt(parent.get(), HostFileName(hostPath).c_str());
}

bool ClearHostFolder(const std::string& hostFolder, const std::function<bool(std::string_view)>& select) {
    // The folder itself must not be a link: its content lies elsewhere.
    struct stat st;
    if (hostFolder.empty() || ::lstat(hostFolder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
    UniqueFd fd(::open(hostFolder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd.valid()) return false;
    if ((st.st_mode & S_IWUSR) == 0) ::fchmod(fd.get(), (st.st_mode & 07777) | S_IWUSR);
    return ClearFolderAt(fd.get(), &select);
}

bool RenameNoReplace(const std::string& from, const std::string& to) {
    if (from.empty() || to.empty()) {
        errno = ENOENT;
        return false;
    }
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
    // EINVAL/ENOSYS: the file system or the kernel has no such flag. EXDEV
    // is another file system, where no rename works at all.
    if (errno != EINVAL && errno != ENOSYS) return false;
    struct stat st;
    if (::lstat(to.c_str(), &st) == 0) {
        errno = EEXIST;
        return false;
    }
    return ::rename(from.c_str(), to.c_str()) == 0;
}

AtomicFileWrite::AtomicFileWrite(const std::string& targetHostPath, Options options) : options_(std::move(options)) {
    if (targetHostPath.empty()) {
        errno = ENOENT;
        failed_ = Step::Create;
        return;
    }
    folderPath_ = HostParentFolder(targetHostPath);
    if (folderPath_ != "/") folderPath_ += '/';
    target_ = HostFileName(targetHostPath);
    // O_PATH: a folder the caller may write but not read still takes files.
    ownFolder_.Reset(::open(HostParentFolder(targetHostPath).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    folderFd_ = ownFolder_.get();
    if (folderFd_ < 0) {
        failed_ = Step::Create;
        return;
    }
    Create();
}

AtomicFileWrite::AtomicFileWrite(int folderFd, std::string name, Options options)
    : folderFd_(folderFd), target_(std::move(name)), options_(std::move(options)) {
    Create();
}

void AtomicFileWrite::Create() {
    if (!options_.folderSwept) SweepDeadTempFilesOnce(folderFd_);
    // Made and registered with the termination signals held: no signal
    // finds the file made but not registered.
    ExitSignalsHeld held;
    fd_.Reset(CreateTempFile(folderFd_, target_, options_.createMode, temp_));
    if (!fd_.valid()) {
        failed_ = Step::Create;
        return;
    }
    exitEntry_ = RemoveAtExitIn(folderFd_, temp_);
}

AtomicFileWrite::~AtomicFileWrite() {
    // Removed while still locked: its name is not given to another writer
    // before it is gone.
    if (!done_) RemoveTemp();
    fd_.Reset();
}

void AtomicFileWrite::RemoveTemp() {
    // Removed and dropped with no signal in between: the removal at exit
    // goes by name, and the name may be another writer's by then.
    ExitSignalsHeld held;
    if (!temp_.empty()) ::unlinkat(folderFd_, temp_.c_str(), 0);
    DropAtExit(std::exchange(exitEntry_, kNoExitFile));
}

bool AtomicFileWrite::Commit(std::string* cause) {
    const auto fail = [&](Step step, const std::string& what) {
        const int err = errno;
        failed_ = step;
        if (cause) *cause = what + ": " + std::strerror(err);
        if (!done_) RemoveTemp();
        fd_.Reset();
        done_ = true;
        errno = err;
        return false;
    };
    const std::string target = folderPath_ + target_;
    if (done_ || !fd_.valid()) {
        errno = EBADF;
        return fail(Step::Create, "cannot write " + target);
    }
    if (options_.exactMode && ::fchmod(fd_.get(), *options_.exactMode & 07777) != 0)
        return fail(Step::Mode, "cannot set the mode of " + TempPath());
    if (options_.sync && ::fsync(fd_.get()) != 0) return fail(Step::Flush, "cannot flush " + TempPath());
    // Renamed before it is closed: on NFS a flock is a POSIX lock, which
    // any close lets go of, and a sweep could take the temporary then.
    // Where a close is what writes the data back (and says whether that
    // failed), the data is written back now instead, before the rename.
    if (!options_.sync && CloseWritesBack(fd_.get()) && ::fdatasync(fd_.get()) != 0)
        return fail(Step::Close, "cannot close " + TempPath());
    {
        // Renamed and dropped with no signal in between: the removal at
        // exit would take the temporary's name, which may be another
        // writer's by then.
        ExitSignalsHeld held;
        if (::renameat(folderFd_, temp_.c_str(), folderFd_, target_.c_str()) != 0)
            return fail(Step::Rename, "cannot replace " + target);
        DropAtExit(std::exchange(exitEntry_, kNoExitFile));
    }
    fd_.Reset();
    if (options_.modified) {
        // Set on the final name: the item's own date, not the write's. A
        // date that cannot be set is not worth failing over.
        const struct timespec times[2] = {{0, UTIME_OMIT}, *options_.modified};
        ::utimensat(folderFd_, target_.c_str(), times, AT_SYMLINK_NOFOLLOW);
    }
    done_ = true;
    return true;
}

void ShrinkFileInSteps(const std::string& hostPath, int64_t step, const std::function<void()>& between) {
    const UniqueFd fd(::open(hostPath.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat st {};
    if (!fd.valid() || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink != 1) return;
    for (off_t size = st.st_size; size > 0;) {
        size = size > step ? size - step : 0;
        if (::ftruncate(fd.get(), size) != 0) break;
        between();
    }
}

}  // namespace plat
