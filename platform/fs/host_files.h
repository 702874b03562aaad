#pragma once
// File-system questions and changes on host paths: what an entry is, folder
// listings, removal of whole trees, the rename that never replaces and the
// atomic file write (a temporary file beside the target, renamed into place).
#include <cstdint>
#include <ctime>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/app/exit_files.h"
#include "platform/fs/fdio.h"

namespace plat {

enum class EntryKind { None, File, Folder, Link, Other };

// The folder part of a host path ("." for a bare name, "/" at the root) and
// its last component.
std::string HostParentFolder(const std::string& hostPath);
std::string HostFileName(const std::string& hostPath);

// What stat(2) tells of an entry; kind None when there is none (or the path
// is empty).
struct EntryInfo {
    EntryKind kind = EntryKind::None;
    uint32_t mode = 0;  // permission bits (07777)
    int64_t size = 0;
    std::timespec modified{};
    uint64_t device = 0;
    uint64_t inode = 0;

    bool Exists() const { return kind != EntryKind::None; }
    bool IsFile() const { return kind == EntryKind::File; }
    bool IsFolder() const { return kind == EntryKind::Folder; }
    bool IsLink() const { return kind == EntryKind::Link; }
    bool OwnerWritable() const { return (mode & 0200) != 0; }
    // The same file-system object (device and inode).
    bool SameObject(const EntryInfo& o) const {
        return Exists() && o.Exists() && device == o.device && inode == o.inode;
    }
};

// The entry itself: a link is reported as a link.
EntryInfo HostEntryInfo(const std::string& hostPath);
// What the path leads to: links are followed.
EntryInfo HostTargetInfo(const std::string& hostPath);
// Cuts the regular file at `hostPath` (not followed) down to nothing,
// `step` bytes at a time, calling `between` after each step: freeing a very
// large file's blocks at once takes long. A file with other names (links)
// keeps its content.
void ShrinkFileInSteps(const std::string& hostPath, int64_t step, const std::function<void()>& between);
// The open file.
EntryInfo OpenFileInfo(int fd);

// Adds the owner's write permission to the entry (never through a link).
// True when it has it afterwards.
bool MakeOwnerWritable(const std::string& hostPath);

// The absolute path with every link resolved; "" when it does not exist.
std::string ResolvedHostPath(const std::string& hostPath);

// Entry names of a folder (without "." and ".."), read at once so that no
// folder handle stays open afterwards. False when it cannot be read.
bool ReadFolderNames(const std::string& hostFolder, std::vector<std::string>& names);
// The same for the folder open at dirFd (read through a descriptor of its own).
bool ReadFolderNamesAt(int dirFd, std::vector<std::string>& names);

// unlink(2) / rmdir(2): one file (or link), or one empty folder.
bool RemoveHostFile(const std::string& hostPath);
bool RemoveEmptyHostFolder(const std::string& hostPath);

// Removes the entry with everything below it; links are removed, never
// followed. Folders get u+rwx first, so that a read-only folder can be
// emptied by a user other than root. False when anything stayed.
bool RemoveHostTree(const std::string& hostPath);
// Removes, as RemoveHostTree does, the entries of a real folder (not a link
// to one) whose names `select` takes; the folder gets u+w first.
bool ClearHostFolder(const std::string& hostFolder, const std::function<bool(std::string_view)>& select);

// Renames `from` to `to` unless `to` exists. Where the file system or the
// kernel lacks an atomic no-replace rename, the target is looked for first.
// False otherwise, errno set (EEXIST for an existing target, EXDEV when the
// two lie on different file systems: no rename can do that).
bool RenameNoReplace(const std::string& from, const std::string& to);

// A new file written beside `target` under a temporary name (temp_files.h)
// and renamed over it on Commit, so that a reader never sees half of it and
// the old file stays on any failure. The temporary file is locked from
// before its name is visible until it has its final name or is gone, so no
// sweep takes it; it is registered for removal at exit before its first
// byte, and removed when the write is not committed, also when an exception
// unwinds through it. Before the first write into a folder, the process
// sweeps it of the temporaries no writer holds.
// Everything happens relative to the target's folder, held open.
class AtomicFileWrite {
public:
    struct Options {
        uint32_t createMode = 0666;             // of the new file, & ~umask
        std::optional<uint32_t> exactMode;      // set exactly before the rename
        bool sync = false;                      // fsync before the rename
        std::optional<std::timespec> modified;  // modification time to set
        bool folderSwept = false;               // the caller swept the folder itself
    };
    enum class Step { None, Create, Mode, Flush, Close, Rename };

    // Creates the temporary file; valid() false (errno set) when it cannot.
    explicit AtomicFileWrite(const std::string& targetHostPath) : AtomicFileWrite(targetHostPath, Options{}) {}
    AtomicFileWrite(const std::string& targetHostPath, Options options);
    // The target `name` in the folder open at folderFd, which the caller
    // keeps open while this lives.
    AtomicFileWrite(int folderFd, std::string name, Options options);
    ~AtomicFileWrite();
    AtomicFileWrite(const AtomicFileWrite&) = delete;
    AtomicFileWrite& operator=(const AtomicFileWrite&) = delete;

    bool valid() const { return fd_.valid(); }
    int fd() const { return fd_.get(); }
    int FolderFd() const { return folderFd_; }
    const std::string& TempName() const { return temp_; }
    // The temporary file's host path (its name alone in a folder given by
    // descriptor).
    std::string TempPath() const { return folderPath_ + temp_; }
    // Sets the mode and time, flushes, renames into place and closes. False
    // (errno set, the temporary removed, the target as it was) on a failure;
    // FailedAt() and `cause` then say which step failed.
    bool Commit(std::string* cause = nullptr);
    Step FailedAt() const { return failed_; }

private:
    void Create();
    // Removes the temporary file and its entry for removal at exit.
    void RemoveTemp();

    UniqueFd ownFolder_;
    int folderFd_ = -1;
    std::string folderPath_;  // with its final "/"; "" when given by descriptor
    std::string target_;
    std::string temp_;
    Options options_;
    UniqueFd fd_;
    ExitFile exitEntry_ = kNoExitFile;
    bool done_ = false;
    Step failed_ = Step::None;
};

}  // namespace plat
