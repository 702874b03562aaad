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
// called by the entry point once the prefix is this run's (never from a
// static initialiser: every test binary would create them); the blocks are
// unlinked on the way out of the process.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/engine_types.h"
#include "engine/message_pacing.h"
#include "engine/shellops.h"
#include "environment/types.h"
#include "platform/fs/write_failure.h"
#include "platform/shm/shm.h"

namespace plat {
class ResourceFile;
struct ItemTarget;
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

    // The worker's state: drive table, journal, progress targets and counters.
    std::string DriveLetters;           // "ABC...Z": a letter's 1-based position is its drive number
    std::vector<OpsStruct> Operations;  // journal of successful renames and deletes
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
    // When a refresh of the unpacking lets queued messages run: at most once
    // per pacing interval, however often the library calls back.
    dbi_pacing::Pacer UnpackPumpDue;
    bool CancelCopy = false;       // nothing sets it
    ShellOps* Shell = nullptr;     // owned
    std::vector<std::string> Log;  // lines as WriteLog makes them
    void* OwnerWindow = nullptr;   // no owner window

    // Appends "<time of day>: " + message while LoggingOn.
    void WriteLog(const std::string& message);
    void CheckSystemVersion();
    // Appends a journal entry; returns the new number of entries.
    int AddOperation(const std::string& source, const std::string& target, int32_t kind);

    // Renames a file or folder (trailing delimiters removed). Never replaces
    // an existing entry; a target that differs from an existing name only in
    // case counts as existing, unless it is the source itself.
    bool RenamePath(const std::string& from, const std::string& to);
    // The patterns searches and deletions read: every description file, and
    // every entry. A name found on disk or in an archive is never one.
    static constexpr const char* kDescriptionFiles = "*.ini";
    static constexpr const char* kAllEntries = "*.*";

    // Deletes a file or a folder with everything in it. "x\" deletes every
    // entry inside x (dot-files too) and keeps x; "x\mask" deletes the
    // matching entries, so a name found on disk goes through
    // DeleteFoundEntry instead. Read-only entries go too; links are removed,
    // never followed. An empty path, a path without a drive, or a drive root
    // is refused. `silent` only matters to a progress display, which this
    // platform does not show.
    bool DeletePath(const std::string& path, bool silent);
    // An entry found on disk: its Windows path and the same on the host.
    struct FoundEntry {
        std::string WindowsPath;
        std::string HostPath;
    };
    // Deletes an entry that a listing found, with everything in it, by its
    // host path: its name is taken as it is, never as a pattern. Refusals,
    // journal and log as DeletePath, under the Windows path.
    bool DeleteFoundEntry(const FoundEntry& entry);
    // A file or folder of that name (the last component may hold wildcards);
    // a path ending in "\" names nothing.
    static bool PathExists(const std::string& path);
    // Copies through a temporary file beside the target, renamed over it on
    // success, and gives the target the source's modification time. The
    // target's folder must exist. A copy onto the file itself is true and
    // leaves it alone. Never throws on file errors.
    bool CopyFileBuffered(const std::string& source, const std::string& target, bool overwrite);
    // The same on host paths the caller resolved (loops over many files).
    // When it fails, `error` (if given) gets the errno value of the cause.
    bool CopyHostFileBuffered(const std::string& sourceHost, const std::string& targetHost, bool overwrite,
                              int* error = nullptr);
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
    std::vector<FoundEntry> FindSubfolders(const std::string& folder);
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

    // Drives C: to Z: that can take an installation: fixed, larger than
    // 10,000,000,000 bytes, and whose root accepts a new file. Each examined
    // drive leaves one line in the general log.
    TLogicalDriveFoundVec FindUsableDrives();
    // Free bytes of the drive named by the text's first letter ("D", "D:\x");
    // -1 for an empty text.
    int64_t GetDriveFreeBytesOfLetter(const std::string& letter);

    // The description of an installed database. False only when no file
    // exists at the path (the record is then untouched); fields whose key is
    // missing keep their value; invalid dates are repaired from DATA, else
    // from the file's own date.
    bool ReadDatabaseIni(const std::string& path, TDatabaseBase& record);
    // Whether the database is installed below the program folder: a
    // description with a name, found by its target name in its type's
    // folder (tiles, interior, cabinets and household appliances only).
    // `date` gets the MDATE of the description read last.
    bool FindInstalledDatabaseDate(const std::string& programFolder, const TDatabaseEmbedded& db, TDatabaseDate& date);

    // Resources of an executable (module null: this executable).
    // -2 when the resource is missing, else its size (0 for an empty one).
    int64_t GetResourceSize(const plat::ResourceFile* module, const std::string& name);
    bool ResourceExists(const plat::ResourceFile* module, const std::string& name);
    // Writes the resource to a new file in 32 KB blocks, with progress on
    // the bars (both or none) and the shared blocks. 1 written, 0 not: a
    // missing or empty resource (target untouched), a target that cannot be
    // replaced or created, or a read or write that fails (the partial file
    // is deleted). Where the file system refused, `failure` says where and
    // why (the target's folder that cannot be made, or the target itself);
    // a resource that cannot be read leaves it as it was.
    int ExtractResourceToFile(const plat::ResourceFile* module, const std::string& name, const std::string& target,
                              plat::ui::ProgressBar* mainBar, plat::ui::ProgressBar* itemBar,
                              plat::WriteFailure* failure = nullptr);

