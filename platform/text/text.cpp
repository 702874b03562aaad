/*
 * UTF-8 text helpers: trimming, ASCII and Unicode case mapping, case-blind comparison with a
 * matching key, integer parsing, %s formatting, and conversions among UTF-8, UTF-16, UTF-32 and
 * Windows code pages. DecodeOne is the shared strict decoder. Case mapping, CompareText,
 * NoCaseKey, IsValidUtf8, SanitizeUtf8 and Utf8ToUtf32 all step through text with it, so they
 * agree on which bytes are invalid. Non-ASCII case mapping uses a UTF-8 C locale created once on
 * first use, and the code page for unmarked 8-bit text is one process-wide atomic value.
 */
#include "platform/text/text.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <limits>
#include <clocale>
#include <cwctype>
#include <iconv.h>
#include <locale.h>

namespace plat {

namespace {

// Any byte up to 0x20 counts, so tabs, line breaks and NUL are trimmed and skipped like spaces;
// bytes of multibyte UTF-8 (0x80 and above) never are.
bool IsBlank(unsigned char c) { return c <= 0x20; }

// Decodes one code point at s[i]; invalid sequences give -1 and advance one byte.
int32_t DecodeOne(std::string_view s, size_t& i) {
    // The lead byte fixes the sequence length and the smallest code point that length may carry;
    // that minimum rejects overlong forms. Example: C0 80 decodes to 0, below the two-byte minimum
    // 0x80, so it is invalid.
    const auto b0 = static_cast<unsigned char>(s[i]);
    if (b0 < 0x80) {
        ++i;
        return b0;
    }
    int len = 0;
    int32_t cp = 0;
    int32_t min = 0;
    if ((b0 & 0xE0) == 0xC0) {
        len = 2;
        cp = b0 & 0x1F;
        min = 0x80;
    } else if ((b0 & 0xF0) == 0xE0) {
        len = 3;
        cp = b0 & 0x0F;
        min = 0x800;
    } else if ((b0 & 0xF8) == 0xF0) {
        len = 4;
        cp = b0 & 0x07;
        min = 0x10000;
    } else {
        // Every failure advances exactly one byte, so callers looping over the text resume at the
        // next byte and never stall.
        ++i;
        return -1;
    }
    if (i + len > s.size()) {
        ++i;
        return -1;
    }
    for (int k = 1; k < len; ++k) {
        const auto b = static_cast<unsigned char>(s[i + k]);
        if ((b & 0xC0) != 0x80) {
            ++i;
            return -1;
        }
        cp = (cp << 6) | (b & 0x3F);
    }
    // Example: F4 90 80 80 decodes to 0x110000 and fails the upper bound; ED A0 80 decodes to the
    // surrogate 0xD800 and fails too.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        ++i;
        return -1;
    }
    i += len;
    return cp;
}

locale_t Utf8Locale() {
    // Never the global locale: the plain "C" locale leaves non-ASCII letters unmapped.
    static locale_t loc = [] {
        // As a function-local static, the locale is created only once, even with concurrent first
        // calls. Both common spellings are tried, and a null result means UpperCp and LowerCp
        // leave non-ASCII code points unchanged.
        locale_t l = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
        if (!l) l = newlocale(LC_CTYPE_MASK, "C.utf8", static_cast<locale_t>(nullptr));
        return l;
    }();
    return loc;
}

template <typename Map>
std::string MapCase(std::string_view s, Map map) {
    std::string out;
    out.reserve(s.size());
    size_t i = 0;
    while (i < s.size()) {
        const size_t start = i;
        const int32_t cp = DecodeOne(s, i);
        if (cp < 0) {
            // Invalid bytes are copied as they are. A mapped code point may need a different
            // number of UTF-8 bytes, so the output length can differ from the input.
            out.append(s.substr(start, i - start));
            continue;
        }
        AppendUtf8(out, static_cast<char32_t>(map(cp)));
    }
    return out;
}

int32_t UpperCp(int32_t cp) {
    // ASCII maps without the locale, so ASCII results do not depend on whether a UTF-8 locale
    // exists.
    if (cp < 0x80) return (cp >= 'a' && cp <= 'z') ? cp - 32 : cp;
    locale_t l = Utf8Locale();
    return l ? static_cast<int32_t>(towupper_l(static_cast<wint_t>(cp), l)) : cp;
}

int32_t LowerCp(int32_t cp) {
    if (cp < 0x80) return (cp >= 'A' && cp <= 'Z') ? cp + 32 : cp;
    locale_t l = Utf8Locale();
    return l ? static_cast<int32_t>(towlower_l(static_cast<wint_t>(cp), l)) : cp;
}

template <typename T>
bool ParseInt(std::string_view s, T& out) {
    size_t i = 0;
    while (i < s.size() && IsBlank(static_cast<unsigned char>(s[i]))) ++i;
    bool neg = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
        neg = s[i] == '-';
        ++i;
    }
    int base = 10;
    if (i < s.size() && s[i] == '$') {
        base = 16;
        ++i;
    } else if (i + 1 < s.size() && s[i] == '0' && (s[i + 1] == 'x' || s[i + 1] == 'X')) {
        base = 16;
        i += 2;
    }
    // Empty or all-blank text fails here, and so does a sign or hex prefix with nothing after it.
    if (i >= s.size()) return false;
    // Accumulate as a negative magnitude so the type's minimum is reachable.
    using U = long long;
    const U limitNeg = static_cast<U>(std::numeric_limits<T>::min());
    const U limitPos = static_cast<U>(std::numeric_limits<T>::max());
    __int128 v = 0;
    for (; i < s.size(); ++i) {
        const char c = s[i];
        int d;
        // Any other character fails the whole parse, trailing blanks included; the letters a-f
        // count only after a hex prefix.
        if (c >= '0' && c <= '9') d = c - '0';
        else if (base == 16 && c >= 'a' && c <= 'f') d = c - 'a' + 10;
        else if (base == 16 && c >= 'A' && c <= 'F') d = c - 'A' + 10;
        else return false;
        v = v * base + d;
        // One past the maximum is allowed so that the type's minimum can be reached. For int,
        // "-2147483648" accumulates 2147483648, passes here and fits after negation, while
        // "2147483648" passes here but fails the range check below.
        if (v > static_cast<__int128>(limitPos) + 1) return false;
    }
    if (neg) v = -v;
    if (v < limitNeg || v > limitPos) return false;
    out = static_cast<T>(v);
    return true;
}

