/*
 * Appends a table of named resources to the end of a file and reads that table back. The file is
 * laid out as the original base bytes, then each payload one after another, then an index of
 * entries, then a 48-byte footer holding the version, entry count, data and index offsets, index
 * size, two checksums and a magic. ResourceFile::Open checks the footer and the index and fills
 * the entry list. Find, Read, ReadAll and Verify then serve payloads through the same descriptor.
 * PackResources opens its input as a ResourceFile, plans the kept, replaced and added entries, and
 * writes base, payloads, index and footer into a temporary file that is committed in place of the
 * output.
 */
#include "platform/resources/resources.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/error.h"
#include "platform/fs/fdio.h"
#include "platform/fs/host_files.h"

namespace plat {

namespace {

// Marks a file that carries resources; Load looks for it in the last eight bytes of the footer, at
// offset 40.
constexpr char kMagic[8] = {'D', 'B', 'I', 'R', 'S', 'R', 'C', '1'};
constexpr uint32_t kVersion = 1;
// Version and count (4 bytes each), data offset, index offset and index size (8 each), index CRC
// and footer CRC (4 each), then the 8-byte magic: 48 bytes in all.
constexpr size_t kFooterSize = 48;
// A name-length byte, an offset and a size of eight bytes each, and a four-byte CRC; with the
// shortest name (one byte) an entry takes 22 bytes, which Load uses to bound the count.
constexpr size_t kEntryFixedSize = 1 + 8 + 8 + 4;  // without the name bytes
// The most a name can have, since an index entry stores the name length in one byte.
constexpr size_t kMaxNameLength = 255;
// Far above any real index (an entry takes at most 276 bytes); bounds the
// allocation a damaged footer could ask for.
constexpr uint64_t kMaxIndexSize = 64ull << 20;
// Block size of the copies and of Verify's reads: 1 MiB.
constexpr size_t kCopyBlock = 1 << 20;

// Builds the table of the usual reflected CRC-32 (polynomial 0xEDB88320) at compile time; entry i
// is i after eight shift-and-xor steps.
constexpr std::array<uint32_t, 256> MakeCrcTable() {
    std::array<uint32_t, 256> t{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t c = i;
        for (int k = 0; k < 8; ++k) c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
        t[i] = c;
    }
    return t;
}
constexpr std::array<uint32_t, 256> kCrcTable = MakeCrcTable();

// Integers are stored little-endian, byte 0 lowest, whatever the host's order; the footer and the
// index use only these helpers.
void PutU32(std::string& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}
void PutU64(std::string& out, uint64_t v) {
    for (int i = 0; i < 8; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}
uint32_t GetU32(const unsigned char* p) {
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | p[i];
    return v;
}
uint64_t GetU64(const unsigned char* p) {
    uint64_t v = 0;
    for (int i = 7; i >= 0; --i) v = (v << 8) | p[i];
    return v;
}

std::string ErrnoText(int err) { return std::strerror(err); }

// Reads exactly n bytes at off; false on error or a short file.
bool PreadAll(int fd, void* buf, size_t n, uint64_t off) {
    auto* p = static_cast<char*>(buf);
    size_t done = 0;
    while (done < n) {
        ssize_t r = ::pread(fd, p + done, n - done, static_cast<off_t>(off + done));
        if (r < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        // The file ended before n bytes were read; errno is cleared so a caller reading it sees no
        // stale error.
        if (r == 0) {
            errno = 0;
            return false;
        }
        done += static_cast<size_t>(r);
    }
    return true;
}

// Writes all n bytes at off, retrying on EINTR; any other failure throws an error that names
// `what`.
void PwriteAll(int fd, const void* buf, size_t n, uint64_t off, const std::string& what) {
    const auto* p = static_cast<const char*>(buf);
    size_t done = 0;
    while (done < n) {
        ssize_t r = ::pwrite(fd, p + done, n - done, static_cast<off_t>(off + done));
        if (r < 0) {
            if (errno == EINTR) continue;
            throw PlatformError("cannot write " + what + ": " + ErrnoText(errno));
        }
        done += static_cast<size_t>(r);
    }
}

// Printable ASCII without space, '=' or lower-case letters, so a stored name is always upper-case
// and Find can compare names exactly.
bool ValidStoredNameChar(unsigned char c) { return c >= 0x21 && c <= 0x7E && c != '=' && !(c >= 'a' && c <= 'z'); }

std::string UpperAscii(std::string_view s) {
    std::string r(s);
    for (char& c : r)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return r;
}

}  // namespace

// Can continue over several blocks: the value is inverted on entry and again on exit, so passing
// the CRC of the first part as crc while feeding the next part gives the CRC of both together.
// Verify and CopyRange chain 1 MiB blocks this way.
uint32_t Crc32(const void* data, size_t n, uint32_t crc) {
    const auto* p = static_cast<const unsigned char*>(data);
    crc = ~crc;
    for (size_t i = 0; i < n; ++i) crc = kCrcTable[(crc ^ p[i]) & 0xFF] ^ (crc >> 8);
    return ~crc;
}

// The length is checked before upper-casing, so the result is 1 to 255 bytes as the index's length
// byte needs; "icon.png" becomes "ICON.PNG", while "a b" or "k=v" throw.
std::string NormalizeResourceName(std::string_view name) {
    if (name.empty()) throw PlatformError("empty resource name");
    if (name.size() > kMaxNameLength)
        throw PlatformError("resource name longer than 255 characters: " + std::string(name.substr(0, 40)) + "...");
    std::string up = UpperAscii(name);
    for (unsigned char c : up)
        if (!ValidStoredNameChar(c))
            throw PlatformError("resource name \"" + std::string(name) +
                                "\" may hold only printable ASCII characters other than blanks and '='");
    return up;
}

// ---------------------------------------------------------------- reading

ResourceFile::~ResourceFile() { Close(); }

// Resets to the state of a new object (NoFile, no entries, no problem text); Open calls it first
// so nothing from an earlier file survives.
void ResourceFile::Close() {
    fd_.Reset();
    state_ = State::NoFile;
    problem_.clear();
    baseSize_ = 0;
    entries_.clear();
}

// Returns false only when the file cannot be opened. A file whose footer or index is broken still
// opens, in state Damaged with no entries and the reason in problem_.
bool ResourceFile::Open(const std::string& hostPath) {
    Close();
    // Opening a FIFO must not hang; only regular files are read.
    const int fd = OpenRegularFile(hostPath.c_str(), O_RDONLY);
    if (fd < 0) {
        // These two errno values are reported as a non-regular file; any other is reported with
        // its text.
        problem_ = errno == EISDIR || errno == EINVAL ? hostPath + " is not a regular file"
                                                      : "cannot open " + hostPath + ": " + ErrnoText(errno);
        return false;
    }
    fd_.Reset(fd);
    if (!Load()) {
        entries_.clear();
        state_ = State::Damaged;
    }
    return true;
}

// Reads the footer from the last 48 bytes and, when the magic is present, the index it points to;
// entries_ and baseSize_ are replaced only after every check passes. A file without the magic is
// State::None with baseSize_ equal to its whole size, so packing keeps all of it as the base.
bool ResourceFile::Load() {
    struct stat st {};
    if (::fstat(fd_.get(), &st) != 0) {
        problem_ = "cannot read the file size: " + ErrnoText(errno);
        return false;
    }
    const uint64_t fileSize = static_cast<uint64_t>(st.st_size);
    baseSize_ = fileSize;
    state_ = State::None;
    if (fileSize < kFooterSize) return true;

    unsigned char f[kFooterSize];
    if (!PreadAll(fd_.get(), f, kFooterSize, fileSize - kFooterSize)) {
        problem_ = "cannot read the footer";
        return false;
    }
    if (std::memcmp(f + 40, kMagic, sizeof kMagic) != 0) return true;  // no resources at all

    // The footer's own CRC covers its first 36 bytes: everything before that CRC and the magic.
    if (Crc32(f, 36) != GetU32(f + 36)) {
        problem_ = "footer checksum mismatch";
        return false;
    }
    const uint32_t version = GetU32(f);
    const uint32_t count = GetU32(f + 4);
    const uint64_t dataOffset = GetU64(f + 8);
    const uint64_t indexOffset = GetU64(f + 16);
    const uint64_t indexSize = GetU64(f + 24);
    const uint32_t indexCrc = GetU32(f + 32);
    if (version != kVersion) {
        problem_ = "unknown format version " + std::to_string(version);
        return false;
    }
    // The index must end exactly where the footer begins. For a 1000-byte file body is 952, so an
    // index of 100 bytes must start at 852; bytes appended or cut off after packing break this.
    const uint64_t body = fileSize - kFooterSize;
    if (indexSize > body || indexOffset != body - indexSize) {
        problem_ = "index position does not match the file size (truncated or extended file)";
        return false;
    }
    if (dataOffset > indexOffset) {
        problem_ = "data offset lies behind the index";
        return false;
    }
    // Each entry takes at least 22 bytes, so a 44-byte index allows at most two entries; together
    // with the 64 MiB cap this keeps a damaged footer from causing a huge allocation or reserve.
    if (indexSize > kMaxIndexSize || count > indexSize / (kEntryFixedSize + 1)) {
        problem_ = "index size does not fit its entry count";
        return false;
    }

    std::string index(static_cast<size_t>(indexSize), '\0');
    if (!PreadAll(fd_.get(), index.data(), index.size(), indexOffset)) {
        problem_ = "cannot read the index";
        return false;
    }
    if (Crc32(index.data(), index.size()) != indexCrc) {
        problem_ = "index checksum mismatch";
        return false;
    }

    // Payloads lie between dataOffset and the index, and every entry's offset counts from
    // dataOffset.
    const uint64_t dataSize = indexOffset - dataOffset;
    const auto* p = reinterpret_cast<const unsigned char*>(index.data());
    size_t pos = 0;
    std::set<std::string> seen;
    std::vector<ResourceEntry> entries;
    entries.reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
        // Both length checks subtract from the remaining size instead of adding to pos, so a large
        // length cannot wrap around.
        if (index.size() - pos < kEntryFixedSize) {
            problem_ = "index ends inside an entry";
            return false;
        }
        const size_t len = p[pos];
        if (len == 0 || index.size() - pos < kEntryFixedSize + len) {
            problem_ = "bad name length in the index";
            return false;
        }
        ResourceEntry e;
        e.name.assign(index.data() + pos + 1, len);
        for (unsigned char c : e.name) {
            if (!ValidStoredNameChar(c)) {
                problem_ = "bad character in a resource name";
                return false;
            }
        }
        const unsigned char* q = p + pos + 1 + len;
        const uint64_t rel = GetU64(q);
        e.size = GetU64(q + 8);
        e.crc32 = GetU32(q + 16);
        // Written as e.size > dataSize - rel so that rel + size never has to be computed and
        // cannot overflow.
        if (rel > dataSize || e.size > dataSize - rel) {
            problem_ = "resource " + e.name + " lies outside the data area";
            return false;
        }
        e.offset = dataOffset + rel;
        if (!seen.insert(e.name).second) {
            problem_ = "resource " + e.name + " appears twice";
            return false;
        }
        entries.push_back(std::move(e));
        pos += kEntryFixedSize + len;
    }
    // Every byte of the index must belong to some entry.
    if (pos != index.size()) {
        problem_ = "index has trailing bytes";
        return false;
    }
    entries_ = std::move(entries);
    // For a valid file the base ends where the payloads begin, so a new pack drops the old
    // payloads, index and footer.
    baseSize_ = dataOffset;
    state_ = State::Valid;
    return true;
}

// The process's own executable, opened once on the first call by the initialiser of a
// function-local static; if that open fails the instance stays in NoFile.
ResourceFile& ResourceFile::Self() {
    static ResourceFile self;
    static const bool opened = self.Open("/proc/self/exe");
    (void)opened;
    return self;
}

// Reopens the shared instance, on the given file or back on the executable when the path is empty;
// Open clears entries_ first, so entry pointers obtained before this call no longer point into the
// list.
void ResourceFile::OverrideSelf(const std::string& hostPath) {
    Self().Open(hostPath.empty() ? std::string("/proc/self/exe") : hostPath);
}

// Linear search after upper-casing the asked name, so a look-up ignores ASCII case.
const ResourceEntry* ResourceFile::Find(std::string_view name) const {
    if (entries_.empty()) return nullptr;
    const std::string up = UpperAscii(name);
    for (const ResourceEntry& e : entries_)
        if (e.name == up) return &e;
    return nullptr;
}

// Returns the number of bytes read; 0 when the offset is at or past the resource's end; -1 with no
// file, an offset and size beyond INT64_MAX, or a read error. A file that ends early gives a short
// count.
int64_t ResourceFile::Read(const ResourceEntry& e, uint64_t offsetInResource, void* buf, size_t n) const {
    if (!fd_.valid()) return -1;
    if (e.offset > static_cast<uint64_t>(INT64_MAX) || e.size > static_cast<uint64_t>(INT64_MAX) - e.offset) return -1;
    if (offsetInResource >= e.size) return 0;
    const uint64_t want =
        std::min<uint64_t>({static_cast<uint64_t>(n), e.size - offsetInResource, static_cast<uint64_t>(INT64_MAX)});
    auto* p = static_cast<char*>(buf);
    uint64_t done = 0;
    while (done < want) {
        // Each pread asks for at most 1 GiB.
        const size_t chunk = static_cast<size_t>(std::min<uint64_t>(want - done, 1u << 30));
        ssize_t r = ::pread(fd_.get(), p + done, chunk, static_cast<off_t>(e.offset + offsetInResource + done));
        if (r < 0) {
            if (errno == EINTR) continue;
            return -1;
        }
        if (r == 0) break;
        done += static_cast<uint64_t>(r);
    }
    return static_cast<int64_t>(done);
}

// Fills out only on full success; a missing name, a size too large for a string or a short read
// return false and leave out unchanged.
bool ResourceFile::ReadAll(std::string_view name, std::string& out) const {
    const ResourceEntry* e = Find(name);
    if (!e) return false;
    if (e->size > out.max_size()) return false;
    std::string buf(static_cast<size_t>(e->size), '\0');
    if (Read(*e, 0, buf.data(), buf.size()) != static_cast<int64_t>(buf.size())) return false;
    out = std::move(buf);
    return true;
}

// Recomputes each payload's CRC in 1 MiB blocks and compares it with the index, reporting every
// bad entry rather than stopping at the first. A file without resources has no entries and yields
// true.
bool ResourceFile::Verify(std::vector<std::string>* problems) const {
    auto report = [&](const std::string& s) {
        if (problems) problems->push_back(s);
    };
    if (state_ == State::NoFile) {
        report(problem_.empty() ? "no file" : problem_);
        return false;
    }
    if (state_ == State::Damaged) {
        report("resource index damaged: " + problem_);
        return false;
    }
    bool ok = true;
    std::vector<char> buf(kCopyBlock);
    for (const ResourceEntry& e : entries_) {
        uint32_t crc = 0;
        uint64_t off = 0;
        bool readOk = true;
        while (off < e.size) {
            const int64_t r = Read(e, off, buf.data(), buf.size());
            // A result of 0 here means the file ended before the resource did.
            if (r <= 0) {
                readOk = false;
                break;
            }
            crc = Crc32(buf.data(), static_cast<size_t>(r), crc);
            off += static_cast<uint64_t>(r);
        }
        if (!readOk) {
            report(e.name + ": cannot read the payload");
            ok = false;
        } else if (crc != e.crc32) {
            report(e.name + ": payload checksum mismatch");
            ok = false;
        }
    }
    return ok;
}

// ---------------------------------------------------------------- writing

namespace {

// Copies len bytes from in@inOff to out@outOff; adds them to *crc when given.
void CopyRange(int in, uint64_t inOff, int out, uint64_t outOff, uint64_t len, std::vector<char>& buf, uint32_t* crc,
               const std::string& what, const std::string& outName) {
    uint64_t done = 0;
    while (done < len) {
        const size_t chunk = static_cast<size_t>(std::min<uint64_t>(len - done, buf.size()));
        ssize_t r = ::pread(in, buf.data(), chunk, static_cast<off_t>(inOff + done));
        if (r < 0) {
            if (errno == EINTR) continue;
            throw PlatformError("cannot read " + what + ": " + ErrnoText(errno));
        }
        // A short read throws, since the planned sizes were taken when the inputs were opened.
        if (r == 0) throw PlatformError("cannot read " + what + ": the file became shorter while packing");
        if (crc) *crc = Crc32(buf.data(), static_cast<size_t>(r), *crc);
        PwriteAll(out, buf.data(), static_cast<size_t>(r), outOff + done, outName);
        done += static_cast<uint64_t>(r);
    }
}

// Copies [0, len) keeping holes, so a sparse base stays sparse.
void CopyBase(int in, int out, uint64_t len, std::vector<char>& buf, const std::string& what,
              const std::string& outName) {
    // Finds each data run with SEEK_DATA and copies it to the same offset; skipped holes are never
    // written and read as zeros once later writes extend the output past them.
    uint64_t pos = 0;
    while (pos < len) {
        off_t data = ::lseek(in, static_cast<off_t>(pos), SEEK_DATA);
        if (data < 0) {
            if (errno == ENXIO) return;                                            // only a hole is left
            CopyRange(in, pos, out, pos, len - pos, buf, nullptr, what, outName);  // no hole support
            return;
        }
        if (static_cast<uint64_t>(data) >= len) return;
        // A failed SEEK_HOLE, or a result not past data, copies up to len, so each pass of the
        // loop moves pos forward.
        off_t hole = ::lseek(in, data, SEEK_HOLE);
        uint64_t end = hole < 0 ? len : std::min<uint64_t>(static_cast<uint64_t>(hole), len);
        if (end <= static_cast<uint64_t>(data)) end = len;
        CopyRange(in, static_cast<uint64_t>(data), out, static_cast<uint64_t>(data), end - static_cast<uint64_t>(data),
                  buf, nullptr, what, outName);
        pos = end;
    }
}

// Exactly one source is set: kept points into the input's entry list, so that ResourceFile must
// outlive the plan; fileFd is owned by PackPlan::payloadFds.
struct PlannedEntry {
    std::string name;
    const ResourceEntry* kept = nullptr;  // payload copied from the input
    int fileFd = -1;                      // or read from a payload file
    std::string filePath;
    uint64_t fileSize = 0;
};

// The output's resources in their order, with every payload file open.
struct PackPlan {
    std::vector<PlannedEntry> entries;
    std::vector<UniqueFd> payloadFds;
};

// The normalised names to add (with their payload files) and to remove; a
// name given twice or a missing one to remove is refused.
void CheckedNames(const ResourceFile& src, const std::string& inputPath,
                  const std::vector<std::pair<std::string, std::string>>& add, const std::vector<std::string>& remove,
                  std::vector<std::pair<std::string, std::string>>& adds, std::set<std::string>& removes) {
    // One set serves both lists, so a name that is both added and removed is refused as given
    // twice. Adding a name the input already has replaces it.
    std::set<std::string> names;
    for (const auto& [name, file] : add) {
        std::string n = NormalizeResourceName(name);
        if (!names.insert(n).second) throw PlatformError("resource " + n + " is given twice");
        adds.emplace_back(n, file);
    }
    for (const std::string& name : remove) {
        std::string n = NormalizeResourceName(name);
        if (!names.insert(n).second) throw PlatformError("resource " + n + " is given twice");
        if (!src.Exists(n)) throw PlatformError(inputPath + " has no resource " + n + " to remove");
        removes.insert(n);
    }
}

// Records the payload file's size at open time; CopyRange later throws if the file has become
// shorter.
void OpenPayload(PackPlan& plan, PlannedEntry& pe, const std::string& path) {
    UniqueFd fd(OpenRegularFile(path.c_str(), O_RDONLY));
    if (fd.get() < 0) {
        if (errno == EISDIR || errno == EINVAL)
            throw PlatformError(path + " (resource " + pe.name + ") is not a regular file");
        throw PlatformError("cannot open " + path + " (resource " + pe.name + "): " + ErrnoText(errno));
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) throw PlatformError("cannot read " + path + ": " + ErrnoText(errno));
    pe.fileFd = fd.get();
    pe.filePath = path;
    pe.fileSize = static_cast<uint64_t>(st.st_size);
    plan.payloadFds.push_back(std::move(fd));
}

// Kept and replaced resources in their place, new ones last; every payload
// file is opened here, before anything is written.
PackPlan PlanResources(const ResourceFile& src, const std::vector<std::pair<std::string, std::string>>& adds,
                       const std::set<std::string>& removes) {
    PackPlan plan;
    plan.payloadFds.reserve(adds.size());
    for (const ResourceEntry& e : src.Entries()) {
        if (removes.count(e.name)) continue;
        PlannedEntry pe;
        pe.name = e.name;
        // A name in adds replaces this entry in its place, taking its payload from the file.
        auto it = std::find_if(adds.begin(), adds.end(), [&](const auto& a) { return a.first == e.name; });
        if (it != adds.end()) OpenPayload(plan, pe, it->second);
        else pe.kept = &e;
        plan.entries.push_back(std::move(pe));
    }
    for (const auto& [n, file] : adds) {
        // Names the input already has were placed above as replacements.
        if (src.Exists(n)) continue;
        PlannedEntry pe;
        pe.name = n;
        OpenPayload(plan, pe, file);
        plan.entries.push_back(std::move(pe));
    }
    return plan;
}

// The file to write: the link's target when the output is a symbolic link.
std::string WriteTarget(const std::string& outputPath) {
    // Writing to the link's target keeps the link itself when the temporary file replaces the
    // target.
    if (!HostEntryInfo(outputPath).IsLink()) return outputPath;
    const std::string target = ResolvedHostPath(outputPath);
    if (target.empty()) throw PlatformError("cannot resolve " + outputPath + ": " + ErrnoText(errno));
    return target;
}

// Writes the planned payloads one after the other from `dataOffset` on; the
// index that describes them. `end` gets the offset after the last one.
std::string WritePayloads(const ResourceFile& src, const std::string& inputPath, const PackPlan& plan, int out,
                          const std::string& outName, uint64_t dataOffset, std::vector<char>& buf, uint64_t& end) {
    std::string index;
    uint64_t pos = dataOffset;
    for (const PlannedEntry& pe : plan.entries) {
        uint32_t crc = 0;
        uint64_t size = 0;
        // Kept payloads carry their stored CRC over unchanged; the CRC of a new payload is
        // computed while it is copied.
        if (pe.kept) {
            size = pe.kept->size;
            crc = pe.kept->crc32;
            CopyRange(src.Fd(), pe.kept->offset, out, pos, size, buf, nullptr,
                      inputPath + " (resource " + pe.name + ")", outName);
        } else {
            size = pe.fileSize;
            CopyRange(pe.fileFd, 0, out, pos, size, buf, &crc, pe.filePath, outName);
        }
        // Index entry: length byte, name, offset relative to dataOffset, size, CRC. For payloads
        // of 10 and 5 bytes with dataOffset 1000, the offsets are 0 and 10 and end becomes 1015,
        // where the index starts.
        index.push_back(static_cast<char>(pe.name.size()));
        index += pe.name;
        PutU64(index, pos - dataOffset);
        PutU64(index, size);
        PutU32(index, crc);
        pos += size;
    }
    end = pos;
    return index;
}

// Writes the index at `indexOffset`, the footer after it, and ends the file there.
void WriteIndexAndFooter(int out, const std::string& outName, size_t count, uint64_t dataOffset, uint64_t indexOffset,
                         const std::string& index) {
    PwriteAll(out, index.data(), index.size(), indexOffset, outName);

    // The same 48-byte layout Load reads; the footer CRC is taken while the footer holds its first
    // 36 bytes, before the magic is appended.
    std::string footer;
    PutU32(footer, kVersion);
    PutU32(footer, static_cast<uint32_t>(count));
    PutU64(footer, dataOffset);
    PutU64(footer, indexOffset);
    PutU64(footer, index.size());
    PutU32(footer, Crc32(index.data(), index.size()));
    PutU32(footer, Crc32(footer.data(), footer.size()));
    footer.append(kMagic, sizeof kMagic);
    const uint64_t end = indexOffset + index.size();
    PwriteAll(out, footer.data(), footer.size(), end, outName);
    // Ends the file right after the footer, as Load's check of indexOffset + indexSize + 48
    // against the file size requires.
    if (::ftruncate(out, static_cast<off_t>(end + footer.size())) != 0)
        throw PlatformError("cannot set the size of " + outName + ": " + ErrnoText(errno));
}

}  // namespace

void PackResources(const std::string& inputPath, const std::string& outputPath,
                   const std::vector<std::pair<std::string, std::string>>& add, const std::vector<std::string>& remove,
                   const PackedResourcesCheck& check) {
    // A damaged input is refused. An input without resources is packed with the whole file as its
    // base. Names are checked and every payload file is opened before the output is created, so a
    // bad name or an unreadable file throws before the output is touched.
    ResourceFile src;
    if (!src.Open(inputPath)) throw PlatformError(src.Problem());
    if (src.GetState() == ResourceFile::State::Damaged)
        throw PlatformError(inputPath + ": the resource index is damaged (" + src.Problem() + "); refusing to pack it");
    struct stat srcSt {};
    if (::fstat(src.Fd(), &srcSt) != 0) throw PlatformError("cannot read " + inputPath + ": " + ErrnoText(errno));

    std::vector<std::pair<std::string, std::string>> adds;
    std::set<std::string> removes;
    CheckedNames(src, inputPath, add, remove, adds, removes);
    const PackPlan plan = PlanResources(src, adds, removes);
    // The planned names and sizes reach check before any output file exists.
    if (check) {
        std::vector<std::pair<std::string, uint64_t>> result;
        for (const PlannedEntry& pe : plan.entries) result.emplace_back(pe.name, pe.kept ? pe.kept->size : pe.fileSize);
        check(result);
    }

    const std::string target = WriteTarget(outputPath);
    // The temporary file is created with mode 0600 and ends up with the input's permission bits;
    // sync is requested before the commit.
    AtomicFileWrite::Options options;
    options.createMode = 0600;
    options.exactMode = srcSt.st_mode & 0777;
    options.sync = true;
    AtomicFileWrite out(target, options);
    if (!out.valid()) throw PlatformError("cannot create a temporary file next to " + target + ": " + ErrnoText(errno));
    const std::string tmpl = out.TempPath();

    std::vector<char> buf(kCopyBlock);
    // BaseSize is either the whole input when it has no resources or the part that comes before
    // its old payloads.
    const uint64_t dataOffset = src.BaseSize();
    CopyBase(src.Fd(), out.fd(), dataOffset, buf, inputPath, tmpl);
    uint64_t indexOffset = 0;
    const std::string index = WritePayloads(src, inputPath, plan, out.fd(), tmpl, dataOffset, buf, indexOffset);
    WriteIndexAndFooter(out.fd(), tmpl, plan.entries.size(), dataOffset, indexOffset, index);
    std::string cause;
    if (!out.Commit(&cause)) throw PlatformError(cause);
}

}  // namespace plat
