/*
 * Maps Windows paths to host paths and back for one prefix folder, and locates and, for its own
 * location, creates that folder. The folder comes from WINEPREFIX, then from ~/.wine when that is
 * a folder, and otherwise from a private data folder, whose skeleton is built on first use.
 * ReloadDrives builds the drive table from the two-character letter links in dosdevices and then
 * takes drive types and the architecture from system.reg. ToHost walks the path's parts and fixes
 * their case against entries that exist, while ToWindows picks the drive whose root is the longest
 * leading part of the resolved host path. One process-wide Prefix lives in g_current under a
 * mutex: Current makes it lazily, Reset drops it, and the free functions at the end go through
 * Current.
 */
#include "platform/fs/prefix.h"

#include <fcntl.h>
#include <limits.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "platform/error.h"
#include "platform/fs/fdio.h"
#include "platform/fs/folder_names.h"
#include "platform/fs/host_files.h"
#include "platform/registry/registry.h"
#include "platform/text/text.h"

namespace plat {

namespace {

// An unset variable and an empty one both give "".
std::string Env(const char* name) {
    const char* v = std::getenv(name);
    return v ? std::string(v) : std::string();
}

std::string CurrentDir() {
    std::string buf(PATH_MAX, '\0');
    // If getcwd fails, for example because the working folder was removed or its path does not fit
    // PATH_MAX, the root is used in its place.
    if (!getcwd(buf.data(), buf.size())) return "/";
    buf.resize(std::strlen(buf.c_str()));
    return buf;
}

// Joins a folder and a name with exactly one "/".
std::string Join(const std::string& dir, std::string_view name) {
    // Join("/a/", "b") and Join("/a", "b") both give "/a/b", and Join("", "b") gives "/b".
    std::string r = dir;
    if (r.empty() || r.back() != '/') r += '/';
    r += name;
    return r;
}

// The non-empty parts of a host path, as views into it.
std::vector<std::string_view> SplitSlashes(std::string_view path) {
    // The views point into `path`, so the string behind it must outlive the result. For example
    // "//a/b/" gives {"a", "b"}.
    std::vector<std::string_view> parts;
    while (!path.empty()) {
        const size_t slash = path.find('/');
        const std::string_view part = path.substr(0, slash);
        path = slash == std::string_view::npos ? std::string_view() : path.substr(slash + 1);
        if (!part.empty()) parts.push_back(part);
    }
    return parts;
}

// Absolute form of a host path: "." and ".." folded lexically, "//" squeezed,
// no trailing "/" except for the root.
std::string LexicalAbsolute(std::string_view path) {
    // A relative path is first put under the working folder. ".." at the root is dropped, so
    // "/a/./b/../c" gives "/a/c" and "/../x" gives "/x".
    std::string full = path.empty() || path[0] != '/' ? Join(CurrentDir(), path) : std::string(path);
    std::vector<std::string_view> parts;
    for (std::string_view part : SplitSlashes(full)) {
        if (part == ".") continue;
        if (part == "..") {
            if (!parts.empty()) parts.pop_back();
            continue;
        }
        parts.push_back(part);
    }
    std::string r;
    for (std::string_view p : parts) {
        r += '/';
        r += p;
    }
    return r.empty() ? "/" : r;
}

bool ReadLink(const std::string& path, std::string& target) {
    std::string buf(PATH_MAX, '\0');
    const ssize_t n = ::readlink(path.c_str(), buf.data(), buf.size());
    // A result that fills the whole buffer may be cut off, so it counts as a failure; `target` is
    // left untouched on any failure.
    if (n < 0 || static_cast<size_t>(n) >= buf.size()) return false;
    buf.resize(static_cast<size_t>(n));
    target = std::move(buf);
    return true;
}

// A host path resolved as far as it exists: the longest existing leading part
// through realpath, the rest folded lexically on top of it.
std::string ResolveExisting(const std::string& absPath) {
    const std::vector<std::string_view> parts = SplitSlashes(absPath);
    // k runs from all parts down to none, the root, so the longest existing leading part wins. For
    // "/h/u/new/../x" with "/h/u" existing, k=2 resolves "/h/u", "new" is appended, ".." removes
    // it again and "x" is appended.
    for (size_t k = parts.size() + 1; k-- > 0;) {
        std::string head;
        for (size_t i = 0; i < k; ++i) {
            head += '/';
            head += parts[i];
        }
        if (head.empty()) head = "/";
        std::string base = ResolvedHostPath(head);
        if (base.empty()) continue;
        for (size_t i = k; i < parts.size(); ++i) {
            if (parts[i] == ".") continue;
            if (parts[i] == "..") {
                const size_t slash = base.rfind('/');
                // ".." on "/a" cuts at index 0, which keeps "/"; ".." on "/" stays "/".
                base.resize(slash == 0 ? 1 : slash);
                continue;
            }
            base = Join(base, parts[i]);
        }
        return base;
    }
    // This is reached only when even "/" cannot be resolved, and then the path comes back
    // unchanged.
    return absPath;
}

// Splits the part of a Windows path after its drive into components: "\" and
// "/" delimit, empty and "." parts go, ".." drops the previous part but never
// climbs above the root. False when a part holds a NUL.
bool SplitWindowsParts(std::string_view path, std::vector<std::string_view>& parts) {
    // For example "\a\.\b\..\c" gives {"a", "c"}. The parts are views into `path`.
    parts.clear();
    while (!path.empty()) {
        const size_t d = path.find_first_of("\\/");
        std::string_view part = path.substr(0, d);
        path = d == std::string_view::npos ? std::string_view() : path.substr(d + 1);
        // A NUL would cut the part short once it is used as a C string, so the whole split is
        // refused.
        if (part.find('\0') != std::string_view::npos) return false;
        if (part.empty() || part == ".") continue;
        if (part == "..") {
            if (!parts.empty()) parts.pop_back();
            continue;
        }
        parts.push_back(part);
    }
    return true;
}

// The entry of `dir` equal to `name` without regard to case; with several, the
// first in byte order. False when none (or the folder cannot be read).
bool FindNoCase(const std::string& dir, std::string_view name, std::string& found) {
    std::vector<std::string> names;
    if (!ReadFolderNames(dir, names)) return false;
    bool any = false;
    for (const std::string& n : names) {
        if (!SameText(n, name)) continue;
        // Keeping the smallest match makes the choice independent of the listing order.
        if (!any || n < found) {
            found = n;
            any = true;
        }
    }
    return any;
}

DriveType TypeFromWineName(std::string_view name) {
    if (SameText(name, "hd")) return DriveType::Fixed;
    if (SameText(name, "cdrom")) return DriveType::CdRom;
    if (SameText(name, "network")) return DriveType::Remote;
    if (SameText(name, "floppy")) return DriveType::Removable;
    if (SameText(name, "ramdisk")) return DriveType::RamDisk;
    // The "hd" name and any unknown name both give Fixed.
    return DriveType::Fixed;
}

// A registry string value's text (UTF-16LE bytes, cut at the first NUL).
std::string RegText(const std::string& data) {
    std::u16string u;
    // Bytes are taken in little-endian pairs, and an odd last byte is ignored. For example
    // 'C',0,':',0,0,0 gives "C:".
    for (size_t i = 0; i + 1 < data.size(); i += 2) {
        const char16_t c =
            static_cast<char16_t>(static_cast<unsigned char>(data[i]) | (static_cast<unsigned char>(data[i + 1]) << 8));
        if (c == 0) break;
        u += c;
    }
    return Utf16ToUtf8(u);
}

// Throws for the failure, after giving it to `report`.
[[noreturn]] void Fail(const WriteFailure& failure, WriteFailure* report, const std::string& what) {
    // `report` is filled before the throw, so a caller that catches the exception still learns the
    // path and errno.
    if (report) *report = failure;
    throw PlatformError(what + ": " + std::strerror(failure.error));
}

void MakeDirs(const std::string& path, WriteFailure* report = nullptr) {
    WriteFailure failure;
    if (!MakeHostFolders(path, &failure)) Fail(failure, report, "cannot create folder " + failure.path);
}

// A new entry in the folder dosdevices/: when it cannot be made, that folder
// refused it.
void MakeLink(const std::string& target, const std::string& path, WriteFailure* report = nullptr) {
    // An entry that already exists, even a dangling link or a plain file, is kept as it is. EEXIST
    // after symlink covers an entry made in the meantime.
    if (HostEntryInfo(path).Exists()) return;
    if (::symlink(target.c_str(), path.c_str()) == 0 || errno == EEXIST) return;
    const int err = errno;
    Fail({WriteFailure::What::Folder, HostParentFolder(path), err}, report, "cannot create link " + path);
}

// g_current is read and replaced only while this mutex is held. Reset destroys the object, so a
// reference returned by Current must not be used after it.
std::mutex g_currentMutex;
std::unique_ptr<Prefix> g_current;

}  // namespace

std::string HostHomeDir() {
    // HOME comes first, then the password entry of the effective user; "" when neither gives one.
    std::string home = Env("HOME");
    if (!home.empty()) return home;
    if (const passwd* pw = ::getpwuid(::geteuid()); pw && pw->pw_dir) return pw->pw_dir;
    return {};
}

std::string HostUserDataDir() {
    // XDG asks to ignore a relative value.
    std::string base = Env("XDG_DATA_HOME");
    if (base.empty() || base[0] != '/') {
        const std::string home = HostHomeDir();
        // Without a home folder, a per-user-id folder under /tmp is used, so users of one machine
        // do not share it.
        base = home.empty() ? "/tmp/dbinstall-" + std::to_string(::geteuid()) + "/.local/share"
                            : Join(home, ".local/share");
    }
    return Join(LexicalAbsolute(base), "dbinstall");
}

std::string Prefix::OwnHostDir() { return Join(HostUserDataDir(), "prefix"); }

std::string Prefix::LocateHostDir() {
    const std::string wp = Env("WINEPREFIX");
    // WINEPREFIX is taken even when it does not exist; ~/.wine only when it leads to a folder.
    if (!wp.empty()) return LexicalAbsolute(wp);
    const std::string home = HostHomeDir();
    if (!home.empty()) {
        const std::string wine = Join(LexicalAbsolute(home), ".wine");
        if (HostTargetInfo(wine).IsFolder()) return wine;
    }
    return OwnHostDir();
}

std::string Prefix::LoginName() {
    auto usable = [](const std::string& n) {
        // The name becomes a folder under users/, so an empty name, ".", ".." and anything with
        // "/" are refused; "user" is the last fallback.
        return !n.empty() && n != "." && n != ".." && n.find('/') == std::string::npos;
    };
    if (const passwd* pw = ::getpwuid(::geteuid()); pw && pw->pw_name && usable(pw->pw_name)) return pw->pw_name;
    const std::string user = Env("USER");
    if (usable(user)) return user;
    return "user";
}

void Prefix::CreateSkeleton(const std::string& hostDir, const std::string& zTarget, WriteFailure* failure) {
    const std::string dir = LexicalAbsolute(hostDir);
    const std::string c = Join(dir, "drive_c");
    // MakeDirs and MakeLink throw at the first failure, so the later steps, the marker above all,
    // do not happen.
    MakeDirs(Join(c, "windows/system32"), failure);
    MakeDirs(Join(c, "windows/syswow64"), failure);
    MakeDirs(Join(c, "users/" + LoginName() + "/Temp"), failure);
    const std::string dev = Join(dir, "dosdevices");
    MakeDirs(dev, failure);
    // The c: link is relative to dosdevices, so it resolves to this prefix's drive_c wherever the
    // prefix folder lies.
    MakeLink("../drive_c", Join(dev, "c:"), failure);
    MakeLink(zTarget, Join(dev, "z:"), failure);
    // The marker last: a prefix whose creation broke off is completed next time.
    const std::string marker = Join(dir, kMarkerName);
    const UniqueFd fd(OpenRegularFile(marker.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW, 0666));
    static constexpr char kText[] = "Prefix created by dbinstall.\n";
    const bool created = fd.valid();
    // sizeof counts the closing NUL, which the file does not get. The message says "create" when
    // the open failed and "write" when the write did.
    if (!created || !WriteAll(fd.get(), kText, sizeof kText - 1)) {
        const int err = errno;
        Fail({WriteFailure::What::File, marker, err}, failure, (created ? "cannot write " : "cannot create ") + marker);
    }
}

namespace {

// Our own location is created on first use; what went wrong when it could
// not be ("" otherwise).
std::string CreateOwnWhenMissing(const std::string& dir, WriteFailure* failure = nullptr) {
    // Only the own location is ever built: not when WINEPREFIX is set, not when another folder
    // such as ~/.wine was chosen, and not once its marker exists. A failure comes back as the
    // exception's text instead of being thrown.
    if (!Env("WINEPREFIX").empty() || dir != Prefix::OwnHostDir() ||
        HostEntryInfo(Join(dir, Prefix::kMarkerName)).Exists())
        return {};
    try {
        Prefix::CreateSkeleton(dir, "/", failure);
    } catch (const PlatformError& e) {
        return e.what();
    }
    return {};
}

}  // namespace

std::string Prefix::PrepareHostDir() {
    std::lock_guard<std::mutex> lock(g_currentMutex);
    // An existing Prefix answers. Otherwise the folder is located and the own one created without
    // building a Prefix, and a creation failure is not reported here.
    if (g_current) return g_current->HostDir();
    const std::string dir = LocateHostDir();
    CreateOwnWhenMissing(dir);
    return LexicalAbsolute(dir);
}

Prefix& Prefix::Current() {
    std::lock_guard<std::mutex> lock(g_currentMutex);
    if (!g_current) {
        const std::string dir = LocateHostDir();
        WriteFailure failure;
        const std::string error = CreateOwnWhenMissing(dir, &failure);
        // The constructor's ReloadDrives clears log_, so the creation error can only be put in
        // front of the log once construction is done.
        g_current = std::make_unique<Prefix>(dir);
        g_current->creationFailure_ = failure;
        if (!error.empty()) g_current->log_.insert(g_current->log_.begin(), error);
    }
    return *g_current;
}

void Prefix::Reset() {
    std::lock_guard<std::mutex> lock(g_currentMutex);
    g_current.reset();
}

Prefix::Prefix(std::string hostDir) : hostDir_(LexicalAbsolute(hostDir)) { ReloadDrives(); }

const Drive* Prefix::FindDrive(char letter) const {
    // A lower-case letter is turned to upper case, since the table holds upper-case letters; an
    // unknown letter gives nullptr.
    if (letter >= 'a' && letter <= 'z') letter = static_cast<char>(letter - 'a' + 'A');
    for (const Drive& d : drives_)
        if (d.letter == letter) return &d;
    return nullptr;
}

void Prefix::ReloadDrives() {
    drives_.clear();
    log_.clear();
    own_ = HostEntryInfo(Join(hostDir_, kMarkerName)).Exists();
    struct stat st;
    if (::stat(hostDir_.c_str(), &st) == 0)
        folderState_ = S_ISDIR(st.st_mode) ? FolderState::Folder : FolderState::NotAFolder;
    else folderState_ = errno == ENOENT || errno == ENOTDIR ? FolderState::Missing : FolderState::Folder;

    const std::string dev = Join(hostDir_, "dosdevices");
    std::vector<std::string> names;
    // A missing drive table is logged only when the prefix folder itself exists.
    if (!ReadFolderNames(dev, names) && HostTargetInfo(hostDir_).IsFolder()) {
        log_.push_back("no drive table: cannot read " + dev);
    }
    // Lower case first: Wine writes "c:", and "c:" beats a hand-made "C:".
    std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
        // Shorter names come first, then a case-blind order, and among names equal but for case
        // the greater one comes first: "c:" before "C:". The later entry is then skipped because
        // FindDrive already finds its letter.
        if (a.size() != b.size()) return a.size() < b.size();
        return UpperCaseAscii(a) != UpperCaseAscii(b) ? UpperCaseAscii(a) < UpperCaseAscii(b) : a > b;
    });
    std::vector<bool> noRoot;
    for (const std::string& name : names) {
        // Only letter links: "com1", "c::" (raw devices) and others are not drives.
        if (name.size() != 2 || name[1] != ':') continue;
        const char up = UpperCaseAscii(name.substr(0, 1))[0];
        if (up < 'A' || up > 'Z' || FindDrive(up)) continue;
        const std::string entry = Join(dev, name);
        std::string target;
        if (ReadLink(entry, target)) {
            // A relative target is taken from dosdevices, so "../drive_c" becomes
            // "<prefix>/dosdevices/../drive_c", which realpath folds.
            if (target.empty() || target[0] != '/') target = Join(dev, target);
        } else {
            target = entry;  // a plain folder standing in for a link
        }
        Drive drive;
        drive.letter = up;
        drive.hostRoot = ResolvedHostPath(target);
        // Only a target that resolves to a folder gives a usable drive. Otherwise the root is kept
        // lexically, typed NoRootDir and logged, and the registry below may still give it a type.
        const bool resolved = HostTargetInfo(drive.hostRoot).IsFolder();
        if (!resolved) {
            drive.hostRoot = LexicalAbsolute(target);
            log_.push_back("drive " + std::string(1, up) + ": target " + target + " does not exist");
        }
        drive.type = resolved ? DriveType::Fixed : DriveType::NoRootDir;
        drives_.push_back(std::move(drive));
    }

    // Drive types and the arch from the machine hive.
    Hive machine;
    const std::string systemReg = Join(hostDir_, "system.reg");
    const bool haveReg = HostEntryInfo(systemReg).Exists() && LoadMachineHive(machine, systemReg);
    if (haveReg) {
        if (const RegKey* key = machine.Find("Software\\Wine\\Drives")) {
            for (const RegValue& v : key->values) {
                if (v.type != REG_SZ_ && v.type != REG_EXPAND_SZ_) continue;
                // Values named like "d:" set the type of the drive with that letter; letters with
                // no drive in the table change nothing.
                if (v.name.size() != 2 || v.name[1] != ':') continue;
                for (Drive& drive : drives_)
                    if (SameText(v.name.substr(0, 1), std::string(1, drive.letter)))
                        drive.type = TypeFromWineName(RegText(v.data));
            }
        }
    }
    // The hive's architecture decides when it names one; otherwise a syswow64 folder means win64.
    win64_ = haveReg && !machine.Arch().empty() ? machine.Arch() == "win64"
                                                : HostTargetInfo(Join(hostDir_, "drive_c/windows/syswow64")).IsFolder();
    if (haveReg) OfferMachineHive(std::move(machine));
}

