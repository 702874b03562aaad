#include "platform/registry/registry.h"

#include "platform/text/lines.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/fs/prefix.h"

namespace plat {

namespace {

constexpr std::string_view kHeader = "WINE REGISTRY Version 2";
constexpr std::string_view kProcessorKey = "HARDWARE\\DESCRIPTION\\System\\CentralProcessor\\0";

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::string_view TrimBlanks(std::string_view s) {
    while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
    while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
    return s;
}

// Splits a key path at "\" into `parts` (cleared first); false when a
// component is empty (the path empty, or a leading, trailing or doubled "\").
bool SplitPathInto(std::string_view path, std::vector<std::string_view>& parts) {
    parts.clear();
    bool whole = true;
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find('\\', start);
        if (end == std::string_view::npos) end = path.size();
        if (end > start) parts.push_back(path.substr(start, end - start));
        else whole = false;
        start = end + 1;
    }
    return whole;
}

// Splits a key path at "\", dropping empty components.
std::vector<std::string_view> SplitPath(std::string_view path) {
    std::vector<std::string_view> parts;
    SplitPathInto(path, parts);
    return parts;
}

// Appends the UTF-16 form of the UTF-8 sequence at s[i] and advances i; a bad
// sequence gives U+FFFD for its first byte only, so a quote after it stays.
void AppendUtf8AsUtf16(std::string_view s, size_t& i, std::u16string& out) {
    const auto b0 = static_cast<unsigned char>(s[i]);
    size_t len = b0 >= 0xF0 ? 4 : b0 >= 0xE0 ? 3 : b0 >= 0xC0 ? 2 : 1;
    bool ok = len > 1 && i + len <= s.size();
    for (size_t k = 1; ok && k < len; ++k) ok = (static_cast<unsigned char>(s[i + k]) & 0xC0) == 0x80;
    if (!ok) {
        out += u'\uFFFD';
        ++i;
        return;
    }
    out += Utf8ToUtf16(s.substr(i, len));
    i += len;
}

// Decodes escaped text starting at s[pos] up to the unescaped terminator
// (consumed; pos ends after it). terminator < 0: to the end of s. False on a
// missing terminator or a lone "\" at the end.
bool ParseEscaped(std::string_view s, size_t& pos, int terminator, std::u16string& out) {
    while (pos < s.size()) {
        const char c = s[pos];
        if (terminator >= 0 && c == static_cast<char>(terminator)) {
            ++pos;
            return true;
        }
        if (c != '\\') {
            if (static_cast<unsigned char>(c) < 0x80) {
                out += static_cast<char16_t>(c);
                ++pos;
            } else {
                AppendUtf8AsUtf16(s, pos, out);
            }
            continue;
        }
        if (++pos >= s.size()) return false;
        const char e = s[pos++];
        switch (e) {
        case 'a': out += u'\a'; break;
        case 'b': out += u'\b'; break;
        case 'e': out += char16_t(0x1B); break;
        case 'f': out += u'\f'; break;
        case 'n': out += u'\n'; break;
        case 'r': out += u'\r'; break;
        case 't': out += u'\t'; break;
        case 'v': out += u'\v'; break;
        case 'x': {
            // Greedy: up to four hex digits form one UTF-16 unit.
            unsigned v = 0;
            int n = 0;
            while (n < 4 && pos < s.size() && HexDigit(s[pos]) >= 0) {
                v = v * 16 + static_cast<unsigned>(HexDigit(s[pos++]));
                ++n;
            }
            out += n ? static_cast<char16_t>(v) : u'x';
            break;
        }
        default:
            if (e >= '0' && e <= '7') {
                unsigned v = static_cast<unsigned>(e - '0');
                for (int n = 1; n < 3 && pos < s.size() && s[pos] >= '0' && s[pos] <= '7'; ++n)
                    v = v * 8 + static_cast<unsigned>(s[pos++] - '0');
                out += static_cast<char16_t>(v);
            } else if (static_cast<unsigned char>(e) < 0x80) {
                out += static_cast<char16_t>(e);  // \\ \" \] and any other character
            } else {
                --pos;
                AppendUtf8AsUtf16(s, pos, out);
            }
        }
    }
    return terminator < 0;
}

// The bytes that end a run of ParsePlain: its terminator, "\" and anything
// not ASCII.
template <char Terminator>
constexpr auto kEndsPlainRun = [] {
    std::array<bool, 256> t{};
    t[static_cast<unsigned char>(Terminator)] = true;
    t['\\'] = true;
    for (size_t b = 0x80; b < 256; ++b) t[b] = true;
    return t;
}();

// ParseEscaped for the common text: ASCII with no escape but a character
// standing for itself, decoded straight to UTF-8 (the same as ParseEscaped
// and Utf16ToUtf8 give). False, nothing consumed, for anything else.
template <char terminator>
bool ParsePlain(std::string_view s, size_t& pos, std::string& out) {
    out.clear();
    out.reserve(s.size() - pos);
    size_t i = pos;
    while (i < s.size()) {
        // A run of characters that stand for themselves.
        size_t run = i;
        while (run < s.size() && !kEndsPlainRun<terminator>[static_cast<unsigned char>(s[run])]) ++run;
        out.append(s.data() + i, run - i);
        i = run;
        if (i >= s.size() || static_cast<unsigned char>(s[i]) >= 0x80) return false;
        if (s[i] == terminator) {
            pos = i + 1;
            return true;
        }
        // An escape: only one that stands for its character.
        if (++i >= s.size()) return false;
        const char c = s[i];
        if (static_cast<unsigned char>(c) >= 0x80 || (c >= '0' && c <= '7')) return false;
        switch (c) {
        case 'a':
        case 'b':
        case 'e':
        case 'f':
        case 'n':
        case 'r':
        case 't':
        case 'v':
        case 'x': return false;
        default: out += c; ++i;
        }
    }
    return false;
}

// Escaped text up to the terminator, as UTF-8.
template <char terminator>
bool ParseEscapedUtf8(std::string_view s, size_t& pos, std::string& out) {
    if (ParsePlain<terminator>(s, pos, out)) return true;
    std::u16string units;
    if (!ParseEscaped(s, pos, terminator, units)) return false;
    out = Utf16ToUtf8(units);
    return true;
}

// Parses "1f)" style hex numbers of up to 8 digits; pos ends after the digits.
bool ParseHexNumber(std::string_view s, size_t& pos, uint32_t& out) {
    uint32_t v = 0;
    int n = 0;
    while (pos < s.size() && HexDigit(s[pos]) >= 0) {
        if (++n > 8) return false;
        v = v * 16 + static_cast<uint32_t>(HexDigit(s[pos++]));
    }
    out = v;
    return n > 0;
}

// "00,01, 2a" (an empty list and a trailing comma allowed).
bool ParseHexBytes(std::string_view s, std::string& out) {
    size_t pos = 0;
    auto skip = [&] {
        while (pos < s.size() && IsBlank(s[pos])) ++pos;
    };
    skip();
    while (pos < s.size()) {
        int hi = HexDigit(s[pos]);
        if (hi < 0) return false;
        ++pos;
        int v = hi;
        if (pos < s.size() && HexDigit(s[pos]) >= 0) v = v * 16 + HexDigit(s[pos++]);
        out += static_cast<char>(v);
        skip();
        if (pos == s.size()) break;
        if (s[pos] != ',') return false;
        ++pos;
        skip();
    }
    return true;
}

bool StartsWith(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }

// The data part of a value line (after "="): type and raw bytes. `plain`
// is room for the parse to use.
bool ParseValueData(std::string_view d, uint32_t& type, std::string& data, std::string& plain) {
    data.clear();
    size_t pos = 0;
    auto quoted = [&](uint32_t t) {
        ++pos;  // opening quote
        if (ParsePlain<'"'>(d, pos, plain)) {
            if (!TrimBlanks(d.substr(pos)).empty()) return false;
            type = t;
            // ASCII: each character one UTF-16 unit, then the NUL.
            data.assign(plain.size() * 2 + 2, '\0');
            for (size_t i = 0; i < plain.size(); ++i) data[2 * i] = plain[i];
            return true;
        }
        std::u16string s;
        if (!ParseEscaped(d, pos, '"', s)) return false;
        if (!TrimBlanks(d.substr(pos)).empty()) return false;
        type = t;
        data = Utf16LeBytes(s, true);
        return true;
    };
    if (StartsWith(d, "\"")) return quoted(REG_SZ_);
    if (StartsWith(d, "str(")) {
        pos = 4;
        uint32_t t;
        if (!ParseHexNumber(d, pos, t) || d.substr(pos, 3) != "):\"") return false;
        pos += 2;
        return quoted(t);
    }
    if (StartsWith(d, "dword:")) {
        pos = 6;
        uint32_t v;
        if (!ParseHexNumber(d, pos, v) || !TrimBlanks(d.substr(pos)).empty()) return false;
        type = REG_DWORD_;
        for (int i = 0; i < 4; ++i) data += static_cast<char>((v >> (8 * i)) & 0xFF);
        return true;
    }
    if (StartsWith(d, "hex:")) {
        type = REG_BINARY_;
        return ParseHexBytes(d.substr(4), data);
    }
    if (StartsWith(d, "hex(")) {
        pos = 4;
        uint32_t t;
        if (!ParseHexNumber(d, pos, t) || d.substr(pos, 2) != "):") return false;
        type = t;
        return ParseHexBytes(d.substr(pos + 2), data);
    }
    return false;
}

bool IsDirectory(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

RegKey* ChildOrCreate(RegKey& parent, std::string_view name) {
    std::string key = NoCaseKey(name);
    // Wine writes sub-keys in order: the next one most often goes last.
    auto it = parent.subkeys.end();
    if (it == parent.subkeys.begin() || !(std::prev(it)->first < key)) {
        it = parent.subkeys.lower_bound(key);
        if (it != parent.subkeys.end() && it->first == key) return it->second.get();
    }
    auto owned = std::make_unique<RegKey>();
    owned->name = std::string(name);
    return parent.subkeys.emplace_hint(it, std::move(key), std::move(owned))->second.get();
}

std::string ValueString(const RegValue& v) {
    std::u16string units;
    for (size_t i = 0; i + 1 < v.data.size(); i += 2) {
        const auto u = static_cast<char16_t>(static_cast<unsigned char>(v.data[i]) |
                                             (static_cast<unsigned char>(v.data[i + 1]) << 8));
        if (u == 0) break;
        units += u;
    }
    return Utf16ToUtf8(units);
}

}  // namespace

bool DecodeRegString(std::string_view escaped, std::u16string& out) {
    out.clear();
    size_t pos = 0;
    return ParseEscaped(escaped, pos, -1, out);
}

namespace {

// Wine's order of value names: UTF-16 units compared lower-cased, then the
// shorter name first.
int CompareValueNames(std::string_view a, std::string_view b) {
    const std::u16string la = Utf8ToUtf16(AnsiLowerCase(a));
    const std::u16string lb = Utf8ToUtf16(AnsiLowerCase(b));
    return la.compare(lb);
}

}  // namespace

// ---------------------------------------------------------------- RegKey

RegKey::~RegKey() {
    // A chain of keys as deep as a damaged file makes it would overflow the
    // stack if each key destroyed its children in turn.
    std::vector<std::unique_ptr<RegKey>> pending;
    for (auto& [n, k] : subkeys) pending.push_back(std::move(k));
    subkeys.clear();
    while (!pending.empty()) {
        std::unique_ptr<RegKey> k = std::move(pending.back());
        pending.pop_back();
        for (auto& [n, c] : k->subkeys) pending.push_back(std::move(c));
        k->subkeys.clear();
    }
}

RegKey* RegKey::child(std::string_view n) const {
    auto it = subkeys.find(NoCaseKey(n));
    return it == subkeys.end() ? nullptr : it->second.get();
}

const RegValue* RegKey::value(std::string_view n) const {
    for (const RegValue& v : values)
        if (SameText(v.name, n)) return &v;
    return nullptr;
}

RegValue* RegKey::value(std::string_view n) {
    return const_cast<RegValue*>(static_cast<const RegKey*>(this)->value(n));
}

void RegKey::setValue(std::string_view n, uint32_t type, std::string data) {
    if (RegValue* v = value(n)) {
        v->type = type;
        v->data = std::move(data);
        return;
    }
    auto it = values.begin();
    while (it != values.end() && CompareValueNames(it->name, n) <= 0) ++it;
    values.insert(it, RegValue{std::string(n), type, std::move(data)});
}

void RegKey::appendValue(std::string_view n, uint32_t type, std::string data) {
    if (RegValue* v = value(n)) {
        v->type = type;
        v->data = std::move(data);
        return;
    }
    values.push_back(RegValue{std::string(n), type, std::move(data)});
}

// ---------------------------------------------------------------- Hive

Hive::Hive() : root_(std::make_unique<RegKey>()) {}

RegKey* Hive::Find(std::string_view path) const {
    RegKey* k = root_.get();
    for (std::string_view part : SplitPath(path)) {
        k = k->child(part);
        if (!k) return nullptr;
    }
    return k;
}

RegKey* Hive::Create(std::string_view path) {
    RegKey* k = root_.get();
    for (std::string_view part : SplitPath(path)) k = ChildOrCreate(*k, part);
    return k;
}

namespace {

// The lines of a registry file, without their CR LF or LF.
std::vector<std::string_view> RegistryLines(std::string_view text) {
    std::vector<std::string_view> lines;
    for (size_t start = 0; start < text.size();) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.push_back(line);
        start = end + 1;
    }
    return lines;
}

// The key named by a header line `t` ("[name]", then only the modification
// time may follow) and its components; false when the header is bad: a bad
// escape, anything else after the name, or a component without a name
// (empty, or a "\" run).
bool KeyHeaderName(std::string_view t, std::string& name, std::vector<std::string_view>& parts) {
    size_t pos = 1;
    if (!ParseEscapedUtf8<']'>(t, pos, name)) return false;
    for (char c : TrimBlanks(t.substr(pos)))
        if (c < '0' || c > '9') return false;
    return SplitPathInto(name, parts);
}

// Long hex data goes on over lines that end in "\": `first` (the data on
// line i) joined with the lines after it, and i moved to the last of them.
// False, i unmoved, when the file or the key ends first.
bool JoinContinuedData(const std::vector<std::string_view>& lines, size_t& i, std::string_view first,
                       std::string& joined) {
    joined = std::string(first);
    size_t j = i;
    while (!joined.empty() && joined.back() == '\\') {
        joined.pop_back();
        if (j + 1 >= lines.size() || TrimBlanks(lines[j + 1]).substr(0, 1) == "[") return false;
        ++j;
        joined += TrimBlanks(lines[j]);
    }
    i = j;
    return true;
}

// The value of the value line lines[i] ("name"=data or @=data, @ the
// unnamed value), with its continuation lines; i ends on the last line of
// the value once they are whole. False when the line is bad.
bool ReadValueLine(const std::vector<std::string_view>& lines, size_t& i, std::string& name, uint32_t& type,
                   std::string& data, std::string& plain) {
    const std::string_view t = TrimBlanks(lines[i]);
    size_t pos = 1;
    name.clear();
    if (t.front() == '"') {
        if (!ParseEscapedUtf8<'"'>(t, pos, name)) return false;
    } else if (t.front() != '@') {
        return false;
    }
    while (pos < t.size() && IsBlank(t[pos])) ++pos;
    if (pos >= t.size() || t[pos] != '=') return false;
    std::string_view d = TrimBlanks(t.substr(pos + 1));
    std::string joined;
    if (StartsWith(d, "hex") && d.back() == '\\') {
        if (!JoinContinuedData(lines, i, d, joined)) return false;
        d = joined;
    }
    return ParseValueData(d, type, data, plain);
}

}  // namespace

