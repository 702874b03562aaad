// Fuzz target over the reader of the resources appended to an executable: the
// footer and the index. The input is read as a whole file, and once more with
// the footer's magic and both checksums made to match, so that the checks
// behind them are reached too. Beyond "no crash, no undefined behaviour":
// every entry of a valid index lies inside the file, is found by its name and
// reads back in full.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "platform/resources/resources.h"

namespace {

constexpr size_t kFooter = 48;

// One in-memory file, reused by every input; nothing is left on disk.
int MemoryFile() {
    static const int fd = ::memfd_create("fuzz_resources", MFD_CLOEXEC);
    return fd;
}

uint64_t GetU64(const unsigned char* p) {
    uint64_t v = 0;
    for (int i = 7; i >= 0; --i) v = (v << 8) | p[i];
    return v;
}

void PutU32(unsigned char* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}

void Check(const std::string& bytes) {
    const int fd = MemoryFile();
    if (fd < 0) __builtin_trap();
    if (::ftruncate(fd, 0) != 0 || ::pwrite(fd, bytes.data(), bytes.size(), 0) != static_cast<ssize_t>(bytes.size()))
        __builtin_trap();
    plat::ResourceFile file;
    if (!file.Open("/proc/self/fd/" + std::to_string(fd))) __builtin_trap();
    if (file.GetState() != plat::ResourceFile::State::Valid) {
        if (!file.Entries().empty()) __builtin_trap();
        return;
    }
    if (file.BaseSize() > bytes.size()) __builtin_trap();
    for (const plat::ResourceEntry& e : file.Entries()) {
        if (e.offset < file.BaseSize() || e.offset > bytes.size() || e.size > bytes.size() - e.offset) __builtin_trap();
        if (file.Find(e.name) != &e) __builtin_trap();
        std::string payload;
        if (!file.ReadAll(e.name, payload) || payload != bytes.substr(e.offset, e.size)) __builtin_trap();
        char tail[4];
        file.Read(e, e.size > 2 ? e.size - 2 : 0, tail, sizeof tail);
    }
    file.Verify();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string bytes(reinterpret_cast<const char*>(data), size);
    Check(bytes);
    if (size < kFooter) return 0;

    auto* f = reinterpret_cast<unsigned char*>(bytes.data()) + size - kFooter;
    std::memcpy(f + 40, "DBIRSRC1", 8);
    const uint64_t indexOffset = GetU64(f + 16);
    const uint64_t indexSize = GetU64(f + 24);
    const uint64_t body = size - kFooter;
    if (indexOffset <= body && indexSize <= body - indexOffset)
        PutU32(f + 32, plat::Crc32(bytes.data() + indexOffset, static_cast<size_t>(indexSize)));
    PutU32(f + 36, plat::Crc32(f, 36));
    Check(bytes);
    return 0;
}
