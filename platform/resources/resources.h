#pragma once
// Named resources appended to an executable file.
//
// File layout (all integers little-endian):
//
//   [base: the executable as linked][payload 1][payload 2]...[index][footer]
//
// Footer: the last 48 bytes of the file.
//   off size field
//     0   4  version           1
//     4   4  entry count       number of index entries
//     8   8  data offset       where the first payload starts = size of the base
//    16   8  index offset      where the index starts
//    24   8  index size        bytes of the index; index offset + index size
//                              + 48 must equal the file size
//    32   4  index CRC-32      of the index bytes
//    36   4  footer CRC-32     of footer bytes 0..35
//    40   8  magic             "DBIRSRC1"
//
// Index: `entry count` entries back to back, nothing else:
//     1 byte   name length L (1..255)
//     L bytes  name: printable ASCII (0x21..0x7E) except '=' and lower-case
//              letters; names are unique
//     8 bytes  payload offset, relative to the data offset
//     8 bytes  payload size (0 allowed)
//     4 bytes  payload CRC-32
//   Every payload lies within [data offset, index offset).
//
// CRC-32: the IEEE/zlib one (reflected polynomial 0xEDB88320, initial value
// and final xor 0xFFFFFFFF); "123456789" gives 0xCBF43926.
//
// Reading checks the footer (magic, footer CRC, version, the offsets against
// the file size) and the index (CRC, bounds, names); it never reads a payload,
// since archives reach hundreds of megabytes. Payload CRCs are checked only
// by Verify (the packer's `verify`). A file without the magic has no
// resources; one whose footer or index fails a check is "damaged" and also
// has no resources.
//
// Names match without regard to ASCII case: stored upper-case, looked up
// upper-cased. A resource of size 0 exists; only a missing one does not.
//
// Writing always produces a new file (temporary file in the target's folder,
// then rename): a running executable cannot be opened for writing (ETXTBSY),
// and readers that hold the old file open keep seeing it. `strip` drops
// appended data, so resources must be appended after every strip step.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/fs/fdio.h"

namespace plat {

uint32_t Crc32(const void* data, size_t n, uint32_t crc = 0);

struct ResourceEntry {
    std::string name;     // upper-case
    uint64_t offset = 0;  // absolute offset in the file
    uint64_t size = 0;
    uint32_t crc32 = 0;  // of the payload; checked only by Verify
};

class ResourceFile {
public:
    enum class State {
        NoFile,   // not opened, or the file could not be opened
        None,     // no footer: a file without resources
        Valid,    // footer and index check out
        Damaged,  // a footer magic is there but a check failed: no resources
    };

    ResourceFile() = default;
    ~ResourceFile();
    ResourceFile(const ResourceFile&) = delete;
    ResourceFile& operator=(const ResourceFile&) = delete;

    // Opens a file and reads its index; false when the file cannot be opened
    // (or is not a regular file). A file without a valid footer opens with no
    // resources (State() tells None from Damaged).
    bool Open(const std::string& hostPath);
    void Close();
    // The running program's own file: /proc/self/exe, opened once per process
    // (it keeps giving the running image even after the file was replaced).
    static ResourceFile& Self();
    // Tests point Self() at another file; "" goes back to /proc/self/exe.
    // The object Self() returns stays the same; only its content changes, so
    // this must not race with readers.
    static void OverrideSelf(const std::string& hostPath);

    State GetState() const { return state_; }
    // Why the file is Damaged or could not be opened; "" otherwise.
    const std::string& Problem() const { return problem_; }

    const std::vector<ResourceEntry>& Entries() const { return entries_; }
    const ResourceEntry* Find(std::string_view name) const;
    bool Exists(std::string_view name) const { return Find(name) != nullptr; }
    // Reads up to n bytes of a resource from an offset within it; returns the
    // count read (0 at or past its end), -1 on error.
    int64_t Read(const ResourceEntry& e, uint64_t offsetInResource, void* buf, size_t n) const;
    // Whole resource into memory (for small ones); false when missing or unreadable.
    bool ReadAll(std::string_view name, std::string& out) const;
    // Checks every payload against its checksum. A Damaged file fails; a file
    // without resources passes. Each failure adds a line to `problems`.
    bool Verify(std::vector<std::string>* problems = nullptr) const;
    // Size of the file without the appended resources.
    uint64_t BaseSize() const { return baseSize_; }
    // The open file (for copying payloads without a buffer); -1 when not open.
    int Fd() const { return fd_.get(); }

private:
    bool Load();

    UniqueFd fd_;
    State state_ = State::NoFile;
    std::string problem_;
    uint64_t baseSize_ = 0;
    std::vector<ResourceEntry> entries_;
};

// The stored form of a name: ASCII letters upper-cased. Throws PlatformError
// when it is empty, longer than 255 bytes or holds a character outside
// printable ASCII or '='.
std::string NormalizeResourceName(std::string_view name);

// Writes a copy of `inputPath` to `outputPath` (temporary file in the output's
// folder + rename; the two may be the same file) with the resources of the
// input, minus `remove`, plus/replaced by `add` (name -> payload file host
// path). Kept and replaced resources keep their place; new ones go last.
// The output gets the input's permission bits. Holes in the base are kept.
// Throws PlatformError on failure (the output is then left as it was),
// also when the input's footer is damaged, a name to remove is missing, or
// a name is given twice. `check`, when given, sees the resources the output
// would carry (name, size; in their order) once every payload file is open
// and before anything is written; it refuses them by throwing.
using PackedResourcesCheck = std::function<void(const std::vector<std::pair<std::string, uint64_t>>&)>;
void PackResources(const std::string& inputPath, const std::string& outputPath,
                   const std::vector<std::pair<std::string, std::string>>& add,
                   const std::vector<std::string>& remove = {}, const PackedResourcesCheck& check = {});

}  // namespace plat