void Hive::Parse(std::string_view text) {
    root_ = std::make_unique<RegKey>();
    arch_.clear();
    log_.clear();

    const std::vector<std::string_view> lines = RegistryLines(text);
    // A line may be huge (a key header of many levels): only its start is logged.
    auto note = [&](size_t index, std::string_view what) {
        constexpr size_t kShown = 80;
        const std::string_view line = lines[index];
        log_.push_back("line " + std::to_string(index + 1) + ": " + std::string(what) + ": " +
                       std::string(line.substr(0, kShown)) + (line.size() > kShown ? "..." : ""));
    };

    std::string_view first = lines.empty() ? std::string_view{} : lines[0];
    if (StartsWith(first, "\xEF\xBB\xBF")) first.remove_prefix(3);
    if (TrimBlanks(first) != kHeader) {
        log_.push_back("line 1: no \"WINE REGISTRY Version 2\" header; registry left empty");
        return;
    }

    RegKey* key = nullptr;
    bool skipping = false;  // inside the values of a bad key header
    // The last good header: its name, its components (offset, length) and their keys.
    // The last good header: its components (views into lastName) and their keys.
    std::string lastName, name;
    std::vector<std::string_view> lastParts, parts;
    std::vector<RegKey*> lastChain;
    // Room the lines' parses reuse.
    std::string valueName, plain;
    for (size_t i = 1; i < lines.size(); ++i) {
        const std::string_view t = TrimBlanks(lines[i]);
        if (t.empty() || t.front() == ';') continue;

        if (t.front() == '[') {
            key = nullptr;
            skipping = true;
            if (!KeyHeaderName(t, name, parts)) {
                note(i, "bad key header, its values are skipped");
            } else if (parts.size() - 1 >= kMaxKeyDepth) {
                note(i, "key deeper than " + std::to_string(kMaxKeyDepth) + " levels, skipped with its values");
            } else {
                // Wine writes a key's sub-keys right after it: the components
                // this header shares with the one before are found already.
                size_t same = 0;
                while (same < parts.size() && same < lastParts.size() && parts[same] == lastParts[same]) ++same;
                lastChain.resize(same);
                key = same ? lastChain.back() : root_.get();
                for (size_t j = same; j < parts.size(); ++j) {
                    key = ChildOrCreate(*key, parts[j]);
                    lastChain.push_back(key);
                }
                // Room for the values that follow, so that the list grows once.
                size_t more = 0;
                for (size_t k = i + 1; k < lines.size(); ++k) {
                    const std::string_view v = TrimBlanks(lines[k]);
                    if (v.empty()) continue;
                    if (v.front() == '[') break;
                    more += v.front() == '"' || v.front() == '@';
                }
                key->values.reserve(key->values.size() + more);
                // The name kept for the next header, its components moved along
                // (a short string's characters move with it on a swap).
                const char* from = name.data();
                std::swap(lastName, name);
                lastParts.resize(parts.size());
                for (size_t j = 0; j < parts.size(); ++j)
                    lastParts[j] = std::string_view(lastName.data() + (parts[j].data() - from), parts[j].size());
                skipping = false;
            }
            continue;
        }

        if (t.front() == '#') {
            if (StartsWith(t, "#arch=")) arch_ = std::string(TrimBlanks(t.substr(6)));
            // #time, #class, #link: nothing the system reads.
            continue;
        }

        if (skipping) {
            note(i, "skipped with its key");
            continue;
        }

        std::string data;
        uint32_t type = REG_NONE_;
        if (!ReadValueLine(lines, i, valueName, type, data, plain)) note(i, "bad value line");
        else if (!key) note(i, "value outside a key");
        else key->appendValue(valueName, type, std::move(data));
    }
}

