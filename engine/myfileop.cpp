/*
 * Maps Windows-style paths with a drive letter onto host paths through the current prefix, and
 * lists, deletes, renames, copies, sizes and dates the entries they name. Anonymous helpers do the
 * host-side work: Mask and GlobMatch filter names without regard to case, MatchingNames sorts
 * them, and IsProtectedRoot refuses drive roots and the file-system root. The MyFileOp methods
 * wrap these helpers, recording successful renames and deletions in Operations through
 * AddOperation and failures in Log through WriteLog. Listing, copying and folder removal call
 * plat::ProcessMessages so the window keeps answering during long runs.
 */
#include "engine/myfileop.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "platform/app/app.h"
#include "platform/error.h"
#include "platform/fs/driveinfo.h"
#include "platform/fs/fdio.h"
#include "platform/fs/host_files.h"
#include "platform/fs/prefix.h"
#include "platform/fs/winpath.h"
#include "platform/text/text.h"

namespace {

// ---------------------------------------------------------------- helpers

std::string TimeOfDay() {
    // Local wall-clock time as HH:MM:SS; the 16-byte buffer holds the eight characters and the
    // terminator.
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    char buf[16];
    std::strftime(buf, sizeof buf, "%H:%M:%S", &tm);
    return buf;
}

// Callers treat an empty result as a path that has no host counterpart.
std::string HostOf(std::string_view winPath) { return plat::Prefix::Current().ToHost(winPath); }

bool HasDrive(std::string_view winPath) {
    // Needs a letter followed by a colon, so "C:\x" passes while "\\srv\x" or "1:" do not; the
    // ASCII check keeps isalpha away from bytes whose class would depend on the locale.
    if (winPath.size() < 2 || winPath[1] != ':') return false;
    const unsigned char ch = static_cast<unsigned char>(winPath[0]);
    return ch < 0x80 && std::isalpha(ch);
}

std::string JoinHost(const std::string& dir, std::string_view name) {
    std::string out = dir;
    // A slash is added only when dir lacks one, so "/a/" and "/a" both give "/a/name"; an empty
    // dir gives "/name".
    if (out.empty() || out.back() != '/') out += '/';
    out += name;
    return out;
}

// A host path that is a drive's root or the file-system root: never deleted,
// renamed or removed.
bool IsProtectedRoot(const std::string& host) {
    // An empty path counts as protected, so every caller refuses it.
    if (host.empty()) return true;
    // Both the path as given and its resolved form (the given path when resolution yields nothing)
    // are compared, so a link that leads to a drive root is refused as well.
    std::string resolved = plat::ResolvedHostPath(host);
    if (resolved.empty()) resolved = host;
    if (resolved == "/" || host == "/") return true;
    for (const plat::Drive& d : plat::Prefix::Current().Drives()) {
        if (d.hostRoot == host || d.hostRoot == resolved) return true;
    }
    return false;
}

bool IsDotName(std::string_view name) { return name.empty() || name == "." || name == ".."; }

bool HasWildcards(std::string_view s) { return s.find_first_of("*?") != std::string_view::npos; }

// Directory that is not a link.
bool IsRealDir(const std::string& host) { return plat::HostEntryInfo(host).IsFolder(); }

// Folder for listing purposes: a real folder, or a link to one (an entry's
// type as a search would report it).
bool EntryIsFolder(const std::string& host) {
    const plat::EntryInfo info = plat::HostEntryInfo(host);
    // A link counts as a folder only when its target is one; a dangling link is listed as a file.
    if (info.IsFolder()) return true;
    return info.IsLink() && plat::HostTargetInfo(host).IsFolder();
}

bool ReadNames(const std::string& hostDir, std::vector<std::string>& names) {
    return plat::ReadFolderNames(hostDir, names);
}

// Case-folded order with a byte tie-break, so "a" and "A" both have a place.
void SortNames(std::vector<std::string>& names) {
    // Each name is paired with its lowercased key, and sorting the pairs orders by key, then by
    // the original bytes: "B", "a", "A" becomes "A", "a", "B".
    std::vector<std::pair<std::string, std::string>> keyed;
    keyed.reserve(names.size());
    for (auto& n : names) keyed.emplace_back(plat::AnsiLowerCase(n), std::move(n));
    std::sort(keyed.begin(), keyed.end());
    names.clear();
    for (auto& k : keyed) names.push_back(std::move(k.second));
}

bool GlobMatch(const std::u32string& mask, const std::u32string& name) {
    // Greedy matching that backtracks to the latest star: starM marks the "*", and starN marks how
    // much of the name it has absorbed. On a mismatch the star takes one more character and
    // matching resumes after it. For mask "a*c" and name "abbc", the star starts at n=1, and the
    // mismatches at both "b" characters advance starN until "c" meets "c".
    size_t m = 0, n = 0, starM = std::u32string::npos, starN = 0;
    while (n < name.size()) {
        if (m < mask.size() && (mask[m] == U'?' || mask[m] == name[n])) {
            ++m;
            ++n;
        } else if (m < mask.size() && mask[m] == U'*') {
            starM = m++;
            starN = n;
        } else if (starM != std::u32string::npos) {
            m = starM + 1;
            n = ++starN;
        } else {
            return false;
        }
    }
    while (m < mask.size() && mask[m] == U'*') ++m;
    // Trailing stars match an empty remainder, so "abc*" matches "abc"; success needs the whole
    // mask to be used.
    return m == mask.size();
}

// Windows wildcards without regard to case: "?" is one character, "*" any
// run; a mask ending in ".*" also matches names without an extension, so
// "*.*" matches every name.
class Mask {
public:
    // The mask and each name are lowercased and compared as UTF-32 code points, so "?" consumes
    // one character rather than one byte of a multi-byte UTF-8 sequence.
    explicit Mask(std::string_view mask) : mask_(plat::Utf8ToUtf32(plat::AnsiLowerCase(mask))) {
        // The bare form drops ".*", so for "x.*" the name "x" also matches, and for "*.*" the bare
        // "*" matches names without a dot.
        if (mask_.size() >= 2 && mask_.compare(mask_.size() - 2, 2, U".*") == 0) {
            bare_ = mask_.substr(0, mask_.size() - 2);
            hasBare_ = true;
        }
    }
    bool Matches(std::string_view name) const {
        const std::u32string n = plat::Utf8ToUtf32(plat::AnsiLowerCase(name));
        return GlobMatch(mask_, n) || (hasBare_ && GlobMatch(bare_, n));
    }

private:
    std::u32string mask_;
    std::u32string bare_;
    bool hasBare_ = false;
};

// Sorted names in a folder matching a mask ("" matches all).
std::vector<std::string> MatchingNames(const std::string& hostDir, std::string_view mask) {
    std::vector<std::string> names;
    // An unreadable folder yields an empty list, the same as an empty folder.
    if (!ReadNames(hostDir, names)) return {};
    if (!mask.empty()) {
        const Mask m(mask);
        names.erase(std::remove_if(names.begin(), names.end(), [&](const std::string& n) { return !m.Matches(n); }),
                    names.end());
    }
    SortNames(names);
    return names;
}

// The folder part of a Windows path with exactly one trailing delimiter, so
// that "x\" + "\*.*" and "x" + "\*.*" name the same entries.
std::string FolderWithDelimiter(std::string_view folder) {
    // Trailing backslashes are collapsed to one, so "C:\a\\\" becomes "C:\a\" and a lone "\" is
    // kept; IncludeTrailingPathDelimiter adds one when there was none.
    std::string f(folder);
    while (f.size() > 1 && f.back() == '\\' && f[f.size() - 2] == '\\') f.pop_back();
    return plat::IncludeTrailingPathDelimiter(f);
}

// ---------------------------------------------------------------- deletion

// Deletes the entry at a host path, named exactly, with everything in it.
bool DeleteHostEntry(const std::string& host) {
    // Empty paths, protected roots and paths whose last component is empty, "." or ".." are
    // refused before existence is checked; a missing entry counts as a failure.
    if (host.empty() || IsProtectedRoot(host) || IsDotName(plat::HostFileName(host))) return false;
    if (!plat::HostEntryInfo(host).Exists()) return false;
    return plat::RemoveHostTree(host);
}

// The deletion behind DeletePath, on a path with "*.*" already appended
// where it ended with "\".
bool DeleteWindowsPath(const std::string& path) {
    // Only drive-letter paths are accepted; the name part decides between clearing matching
    // entries of a folder and deleting one named entry.
    if (path.empty() || !HasDrive(path)) return false;
    const std::string name = plat::ExtractFileName(path);
    if (name.empty()) return false;  // "C:" or a bare drive
    if (HasWildcards(name)) {
        const std::string folderHost = HostOf(plat::ExtractFilePath(path));
        // With a mask, only the matching entries inside the folder are removed and the folder
        // itself stays; refusing protected roots keeps "C:\*.*" from clearing a drive root.
        if (folderHost.empty() || IsProtectedRoot(folderHost)) return false;
        const Mask mask(name);
        return plat::ClearHostFolder(folderHost, [&mask](std::string_view n) { return mask.Matches(n); });
    }
    return DeleteHostEntry(HostOf(path));
}

// ---------------------------------------------------------------- rename

bool RenameWindowsPath(const std::string& from, const std::string& to) {
    // Both ends need a drive letter; the source may be a file or a folder, but not a root or a dot
    // name.
    if (!HasDrive(from) || !HasDrive(to)) return false;
    const std::string src = HostOf(from);
    if (src.empty() || IsProtectedRoot(src) || IsDotName(plat::HostFileName(src))) return false;
    const plat::EntryInfo srcInfo = plat::HostEntryInfo(src);
    if (!srcInfo.Exists()) return false;

    const std::string name = plat::ExtractFileName(to);
    // The target name must be one plain component: no wildcards, no "/" that would reach into
    // another host folder and no dot names, and its parent must already be a folder.
    if (IsDotName(name) || HasWildcards(name) || name.find('/') != std::string::npos) return false;
    const std::string parent = HostOf(plat::ExtractFilePath(to));
    if (!plat::HostTargetInfo(parent).IsFolder()) return false;
    const std::string dst = JoinHost(parent, name);
    // When both paths map to the same host path, there is nothing to move, and the call reports
    // success.
    if (dst == src) return true;

    // Names compare without regard to case: any entry of that name is an
    // existing target, unless it is the source itself (a case-only rename).
    std::vector<std::string> names;
    ReadNames(parent, names);
    // Renaming "Data" to "data" finds "Data", sees through SameObject that it is the source and
    // goes on; renaming "a" to "B" when "b" exists fails.
    for (const std::string& n : names) {
        if (!plat::SameText(n, name)) continue;
        const plat::EntryInfo st = plat::HostEntryInfo(JoinHost(parent, n));
        if (st.Exists() && !st.SameObject(srcInfo)) return false;
    }
    return plat::RenameNoReplace(src, dst);
}

}  // namespace

