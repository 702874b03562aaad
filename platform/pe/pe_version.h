#pragma once
// Reads the version resource (VS_VERSIONINFO) of PE files (.exe, .dll), PE32
// and PE32+. Every offset and length read from the file is checked against
// the file's size before use; a file that is no PE or has no version block
// gives no block.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace plat::pe {

// Random access to the bytes of a file or of a buffer.
class ByteSource {
public:
    virtual ~ByteSource() = default;
    virtual uint64_t Size() const = 0;
    // Exactly n bytes at off into dst; false when they are not all there.
    virtual bool Read(uint64_t off, void* dst, size_t n) const = 0;
};

class MemorySource : public ByteSource {
public:
    explicit MemorySource(std::string_view bytes) : bytes_(bytes) {}
    uint64_t Size() const override { return bytes_.size(); }
    bool Read(uint64_t off, void* dst, size_t n) const override;

private:
    std::string_view bytes_;
};

// The version block of an image: the first RT_VERSION resource (first name,
// first language), as its bytes. nullopt when there is none or the file is
// malformed.
std::optional<std::string> ReadVersionBlock(const ByteSource& src);
// The same for a host file, read with pread.
std::optional<std::string> ReadVersionBlockFromFile(const std::string& hostPath);

// A value of a version block by its path, e.g. "\VarFileInfo\Translation"
// or "\StringFileInfo\040904b0\FileVersion"; path components match without
// regard to case. Binary values (wType 0) come back as their bytes; text
// values as UTF-8, cut at the first NUL. nullopt when the path is not there.
std::optional<std::string> QueryValue(std::string_view block, std::string_view path);

// The first translation of the block with its halves swapped (language in the
// high half), e.g. 0x040904b0; nullopt without a translation table.
std::optional<uint32_t> FirstTranslation(std::string_view block);

// The string value "name" of the first translation (StringFileInfo\%08x\name);
// nullopt when the file has no such value.
std::optional<std::string> ReadVersionString(const std::string& hostPath, std::string_view name);

}  // namespace plat::pe