bool Hive::LoadFile(const std::string& hostPath) {
    std::string text;
    loaded_ = {};
    struct stat status {};
    if (!ReadHostFile(hostPath, text, status)) {
        Parse("");
        log_.clear();
        return false;
    }
    Parse(text);
    loaded_ = status;
    for (std::string& entry : log_) entry = hostPath + " " + entry;
    return true;
}

bool Hive::StillFrom(const std::string& hostPath) const {
    struct stat now {};
    if (loaded_.st_ino == 0 || ::stat(hostPath.c_str(), &now) != 0) return false;
    return now.st_dev == loaded_.st_dev && now.st_ino == loaded_.st_ino && now.st_size == loaded_.st_size &&
           now.st_mtim.tv_sec == loaded_.st_mtim.tv_sec && now.st_mtim.tv_nsec == loaded_.st_mtim.tv_nsec &&
           now.st_ctim.tv_sec == loaded_.st_ctim.tv_sec && now.st_ctim.tv_nsec == loaded_.st_ctim.tv_nsec;
}

// ---------------------------------------------------------------- processor key

void AddProcessorKey(Hive& machine, std::string_view cpuinfo, bool win64) {
    std::map<std::string, std::string> f;
    size_t start = 0;
    while (start < cpuinfo.size()) {
        size_t end = cpuinfo.find('\n', start);
        if (end == std::string_view::npos) end = cpuinfo.size();
        std::string_view line = cpuinfo.substr(start, end - start);
        start = end + 1;
        if (TrimBlanks(line).empty()) {
            if (!f.empty()) break;  // the first processor only
            continue;
        }
        const size_t colon = line.find(':');
        if (colon == std::string_view::npos) continue;
        f.emplace(std::string(TrimBlanks(line.substr(0, colon))), std::string(TrimBlanks(line.substr(colon + 1))));
    }
    RegKey* k = machine.Create(kProcessorKey);
    auto setString = [&](std::string_view name, std::string_view value) {
        k->setValue(name, REG_SZ_, Utf16LeBytes(Utf8ToUtf16(value), true));
    };
    auto number = [&](const char* field) {
        auto it = f.find(field);
        return it == f.end() ? -1 : StrToIntDef(it->second, -1);
    };
    const std::string vendor = f.count("vendor_id") ? f["vendor_id"] : std::string();
    const int family = number("cpu family"), model = number("model"), stepping = number("stepping");
    if (family >= 0 && model >= 0 && stepping >= 0) {
        const char* arch = !win64 ? "x86" : vendor == "AuthenticAMD" ? "AMD64" : "Intel64";
        setString("Identifier", std::string(arch) + " Family " + std::to_string(family) + " Model " +
                                    std::to_string(model) + " Stepping " + std::to_string(stepping));
    }
    if (f.count("model name")) setString("ProcessorNameString", f["model name"]);
    if (!vendor.empty()) setString("VendorIdentifier", vendor);
    if (f.count("cpu MHz")) {
        const std::string& mhz = f["cpu MHz"];
        const int whole = StrToIntDef(std::string_view(mhz).substr(0, mhz.find('.')), -1);
        if (whole >= 0) {
            std::string data;
            for (int i = 0; i < 4; ++i) data += static_cast<char>((static_cast<uint32_t>(whole) >> (8 * i)) & 0xFF);
            k->setValue("~MHz", REG_DWORD_, std::move(data));
        }
    }
}