// ==================================================================== MyFileOp

std::function<TOsVersionInfo()> MyFileOp::VersionSource = [] { return TOsVersionInfo{}; };

// LoggingOn is set before CheckSystemVersion so that its message is kept; the version check uses
// only VersionSource and WriteLog, so it may run before Shell exists.
MyFileOp::MyFileOp() {
    LoggingOn = true;
    CheckSystemVersion();
    DriveLetters = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    OwnerWindow = nullptr;
    Shell = new ShellOps();
    try {
        Shell->InitSystemFolders();
    } catch (const std::exception& e) {
        // The folders stay empty; the callers fall back on their own.
        WriteLog(std::string("InitSystemFolders: ") + e.what());
    }
}

MyFileOp::~MyFileOp() {
    // Shell is created in the constructor and deleted here.
    Operations.clear();
    delete Shell;
}

void MyFileOp::WriteLog(const std::string& message) {
    // When LoggingOn is false, messages are dropped; each kept entry starts with the local time.
    if (LoggingOn) Log.push_back(TimeOfDay() + ": " + message);
}

void MyFileOp::CheckSystemVersion() {
    // An empty VersionSource counts as a default version. Support needs a non-zero platform id and
    // a build above 1000, so the default source makes SystemSupported false and logs a message.
    const TOsVersionInfo v = VersionSource ? VersionSource() : TOsVersionInfo{};
    SystemSupported = v.PlatformId != 0 && v.BuildNumber > 1000;
    if (!SystemSupported) WriteLog("Wykryto nieobslugiwaną wersję systemu operacyjnego");
}

