#pragma once
// The engine's file-operations worker: shell-style rename and delete with an
// operation journal, a buffered copy that keeps the file date, sizes, dates,
// folder listings, removal of empty folder trees, free disk space, resource
// extraction with progress, and a time-stamped log of its own.
//
// Paths are Windows paths of the prefix (plat::Prefix::Current()); texts are
// UTF-8, our ANSI code page.
//
// Links: drive roots are reached through dosdevices/ links, so links are
// followed while the parent of a given path is resolved, but never inside
// what is deleted, walked or listed. Read-only means the owner-write bit is
// clear; it is checked by the code, since root ignores mode bits.
//
// The progress blocks: two named shared-memory blocks that any process of the
// same user may open to follow an installation. CreateSharedProgressBlocks is
// called by the entry point first thing (never from a static initialiser:
// every test binary would create them); the blocks are unlinked on the way
// out of the process.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/shellops.h"
#include "environment/types.h"
#include "platform/shm/shm.h"

namespace plat {
class ResourceFile;
namespace ui {
class ProgressBar;
}
}  // namespace plat

// What the Windows version query reports: platform identifier (0 Win32s,
// 1 Windows 9x, 2 NT) and build number.
struct TOsVersionInfo {
    uint32_t PlatformId = 2;
    uint32_t BuildNumber = 19045;
};

class MyFileOp {
public:
    // One journal entry.
    struct OpsStruct {
        std::string Source;
        std::string Target;  // empty for a delete
        int32_t Kind = 0;    // kOpRename or kOpDelete
        std::string Time;    // time of day of the operation
    };
    static constexpr int32_t kOpRename = 2;
    static constexpr int32_t kOpDelete = 3;

    // Bytes per block of the buffered copy and of the resource extraction.
    static constexpr size_t kCopyBlock = 0x4000;
    static constexpr size_t kExtractBlock = 32768;

    // The Windows identity the version check sees. This platform presents
    // Windows NT 10.0; tests replace it before constructing a worker.
    static std::function<TOsVersionInfo()> VersionSource;

    MyFileOp();
    ~MyFileOp();
    MyFileOp(const MyFileOp&) = delete;
    MyFileOp& operator=(const MyFileOp&) = delete;

    // Members, in the order of the original declaration.
    std::string DriveLetters;            // "ABC...Z": a letter's 1-based position is its drive number
    std::vector<OpsStruct> Operations;   // journal of successful renames and deletes
    bool SystemSupported = false;
    bool LoggingOn = true;
    plat::ui::ProgressBar* SubBar = nullptr;   // not owned
    plat::ui::ProgressBar* MainBar = nullptr;  // not owned
    int32_t ItemCount = 0;
    int32_t ItemIndex = 0;
    int64_t MainBarStart = 0;
    int64_t TotalItemBytes = 0;
    int64_t DoneItemBytes = 0;
    int32_t ExtractEventCount = 0;
    int32_t ProgressEventCount = 0;
    bool CancelCopy = false;             // nothing sets it
    ShellOps* Shell = nullptr;           // owned
    std::vector<std::string> Log;        // lines as WriteLog makes them
    void* OwnerWindow = nullptr;         // no owner window

    // Appends "<time of day>: " + message while LoggingOn.
    void WriteLog(const std::string& message);
    void CheckSystemVersion();
    // Appends a journal entry; returns the new number of entries.
    int AddOperation(const std::string& source, const std::string& target, int32_t kind);