std::string Prefix::ToHost(std::string_view winPath) const { return ToHost(winPath, nullptr); }

std::string Prefix::ToHost(std::string_view winPath, HostFolderNames& names) const { return ToHost(winPath, &names); }

std::string Prefix::ToHost(std::string_view winPath, HostFolderNames* names) const {
    // The path must start with a letter and ':'. Since empty parts are dropped, "c:foo" maps as
    // "c:\foo" does, and "c:" maps to the drive root.
    if (winPath.size() < 2 || winPath[1] != ':') return {};
    const Drive* drive = FindDrive(winPath[0]);
    if (!drive) return {};
    std::vector<std::string_view> parts;
    if (!SplitWindowsParts(winPath.substr(2), parts)) return {};
    std::string host = drive->hostRoot;
    bool resolving = true;
    for (std::string_view part : parts) {
        if (resolving && names) {
            const std::string found = names->Find(host, part);
            // Once a part cannot be found, nothing below it can exist, so no further lookups are
            // made.
            if (found.empty()) resolving = false;  // the rest cannot exist: appended as written
            host = Join(host, found.empty() ? part : std::string_view(found));
            continue;
        }
        std::string next = Join(host, part);
        // lstat is used, so a dangling link counts as existing. Otherwise a case-blind match is
        // looked for: "Windows" finds an entry "windows".
        if (resolving && !HostEntryInfo(next).Exists()) {
            std::string found;
            if (FindNoCase(host, part, found)) next = Join(host, found);
            else resolving = false;
        }
        host = std::move(next);
    }
    return host;
}