int MyFileOp::AddOperation(const std::string& source, const std::string& target, int32_t kind) {
    // Returns the journal's new length, which is the 1-based position of the entry just added.
    Operations.push_back(OpsStruct{source, target, kind, TimeOfDay()});
    return static_cast<int>(Operations.size());
}

bool MyFileOp::RenamePath(const std::string& from, const std::string& to) {
    // Trailing delimiters are stripped, so "C:\a\" renames the folder "C:\a".
    const std::string f = plat::ExcludeTrailingPathDelimiter(from);
    const std::string t = plat::ExcludeTrailingPathDelimiter(to);
    if (RenameWindowsPath(f, t)) {
        AddOperation(f, t, kOpRename);
        return true;
    }
    // errno is saved across WriteLog, whose string building and push_back may change it, so the
    // caller sees the cause of the failed rename.
    const int error = errno;
    WriteLog("Zmiana nazwy z " + f + " na " + t + " nie powiodło się");
    errno = error;
    return false;
}

namespace {

// A deletion goes to the journal when it happened, to the log when not.
bool RecordDeletion(MyFileOp& op, const std::string& path, bool deleted) {
    if (deleted) op.AddOperation(path, "", MyFileOp::kOpDelete);
    else op.WriteLog("Kasowanie " + path + " nie powiodło się");
    return deleted;
}

}  // namespace