// Atomic, so SetWindowsCodePage and readers on other threads need no lock.
std::atomic<int> g_windowsCodePage{1252};

}  // namespace

std::string TrimLeft(std::string_view s) {
    size_t b = 0;
    while (b < s.size() && IsBlank(static_cast<unsigned char>(s[b]))) ++b;
    return std::string(s.substr(b));
}

std::string TrimRight(std::string_view s) {
    size_t e = s.size();
    while (e > 0 && IsBlank(static_cast<unsigned char>(s[e - 1]))) --e;
    return std::string(s.substr(0, e));
}

std::string Trim(std::string_view s) {
    size_t b = 0, e = s.size();
    while (b < e && IsBlank(static_cast<unsigned char>(s[b]))) ++b;
    while (e > b && IsBlank(static_cast<unsigned char>(s[e - 1]))) --e;
    return std::string(s.substr(b, e - b));
}

std::string UpperCaseAscii(std::string_view s) {
    // Bytes from 0x80 up are left untouched, so UTF-8 sequences pass through intact.
    std::string r(s);
    for (char& c : r)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    return r;
}

std::string LowerCaseAscii(std::string_view s) {
    std::string r(s);
    for (char& c : r)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    return r;
}

std::string AnsiUpperCase(std::string_view s) { return MapCase(s, UpperCp); }
std::string AnsiLowerCase(std::string_view s) { return MapCase(s, LowerCp); }