// ---------------------------------------------------------------- RegistryStore

namespace {

std::mutex g_storeMutex;
std::unique_ptr<RegistryStore> g_store;
// The parse handed from reader to reader.
std::mutex g_offerMutex;
std::optional<Hive> g_offered;

std::optional<Hive> TakeOfferedMachineHive() {
    std::lock_guard<std::mutex> lock(g_offerMutex);
    std::optional<Hive> hive = std::move(g_offered);
    g_offered.reset();
    return hive;
}

}  // namespace

bool LoadMachineHive(Hive& hive, const std::string& hostPath) {
    std::optional<Hive> offered = TakeOfferedMachineHive();
    if (offered && offered->StillFrom(hostPath)) {
        hive = std::move(*offered);
        return true;
    }
    return hive.LoadFile(hostPath);
}

void OfferMachineHive(Hive hive) {
    std::lock_guard<std::mutex> lock(g_offerMutex);
    g_offered = std::move(hive);
}

RegistryStore::RegistryStore(const std::string& prefixHostDir, bool assumeWin64IfNoFile) {
    const std::string systemReg = prefixHostDir + "/system.reg";
    const bool haveSystem = LoadMachineHive(machine_, systemReg);
    user_.LoadFile(prefixHostDir + "/user.reg");
    // Without "#arch=" (or without the file: our own prefix) the caller's guess holds.
    win64_ = haveSystem && !machine_.Arch().empty() ? machine_.Arch() == "win64" : assumeWin64IfNoFile;
    // The key by which programs tell a 64-bit Windows.
    if (win64_ && !machine_.Find("Software\\Wow6432Node")) machine_.Create("Software\\Wow6432Node");
    if (!machine_.Find(kProcessorKey)) {
        std::string cpuinfo;
        ReadHostFile("/proc/cpuinfo", cpuinfo);
        AddProcessorKey(machine_, cpuinfo, win64_);
    }
}