bool MyFileOp::DeletePath(const std::string& path, bool /*silent*/) {
    std::string p = path;
    // A path ending in "\" becomes a masked clearing of that folder's contents, which keeps the
    // folder; the silent flag is ignored.
    if (!p.empty() && p.back() == '\\') p += kAllEntries;
    return RecordDeletion(*this, p, DeleteWindowsPath(p));
}

bool MyFileOp::DeleteFoundEntry(const FoundEntry& entry) {
    // The drive check uses the Windows path, while the deletion uses the host path already stored
    // in the entry, without translating it again.
    return RecordDeletion(*this, entry.WindowsPath, HasDrive(entry.WindowsPath) && DeleteHostEntry(entry.HostPath));
}

namespace {

// The entry a search on a Windows path finds first: its host path, or "".
std::string FindFirstHost(const std::string& path) {
    // A trailing delimiter or a dot name finds nothing.
    if (path.empty() || path.back() == '\\' || path.back() == '/') return {};
    const std::string name = plat::ExtractFileName(path);
    if (name.empty() || IsDotName(name)) return {};
    // With a mask, the first name in sorted order wins, so repeated calls on the same folder
    // return the same entry.
    if (HasWildcards(name)) {
        const std::string dir = HostOf(plat::ExtractFilePath(path));
        const std::vector<std::string> names = MatchingNames(dir, name);
        return names.empty() ? std::string() : JoinHost(dir, names.front());
    }
    const std::string host = HostOf(path);
    return plat::HostEntryInfo(host).Exists() ? host : std::string();
}

}  // namespace

bool MyFileOp::PathExists(const std::string& path) { return !FindFirstHost(path).empty(); }

bool MyFileOp::CopyFileBuffered(const std::string& source, const std::string& target, bool overwrite) {
    return CopyHostFileBuffered(HostOf(source), HostOf(target), overwrite);
}