    // The shared progress: total and done bytes, and the status text.
    void InitSharedProgress(const int64_t& total, const int64_t& done, const std::string& text);
    // `current` counts on top of the committed done bytes; commit folds it in.
    // An empty text keeps the status text in place.
    void UpdateSharedProgress(const int64_t& current, const std::string& text, const bool& commit);

    // Carried databases: numbered DB%02dINI / DB%02dFULL resource pairs.
    // The map of the valid ones by type, from this executable's own pairs;
    // empty when a description cannot be written to the work folder or read.
    TDatabaseEmbeddedVecAfterTypeMap ReadEmbeddedDatabases();
    TDatabaseEmbeddedVec EnumerateOwnDatabaseResources();
    // Both paths given: the pairs of another executable, probed with an
    // external resource tool; else this executable's own.
    TDatabaseEmbeddedVec EnumerateDatabaseResources(const std::string& otherExe, const std::string& resourceTool);
    bool ExtractOwnDatabaseInis(TDatabaseEmbeddedVec& databases);
    // Empties and recreates the work folder, writes each description there as
    // "DbIni%02d.ini" and reads it; the first failure ends the walk (false).
    // When there were descriptions to write and the file system refused the
    // temporary folder, the work folder or a description, the failure is
    // kept in DescriptionWriteFailure (Windows paths).
    bool ExtractDatabaseInis(const std::string& otherExe, const std::string& resourceTool,
                             TDatabaseEmbeddedVec& databases);
    plat::WriteFailure DescriptionWriteFailure;
    bool ReadEmbeddedDatabaseIni(TDatabaseEmbedded& database);
    // Valid databases only, by ascending type, each vector in input order.
    TDatabaseEmbeddedVecAfterTypeMap GroupDatabasesByType(const TDatabaseEmbeddedVec& databases);
    // The temporary folder + "cad_db_extraction_temp"; "" when there is no
    // temporary folder (callers then fail instead of using a drive root).
    std::string GetExtractionWorkFolder();
    // Has the resource tool write the resource of the other executable to
    // `target` (which must not exist yet).
    bool ExtractResourceWithTool(const std::string& resourceTool, const std::string& otherExe,
                                 const std::string& target, const std::string& resourceName);

    // Archive unpacking: every item of the 7z archive at `archivePath` below
    // `targetFolder`, with progress on the bars (each may be null) and the
    // shared blocks. True when the whole extraction succeeded. No exception
    // leaves it except the exit seam's (plat::ProcessExit).
    // When it fails, `failure` (if given) says where (a host path) and why
    // (error 0: the archive's data is damaged or its password wrong).
    bool UnpackArchive(const std::string& archivePath, const std::string& targetFolder, plat::ui::ProgressBar* mainBar,
                       plat::ui::ProgressBar* itemBar, plat::WriteFailure* failure = nullptr);
    std::string GetArchivePassword();
    // Before an item is written: true when nothing or a replaceable file is
    // at its target path (a read-only file vetoes the item). Deletes nothing:
    // the old file is replaced only once the item is complete. The target is
    // where the archive layer found the item's path on disk.
    bool OnArchiveExtract(int index, const plat::ItemTarget& target);
    void OnArchiveProgress(const int64_t& value, const int64_t& maximum);
    void UpdateUnpackProgress();

    // Materials folder tidying: every *.jpg below F moved into F, emptied
    // sub-folders removed, and F renamed to the catalogue name its own
    // description gives, with the sub-folders left in it removed unless they
    // hold a picture that could not be moved or something the walk could
    // not read. Each picture that could not be moved stays where it was and
    // is appended to `failures` (its host path after the rename, and the
    // cause), as is what could not be read and a rename that failed.
    // Returns the folder's path afterwards (F, or F renamed).
    std::string FlattenDatabaseFolder(const std::string& folder, std::vector<plat::WriteFailure>* failures = nullptr);
    // Appends the Windows paths of the files below `path` (or `path` itself)
    // whose path ends in a character and "jpg"; links are not followed.
    // What cannot be read goes to `unreadable` (when given) with its cause.
    void CollectJpgFiles(const std::string& path, std::vector<std::string>& list,
                         std::vector<plat::WriteFailure>* unreadable = nullptr);
};

// One named shared-memory block.
class MMFile {
public:
    int Size = 0;
    int Position = 0;  // offset of the next write, from Cursor
    plat::SharedMemory Mapping;
    char* View = nullptr;  // null when the block could not be made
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

// Creates (or opens) both blocks; their names go when the process ends,
// unless another run has them open then. Safe to call again.
void CreateSharedProgressBlocks();
// Unmaps both blocks and removes their names, unless another run has them
// open.
void ReleaseSharedProgressBlocks();

// Decimal text of a signed 64-bit number.
std::string Int64ToAnsiText(int64_t value);

// True when no file is left at the path: none was there, or it was deleted.
// A read-only file is not deleted (false).
bool DeleteIfExists(const std::string& path);