RegistryStore& RegistryStore::Current() {
    std::lock_guard<std::mutex> lock(g_storeMutex);
    if (!g_store) {
        const std::string dir = Prefix::LocateHostDir();
        // Our own prefix has no registry files; it is a 64-bit Windows (it has
        // syswow64, or gets it when it is created).
        const bool own = IsDirectory(dir + "/drive_c/windows/syswow64") || dir == Prefix::OwnHostDir();
        g_store = std::make_unique<RegistryStore>(dir, own);
    }
    return *g_store;
}

void RegistryStore::Reset() {
    std::lock_guard<std::mutex> lock(g_storeMutex);
    g_store.reset();
}

// ---------------------------------------------------------------- TRegistry

TRegistry::TRegistry() : store_(&RegistryStore::Current()) {}

TRegistry::TRegistry(RegistryStore& store) : store_(&store) {}

RegKey* TRegistry::openKey() const { return current_ && Root == openRoot_ ? current_ : nullptr; }

RegKey* TRegistry::resolve(std::string_view key, bool create, std::string* logicalPath) {
    const bool absolute = !key.empty() && key.front() == '\\';
    std::vector<std::string_view> parts;
    if (!absolute && openKey()) parts = SplitPath(currentPath_);
    for (std::string_view p : SplitPath(key)) parts.push_back(p);

    if (logicalPath) {
        logicalPath->clear();
        for (std::string_view p : parts) {
            if (!logicalPath->empty()) *logicalPath += '\\';
            *logicalPath += p;
        }
    }

    Hive& hive = Root == RootKey::LocalMachine ? store_->Machine() : store_->User();
    std::vector<std::string_view> physical = parts;
    if (Root == RootKey::LocalMachine && store_->IsWin64() && !View64 && physical.size() >= 2 &&
        SameText(physical[0], "Software") && !SameText(physical[1], "Wow6432Node")) {
        physical.insert(physical.begin() + 1, "Wow6432Node");
    }
    RegKey* k = &hive.Root();
    for (std::string_view p : physical) {
        k = create ? ChildOrCreate(*k, p) : k->child(p);
        if (!k) return nullptr;
    }
    return k;
}