bool MyFileOp::CopyHostFileBuffered(const std::string& src, const std::string& dst, bool overwrite, int* error) {
    // The cause is taken before anything else runs (a destructor included).
    const auto fail = [error](int cause) {
        if (error) *error = cause;
        return false;
    };
    // Empty paths fail with ENOENT.
    if (src.empty() || dst.empty()) return fail(ENOENT);
    plat::UniqueFd in = plat::OpenRegularForReading(src);
    if (!in.valid()) return fail(errno);
    const plat::EntryInfo srcInfo = plat::OpenFileInfo(in.get());
    // Falls back to ENOENT when errno is zero, so the caller always gets a non-zero cause.
    if (!srcInfo.Exists()) return fail(errno ? errno : ENOENT);

    const plat::EntryInfo dstInfo = plat::HostEntryInfo(dst);
    if (dstInfo.Exists()) {
        // An existing target without overwrite counts as success and is left untouched.
        if (!overwrite) return true;
        // The comparison uses the object the target resolves to, so a link to the source is also
        // left alone.
        if (plat::HostTargetInfo(dst).SameObject(srcInfo))
            return true;  // the file itself: nothing to copy, nothing to lose
        if (dstInfo.IsFolder()) return fail(EISDIR);
    }
    // The target's folder is never made here.
    if (!plat::HostTargetInfo(plat::HostParentFolder(dst)).IsFolder()) return fail(ENOENT);

    // The copy is written under a temporary name, removed when the copy
    // fails, the pump unwinds through it or the program ends in the middle
    // (a confirmed exit). The rename replaces a read-only target too.
    plat::AtomicFileWrite::Options options;
    // The copy keeps the source's modification time.
    options.modified = srcInfo.modified;
    plat::AtomicFileWrite out(dst, options);
    if (!out.valid()) return fail(errno);

    // The first block is read and written with no message processing; from the second pass on,
    // messages run before each read and after each write.
    char buf[kCopyBlock];
    bool first = true;
    for (;;) {
        if (!first) plat::ProcessMessages();
        const int64_t r = plat::ReadSome(in.get(), buf, sizeof buf);
        if (r < 0) return fail(errno);
        if (r == 0) break;
        if (!plat::WriteAll(out.fd(), buf, static_cast<size_t>(r))) return fail(errno);
        if (!first) plat::ProcessMessages();
        first = false;
    }
    // The source is closed before Commit puts the temporary file in place of dst.
    in.Reset();
    // On success the result is true and *error is left untouched; a failed Commit reports errno.
    return out.Commit() || fail(errno);
}

int64_t MyFileOp::GetFileSize64(const std::string& path) {
    // Masks resolve as a search would. -1 means nothing was found, a folder reports 0, and a
    // dangling link reports its own size because its target has no information.
    const std::string host = FindFirstHost(path);
    if (host.empty()) return -1;
    plat::ProcessMessages();
    plat::EntryInfo info = plat::HostTargetInfo(host);
    if (!info.Exists()) info = plat::HostEntryInfo(host);
    return info.IsFolder() ? 0 : info.size;
}

TDatabaseDate MyFileOp::GetFileDateParts(const std::string& path) {
    // A missing file or a time that cannot be converted gives the default date.
    if (!plat::FileExists(path)) return {};
    const plat::EntryInfo info = plat::HostTargetInfo(HostOf(path));
    if (!info.Exists()) return {};
    std::tm tm{};
    // tm_year counts from 1900 and tm_mon from 0, hence the offsets: 2023-07-05 is stored as year
    // 123 and month 6.
    if (!localtime_r(&info.modified.tv_sec, &tm)) return {};
    return TDatabaseDate{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday};
}

bool MyFileOp::IsFolderEmpty(const std::string& folder) {
    // A missing folder counts as empty, and so does an unreadable one, because names stays empty.
    if (!plat::DirectoryExists(folder)) return true;
    std::vector<std::string> names;
    ReadNames(HostOf(FolderWithDelimiter(folder)), names);
    plat::ProcessMessages();
    return names.empty();
}

// Returns Windows paths (base plus name) in sorted order, leaving out folders and links to
// folders.
std::vector<std::string> MyFileOp::ListFiles(const std::string& folder, const std::string& mask) {
    const std::string base = FolderWithDelimiter(folder);
    const std::string dir = HostOf(base);
    std::vector<std::string> out;
    for (const std::string& n : MatchingNames(dir, mask)) {
        if (!EntryIsFolder(JoinHost(dir, n))) out.push_back(base + n);
    }
    plat::ProcessMessages();
    return out;
}

// Uses the same filter and order as ListFiles but stops at the first file; when there is none, the
// result is "".
std::string MyFileOp::FirstMatchingFile(const std::string& folder, const std::string& mask) {
    const std::string base = FolderWithDelimiter(folder);
    const std::string dir = HostOf(base);
    std::string found;
    for (const std::string& n : MatchingNames(dir, mask)) {
        if (!EntryIsFolder(JoinHost(dir, n))) {
            found = base + n;
            break;
        }
    }
    plat::ProcessMessages();
    return found;
}

