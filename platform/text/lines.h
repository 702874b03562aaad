#pragma once
// Text decoding with byte-order-mark detection, and the line splitter that
// string lists and INI files use.
#include <sys/stat.h>

#include <string>
#include <string_view>
#include <vector>

namespace plat {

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
// The same, with the status of the file that was read (from its open descriptor).
bool ReadHostFile(const std::string& hostPath, std::string& bytes, struct stat& status);
bool LoadLinesFromHostFile(const std::string& hostPath, std::vector<std::string>& lines);

}  // namespace plat