bool TRegistry::OpenKey(std::string_view key, bool canCreate) {
    std::string path;
    RegKey* k = resolve(key, canCreate, &path);
    if (!k) return false;
    current_ = k;
    openRoot_ = Root;
    currentPath_ = std::move(path);
    return true;
}

bool TRegistry::OpenKeyReadOnly(std::string_view key) { return OpenKey(key, false); }

void TRegistry::CloseKey() {
    current_ = nullptr;
    currentPath_.clear();
}

bool TRegistry::KeyExists(std::string_view key) { return resolve(key, false, nullptr) != nullptr; }

bool TRegistry::ValueExists(std::string_view name) const {
    const RegKey* k = openKey();
    return k && k->value(name);
}

std::vector<std::string> TRegistry::GetValueNames() const {
    std::vector<std::string> names;
    if (const RegKey* k = openKey())
        for (const RegValue& v : k->values) names.push_back(v.name);
    return names;
}

std::vector<std::string> TRegistry::GetKeyNames() const {
    std::vector<std::string> names;
    if (const RegKey* k = openKey())
        for (const auto& [name, sub] : k->subkeys) names.push_back(sub->name);
    return names;
}

const RegValue& TRegistry::mustValue(std::string_view name) const {
    const RegKey* k = openKey();
    const RegValue* v = k ? k->value(name) : nullptr;
    if (!v) throw RegistryError("Failed to get data for '" + std::string(name) + "'");
    return *v;
}