std::string Prefix::ToWindows(std::string_view hostPath) const {
    if (hostPath.empty() || hostPath.find('\0') != std::string_view::npos) return {};
    // Links are resolved as far as the path exists, so a path through a link still finds the drive
    // of its target.
    const std::string path = ResolveExisting(LexicalAbsolute(hostPath));
    const Drive* best = nullptr;
    std::string_view rel;
    for (const Drive& d : drives_) {
        const std::string& root = d.hostRoot;
        // The longest root wins, and between roots of equal length the first in the table stays.
        // With C: at "/p/drive_c" and Z: at "/", "/p/drive_c/x" gives "C:\x" and "/etc" gives
        // "Z:\etc".
        if (best && root.size() <= best->hostRoot.size()) continue;
        std::string_view r;
        if (root == "/") {
            r = std::string_view(path).substr(1);
        } else if (path == root) {
            r = {};
        } else if (path.size() > root.size() && path.compare(0, root.size(), root) == 0 && path[root.size()] == '/') {
            r = std::string_view(path).substr(root.size() + 1);
        } else {
            continue;
        }
        best = &d;
        rel = r;
    }
    if (!best) return {};
    std::string win{best->letter, ':', '\\'};
    for (char ch : rel) win += ch == '/' ? '\\' : ch;
    return win;
}

