/*
 * Splits and rebuilds Windows-form path texts with plain string searches and never touches the
 * file system. Each function finds the last "\" or ":" (and, for extensions, the last "." among
 * them) through one shared helper, then slices the text around it. The functions share no state
 * and can be called in any order; every result is a new string.
 */
#include "platform/fs/winpath.h"

namespace plat {

namespace {

// Index of the last character of `chars` in s, or npos.
size_t LastOf(std::string_view s, std::string_view chars) { return s.find_last_of(chars); }

}  // namespace

// The bounds test comes first, so an index at or past the end gives false instead of reading
// outside the text.
bool IsPathDelimiter(std::string_view s, size_t index) { return index < s.size() && s[index] == PathDelim; }

std::string ExtractFilePath(std::string_view path) {
    // ":" counts as a delimiter, so "C:x" yields "C:"; adding 1 keeps the delimiter in the result.
    const size_t i = LastOf(path, "\\:");
    return i == std::string_view::npos ? std::string() : std::string(path.substr(0, i + 1));
}

std::string ExtractFileDir(std::string_view path) {
    size_t i = LastOf(path, "\\:");
    if (i == std::string_view::npos) return {};
    // Keep the delimiter of a root ("C:\", "\") but drop the one before a name.
    size_t len = i + 1;
    // For "C:\a\b.txt", i=4 and path[3]='a', so len=4 gives "C:\a". For "C:\b.txt", i=2 and
    // path[1]=':', so the "\" stays and gives "C:\". For "\x", i=0 keeps "\".
    if (path[i] == PathDelim && i > 0 && path[i - 1] != PathDelim && path[i - 1] != DriveDelim) len = i;
    return std::string(path.substr(0, len));
}

std::string ExtractFileName(std::string_view path) {
    const size_t i = LastOf(path, "\\:");
    return std::string(i == std::string_view::npos ? path : path.substr(i + 1));
}

std::string ExtractFileExt(std::string_view path) {
    // Dots and delimiters are searched together, so a dot in a folder name is not taken: in
    // "C:\a.b\c" the last hit is the "\" at index 6, which gives "".
    const size_t i = LastOf(path, ".\\:");
    if (i == std::string_view::npos || path[i] != '.') return {};
    return std::string(path.substr(i));
}

std::string ExtractFileDrive(std::string_view path) {
    if (path.size() >= 2 && path[1] == DriveDelim) return std::string(path.substr(0, 2));
    // For "\\srv\sh\x", the server search from index 2 finds index 5, the share search from 6
    // finds 8, and substr(0,8) gives "\\srv\sh".
    if (path.size() >= 2 && path[0] == PathDelim && path[1] == PathDelim) {
        // "\\server\share": up to (not including) the delimiter after the share.
        const size_t server = path.find(PathDelim, 2);
        // With no "\" after the server name, the whole text is the drive.
        if (server == std::string_view::npos) return std::string(path);
        const size_t share = path.find(PathDelim, server + 1);
        return std::string(share == std::string_view::npos ? path : path.substr(0, share));
    }
    return {};
}

std::string IncludeTrailingPathDelimiter(std::string_view path) {
    std::string r(path);
    // An empty text becomes "\", and only a missing delimiter is added, so an existing one is
    // never doubled.
    if (r.empty() || r.back() != PathDelim) r += PathDelim;
    return r;
}

std::string ExcludeTrailingPathDelimiter(std::string_view path) {
    if (!path.empty() && path.back() == PathDelim) path.remove_suffix(1);
    return std::string(path);
}

std::string ChangeFileExt(std::string_view path, std::string_view ext) {
    const size_t i = LastOf(path, ".\\:");
    // The extension test is the same as in ExtractFileExt, so "a.b\c" with ".x" gives "a.b\c.x",
    // because the dot in the folder is kept.
    std::string r(i == std::string_view::npos || path[i] != '.' ? path : path.substr(0, i));
    r += ext;
    return r;
}

}  // namespace plat
