#pragma once
// Internals of the model-file reader and writer: little-endian field helpers,
// the bounded byte source every read goes through, and the file helpers.
#include "dwx/klasadwx.h"

#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

namespace dwx::detail {

// --- little-endian fields -------------------------------------------------

inline std::uint16_t GetU16(const unsigned char* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
inline std::int16_t GetI16(const unsigned char* p) { return static_cast<std::int16_t>(GetU16(p)); }
inline std::uint32_t GetU24(const unsigned char* p) {
    return std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16);
}
inline std::uint32_t GetU32(const unsigned char* p) {
    return std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16) | (std::uint32_t(p[3]) << 24);
}
inline std::int32_t GetI32(const unsigned char* p) { return static_cast<std::int32_t>(GetU32(p)); }
inline float GetF32(const unsigned char* p) {
    const std::uint32_t u = GetU32(p);
    float f;
    std::memcpy(&f, &u, 4);
    return f;
}
inline double GetF64(const unsigned char* p) {
    const std::uint64_t u = std::uint64_t(GetU32(p)) | (std::uint64_t(GetU32(p + 4)) << 32);
    double d;
    std::memcpy(&d, &u, 8);
    return d;
}

inline unsigned char* PutU8(unsigned char* p, std::uint8_t v) {
    *p = v;
    return p + 1;
}
inline unsigned char* PutU16(unsigned char* p, std::uint16_t v) {
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
    return p + 2;
}
inline unsigned char* PutI16(unsigned char* p, std::int16_t v) { return PutU16(p, static_cast<std::uint16_t>(v)); }
inline unsigned char* PutU24(unsigned char* p, std::uint32_t v) {
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
    p[2] = static_cast<unsigned char>(v >> 16);
    return p + 3;
}
inline unsigned char* PutU32(unsigned char* p, std::uint32_t v) {
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
    p[2] = static_cast<unsigned char>(v >> 16);
    p[3] = static_cast<unsigned char>(v >> 24);
    return p + 4;
}
inline unsigned char* PutI32(unsigned char* p, std::int32_t v) { return PutU32(p, static_cast<std::uint32_t>(v)); }
inline unsigned char* PutF32(unsigned char* p, float f) {
    std::uint32_t u;
    std::memcpy(&u, &f, 4);
    return PutU32(p, u);
}
inline unsigned char* PutF64(unsigned char* p, double d) {
    std::uint64_t u;
    std::memcpy(&u, &d, 8);
    p = PutU32(p, static_cast<std::uint32_t>(u));
    return PutU32(p, static_cast<std::uint32_t>(u >> 32));
}

// --- the bounded byte source ----------------------------------------------

// Bytes of one file or memory block whose size is known up front. Every read
// is checked against the bytes left, so callers can compare a count with
// Remaining() before allocating anything for it.
class ByteSource {
public:
    ByteSource(const unsigned char* data, std::size_t size);
    ByteSource(std::FILE* file, std::uint64_t size);  // file positioned at 0
    ByteSource(const ByteSource&) = delete;
    ByteSource& operator=(const ByteSource&) = delete;

    std::uint64_t Remaining() const { return remaining_; }
    // True when `count` items of at least `unit` bytes each can still follow.
    bool Fits(std::uint64_t count, std::uint64_t unit) const { return count <= remaining_ / unit; }
    // The next n bytes, valid until the next call; nullptr when fewer are left
    // or the file read falls short.
    const unsigned char* Span(std::size_t n);
    bool Skip(std::uint64_t n);

private:
    const unsigned char* mem_ = nullptr;
    std::FILE* file_ = nullptr;
    std::uint64_t remaining_ = 0;
    std::unique_ptr<unsigned char[]> scratch_;
    std::size_t scratchSize_ = 0;
};

// Parses everything after the version byte of a version 201 to 204 file into
// `fresh`, a newly constructed object. False on any truncation or
// inconsistency; `fresh` is then to be thrown away.
bool ParseBody(ByteSource& src, std::uint8_t version, KlasaDwx& fresh);

// A byte buffer that is not zero-filled before it is written.
struct Buffer {
    std::unique_ptr<unsigned char[]> data;
    std::size_t size = 0;
};

// Validates the model for layout 202, 203 or 204 (`family`) and encodes it
// with version byte `family`. Out-of-range index messages go to `notify`.
bool EncodeModel(const KlasaDwx& model, unsigned family, const KlasaDwx::OutOfRangeNotifier& notify, Buffer& out);

// --- files ----------------------------------------------------------------

// Opens a regular file for reading; nullptr for anything else. `size` gets
// its length.
std::FILE* OpenRegularFile(const std::filesystem::path& path, std::uint64_t& size);

// Replaces the content of the file at `path` (or creates it) with the bytes
// given, through a temporary file beside it and a rename. False, with the
// target untouched and no temporary file left, on any failure.
bool ReplaceFileAtomically(const std::filesystem::path& path, const unsigned char* data, std::size_t size);
// The same for the existing regular file `name` in the folder open at
// folderFd, whose status the caller read: no path is looked up again.
bool ReplaceFileAt(int folderFd, const std::string& name, const struct stat& status, const unsigned char* data,
                   std::size_t size);

}  // namespace dwx::detail