bool Prefix::FileExists(std::string_view winPath) const {
    // "C:\a.txt\" names a folder, never a file.
    if (!winPath.empty() && (winPath.back() == '\\' || winPath.back() == '/')) return false;
    const std::string host = ToHost(winPath);
    const EntryInfo info = HostTargetInfo(host);
    // Links are followed, and anything that is not a folder, including a device, counts as a file.
    return info.Exists() && !info.IsFolder();
}

bool Prefix::DirectoryExists(std::string_view winPath) const { return HostTargetInfo(ToHost(winPath)).IsFolder(); }

bool Prefix::ForceDirectories(std::string_view winPath, WriteFailure* failure) const {
    const std::string host = ToHost(winPath);
    WriteFailure f;
    if (host.empty()) {
        // A path with no drive, or one that cannot be split, is reported as ENOENT under its
        // Windows form.
        f = {WriteFailure::What::Folder, std::string(winPath), ENOENT};
    } else if (MakeHostFolders(host, &f)) {
        return true;
    } else {
        // The folder as the caller knows it: on a drive where it lies on one.
        const std::string shown = ToWindows(f.path);
        if (!shown.empty()) f.path = shown;
    }
    if (failure) *failure = f;
    errno = f.error;
    return false;
}

bool MakeHostFolders(const std::string& hostPath, WriteFailure* failure) {
    const std::string abs = LexicalAbsolute(hostPath);
    // Each leading part is made in turn: for "/a/b" first "/a" at the "/" before "b", then "/a/b"
    // at the end of the string. The 0777 mode is narrowed by the umask.
    for (size_t pos = 1; pos <= abs.size(); ++pos) {
        if (pos != abs.size() && abs[pos] != '/') continue;
        const std::string part = abs.substr(0, pos);
        if (HostTargetInfo(part).IsFolder() || ::mkdir(part.c_str(), 0777) == 0) continue;
        int err = errno;
        if (err == EEXIST && HostTargetInfo(part).IsFolder()) continue;  // made meanwhile
        std::string where = part;
        // EEXIST for something that is not a folder is reported as ENOTDIR at that part. Other
        // errors, such as EACCES, are blamed on the parent, where the entry could not be made;
        // ENOTDIR and ENAMETOOLONG keep the part itself.
        if (err == EEXIST) err = ENOTDIR;  // something else has the folder's name
        else if (err != ENOTDIR && err != ENAMETOOLONG) where = HostParentFolder(part);
        if (failure) *failure = {WriteFailure::What::Folder, where, err};
        errno = err;
        return false;
    }
    return true;
}

// These go through Current, so the first call also locates, and perhaps creates, the process-wide
// prefix.
bool FileExists(std::string_view winPath) { return Prefix::Current().FileExists(winPath); }
bool DirectoryExists(std::string_view winPath) { return Prefix::Current().DirectoryExists(winPath); }
bool ForceDirectories(std::string_view winPath, WriteFailure* failure) {
    return Prefix::Current().ForceDirectories(winPath, failure);
}

}  // namespace plat
