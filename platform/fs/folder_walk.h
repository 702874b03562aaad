#pragma once
// A walk over a host folder tree that holds each folder open while it is
// walked, so that a file it meets is examined, read and replaced through the
// folder's descriptor: no path is looked up twice, and a folder renamed
// meanwhile is still the one walked. Entries come sorted by their
// upper-cased name; links are neither walked nor visited.
#include <sys/stat.h>

#include <functional>
#include <string>

namespace plat {

// A regular file met by a walk.
struct WalkedFile {
    const std::string& win;   // its Windows path
    const std::string& host;  // its host path
    int folderFd;             // the folder it lies in, open
    const std::string& name;  // its name there
};

struct FolderWalk {
    // Every regular file; false counts as a failure of the walk.
    std::function<bool(const WalkedFile&)> visit;
    // What could not be listed or examined: what, its host path, errno.
    std::function<void(const std::string& what, const std::string& host, int error)> failed;
    // An entry passed over, said in a line.
    std::function<void(const std::string& line)> passedOver;
    // Before each entry (the window's messages, when due).
    std::function<void()> between;
};

// Walks `win` (a folder, or one file), whose host path is `host`; the start
// itself is reached through links. False when something could not be listed
// or examined (the walk goes on) or a visit failed. A start that is not
// there is no failure.
bool WalkHostTree(const std::string& win, const std::string& host, const FolderWalk& walk);

// The one file at `host` (a link is followed) as a walk would meet it, its
// folder open; false when there is no such folder.
bool VisitHostFile(const std::string& win, const std::string& host,
                   const std::function<bool(const WalkedFile&)>& visit);

// The entry `name` of the folder open at `folderFd` (not followed) opened
// and examined; a regular file is read whole into `bytes`. False with errno
// set when it cannot be opened, examined or read.
bool ReadFileAt(int folderFd, const std::string& name, std::string& bytes, struct stat& status);

// Whether a file of that status may be written by its owner.
inline bool OwnerMayWrite(const struct stat& status) { return (status.st_mode & S_IWUSR) != 0; }
// Whether it is a regular file.
inline bool IsRegularFile(const struct stat& status) { return S_ISREG(status.st_mode) && status.st_size >= 0; }

}  // namespace plat