    // Renames a file or folder (trailing delimiters removed). Never replaces
    // an existing entry; a target that differs from an existing name only in
    // case counts as existing, unless it is the source itself.
    bool RenamePath(const std::string& from, const std::string& to);
    // Deletes a file or a folder with everything in it. "x\" deletes every
    // entry inside x (dot-files too) and keeps x; "x\mask" deletes the
    // matching entries. Read-only entries go too; links are removed, never
    // followed. An empty path, a path without a drive, or a drive root is
    // refused. `silent` only matters to a progress display, which this
    // platform does not show.
    bool DeletePath(const std::string& path, bool silent);
    // A file or folder of that name (the last component may hold wildcards);
    // a path ending in "\" names nothing.
    static bool PathExists(const std::string& path);
    // Copies through a temporary file beside the target, renamed over it on
    // success, and gives the target the source's modification time. The
    // target's folder must exist. A copy onto the file itself is true and
    // leaves it alone. Never throws on file errors.
    bool CopyFileBuffered(const std::string& source, const std::string& target, bool overwrite);
    // -1 not found, 0 for a folder, else the size.
    int64_t GetFileSize64(const std::string& path);
    // Local date of the last write; {0,0,0} when no such file.
    TDatabaseDate GetFileDateParts(const std::string& path);
    // True when the folder does not exist or holds no entry at all.
    bool IsFolderEmpty(const std::string& folder);
    // Entries that are not folders and match the mask (Windows wildcards,
    // without regard to case), sorted by case-folded name.
    std::vector<std::string> ListFiles(const std::string& folder, const std::string& mask);
    std::string FirstMatchingFile(const std::string& folder, const std::string& mask);
    // Sub-folders, leaving out hidden ones (leading dot) and links.
    std::vector<std::string> ListSubfolders(const std::string& folder);
    // Removes every folder below (and including) `folder` in which no file
    // remains; returns whether a file remains anywhere. A link counts as a
    // file: it is neither entered nor removed.
    bool RemoveEmptyFolders(const std::string& folder);
    // Free bytes of the path's drive (a path not starting with a letter: the
    // current drive, C:), -1 when the drive is missing; text := grouped digits.
    // An empty path gives -1 and leaves the text alone.
    int64_t GetDiskFreeText(const std::string& path, std::string& text);
    // "12 345 678"; the sign stays attached ("-1 000").
    static std::string GroupDigits(int64_t value);

    // Resources of an executable (module null: this executable).
    // -2 when the resource is missing, else its size (0 for an empty one).
    int64_t GetResourceSize(const plat::ResourceFile* module, const std::string& name);
    bool ResourceExists(const plat::ResourceFile* module, const std::string& name);
    // Writes the resource to a new file in 32 KB blocks, with progress on
    // the bars (both or none) and the shared blocks. 1 written, 0 not: a
    // missing or empty resource (target untouched), a target that cannot be
    // replaced or created, or a read or write that fails (the partial file
    // is deleted).
    int ExtractResourceToFile(const plat::ResourceFile* module, const std::string& name, const std::string& target,
                              plat::ui::ProgressBar* mainBar, plat::ui::ProgressBar* itemBar);

    // The shared progress: total and done bytes, and the status text.
    void InitSharedProgress(const int64_t& total, const int64_t& done, const std::string& text);
    // `current` counts on top of the committed done bytes; commit folds it in.
    // An empty text keeps the status text in place.
    void UpdateSharedProgress(const int64_t& current, const std::string& text, const bool& commit);
};

// One named shared-memory block.
class MMFile {
public:
    int Size = 0;
    int Position = 0;          // offset of the next write, from Cursor
    plat::SharedMemory Mapping;
    char* View = nullptr;      // null when the block could not be made
    char* Cursor = nullptr;

    // Maps the block of that base name (the suffix is added), `size` bytes.
    bool Create(const std::string& baseName, int size);
    void Release();
    // Bounded access; a block without a view drops writes and reads zeros.
    void WriteAt(int offset, const void* data, int count);
    void ReadAt(int offset, void* data, int count) const;
};

// "CAD_UpdateProgress": percent byte at 0, status text (1024 bytes) at 1.
extern MMFile UpdateProgressFile;
// "CAD_DbInstall": total at 0 and done at 256, each decimal text in 256 bytes.
extern MMFile DbInstallFile;
constexpr int kUpdateProgressSize = 4096;
constexpr int kDbInstallSize = 1024;
constexpr int kStatusTextField = 1024;
constexpr int kNumberField = 256;

// Creates (or opens) both blocks and arranges for their names to be removed
// when the process exits. Safe to call again.
void CreateSharedProgressBlocks();
// Unmaps both blocks and removes their names.
void ReleaseSharedProgressBlocks();

// Decimal text of a signed 64-bit number.
std::string Int64ToAnsiText(int64_t value);
