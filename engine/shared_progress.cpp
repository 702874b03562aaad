// The two named progress blocks and the writes that keep them current.
//
// Choices made here:
// - The percent byte is floor(100 * (done + current) / total), computed in
//   128-bit integers (exact, unlike double), clamped to 0..100, and 0 while
//   the total is 0 or less, so that no reader sees 100 % before a run starts.
// - A status text is cut to 1023 bytes on a UTF-8 character boundary (and at
//   an embedded NUL); the rest of its field is NUL.
// - The number fields are parsed only within their 256 bytes: any process of
//   the same user can write the blocks.
// - A block that could not be had (no space for it in /dev/shm, its lock
//   kept by a stopped process, ...) is not published and drops the writes;
//   the run goes on, and the debugger output says why, once.
// - A block no other run holds is zeroed when it is opened (a killed run
//   leaves its own behind), and its name goes when the program ends, by any
//   way out but SIGKILL; one that another run holds is shared and left to
//   it (plat::SharedMemory).
#include <charconv>
#include <cstring>

#include "engine/myfileop.h"
#include "platform/app/app.h"

MMFile UpdateProgressFile;
MMFile DbInstallFile;

bool MMFile::Create(const std::string& baseName, int size) {
    Release();
    Size = size;
    Position = 0;
    if (size > 0 && Mapping.Open(plat::SharedMemoryName(baseName), static_cast<size_t>(size))) {
        View = Mapping.Data();
        Cursor = View;
        return true;
    }
    plat::OutputDebugString("Shared progress block " + baseName + " is not available (" + Mapping.Error() +
                            "); its progress is not published");
    return false;
}

void MMFile::Release() {
    Mapping.Close();
    View = nullptr;
    Cursor = nullptr;
    Position = 0;
}

void MMFile::WriteAt(int offset, const void* data, int count) {
    Position = 0;
    if (!Cursor || offset < 0 || count < 0 || offset > Size || count > Size - offset) return;
    std::memcpy(Cursor + offset, data, static_cast<size_t>(count));
    Position = offset + count;
}

void MMFile::ReadAt(int offset, void* data, int count) const {
    if (count <= 0) return;
    if (!Cursor || offset < 0 || offset > Size || count > Size - offset) {
        std::memset(data, 0, static_cast<size_t>(count));
        return;
    }
    std::memcpy(data, Cursor + offset, static_cast<size_t>(count));
}

namespace {

const char kUpdateProgressName[] = "CAD_UpdateProgress";
const char kDbInstallName[] = "CAD_DbInstall";

// A number field: decimal text up to its first NUL, within the field; 0 when
// it is not a number.
int64_t ParseNumberField(const char (&field)[kNumberField]) {
    const size_t len = strnlen(field, kNumberField);
    int64_t value = 0;
    const auto res = std::from_chars(field, field + len, value);
    if (res.ec != std::errc() || res.ptr != field + len) return 0;
    return value;
}

void PutNumber(char (&field)[kNumberField], int64_t value) {
    std::memset(field, 0, sizeof field);
    const std::string text = Int64ToAnsiText(value);
    std::memcpy(field, text.data(), text.size());
}

// The status text into a zeroed field: at most 1023 bytes, never splitting a
// UTF-8 character, and nothing from an embedded NUL on.
void PutStatusText(char (&field)[kStatusTextField], const std::string& text) {
    std::memset(field, 0, sizeof field);
    size_t len = strnlen(text.c_str(), text.size());
    if (len > kStatusTextField - 1) {
        len = kStatusTextField - 1;
        // Step back over continuation bytes to the start of the cut character.
        while (len > 0 && (static_cast<unsigned char>(text[len]) & 0xC0) == 0x80) --len;
    }
    std::memcpy(field, text.data(), len);
}

uint8_t Percent(int64_t total, int64_t done, int64_t current) {
    if (total <= 0) return 0;
    const __int128 q = static_cast<__int128>(done) + current;
    if (q <= 0) return 0;
    const __int128 p = q * 100 / total;
    return static_cast<uint8_t>(p > 100 ? 100 : p);
}

}  // namespace

void CreateSharedProgressBlocks() {
    UpdateProgressFile.Create(kUpdateProgressName, kUpdateProgressSize);
    DbInstallFile.Create(kDbInstallName, kDbInstallSize);
}

void ReleaseSharedProgressBlocks() {
    for (MMFile* block : {&DbInstallFile, &UpdateProgressFile}) {
        block->Mapping.Unlink();
        block->Release();
    }
}

std::string Int64ToAnsiText(int64_t value) {
    char buf[24];
    const auto res = std::to_chars(buf, buf + sizeof buf, value);
    return std::string(buf, res.ptr);
}

void MyFileOp::InitSharedProgress(const int64_t& total, const int64_t& done, const std::string& text) {
    char totalField[kNumberField];
    char doneField[kNumberField];
    PutNumber(totalField, total);
    PutNumber(doneField, done);
    DbInstallFile.WriteAt(0, totalField, kNumberField);
    DbInstallFile.WriteAt(kNumberField, doneField, kNumberField);

    const uint8_t zero = 0;
    UpdateProgressFile.WriteAt(0, &zero, 1);
    char status[kStatusTextField];
    PutStatusText(status, text);
    UpdateProgressFile.WriteAt(1, status, kStatusTextField);
}

void MyFileOp::UpdateSharedProgress(const int64_t& current, const std::string& text, const bool& commit) {
    char totalField[kNumberField];
    char doneField[kNumberField];
    DbInstallFile.ReadAt(0, totalField, kNumberField);
    DbInstallFile.ReadAt(kNumberField, doneField, kNumberField);
    const int64_t total = ParseNumberField(totalField);
    const int64_t done = ParseNumberField(doneField);

    char status[kStatusTextField];
    UpdateProgressFile.ReadAt(1, status, kStatusTextField);
    status[kStatusTextField - 1] = '\0';  // whatever another writer left there
    if (!text.empty()) PutStatusText(status, text);

    const uint8_t percent = Percent(total, done, current);
    UpdateProgressFile.WriteAt(0, &percent, 1);
    UpdateProgressFile.WriteAt(1, status, kStatusTextField);

    if (commit) {
        int64_t sum = 0;
        if (__builtin_add_overflow(done, current, &sum)) sum = current < 0 ? INT64_MIN : INT64_MAX;
        PutNumber(doneField, sum);
        DbInstallFile.WriteAt(0, totalField, kNumberField);
        DbInstallFile.WriteAt(kNumberField, doneField, kNumberField);
    }
}
