/*
 * Walks a host folder tree depth-first and hands each regular file to the walk's visit callback as
 * its parent folder's open descriptor plus its name, so later reads go through openat and not
 * through the path again. WalkHostTree checks the start by path, following links, and then either
 * walks it as a folder or visits it as one file. WalkFolder lists one folder, sorts the entries
 * and opens each sub-folder relative to its parent without following links before recursing into
 * it. A listing or examining failure goes to failed and makes the result false, but the walk
 * carries on. VisitHostFile gives a single file, with its links resolved, the same shape, and
 * ReadFileAt reads such a file through its folder descriptor.
 */
#include "platform/fs/folder_walk.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <tuple>
#include <vector>

#include "platform/fs/fdio.h"
#include "platform/fs/host_files.h"
#include "platform/fs/winpath.h"
#include "platform/text/text.h"

namespace plat {

namespace {

// One folder, open at folderFd, depth-first: a sub-folder walked where it
// is met.
bool WalkFolder(const std::string& win, const std::string& host, int folderFd, const FolderWalk& walk) {
    // The sort key is the upper-cased name first, and the raw name breaks ties, so names differing
    // only in case still get a fixed order: "B" and "b" both fold to "B", then "B" sorts before
    // "b" by byte value.
    struct Entry {
        std::string folded, name;
        unsigned char type;
        bool operator<(const Entry& o) const { return std::tie(folded, name) < std::tie(o.folded, o.name); }
    };
    std::vector<Entry> entries;
    // Listed through a descriptor of its own; the types come with the names.
    const int listFd = ::dup(folderFd);
    // The duplicate shares folderFd's open file and its read position, which is why the listing is
    // rewound. closedir then closes only the duplicate, and folderFd stays usable for the fstatat
    // and openat calls below.
    DIR* dir = listFd >= 0 ? ::fdopendir(listFd) : nullptr;
    if (!dir) {
        const int err = errno;
        if (listFd >= 0) ::close(listFd);
        walk.failed("Couldn't list the folder " + win, host, err);
        return false;
    }
    ::rewinddir(dir);
    bool ok = true;
    for (;;) {
        // readdir returns null both at the end and on an error, so only a non-zero errno set
        // during the call tells the two apart.
        errno = 0;
        const dirent* e = ::readdir(dir);
        if (!e) {
            if (errno != 0) {
                walk.failed("Couldn't list the folder " + win, host, errno);
                ok = false;
            }
            break;
        }
        const std::string name = e->d_name;
        if (name == "." || name == "..") continue;
        // A Windows name cannot hold "\": such an entry cannot be named.
        if (name.find('\\') != std::string::npos) {
            walk.passedOver("Skipped an entry of " + win + " that has no Windows name: " + name);
            continue;
        }
        entries.push_back({AnsiUpperCase(name), name, e->d_type});
    }
    ::closedir(dir);
    // The entries are sorted only after the whole listing is read, so the visiting order never
    // depends on the order readdir returns them in.
    std::sort(entries.begin(), entries.end());

    const std::string base = IncludeTrailingPathDelimiter(win);
    for (const Entry& entry : entries) {
        walk.between();
        const std::string childHost = host + "/" + entry.name;
        const std::string childWin = base + entry.name;
        unsigned char type = entry.type;
        // Some file systems leave d_type unset. fstatat without following links then classifies
        // the entry, so a link stays a link and is skipped like one.
        if (type == DT_UNKNOWN) {
            struct stat st {};
            if (::fstatat(folderFd, entry.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
                if (errno == ENOENT) continue;  // gone since it was listed
                walk.failed("Couldn't read " + childWin, childHost, errno);
                ok = false;
                continue;
            }
            type = static_cast<unsigned char>(IFTODT(st.st_mode));
        }
        if (type == DT_DIR) {
            // O_NOFOLLOW makes the open fail if the entry was replaced by a link since it was
            // listed, rather than walking wherever that link points.
            const UniqueFd sub(::openat(folderFd, entry.name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            if (!sub.valid()) {
                walk.failed("Couldn't list the folder " + childWin, childHost, errno);
                ok = false;
            } else if (!WalkFolder(childWin, childHost, sub.get(), walk)) {
                ok = false;
            }
        } else if (type == DT_REG) {
            // WalkedFile only refers to childWin, childHost and entry.name, which live just for
            // this call, so a visitor must copy anything it keeps.
            if (!walk.visit(WalkedFile{childWin, childHost, folderFd, entry.name})) ok = false;
        }
    }
    return ok;
}

}  // namespace

bool WalkHostTree(const std::string& win, const std::string& host, const FolderWalk& walk) {
    // The start itself is reached through the drive table's links.
    struct stat st {};
    // stat follows links. A start that is missing, or that has a non-folder in its path (ENOENT,
    // ENOTDIR), counts as an empty walk and returns true.
    if (::stat(host.c_str(), &st) != 0) {
        if (errno == ENOENT || errno == ENOTDIR) return true;
        walk.failed("Couldn't read " + win, host, errno);
        return false;
    }
    if (S_ISDIR(st.st_mode)) {
        const UniqueFd folder(::open(host.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (!folder.valid()) {
            walk.failed("Couldn't list the folder " + win, host, errno);
            return false;
        }
        return WalkFolder(win, host, folder.get(), walk);
    }
    // A start that is neither a folder nor a regular file, such as a device, is passed over
    // without a failure.
    if (!S_ISREG(st.st_mode)) return true;
    // For host "/x/y.txt" this opens "/x" and visits the name "y.txt". O_PATH is enough because
    // the folder is only used as a base for *at calls.
    const UniqueFd folder(::open(HostParentFolder(host).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!folder.valid()) {
        walk.failed("Couldn't read " + win, host, errno);
        return false;
    }
    return walk.visit(WalkedFile{win, host, folder.get(), HostFileName(host)});
}

bool VisitHostFile(const std::string& win, const std::string& host,
                   const std::function<bool(const WalkedFile&)>& visit) {
    // If realpath fails, the path stays as given and the parent open below decides the result;
    // false then comes back without any callback being called.
    std::string real = host;
    // A link is followed: the file it names is met.
    if (char* resolved = ::realpath(host.c_str(), nullptr)) {
        real = resolved;
        std::free(resolved);
    }
    const UniqueFd folder(::open(HostParentFolder(real).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!folder.valid()) return false;
    return visit(WalkedFile{win, real, folder.get(), HostFileName(real)});
}

bool ReadFileAt(int folderFd, const std::string& name, std::string& bytes, struct stat& status) {
    bytes.clear();
    // O_NONBLOCK keeps a FIFO from blocking the open, and O_NOFOLLOW makes a link fail to open
    // rather than be read through.
    const UniqueFd fd(::openat(folderFd, name.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW));
    if (!fd.valid() || ::fstat(fd.get(), &status) != 0) return false;
    // A non-regular entry succeeds with bytes left empty; the caller tells it apart by status.
    if (!IsRegularFile(status)) return true;
    // The buffer is sized from fstat. A file that has grown since is read only up to that size,
    // and one that has shrunk ends the loop early at end of file.
    bytes.resize(static_cast<size_t>(status.st_size));
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::read(fd.get(), bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) break;  // shorter than it was: the parse finds it cut
        done += static_cast<size_t>(n);
    }
    bytes.resize(done);
    return true;
}

}  // namespace plat