int CompareText(std::string_view a, std::string_view b) {
    // Code point by code point on the upper-cased values; invalid bytes compare as themselves
    // (offset above every code point so they never equal a valid one).
    size_t i = 0, j = 0;
    // ASCII on both sides compares as itself upper-cased.
    while (i < a.size() && i < b.size()) {
        const auto ca = static_cast<unsigned char>(a[i]), cb = static_cast<unsigned char>(b[i]);
        // While both bytes are ASCII they compare upper-cased without decoding. The first
        // non-ASCII byte on either side hands over to the decoding loop, at a code-point boundary
        // in both texts.
        if ((ca | cb) >= 0x80) break;
        const int ua = ca >= 'a' && ca <= 'z' ? ca - 32 : ca, ub = cb >= 'a' && cb <= 'z' ? cb - 32 : cb;
        // Upper-casing decides how letters order against symbols: "a" becomes 0x41 and sorts
        // before "_" at 0x5F.
        if (ua != ub) return ua < ub ? -1 : 1;
        ++i;
    }
    // Both texts have consumed the same ASCII prefix, so j starts at i; from here the two indices
    // may advance by different byte counts.
    j = i;
    while (i < a.size() && j < b.size()) {
        size_t si = i, sj = j;
        int32_t ca = DecodeOne(a, i);
        int32_t cb = DecodeOne(b, j);
        // Example: an invalid byte 0xFF gives 0x2000FF, which is above every code point up to
        // 0x10FFFF.
        int64_t va = ca < 0 ? 0x200000 + static_cast<unsigned char>(a[si]) : UpperCp(ca);
        int64_t vb = cb < 0 ? 0x200000 + static_cast<unsigned char>(b[sj]) : UpperCp(cb);
        if (va != vb) return va < vb ? -1 : 1;
    }
    // When one text runs out first, the shorter text, a prefix of the other under these rules,
    // sorts first.
    if (i < a.size()) return 1;
    if (j < b.size()) return -1;
    return 0;
}

bool SameText(std::string_view a, std::string_view b) { return CompareText(a, b) == 0; }

std::string NoCaseKey(std::string_view s) {
    // The values CompareText compares, one after the other: a code point as
    // its upper-case UTF-8, an invalid byte as 0xFF and the byte (0xFF never
    // starts or continues UTF-8, so no two value sequences share a key).
    // An ASCII start is copied whole and upper-cased in place.
    std::string key(s);
    size_t i = 0;
    for (; i < s.size(); ++i) {
        const auto b = static_cast<unsigned char>(s[i]);
        if (b >= 0x80) break;
        if (b >= 'a' && b <= 'z') key[i] = static_cast<char>(b - 32);
    }
    if (i == s.size()) return key;
    key.resize(i);
    while (i < s.size()) {
        const auto b = static_cast<unsigned char>(s[i]);
        if (b < 0x80) {
            key += static_cast<char>(b >= 'a' && b <= 'z' ? b - 32 : b);
            ++i;
            continue;
        }
        const size_t start = i;
        const int32_t cp = DecodeOne(s, i);
        if (cp < 0) {
            // Example: a lone byte 0x80 becomes the two bytes FF 80 in the key.
            key += '\xFF';
            key += s[start];
            continue;
        }
        AppendUtf8(key, static_cast<char32_t>(UpperCp(cp)));
    }
    return key;
}

int StrToIntDef(std::string_view s, int def) {
    int v;
    // Out-of-range text falls back to the default: "2147483648" gives def, not a wrapped value.
    return ParseInt<int>(s, v) ? v : def;
}

int64_t StrToInt64Def(std::string_view s, int64_t def) {
    long long v;
    return ParseInt<long long>(s, v) ? static_cast<int64_t>(v) : def;
}

std::string IntToStr(int64_t v) { return std::to_string(v); }

std::string FormatText(std::string_view fmt, const std::vector<std::string>& values) {
    std::string out;
    out.reserve(fmt.size() + 32);
    size_t next = 0;
    for (size_t i = 0; i < fmt.size(); ++i) {
        // Only a '%' directly followed by 's' is a slot. next keeps counting past the values, so
        // extra slots add nothing. Example: "%%s" with {"x"} gives "%x", because the first '%' is
        // copied as a literal.
        if (fmt[i] == '%' && i + 1 < fmt.size() && fmt[i + 1] == 's') {
            if (next < values.size()) out += values[next];
            ++next;
            ++i;
        } else {
            out += fmt[i];
        }
    }
    return out;
}

void AppendUtf8(std::string& out, char32_t cp) {
    // Surrogates and values above U+10FFFF are written as U+FFFD. Example: U+00E9 takes the
    // two-byte branch, where 0xC0 | 0x03 gives C3 and 0x80 | 0x29 gives A9.
    if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

std::string Utf16ToUtf8(std::u16string_view s) {
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
        char32_t c = s[i];
        if (c >= 0xD800 && c <= 0xDBFF) {
            // A high surrogate joins only an immediately following low surrogate. Example: D83D
            // DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
            if (i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
                c = 0x10000 + ((c - 0xD800) << 10) + (s[i + 1] - 0xDC00);
                ++i;
            } else {
                c = 0xFFFD;
            }
        } else if (c >= 0xDC00 && c <= 0xDFFF) {
            c = 0xFFFD;
        }
        AppendUtf8(out, c);
    }
    return out;
}

