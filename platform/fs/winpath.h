#pragma once
// Helpers on Windows-form paths ("C:\dir\file.ext"). Only "\" and ":" delimit;
// std::filesystem never sees these texts ("\" is a name character on Linux).
// All of them work on bytes: in UTF-8 no multi-byte sequence contains "\", ":"
// or ".", so non-ASCII names pass through unchanged.
#include <string>
#include <string_view>

namespace plat {

constexpr char PathDelim = '\\';
constexpr char DriveDelim = ':';

std::string ExtractFilePath(std::string_view path);   // "C:\a\b.txt" -> "C:\a\", "C:x" -> "C:", "x" -> ""
std::string ExtractFileDir(std::string_view path);    // "C:\a\b.txt" -> "C:\a", "C:\b.txt" -> "C:\"
std::string ExtractFileName(std::string_view path);   // "C:\a\b.txt" -> "b.txt"
std::string ExtractFileExt(std::string_view path);    // "C:\a\b.txt" -> ".txt", "C:\a.b\c" -> ""
std::string ExtractFileDrive(std::string_view path);  // "D:\V" -> "D:", "\\srv\sh\x" -> "\\srv\sh", "\V" -> ""
std::string IncludeTrailingPathDelimiter(std::string_view path);  // "" -> "\"
std::string ExcludeTrailingPathDelimiter(std::string_view path);  // one delimiter only: "C:\" -> "C:"
// Replaces the extension (from the last "." after the last "\" or ":"), or
// appends ext when there is none.
std::string ChangeFileExt(std::string_view path, std::string_view ext);
// True when s[index] is "\" (false past the end).
bool IsPathDelimiter(std::string_view s, size_t index);

}  // namespace plat