std::string TRegistry::ReadString(std::string_view name) const {
    const RegKey* k = openKey();
    const RegValue* v = k ? k->value(name) : nullptr;
    if (!v) return std::string();
    if (v->type != REG_SZ_ && v->type != REG_EXPAND_SZ_)
        throw RegistryTypeError("Invalid data type for '" + std::string(name) + "'");
    return ValueString(*v);
}

int TRegistry::ReadInteger(std::string_view name) const {
    const RegValue& v = mustValue(name);
    if (v.type != REG_DWORD_ || v.data.size() != 4)
        throw RegistryTypeError("Invalid data type for '" + std::string(name) + "'");
    uint32_t u = 0;
    for (int i = 3; i >= 0; --i) u = (u << 8) | static_cast<unsigned char>(v.data[static_cast<size_t>(i)]);
    return static_cast<int>(u);
}

double TRegistry::ReadDateTime(std::string_view name) const {
    const RegValue& v = mustValue(name);
    if (v.type != REG_BINARY_ || v.data.size() != 8)
        throw RegistryTypeError("Invalid data type for '" + std::string(name) + "'");
    uint64_t u = 0;
    for (int i = 7; i >= 0; --i) u = (u << 8) | static_cast<unsigned char>(v.data[static_cast<size_t>(i)]);
    return std::bit_cast<double>(u);
}

void TRegistry::WriteString(std::string_view name, std::string_view value) {
    RegKey* k = openKey();
    if (!k) throw RegistryError("Failed to set data for '" + std::string(name) + "'");
    k->setValue(name, REG_SZ_, Utf16LeBytes(Utf8ToUtf16(value), true));
}

}  // namespace plat