std::u32string Utf8ToUtf32(std::string_view s) {
    std::u32string out;
    out.reserve(s.size());
    size_t i = 0;
    while (i < s.size()) {
        const int32_t cp = DecodeOne(s, i);
        // Each invalid byte becomes its own U+FFFD, since DecodeOne advances one byte per failure.
        out += cp < 0 ? U'\uFFFD' : static_cast<char32_t>(cp);
    }
    return out;
}

std::u16string Utf8ToUtf16(std::string_view s) {
    std::u16string out;
    out.reserve(s.size());
    for (char32_t c : Utf8ToUtf32(s)) {
        // Example: 0x1F600 minus 0x10000 is 0xF600; its top ten bits 0x3D give D83D and its low
        // ten bits 0x200 give DE00.
        if (c >= 0x10000) {
            c -= 0x10000;
            out += static_cast<char16_t>(0xD800 + (c >> 10));
            out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
        } else {
            out += static_cast<char16_t>(c);
        }
    }
    return out;
}

std::string Utf16LeBytes(std::u16string_view s, bool withNul) {
    std::string bytes;
    bytes.reserve((s.size() + 1) * 2);
    for (char16_t u : s) {
        bytes += static_cast<char>(u & 0xFF);
        bytes += static_cast<char>(u >> 8);
    }
    if (withNul) bytes.append(2, '\0');
    return bytes;
}

std::string Utf32ToUtf8(std::u32string_view s) {
    std::string out;
    out.reserve(s.size());
    for (char32_t c : s) AppendUtf8(out, c);
    return out;
}

bool IsValidUtf8(std::string_view s) {
    size_t i = 0;
    while (i < s.size())
        if (DecodeOne(s, i) < 0) return false;
    return true;
}

std::string SanitizeUtf8(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    size_t i = 0;
    while (i < s.size()) {
        const size_t start = i;
        const int32_t cp = DecodeOne(s, i);
        // Valid sequences are copied byte for byte; each invalid byte becomes one U+FFFD.
        if (cp < 0) AppendUtf8(out, 0xFFFD);
        else out.append(s.substr(start, i - start));
    }
    return out;
}

void SetWindowsCodePage(int codePage) { g_windowsCodePage = codePage; }
int WindowsCodePage() { return g_windowsCodePage; }

std::string DecodeCodePage(std::string_view bytes, int codePage) {
    // iconv names the code page with a CP prefix, so 1251 gives "CP1251". When iconv cannot open
    // that converter, the bytes are read as lenient UTF-8.
    const std::string name = "CP" + std::to_string(codePage);
    iconv_t cd = ::iconv_open("UTF-8", name.c_str());
    if (cd == reinterpret_cast<iconv_t>(-1)) return SanitizeUtf8(bytes);
    std::string out;
    out.reserve(bytes.size() * 2);
    char* in = const_cast<char*>(bytes.data());
    size_t inLeft = bytes.size();
    char buf[4096];
    // A converter may hold a character back (1258 waits for a combining
    // accent): flushed at a bad byte and at the end.
    const auto flush = [&] {
        char* o = buf;
        size_t oLeft = sizeof buf;
        ::iconv(cd, nullptr, nullptr, &o, &oLeft);
        out.append(buf, static_cast<size_t>(o - buf));
    };
    while (inLeft > 0) {
        char* o = buf;
        size_t oLeft = sizeof buf;
        // iconv advances in, inLeft and o past what it converted, so each round appends the bytes
        // it produced. E2BIG only means the buffer filled, and the loop goes on with a fresh
        // buffer.
        const size_t r = ::iconv(cd, &in, &inLeft, &o, &oLeft);
        out.append(buf, static_cast<size_t>(o - buf));
        if (r != static_cast<size_t>(-1) || errno == E2BIG) continue;
        // EILSEQ: a byte without a character; EINVAL: a lead byte cut off at the end.
        flush();
        out += "\xEF\xBF\xBD";
        // Each bad byte is replaced and skipped, and conversion resumes at the next byte.
        ++in;
        --inLeft;
    }
    // Emits any character the converter still holds after the last input byte.
    flush();
    ::iconv_close(cd);
    return out;
}

}  // namespace plat
