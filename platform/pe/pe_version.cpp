/*
 * Finds and reads the version resource of a PE image through a ByteSource, and looks up values
 * inside it. Image reads the headers and section table, then serves RVA reads confined to one
 * section's raw data. ReadVersionBlock walks three directory levels to RT_VERSION's first name and
 * first language, then copies the block. QueryValue descends the node tree along a backslash path
 * with ASCII-case-insensitive keys. ReadVersionString chains file, block, first translation and
 * "\StringFileInfo\<hex>\<name>". Every read is bounds-checked, and every failure yields nullopt
 * rather than an exception.
 */
#include "platform/pe/pe_version.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "platform/fs/fdio.h"

// This file is also compiled on its own into the fuzz target (with clang), so
// it depends on nothing else of ours but the plain descriptor helpers.

namespace plat::pe {

namespace {

// A version block is at most 65,535 bytes: its length field is 16 bits.
constexpr uint32_t kMaxBlock = 0xFFFF;
// The resource type ID of version resources.
constexpr uint16_t kRtVersion = 16;
// Real images have a few dozen sections at most; this bounds the scan of a
// damaged header (the field is 16 bits anyway).
constexpr uint32_t kMaxSections = 96;

// Little-endian reads from byte pointers, with no alignment requirement.
uint16_t U16(const unsigned char* p) { return uint16_t(p[0] | (p[1] << 8)); }
uint32_t U32(const unsigned char* p) {
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

// These are VirtualAddress, SizeOfRawData and PointerToRawData, read from offsets 12, 16 and 20 of
// each 40-byte section header.
struct Section {
    uint32_t va = 0, rawSize = 0, rawPtr = 0;
};

class Image {
public:
    explicit Image(const ByteSource& src) : src_(src) {}

    // Fills resourceRva and sections_. ReadRva finds nothing until this has succeeded.
    bool ReadHeaders(uint32_t& resourceRva) {
        unsigned char b[64];
        if (!src_.Read(0, b, 64) || b[0] != 'M' || b[1] != 'Z') return false;
        // e_lfanew is widened to 64 bits, so pe + 24 and the later offsets cannot wrap.
        const uint64_t pe = U32(b + 0x3C);
        unsigned char h[24];
        if (!src_.Read(pe, h, sizeof h) || std::memcmp(h, "PE\0\0", 4) != 0) return false;
        // NumberOfSections and SizeOfOptionalHeader sit at offsets 6 and 20 of the header that
        // follows the signature.
        const uint32_t nsec = U16(h + 6);
        const uint32_t optSize = U16(h + 20);
        const uint64_t opt = pe + 24;
        unsigned char m[2];
        if (!src_.Read(opt, m, 2)) return false;
        uint32_t countAt = 0, dirsAt = 0;
        // The optional header's magic decides where the directory count and the directories lie:
        // 92/96 in PE32, 108/112 in PE32+.
        switch (U16(m)) {
        case 0x10B:
            countAt = 92;
            dirsAt = 96;
            break;  // PE32
        case 0x20B:
            countAt = 108;
            dirsAt = 112;
            break;  // PE32+
        default: return false;
        }
        // The resource directory is entry 2: it must lie inside the optional header.
        if (optSize < dirsAt + 3 * 8) return false;
        unsigned char c[4];
        // A count of 2 or less means there is no resource entry.
        if (!src_.Read(opt + countAt, c, 4) || U32(c) <= 2) return false;
        unsigned char d[8];
        if (!src_.Read(opt + dirsAt + 2 * 8, d, 8)) return false;
        resourceRva = U32(d);
        if (resourceRva == 0 || U32(d + 4) == 0) return false;
        if (nsec == 0 || nsec > kMaxSections) return false;
        // The section table follows the optional header by its declared size, not the standard
        // size for the magic.
        const uint64_t secAt = opt + optSize;
        for (uint32_t i = 0; i < nsec; ++i) {
            unsigned char s[40];
            if (!src_.Read(secAt + uint64_t(i) * 40, s, 40)) return false;
            sections_.push_back(Section{U32(s + 12), U32(s + 16), U32(s + 20)});
        }
        return true;
    }

    // Reads n bytes at an RVA; they must lie inside one section's raw data.
    bool ReadRva(uint64_t rva, void* dst, size_t n) const {
        // The first section whose raw data holds the whole range wins; a range crossing a
        // section's raw end fails. For example, with va 0x1000 and rawSize 0x200, reading 16 bytes
        // at 0x11F0 fails (rel 0x1F0, only 0x10 left).
        for (const Section& s : sections_) {
            if (rva < s.va) continue;
            const uint64_t rel = rva - s.va;
            if (rel >= s.rawSize || n > s.rawSize - rel) continue;
            return src_.Read(uint64_t(s.rawPtr) + rel, dst, n);
        }
        return false;
    }

private:
    const ByteSource& src_;
    std::vector<Section> sections_;
};

struct DirEntry {
    uint32_t name = 0;
    uint32_t offset = 0;
    // High bit set: the offset names a subdirectory; clear: a data entry. Offsets are relative to
    // the resource root.
    bool IsDir() const { return (offset & 0x80000000u) != 0; }
    uint32_t Target() const { return offset & 0x7FFFFFFFu; }
};

// The entries of the directory at root + rel.
bool ReadDirectory(const Image& img, uint32_t root, uint32_t rel, std::vector<DirEntry>& out) {
    unsigned char h[16];
    if (!img.ReadRva(uint64_t(root) + rel, h, 16)) return false;
    // Named and ID counts are summed, and each entry is read separately through ReadRva. A failure
    // part-way leaves out partly filled.
    const uint32_t n = uint32_t(U16(h + 12)) + U16(h + 14);
    out.clear();
    for (uint32_t i = 0; i < n; ++i) {
        unsigned char e[8];
        if (!img.ReadRva(uint64_t(root) + rel + 16 + uint64_t(i) * 8, e, 8)) return false;
        out.push_back(DirEntry{U32(e), U32(e + 4)});
    }
    return true;
}

// Rounds up to a multiple of 4: 13 gives 16, and 16 stays 16.
uint32_t Align4(uint32_t v) { return (v + 3u) & ~3u; }

// One node of the version tree, located inside [0, limit) of the block.
struct Node {
    uint32_t at = 0, end = 0;  // the node's bytes
    uint16_t valueLength = 0, type = 0;
    std::u16string key;
    uint32_t valueAt = 0;
    uint32_t childrenAt = 0;
};

bool ParseNode(std::string_view b, uint32_t at, uint32_t limit, Node& n) {
    // The node must fit its 6-byte header inside [at, limit), and limit must lie within b.
    if (limit > b.size() || at > limit || limit - at < 6) return false;
    const auto* p = reinterpret_cast<const unsigned char*>(b.data());
    const uint32_t len = U16(p + at);
    // wLength must cover at least the header and stay within the parent's limit, so children never
    // overrun their parent.
    if (len < 6 || len > limit - at) return false;
    n.at = at;
    n.end = at + len;
    n.valueLength = U16(p + at + 2);
    n.type = U16(p + at + 4);
    n.key.clear();
    uint32_t k = at + 6;
    for (;;) {
        // The key is scanned in whole units. A key with no NUL inside its node fails the parse.
        if (n.end - k < 2) return false;  // the key must end inside its node
        const char16_t c = char16_t(U16(p + k));
        k += 2;
        if (c == 0) break;
        n.key.push_back(c);
    }
    // The value starts at the next 4-byte boundary after the key's NUL, clamped to the node's end.
    n.valueAt = std::min(Align4(k), n.end);
    // A text length counts UTF-16 units and anything else counts bytes: a text with valueLength 4
    // spans 8 bytes. Either is clamped to the node's end.
    uint64_t valueBytes = n.type == 1 ? uint64_t(n.valueLength) * 2 : n.valueLength;
    if (valueBytes > n.end - n.valueAt) valueBytes = n.end - n.valueAt;
    n.childrenAt = std::min<uint32_t>(Align4(uint32_t(n.valueAt + valueBytes)), n.end);
    return true;
}

// Only ASCII letters are folded; every other unit must match exactly.
char16_t FoldAscii(char16_t c) { return (c >= u'A' && c <= u'Z') ? char16_t(c + 32) : c; }

bool SameKey(std::u16string_view a, std::u16string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (FoldAscii(a[i]) != FoldAscii(b[i])) return false;
    }
    return true;
}

// UTF-8 -> UTF-16 for path components (ASCII in practice).
std::u16string Widen(std::string_view s) {
    // Lead bytes choose 1 to 4 byte sequences when enough bytes follow; otherwise one byte becomes
    // U+FFFD. Code points above 0xFFFF become a surrogate pair: U+1F600 gives D83D DE00.
    std::u16string out;
    for (size_t i = 0; i < s.size();) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        char32_t cp = 0xFFFD;
        size_t n = 1;
        if (c < 0x80) cp = c;
        else if ((c >> 5) == 6 && i + 1 < s.size()) {
            cp = ((c & 0x1Fu) << 6) | (s[i + 1] & 0x3F);
            n = 2;
        } else if ((c >> 4) == 14 && i + 2 < s.size()) {
            cp = ((c & 0x0Fu) << 12) | ((s[i + 1] & 0x3Fu) << 6) | (s[i + 2] & 0x3F);
            n = 3;
        } else if ((c >> 3) == 30 && i + 3 < s.size()) {
            cp = ((c & 0x07u) << 18) | ((s[i + 1] & 0x3Fu) << 12) | ((s[i + 2] & 0x3Fu) << 6) | (s[i + 3] & 0x3F);
            n = 4;
        }
        i += n;
        if (cp >= 0x10000 && cp <= 0x10FFFF) {
            cp -= 0x10000;
            out.push_back(char16_t(0xD800 + (cp >> 10)));
            out.push_back(char16_t(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(char16_t(cp));
        }
    }
    return out;
}

void AppendUtf8(std::string& out, char32_t cp) {
    // Picks the sequence length by range: under 0x80 one byte, under 0x800 two, under 0x10000
    // three, else four.
    if (cp < 0x80) {
        out.push_back(char(cp));
    } else if (cp < 0x800) {
        out.push_back(char(0xC0 | (cp >> 6)));
        out.push_back(char(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(char(0xE0 | (cp >> 12)));
        out.push_back(char(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(char(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(char(0xF0 | (cp >> 18)));
        out.push_back(char(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(char(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(char(0x80 | (cp & 0x3F)));
    }
}

// UTF-16LE bytes up to the first NUL unit -> UTF-8; lone surrogates -> U+FFFD.
std::string NarrowUntilNul(const unsigned char* p, uint32_t bytes) {
    std::string out;
    // A trailing odd byte is ignored, because a unit needs i + 1 < bytes.
    for (uint32_t i = 0; i + 1 < bytes; i += 2) {
        char32_t c = U16(p + i);
        if (c == 0) break;
        // A high surrogate followed by a low one combines: D83D DE00 gives U+1F600, and i skips
        // the low unit. A high surrogate with no low after it gives U+FFFD, and the next unit is
        // read on its own.
        if (c >= 0xD800 && c <= 0xDBFF && i + 3 < bytes) {
            const char32_t lo = U16(p + i + 2);
            if (lo >= 0xDC00 && lo <= 0xDFFF) {
                c = 0x10000 + ((c - 0xD800) << 10) + (lo - 0xDC00);
                i += 2;
            } else {
                c = 0xFFFD;
            }
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = 0xFFFD;
        }
        AppendUtf8(out, c);
    }
    return out;
}

}  // namespace

bool MemorySource::Read(uint64_t off, void* dst, size_t n) const {
    // The test is written as n > size - off, so off + n cannot overflow. A zero-length read at off
    // == size succeeds without copying.
    if (off > bytes_.size() || n > bytes_.size() - off) return false;
    if (n != 0) std::memcpy(dst, bytes_.data() + off, n);
    return true;
}

namespace {

class FileSource : public ByteSource {
public:
    FileSource(int fd, uint64_t size) : fd_(fd), size_(size) {}
    uint64_t Size() const override { return size_; }
    // Retries on EINTR and continues after short reads. It fails on an error or on r == 0, for
    // example when the file has shrunk since its size was taken.
    bool Read(uint64_t off, void* dst, size_t n) const override {
        if (off > size_ || n > size_ - off) return false;
        auto* out = static_cast<char*>(dst);
        while (n > 0) {
            const ssize_t r = ::pread(fd_, out, n, off_t(off));
            if (r < 0 && errno == EINTR) continue;
            if (r <= 0) return false;
            out += r;
            off += uint64_t(r);
            n -= size_t(r);
        }
        return true;
    }

private:
    int fd_;
    uint64_t size_;
};

}  // namespace

std::optional<std::string> ReadVersionBlock(const ByteSource& src) {
    Image img(src);
    uint32_t root = 0;
    if (!img.ReadHeaders(root)) return std::nullopt;

    // Level 1: the type RT_VERSION (named entries come first and are skipped).
    std::vector<DirEntry> entries;
    // The root directory lies at offset 0 from the resource RVA.
    if (!ReadDirectory(img, root, 0, entries)) return std::nullopt;
    const DirEntry* type = nullptr;
    for (const DirEntry& e : entries) {
        // Entries with the high bit in their name are named and skipped; the first ID entry equal
        // to 16 is taken.
        if ((e.name & 0x80000000u) == 0 && e.name == kRtVersion) {
            type = &e;
            break;
        }
    }
    if (type == nullptr || !type->IsDir()) return std::nullopt;
    // Level 2: the first name; level 3: its first language, a data entry.
    if (!ReadDirectory(img, root, type->Target(), entries) || entries.empty() || !entries[0].IsDir())
        return std::nullopt;
    // entries[0].Target() is evaluated before ReadDirectory clears the vector, so reusing entries
    // is sound. The third level must be a data entry, not a directory.
    if (!ReadDirectory(img, root, entries[0].Target(), entries) || entries.empty() || entries[0].IsDir())
        return std::nullopt;
    unsigned char leaf[16];
    // The data entry holds OffsetToData, Size, CodePage and a reserved field, 4 bytes each.
    if (!img.ReadRva(uint64_t(root) + entries[0].Target(), leaf, 16)) return std::nullopt;
    const uint32_t dataRva = U32(leaf);  // an RVA, not relative to the root
    const uint32_t size = U32(leaf + 4);
    if (size < 6) return std::nullopt;
    // The copy is capped at 65,535 bytes, and the whole slice must lie within one section's raw
    // data.
    std::string block(std::min(size, kMaxBlock), '\0');
    if (!img.ReadRva(dataRva, block.data(), block.size())) return std::nullopt;
    const uint32_t len = U16(reinterpret_cast<const unsigned char*>(block.data()));
    // The block's own wLength trims anything after it: a Size of 0x400 with wLength 0x3B4 keeps
    // 0x3B4 bytes.
    if (len < 6 || len > block.size()) return std::nullopt;
    block.resize(len);
    return block;
}

std::optional<std::string> ReadVersionBlockFromFile(const std::string& hostPath) {
    // A FIFO or device under a library's name must not stall start-up.
    const plat::UniqueFd fd = plat::OpenRegularForReading(hostPath);
    if (!fd.valid()) return std::nullopt;
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) return std::nullopt;
    // The size is taken once from fstat; FileSource rejects any read beyond it.
    FileSource src(fd.get(), uint64_t(st.st_size));
    return ReadVersionBlock(src);
}

std::optional<std::string> QueryValue(std::string_view block, std::string_view path) {
    Node node;
    // The root is parsed against the whole block, capped at 65,535. Each path component then
    // selects one of the current node's children.
    if (!ParseNode(block, 0, uint32_t(std::min<size_t>(block.size(), kMaxBlock)), node)) return std::nullopt;
    size_t pos = 0;
    while (pos < path.size()) {
        // Leading and repeated backslashes are skipped, so "\\A\\\\B" walks A then B. An empty
        // path returns the root's value.
        if (path[pos] == '\\') {
            ++pos;
            continue;
        }
        size_t next = path.find('\\', pos);
        if (next == std::string_view::npos) next = path.size();
        const std::u16string want = Widen(path.substr(pos, next - pos));
        pos = next;
        bool found = false;
        uint32_t at = node.childrenAt;
        Node child;
        // Children are scanned in order, each at the 4-aligned end of the previous one. The first
        // case-insensitive match wins, and a malformed child ends the scan as not found.
        while (at < node.end && ParseNode(block, at, node.end, child)) {
            if (SameKey(child.key, want)) {
                found = true;
                break;
            }
            at = Align4(child.end);
        }
        if (!found) return std::nullopt;
        node = child;
    }
    const auto* p = reinterpret_cast<const unsigned char*>(block.data());
    if (node.type == 1) {
        // The stated length of a text is not trusted: the text runs to its
        // node's end and stops at its first NUL.
        return NarrowUntilNul(p + node.valueAt, node.end - node.valueAt);
    }
    // A non-text value is valueLength bytes, clamped to the node's end.
    const uint32_t n = std::min<uint32_t>(node.valueLength, node.end - node.valueAt);
    return std::string(block.substr(node.valueAt, n));
}

std::optional<uint32_t> FirstTranslation(std::string_view block) {
    const auto v = QueryValue(block, "\\VarFileInfo\\Translation");
    if (!v || v->size() < 4) return std::nullopt;
    const uint32_t raw = U32(reinterpret_cast<const unsigned char*>(v->data()));
    // Bytes 09 04 B0 04 read as raw 0x04B00409, and swapping the halves gives 0x040904B0, so the
    // language lands in the high half.
    return (raw >> 16) | (raw << 16);
}

std::optional<std::string> ReadVersionString(const std::string& hostPath, std::string_view name) {
    const auto block = ReadVersionBlockFromFile(hostPath);
    if (!block) return std::nullopt;
    const auto tr = FirstTranslation(*block);
    if (!tr) return std::nullopt;
    char hex[9];
    // Eight lowercase hex digits, "040904b0" for that example; SameKey's folding lets it match a
    // table key written in upper case.
    std::snprintf(hex, sizeof hex, "%08x", *tr);
    std::string path = "\\StringFileInfo\\";
    path += hex;
    path += '\\';
    path += name;
    return QueryValue(*block, path);
}

}  // namespace plat::pe