std::vector<std::string> MyFileOp::ListSubfolders(const std::string& folder) {
    std::vector<std::string> out;
    for (FoundEntry& e : FindSubfolders(folder)) out.push_back(std::move(e.WindowsPath));
    return out;
}

std::vector<MyFileOp::FoundEntry> MyFileOp::FindSubfolders(const std::string& folder) {
    const std::string base = FolderWithDelimiter(folder);
    const std::string dir = HostOf(base);
    std::vector<FoundEntry> out;
    for (const std::string& n : MatchingNames(dir, "")) {
        const std::string host = JoinHost(dir, n);
        // Names starting with "." are skipped, and links to folders are left out, unlike the
        // folder test in ListFiles.
        if (n[0] != '.' && IsRealDir(host)) out.push_back(FoundEntry{base + n, host});
    }
    plat::ProcessMessages();
    return out;
}

namespace {

// Returns true when host holds something that stays: a link, a file, or a subfolder with content.
// Folders found empty are removed bottom-up. With an empty a\b and a file a\f.txt, b is removed,
// f.txt makes found true, and a stays.
bool RemoveEmptyHost(const std::string& host) {
    const plat::EntryInfo info = plat::HostEntryInfo(host);
    if (!info.Exists()) return false;
    if (info.IsLink()) return true;  // a link counts as a file
    std::vector<std::string> names;
    if (!info.IsFolder() || !ReadNames(host, names)) return false;
    bool found = false;
    for (const std::string& n : names) {
        plat::ProcessMessages();
        const std::string child = JoinHost(host, n);
        // The recursive call is placed first, so every child folder is visited even after found is
        // already true.
        if (IsRealDir(child)) found = RemoveEmptyHost(child) || found;
        else found = true;
    }
    if (!found && !IsProtectedRoot(host)) plat::RemoveEmptyHostFolder(host);
    return found;
}

}  // namespace

bool MyFileOp::RemoveEmptyFolders(const std::string& folder) {
    // Normalising to one delimiter and then dropping it makes "C:\a", "C:\a\" and "C:\a\\" reach
    // the same host folder.
    const std::string host = HostOf(plat::ExcludeTrailingPathDelimiter(FolderWithDelimiter(folder)));
    if (host.empty()) return false;
    return RemoveEmptyHost(host);
}

int64_t MyFileOp::GetDiskFreeText(const std::string& path, std::string& text) {
    if (path.empty()) return -1;
    const char first = path[0];
    const unsigned char ch = static_cast<unsigned char>(first);
    // The drive number of the letter; 0 (the current drive, C:) for anything else.
    size_t number = 0;
    // "d:\x" uppercases to 'D', which sits at index 3, so number is 4 and the letter is 'D'; "\x"
    // keeps 0 and queries C.
    if (ch < 0x80 && std::isalpha(ch)) number = DriveLetters.find(static_cast<char>(std::toupper(ch))) + 1;
    const char letter = number == 0 ? 'C' : DriveLetters[number - 1];
    const int64_t free = plat::CurrentDriveInfo().Query(letter).freeBytes;
    text = GroupDigits(free);
    return free;
}

// Digits are grouped in threes from the right with spaces, and the sign is set aside first so it
// never starts a group: -1234567 gives "-1 234 567".
std::string MyFileOp::GroupDigits(int64_t value) {
    char buf[32];
    const auto res = std::to_chars(buf, buf + sizeof buf, value);
    std::string_view all(buf, static_cast<size_t>(res.ptr - buf));
    std::string out;
    if (!all.empty() && all[0] == '-') {
        out += '-';
        all.remove_prefix(1);
    }
    // A space goes before each digit whose count of remaining digits is a multiple of three; with
    // seven digits, that is before the second and the fifth.
    for (size_t i = 0; i < all.size(); ++i) {
        if (i > 0 && (all.size() - i) % 3 == 0) out += ' ';
        out += all[i];
    }
    return out;
}
