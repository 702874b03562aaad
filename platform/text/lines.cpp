/*
 * Turns raw bytes into UTF-8 text and lines. DecodeText settles one encoding for the whole input:
 * a byte-order mark first, then whole-text UTF-8 validity, then the process's Windows code page.
 * SplitLines then cuts the decoded text into lines. ReadHostFile fills a byte string from a
 * regular file through an owned descriptor, and LoadLinesFromHostFile chains read, decode and
 * split.
 */
#include "platform/text/lines.h"

#include "platform/fs/fdio.h"
#include "platform/text/text.h"

namespace plat {

namespace {

std::string DecodeUtf16(std::string_view b, bool bigEndian) {
    std::u16string u;
    u.reserve(b.size() / 2);
    // Each unit needs two bytes, so an odd last byte is dropped. Example: the bytes 41 00 read
    // little-endian give unit 0x0041; read big-endian they give 0x4100.
    for (size_t i = 0; i + 1 < b.size(); i += 2) {
        const auto lo = static_cast<unsigned char>(b[i]);
        const auto hi = static_cast<unsigned char>(b[i + 1]);
        u += static_cast<char16_t>(bigEndian ? (lo << 8) | hi : (hi << 8) | lo);
    }
    return Utf16ToUtf8(u);
}

}  // namespace

std::string DecodeText(std::string_view bytes) { return DecodeText(bytes, WindowsCodePage()); }

std::string DecodeText(std::string_view bytes, int codePage) {
    if (bytes.size() >= 3 && bytes.substr(0, 3) == "\xEF\xBB\xBF") return SanitizeUtf8(bytes.substr(3));
    if (bytes.size() >= 2 && bytes.substr(0, 2) == "\xFF\xFE") return DecodeUtf16(bytes.substr(2), false);
    if (bytes.size() >= 2 && bytes.substr(0, 2) == "\xFE\xFF") return DecodeUtf16(bytes.substr(2), true);
    // One decision for the whole text: a file is written in one encoding.
    if (IsValidUtf8(bytes)) return std::string(bytes);
    return DecodeCodePage(bytes, codePage);
}

std::vector<std::string> SplitLines(std::string_view text) {
    std::vector<std::string> lines;
    size_t start = 0;
    size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        if (c == '\r' || c == '\n') {
            lines.emplace_back(text.substr(start, i - start));
            // A CR directly followed by LF is one terminator, so "a\r\nb" gives two lines, not an
            // empty line between them.
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
            start = ++i;
        } else {
            ++i;
        }
    }
    // Empty text gives no lines; text after the last terminator becomes the final line.
    if (start < text.size()) lines.emplace_back(text.substr(start));
    return lines;
}

std::vector<std::string> LinesFromBytes(std::string_view bytes) { return SplitLines(DecodeText(bytes)); }

bool ReadHostFile(const std::string& hostPath, std::string& bytes) {
    struct stat status {};
    return ReadHostFile(hostPath, bytes, status);
}

bool ReadHostFile(const std::string& hostPath, std::string& bytes, struct stat& status) {
    bytes.clear();
    // A FIFO under the expected name must not stall us.
    const UniqueFd fd = OpenRegularForReading(hostPath);
    // The status comes from the opened descriptor, so it describes the same file that is read
    // below.
    if (!fd.valid() || ::fstat(fd.get(), &status) != 0) return false;
    // Room for the whole file: one read where the size holds.
    if (status.st_size > 0) bytes.reserve(static_cast<size_t>(status.st_size) + 1);
    bool ok = true;
    char buf[65536];
    for (;;) {
        const int64_t n = ReadSome(fd.get(), buf, sizeof buf);
        if (n < 0) {
            ok = false;
            break;
        }
        if (n == 0) break;
        bytes.append(buf, static_cast<size_t>(n));
    }
    // A read error drops the partial bytes, so the caller gets all of the file or nothing.
    if (!ok) bytes.clear();
    return ok;
}

bool LoadLinesFromHostFile(const std::string& hostPath, std::vector<std::string>& lines) {
    std::string bytes;
    if (!ReadHostFile(hostPath, bytes)) {
        lines.clear();
        return false;
    }
    lines = LinesFromBytes(bytes);
    return true;
}

}  // namespace plat
