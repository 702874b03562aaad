#pragma once
// 7z archives through the 7-Zip archive library, loaded at run time (see
// library_path.h for where it is found).
//
// Use, all on one thread (the user-interface thread):
//
//     SevenZipArchive arc(source);      // loads the library, makes the handler
//     arc.SetPassword(pw);
//     arc.ListFiles();                  // opens the archive, reads the item list
//     for (i < arc.ItemCount()) arc.FileSize(i) ...
//     arc.OnExtract = ...; arc.OnProgress = ...;
//     arc.ExtractAll("C:\\target");
//
// Every failure is thrown as PlatformError. The library calls back only on the
// thread that called ListFiles / ExtractAll (the handler is told to decode on
// that thread); a call on any other thread is refused and fails the operation.
//
// Names below the target folder are matched without regard to case, as
// Windows does: an item goes to the entry of its name in another case when
// there is one (its folder is listed once per extraction, when first met).
//
// Anti-items (deletion markers of differential archives) are skipped: the
// extraction never deletes or empties a file for them.
//
// Extraction is safe against hostile item paths: "\" and "/" both separate,
// an absolute path (also one with a drive), a ".." or a NUL refuses the item
// (and fails the extraction), symbolic-link items are refused, and below the
// target folder no existing symbolic link is followed.
//
// Every component of an item's path is written under a name Windows can
// hold (WindowsItemName); each name that changes is said once per extraction
// on the debugger output. Items whose paths become one (after the change,
// or as they match without regard to case) go to one entry: a file replaces
// the earlier item's, as with any two items of one name, and folders take
// the items of both; each such meeting is said on the debugger output (a
// folder's once per spelling). Each file is written apart and put in place
// only when the library reports it good: under a free name as an unnamed
// file linked in then, over an existing file as a temporary file beside it
// renamed over it; otherwise it goes and the old file stays.
// The first item that fails stops the extraction.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace plat {

namespace sevenzip {
struct Library;
}

// The bytes of an archive: an open, seekable source the archive reads from
// but does not own.
class ArchiveSource {
public:
    virtual ~ArchiveSource() = default;
    // Reads up to n bytes at the current position; 0 only at the end.
    // Throws PlatformError on a read error.
    virtual size_t Read(void* buf, size_t n) = 0;
    // origin: 0 from the start, 1 from the current position, 2 from the end.
    // Returns the new position. Throws PlatformError on error.
    virtual uint64_t Seek(int64_t offset, int origin) = 0;
};

// An open file descriptor as a source. The descriptor stays open (not owned).
class FdArchiveSource : public ArchiveSource {
public:
    explicit FdArchiveSource(int fd) : fd_(fd) {}
    size_t Read(void* buf, size_t n) override;
    uint64_t Seek(int64_t offset, int origin) override;

private:
    int fd_;
};

struct ArchiveItem {
    std::string path;   // as stored in the archive (UTF-8), unchecked
    uint64_t size = 0;  // unpacked size
    bool isDir = false;
    bool isSymlink = false;   // a symbolic link stored by a Unix archiver
    bool isAnti = false;      // a deletion marker of a differential archive
    uint32_t attributes = 0;  // Windows attributes (high 16 bits: Unix mode when bit 0x8000 is set)
    bool hasMTime = false;
    int64_t mtimeFiletime = 0;  // 100 ns units since 1601-01-01 UTC
};

// Where an item goes, as the extraction found it on disk, under the names
// Windows can hold that it is written at.
struct ItemTarget {
    std::string windowsPath;  // below the target folder as the caller named it
    std::string hostPath;     // the same path on the host
    bool exists = false;      // an entry is there already (a link is not followed)
};

class SevenZipArchive {
public:
    // Before an item is written: its index and where it goes. False skips
    // the item. Folder items are announced too; anti-items are not.
    using ExtractEvent = std::function<bool(uint32_t index, const ItemTarget& target)>;
    // Bytes unpacked so far in this extraction, and the total to unpack.
    using ProgressEvent = std::function<void(int64_t value, int64_t maximum)>;

    // Loads the library and creates the 7z handler over `source`, which must
    // outlive this object. Throws PlatformError.
    explicit SevenZipArchive(ArchiveSource& source);
    // The same with the library at `libraryHostPath` instead of the one
    // library_path.h finds: for a tool that checks archives with the library
    // another program carries.
    SevenZipArchive(ArchiveSource& source, const std::string& libraryHostPath);
    ~SevenZipArchive();
    SevenZipArchive(const SevenZipArchive&) = delete;
    SevenZipArchive& operator=(const SevenZipArchive&) = delete;

    // Used for encrypted headers (ListFiles) and encrypted data (ExtractAll).
    void SetPassword(std::string_view utf8) { password_ = utf8; }
    const std::string& Password() const { return password_; }

    // Opens the archive and reads the item list. A damaged or truncated
    // archive, or a wrong password when the headers are encrypted, throws.
    void ListFiles();
    uint32_t ItemCount() const { return static_cast<uint32_t>(items_.size()); }
    const ArchiveItem& Item(uint32_t index) const { return items_.at(index); }
    uint64_t FileSize(uint32_t index) const { return items_.at(index).size; }

    // Decodes item `index` (after ListFiles) and writes it nowhere: a wrong
    // password or damaged data of the item throws PlatformError. Only the
    // data up to the item's end is decoded, so the first item with data is
    // the cheap one to test. No event is called.
    void TestItem(uint32_t index);

    ExtractEvent OnExtract;
    ProgressEvent OnProgress;

    // Writes every item below the Windows folder `targetFolder` at its path
    // inside the archive. With createSubFolders the target folder and the
    // folders the items need are made; without, a missing folder fails the
    // item. Throws PlatformError on the first failure (items written before
    // stay); an exception thrown by an event handler comes out unchanged.
    void ExtractAll(std::string_view targetFolder, bool createSubFolders = true);

    // The host path of the library in use.
    const std::string& LibraryPath() const;

    struct Impl;

private:
    SevenZipArchive(ArchiveSource& source, const sevenzip::Library& library);

    std::string password_;
    std::vector<ArchiveItem> items_;
    std::unique_ptr<Impl> impl_;  // last: goes first, while the rest is still there
};

// Splits an item path into the components it is written at: "/" and "\" both
// separate, empty and "." components are dropped, and each one left is made
// a name Windows can hold. `spelled`, when given, gets the components as the
// item spells them (one per part). False (the item is refused) for an
// absolute path (a leading separator, or a drive followed by a separator), a
// ".." component, a NUL, or nothing left.
bool SplitArchiveItemPath(std::string_view path, std::vector<std::string>& parts,
                          std::vector<std::string>* spelled = nullptr);

// A name Windows can hold, made as 7-Zip makes it when it unpacks on
// Windows: each of < > : " | ? * and each control character (0x01-0x1F)
// becomes "_", trailing dots and blanks go (a name left empty becomes "_"),
// and a reserved device name gets a "_" in front: CON, PRN, AUX, NUL,
// COM1-COM9, COM¹-COM³, LPT1-LPT9, LPT¹-LPT³, in any case, as the part
// before the first dot with any blanks at its end ("CON .txt" too). A name
// longer than the host takes (255 bytes) is then cut to fit, between two
// UTF-8 characters, keeping its extension when the part before it keeps a
// character.
std::string WindowsItemName(std::string_view name);

}  // namespace plat
