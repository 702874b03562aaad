#pragma once
// The emulated Windows installation: a Wine-style prefix folder with its drive
// table (dosdevices/ letter links). Windows paths map to host paths here.
//
// Where the prefix is: $WINEPREFIX when set, else ~/.wine when it exists, else
// a prefix of our own under $XDG_DATA_HOME (or ~/.local/share)/dbinstall/prefix,
// created on first use with the Windows skeleton and a marker file.
//
// Only our own location is ever created: a $WINEPREFIX that names a missing or
// empty folder is opened as it is (no drives), so that a mistyped variable
// never grows a prefix whose Z: reaches the whole file system, and tests stay
// in control of the prefixes they make (CreateSkeleton with Z: on a temp folder).
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/fs/write_failure.h"

namespace plat {

class HostFolderNames;

enum class DriveType { Unknown = 0, NoRootDir = 1, Removable = 2, Fixed = 3, Remote = 4, CdRom = 5, RamDisk = 6 };

struct Drive {
    char letter = 0;  // upper case 'A'..'Z'
    // Resolved (realpath) host folder, no trailing "/" except "/". A link whose
    // target does not exist keeps its absolute target text and counts as NoRootDir
    // unless the registry names a type.
    std::string hostRoot;
    DriveType type = DriveType::Fixed;
};

class Prefix {
public:
    // Opens the prefix at a host folder (made absolute). Never creates anything.
    explicit Prefix(std::string hostDir);

    // The process-wide prefix, located as above on first use (our own location
    // is created then). Reset() drops it: references obtained before are dangling
    // afterwards (tests that change WINEPREFIX or HOME call it between steps).
    static Prefix& Current();
    static void Reset();
    // Where the prefix is located (without creating it).
    static std::string LocateHostDir();
    // Current()'s HostDir() without reading the prefix: our own location is
    // created here when it is the one and missing, as Current() does.
    static std::string PrepareHostDir();
    // Our own prefix location: HostUserDataDir() + "/prefix".
    static std::string OwnHostDir();
    // The marker file name inside a prefix the installer created.
    static constexpr const char* kMarkerName = ".dbinstall-prefix";
    // Creates the skeleton of a prefix (missing parts only; nothing existing is
    // replaced): drive_c/windows/system32, drive_c/windows/syswow64,
    // drive_c/users/<user>/Temp, dosdevices/c: -> ../drive_c, dosdevices/z: ->
    // zTarget, and the marker file. Throws PlatformError when a part cannot be
    // made, after saying why in `failure` (host paths).
    static void CreateSkeleton(const std::string& hostDir, const std::string& zTarget = "/",
                               WriteFailure* failure = nullptr);
    // Login name of the effective user, else $USER, else "user" (never a name
    // with "/" or one of "." and "..").
    static std::string LoginName();

    const std::string& HostDir() const { return hostDir_; }
    // What lies at HostDir() (links followed), as found when the drives were
    // last read: a start-up that names a prefix that is not there says so
    // instead of finding nothing in it. Any other failure to look counts as
    // a folder; what is read from it later shows the problem.
    enum class FolderState { Folder, Missing, NotAFolder };
    FolderState GetFolderState() const { return folderState_; }
    // Why the installer's own prefix could not be created when it was
    // located (host paths); nothing failed otherwise.
    const WriteFailure& CreationFailure() const { return creationFailure_; }
    bool IsOwn() const { return own_; }                   // created by the installer (marker file)
    bool IsWin64() const { return win64_; }               // #arch=win64 of system.reg; else: has syswow64
    std::string UserName() const { return LoginName(); }  // for drive_c/users/<user>

    // The drive table, sorted by letter.
    const std::vector<Drive>& Drives() const { return drives_; }
    const Drive* FindDrive(char letter) const;  // either case
    // Re-reads dosdevices/, the drive types and the arch.
    void ReloadDrives();
    // What went wrong while opening or creating (skipped entries, unreadable parts).
    const std::vector<std::string>& Log() const { return log_; }

    // "C:\Program Files\x" -> host path; "\" and "/" delimit; empty and "."
    // components dropped; ".." never climbs above the drive root; components
    // resolved exact first, then without regard to case (several matches: the
    // first in byte order); missing components appended as written. No trailing
    // "/" (except the root "/"). "" when the path names no drive letter, the
    // drive is not mapped, or the path holds a NUL. There is no current folder
    // per drive: "C:x" counts as "C:\x".
    std::string ToHost(std::string_view winPath) const;
    // The same, each folder listed once into `names` for look-ups without
    // regard to case: for loops over many paths (the caller reports to
    // `names` what it makes or removes meanwhile).
    std::string ToHost(std::string_view winPath, HostFolderNames& names) const;
    // Host path -> Windows path through the drive whose (resolved) root is the
    // longest one containing the path at a component boundary; the path itself
    // is resolved as far as it exists. A drive root maps to "X:\". "" when no
    // drive covers it or the path is empty. Relative paths are taken from the
    // current folder. A host name holding "\" comes back as two Windows
    // components (Windows names cannot hold it).
    std::string ToWindows(std::string_view hostPath) const;

    // File-system queries on Windows paths of this prefix.
    bool FileExists(std::string_view winPath) const;       // exists and not a folder (links followed)
    bool DirectoryExists(std::string_view winPath) const;  // links followed
    // Creates every missing folder; existing parts are reused even when they
    // differ only in case. "" or no drive -> false; true when the folder exists
    // at the end. Otherwise errno is set and `failure` says where (a Windows
    // path where a drive holds it).
    bool ForceDirectories(std::string_view winPath, WriteFailure* failure = nullptr) const;

private:
    std::string ToHost(std::string_view winPath, HostFolderNames* names) const;

    std::string hostDir_;
    bool own_ = false;
    bool win64_ = false;
    FolderState folderState_ = FolderState::Folder;
    WriteFailure creationFailure_;
    std::vector<Drive> drives_;
    std::vector<std::string> log_;
};

// File-system queries on Windows paths through Prefix::Current().
bool FileExists(std::string_view winPath);  // exists and not a folder (links followed)
bool DirectoryExists(std::string_view winPath);
bool ForceDirectories(std::string_view winPath, WriteFailure* failure = nullptr);  // "" -> false

// Creates the host folder and every missing one above it. False when one
// cannot be made: errno set, and `failure` names the folder that refused it,
// or the entry in the way (ENOTDIR, also when mkdir says EEXIST), or the
// folder whose name is too long.
bool MakeHostFolders(const std::string& hostPath, WriteFailure* failure = nullptr);

// Host-path helpers.
std::string HostHomeDir();      // $HOME, else the passwd entry's folder; "" when neither
std::string HostUserDataDir();  // $XDG_DATA_HOME (absolute) or ~/.local/share, + "/dbinstall"

}  // namespace plat
