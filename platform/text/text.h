#pragma once
// Text helpers on UTF-8 std::string (the system's text type on this platform).
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace plat {

// Removes leading and trailing characters <= U+0020.
std::string Trim(std::string_view s);
std::string TrimLeft(std::string_view s);
std::string TrimRight(std::string_view s);

// ASCII letters only.
std::string UpperCaseAscii(std::string_view s);
std::string LowerCaseAscii(std::string_view s);

// Unicode-aware, one code point at a time (simple mapping); invalid bytes pass through.
std::string AnsiUpperCase(std::string_view s);
std::string AnsiLowerCase(std::string_view s);

// Compare without regard to case (Unicode-aware): <0, 0, >0.
int CompareText(std::string_view a, std::string_view b);
bool SameText(std::string_view a, std::string_view b);
// A key that is equal for two texts exactly when SameText calls them equal,
// for hashed or sorted look-ups without regard to case.
std::string NoCaseKey(std::string_view s);
// Functor for ordered containers keyed without regard to case.
struct NoCaseLess {
    using is_transparent = void;
    bool operator()(std::string_view a, std::string_view b) const { return CompareText(a, b) < 0; }
};

// Leading blanks, optional sign, "$" or "0x" hex, then digits to the end;
// anything else or a value outside the type's range gives the default.
int StrToIntDef(std::string_view s, int def);
int64_t StrToInt64Def(std::string_view s, int64_t def);
std::string IntToStr(int64_t v);

// Fills each "%s" left to right; values are never rescanned; any other "%"
// stays literal; missing values fill "".
std::string FormatText(std::string_view fmt, const std::vector<std::string>& values);

// Encoding conversions. Lone surrogates and bad bytes become U+FFFD.
std::string Utf16ToUtf8(std::u16string_view s);
std::u16string Utf8ToUtf16(std::string_view s);
// UTF-16 code units as little-endian bytes, with a NUL unit behind when asked.
std::string Utf16LeBytes(std::u16string_view s, bool withNul = false);
std::string Utf32ToUtf8(std::u32string_view s);
std::u32string Utf8ToUtf32(std::string_view s);
// Decodes UTF-8 leniently: invalid sequences become U+FFFD.
std::string SanitizeUtf8(std::string_view s);
// True when every sequence is well-formed UTF-8 (no overlong forms, no
// surrogates, nothing above U+10FFFF).
bool IsValidUtf8(std::string_view s);
void AppendUtf8(std::string& out, char32_t cp);

// The Windows code page of the user's language, in which 8-bit text that is
// not UTF-8 is read (a file saved on Windows without a byte-order mark).
// 1252 until the start-up sets it; one value for the whole process.
void SetWindowsCodePage(int codePage);
int WindowsCodePage();

// Bytes in a Windows code page (1250, 1251, 932 ...) as UTF-8, through iconv.
// A byte the code page does not map becomes U+FFFD; a code page iconv does
// not know reads as lenient UTF-8.
std::string DecodeCodePage(std::string_view bytes, int codePage);

}  // namespace plat
