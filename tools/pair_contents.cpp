/*
 * Reads resource bytes and applies the installer's own rules to each database pair. Payload serves
 * a bounded stretch of a descriptor through pread at start plus position, so payloads sharing one
 * program descriptor never disturb each other; it feeds both the 7-Zip wrapper and whole-file
 * reads of descriptions. PairContentProblems first copies the carried 7-Zip library into an
 * anonymous memory file once, then, for each pair number from 1, judges the description with the
 * installer's reading routine. While the library works, it also opens the archive with it and the
 * installer's password. Problems are collected as lines, but an incomplete pair throws.
 */
#include "tools/pair_contents.h"

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>

#include "engine/archive_password.h"
#include "engine/database_resources.h"
#include "engine/engine_types.h"
#include "platform/archive/library_path.h"
#include "platform/error.h"
#include "platform/text/ini.h"

namespace dbipack {

// The size is taken once by fstat, with start 0; errno in the message comes from whichever of open
// or fstat failed.
Payload::Payload(const std::string& hostPath) : owned_(plat::OpenRegularForReading(hostPath)), start_(0), size_(0) {
    struct stat st {};
    if (!owned_.valid() || ::fstat(owned_.get(), &st) != 0)
        throw plat::PlatformError("cannot open " + hostPath + ": " + std::strerror(errno));
    // `fd_` is borrowed from `owned_`, which closes it when the payload is destroyed.
    fd_ = owned_.get();
    size_ = static_cast<uint64_t>(st.st_size);
}

size_t Payload::Read(void* buf, size_t n) {
    // At or past the end nothing is read; otherwise the request is clipped to the bytes left: size
    // 10, position 8, n 100 reads at most 2.
    if (pos_ >= size_) return 0;
    n = static_cast<size_t>(std::min<uint64_t>(n, size_ - pos_));
    for (;;) {
        // pread leaves the descriptor's offset alone; EINTR is retried, and a return of 0 (file
        // shorter than expected) is passed on as 0.
        const ssize_t got = ::pread(fd_, buf, n, static_cast<off_t>(start_ + pos_));
        if (got >= 0) {
            pos_ += static_cast<uint64_t>(got);
            return static_cast<size_t>(got);
        }
        if (errno != EINTR) throw plat::PlatformError(std::string("cannot read: ") + std::strerror(errno));
    }
}

uint64_t Payload::Seek(int64_t offset, int origin) {
    // Origin 0 counts from the start, 1 from the current position, anything else from the end:
    // size 100 with Seek(-10, 2) gives position 90. Seeking past the end is allowed and later
    // reads return 0.
    const int64_t base = origin == 0 ? 0 : origin == 1 ? static_cast<int64_t>(pos_) : static_cast<int64_t>(size_);
    if (offset < -base) throw plat::PlatformError("seek before the start");
    pos_ = static_cast<uint64_t>(base + offset);
    return pos_;
}

std::string Payload::ReadAll() {
    // Rewinds first, so earlier reads do not matter; a read of 0 before `size_` bytes have arrived
    // means the file ended early.
    Seek(0, 0);
    std::string bytes(static_cast<size_t>(size_), '\0');
    size_t done = 0;
    while (done < bytes.size()) {
        const size_t got = Read(bytes.data() + done, bytes.size() - done);
        if (got == 0) throw plat::PlatformError("the file ended early");
        done += got;
    }
    return bytes;
}

namespace {

// The carried library, copied into an anonymous memory file (nothing on disk
// to clean up) and given to the loader by its /proc name. The file stays
// open: the library is never unloaded.
std::string LibraryInMemory(Payload& library) {
    const int fd = ::memfd_create(plat::kArchiveLibraryResource, MFD_CLOEXEC);
    if (fd < 0) throw plat::PlatformError(std::string("cannot make a memory file: ") + std::strerror(errno));
    library.Seek(0, 0);
    std::vector<char> buf(1 << 20);
    // The whole library is copied from its start in 1 MiB chunks.
    for (size_t got; (got = library.Read(buf.data(), buf.size())) > 0;)
        if (!plat::WriteAll(fd, buf.data(), got))
            throw plat::PlatformError(std::string("cannot fill a memory file: ") + std::strerror(errno));
    // The /proc name lets the loader open the library by path while the descriptor stays open.
    return "/proc/self/fd/" + std::to_string(fd);
}

// Why the installer would pass over a database with this description; "" when
// it would not.
std::string DescriptionProblem(const std::string& iniName, const std::string& fullName, Payload& description) {
    // Fills the fields the installer's reading needs, then takes its verdict from
    // EmbeddedDatabaseProblem.
    const plat::IniFile ini = plat::IniFile::FromBytes(description.ReadAll());
    TDatabaseEmbedded db;
    db.IniResourceName = iniName;
    db.ArchiveResourceName = fullName;
    db.IniFilePath = iniName;
    ReadDatabaseDescription(ini, db);
    const std::string problem = EmbeddedDatabaseProblem(db);
    if (problem.empty()) return "";
    // Only on a problem is an empty decoded text told apart, to give a plainer reason.
    if (ini.ReadSections().empty())
        return iniName + " holds no text once decoded (it is empty, or only a byte-order mark)";
    return iniName + ": " + problem;
}

// Why the installer could not install an archive; "" when it could.
// `library` is the loader's name of the carried 7-Zip library.
std::string ArchiveProblem(const std::string& fullName, Payload& archive, const std::string& library) {
    plat::SevenZipArchive arc(archive, library);
    // The password is set before listing, so archives with encrypted item lists can open.
    arc.SetPassword(kArchivePassword);
    try {
        arc.ListFiles();
    } catch (const plat::PlatformError& e) {
        return fullName +
               " cannot be opened with the installer's password by the 7-Zip library the program carries: " + e.what();
    }
    std::optional<uint32_t> firstWithData;
    size_t items = 0;
    for (uint32_t i = 0; i < arc.ItemCount(); ++i) {
        const plat::ArchiveItem& item = arc.Item(i);
        // What the extraction refuses, which stops the installation there.
        std::vector<std::string> parts;
        if (!plat::SplitArchiveItemPath(item.path, parts))
            return fullName + " holds the item \"" + item.path +
                   "\", whose path the installer refuses (absolute, or leading out of its folder)";
        if (item.isSymlink)
            return fullName + " holds the item \"" + item.path + "\", a symbolic link, which the installer refuses";
        if (item.isAnti) continue;  // a deletion marker: the installer skips it
        ++items;
        // Only the first non-directory item with data is decoded later; empty files and
        // directories give nothing to test the password on.
        if (!item.isDir && item.size > 0 && !firstWithData) firstWithData = i;
    }
    // Directories count as items, but deletion markers do not, so an archive holding only markers
    // counts as empty.
    if (items == 0) return fullName + " holds no item: the installer would install nothing from it";
    if (firstWithData) {
        try {
            arc.TestItem(*firstWithData);
        } catch (const plat::PlatformError& e) {
            return fullName + " cannot be unpacked with the installer's password: " + e.what();
        }
    }
    return "";
}

}  // namespace

std::vector<std::string> PairContentProblems(size_t pairs, const PayloadOpener& open) {
    std::vector<std::string> problems;
    // With no pairs, not even the library is read.
    if (pairs == 0) return problems;

    std::string library;
    const std::string libName = plat::kArchiveLibraryResource;
    // The library is copied once and used for every pair.
    if (const std::unique_ptr<Payload> lib = open(libName)) {
        try {
            library = LibraryInMemory(*lib);
        } catch (const plat::PlatformError& e) {
            problems.push_back(libName + " cannot be read: " + e.what());
        }
    }  // a missing one is named among what the installer needs to start

    for (size_t n = 1; n <= pairs; ++n) {
        const std::string pair = PairNumbered("DB", n, "");
        const std::string iniName = DatabaseIniResourceName(n), fullName = DatabaseArchiveResourceName(n);
        const std::unique_ptr<Payload> description = open(iniName);
        const std::unique_ptr<Payload> archive = open(fullName);
        // An incomplete pair aborts the whole check with an exception instead of adding a line.
        if (!description || !archive) throw plat::PlatformError("database pair " + pair + " is not complete");

        const std::string skipped = DescriptionProblem(iniName, fullName, *description);
        if (!skipped.empty()) problems.push_back(pair + ": the installer would pass this database over: " + skipped);

        // Without a usable library only descriptions are checked.
        if (library.empty()) continue;
        std::string failed;
        try {
            failed = ArchiveProblem(fullName, *archive, library);
        } catch (const plat::PlatformError& e) {
            // The library itself: the same for every pair, so said once.
            problems.push_back(libName + ", the 7-Zip library the program carries, cannot open archives: " + e.what());
            // Clearing it makes every later pair skip its archive: if pair 1 throws here, pairs 2
            // onward get description checks only.
            library.clear();
            continue;
        }
        if (!failed.empty()) problems.push_back(pair + ": the installer could not install this database: " + failed);
    }
    return problems;
}

}  // namespace dbipack
