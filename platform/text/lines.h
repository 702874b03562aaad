#pragma once
// Text decoding with byte-order-mark detection, and the line splitter that
// string lists and INI files use.
#include <string>
#include <string_view>
#include <vector>

namespace plat {

// The Windows code page of the user's language, in which 8-bit text that is
// not UTF-8 is read (a file saved on Windows without a byte-order mark).
// 1252 until the start-up sets it; one value for the whole process.
void SetWindowsCodePage(int codePage);
int WindowsCodePage();

// Bytes in a Windows code page (1250, 1251, 932 ...) as UTF-8, through iconv.
// A byte the code page does not map becomes U+FFFD; a code page iconv does
// not know reads as lenient UTF-8.
std::string DecodeCodePage(std::string_view bytes, int codePage);

// EF BB BF: UTF-8 (mark removed); FF FE / FE FF: UTF-16LE/BE (odd last byte
// dropped); no mark: UTF-8 when the whole text is valid UTF-8, else the text
// in `codePage` (the process's WindowsCodePage() without one). Never throws.
std::string DecodeText(std::string_view bytes);
std::string DecodeText(std::string_view bytes, int codePage);

// Splits at CRLF, CR or LF; a final terminator adds no line; lines are not trimmed.
std::vector<std::string> SplitLines(std::string_view text);

// DecodeText + SplitLines.
std::vector<std::string> LinesFromBytes(std::string_view bytes);

// Reads a regular file at a host path (a FIFO or folder counts as unreadable).
// Returns false when it cannot be read.
bool ReadHostFile(const std::string& hostPath, std::string& bytes);
bool LoadLinesFromHostFile(const std::string& hostPath, std::vector<std::string>& lines);

}  // namespace plat
