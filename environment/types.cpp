/*
 * Fills in the shared tables. A word maps to a database type by its index in a word list, and each
 * type maps to the product groups that take it. Dates are scanned from "year-month-day" text with
 * a scanf-like integer reader. Byte counts become megabyte text with the process-wide separators
 * of FormatSettings.
 */
#include "environment/types.h"

#include <climits>

EDatabaseType DatabaseTypeFromName(const std::string& word) {
    static const char* const kWords[] = {"TILES", "INTERIOR", "CABINETS", "HHD", "WALLS", "MATERIALS", "DB_MATERIALS"};
    // The match is exact and case-sensitive; the index is the enum value, because kWords follows
    // dtTiles..dtDbMaterials as 0..6.
    for (int i = 0; i < 7; ++i)
        if (word == kWords[i]) return static_cast<EDatabaseType>(i);
    return dtUnknown;
}

EProductGroupVec GetProductGroupsForDatabaseType(EDatabaseType type) {
    switch (type) {
    case dtTiles: return {pgPro, pgLumetra, pgBrenfold};
    case dtInterior: return {pgPro, pgBrenfold, pgLumetra};
    case dtCabinets:
    case dtHhd: return {pgPro, pgBrenfold};
    case dtWalls:
    case dtMaterials:
    case dtDbMaterials: return {pgPro, pgLumetra, pgBrenfold};
    default: return {};
    }
}

// Tiles, interior, cabinets and HHD (0..3) are the primary types.
bool IsPrimaryDatabaseType(EDatabaseType type) { return type >= dtTiles && type <= dtHhd; }

namespace {

// One "%d" (width 0: unlimited) of a scanf-style scan: blanks skipped first,
// an optional sign counting toward the width, then at least one digit.
// A value outside the 32-bit range ends the scan instead of wrapping.
bool ScanInt(const std::string& s, size_t& i, int width, int& out) {
    while (i < s.size() && (s[i] == ' ' || (s[i] >= '\t' && s[i] <= '\r'))) ++i;
    size_t j = i;
    int used = 0;
    auto room = [&] { return width == 0 || used < width; };
    bool neg = false;
    if (j < s.size() && room() && (s[j] == '+' || s[j] == '-')) {
        neg = s[j] == '-';
        ++j;
        ++used;
    }
    long long v = 0;
    bool digits = false;
    while (j < s.size() && room() && s[j] >= '0' && s[j] <= '9') {
        v = v * 10 + (s[j] - '0');
        // The scan stops once v passes INT_MAX + 1, so v never overflows; INT_MAX + 1 itself is
        // let through so that "-2147483648" parses.
        if (v > static_cast<long long>(INT_MAX) + 1) return false;
        digits = true;
        ++j;
        ++used;
    }
    if (!digits) return false;
    if (neg) v = -v;
    if (v < INT_MIN || v > INT_MAX) return false;
    out = static_cast<int>(v);
    i = j;
    return true;
}

}  // namespace

TDatabaseDate ParseDatabaseDate(const std::string& text) {
    TDatabaseDate d;
    size_t i = 0;
    // Each failing step returns the parts read so far, the rest staying 0: "5-123-4" gives Year 5,
    // Month 12 (width 2) and Day 0, because "3" is not "-".
    if (!ScanInt(text, i, 0, d.Year)) return d;
    if (i >= text.size() || text[i] != '-') return d;
    ++i;
    if (!ScanInt(text, i, 2, d.Month)) return d;
    if (i >= text.size() || text[i] != '-') return d;
    ++i;
    ScanInt(text, i, 2, d.Day);
    return d;
}

TFormatSettings& FormatSettings() {
    static TFormatSettings settings;
    return settings;
}

std::string FormatSizeInMegabytes(const int64_t& bytes) {
    // Tenths of a megabyte, rounded half away from zero, in exact integers
    // (bytes * 10 overflows 64 bits).
    __int128 magnitude = bytes;
    const bool negative = magnitude < 0;
    if (negative) magnitude = -magnitude;
    // Adding 2^19, half of 2^20, before the shift rounds to the nearest tenth: 1,572,864 bytes
    // give 15 tenths ("1.5"), while 1,100,000 bytes give 10 tenths ("1", since a zero fraction is
    // not printed).
    const __int128 tenths = (magnitude * 10 + (__int128(1) << 19)) >> 20;
    const __int128 whole = tenths / 10;
    const int fraction = static_cast<int>(tenths % 10);

    std::string digits;
    __int128 w = whole;
    do {
        digits.insert(digits.begin(), static_cast<char>('0' + static_cast<int>(w % 10)));
        w /= 10;
    } while (w > 0);
    std::string out;
    for (size_t k = 0; k < digits.size(); ++k) {
        // A separator goes before every group of three digits counted from the right: 1234 gives
        // "1,234".
        if (k > 0 && (digits.size() - k) % 3 == 0) out += FormatSettings().ThousandSeparator;
        out += digits[k];
    }
    if (fraction != 0) {
        out += FormatSettings().DecimalSeparator;
        out += static_cast<char>('0' + fraction);
    }
    // A negative size that rounds to zero prints "0" with no sign.
    if (negative && tenths != 0) out.insert(out.begin(), '-');
    return out;
}
