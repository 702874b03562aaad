/*
 * Parses INI text into an ordered list of sections, each holding its key/value entries in file
 * order. FromHostFile and FromBytes decode bytes and hand the text to FromText; a file that cannot
 * be read gives an empty IniFile. Every lookup matches section and key names with SameText and
 * takes the first match, so later duplicates are never reached.
 */
#include "platform/text/ini.h"

#include "platform/text/lines.h"
#include "platform/text/text.h"

namespace plat {

namespace {

// Strips one matching pair of outer quotes: "'a b'" gives "a b", but "\"a'" and a lone quote are
// kept as they are.
std::string Unquote(std::string v) {
    if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
        return v.substr(1, v.size() - 2);
    return v;
}

}  // namespace

IniFile IniFile::FromText(std::string_view decodedText) {
    IniFile ini;
    Section* cur = nullptr;
    for (const std::string& raw : SplitLines(decodedText)) {
        const std::string line = Trim(raw);
        if (line.empty()) continue;
        if (line.front() == '[') {
            const size_t close = line.rfind(']');
            // A header with no ']' keeps the rest of the line as its name; "[a]b]" cuts at the
            // last ']' and gives "a]b".
            std::string name = close == std::string::npos || close == 0 ? line.substr(1) : line.substr(1, close - 1);
            ini.sections_.push_back(Section{Trim(name), {}});
            // The pointer stays valid because sections_ grows only at the next header, which
            // resets it.
            cur = &ini.sections_.back();
            continue;
        }
        // Lines before the first header, and lines with no '=', are dropped.
        if (!cur) continue;
        const size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        // Splits at the first '=', so a value may itself contain '='.
        cur->entries.push_back(Entry{Trim(line.substr(0, eq)), Unquote(Trim(line.substr(eq + 1)))});
    }
    return ini;
}

IniFile IniFile::FromBytes(std::string_view bytes) { return FromText(DecodeText(bytes)); }

IniFile IniFile::FromHostFile(const std::string& hostPath) {
    std::string bytes;
    if (!ReadHostFile(hostPath, bytes)) return IniFile{};
    return FromBytes(bytes);
}

const IniFile::Section* IniFile::find(std::string_view section) const {
    for (const Section& s : sections_)
        if (SameText(s.name, section)) return &s;
    return nullptr;
}

const IniFile::Entry* IniFile::findEntry(std::string_view section, std::string_view key) const {
    const Section* s = find(section);
    if (!s) return nullptr;
    for (const Entry& e : s->entries)
        if (SameText(e.key, key)) return &e;
    return nullptr;
}

std::string IniFile::ReadString(std::string_view section, std::string_view key, std::string_view def) const {
    const Entry* e = findEntry(section, key);
    return e ? e->value : std::string(def);
}

int IniFile::ReadInteger(std::string_view section, std::string_view key, int def) const {
    std::string v = ReadString(section, key, "");
    // "0x1F" becomes "$1F" before conversion; a bare "0x" is left unchanged.
    if (v.size() > 2 && v[0] == '0' && (v[1] == 'x' || v[1] == 'X')) v = "$" + v.substr(2);
    return StrToIntDef(v, def);
}

bool IniFile::ReadBool(std::string_view section, std::string_view key, bool def) const {
    return ReadInteger(section, key, def ? 1 : 0) != 0;
}

bool IniFile::ValueExists(std::string_view section, std::string_view key) const {
    return findEntry(section, key) != nullptr;
}

bool IniFile::SectionExists(std::string_view section) const { return find(section) != nullptr; }

std::vector<std::string> IniFile::ReadSections() const {
    std::vector<std::string> names;
    for (const Section& s : sections_) {
        bool seen = false;
        // Duplicate section names are listed once, keeping the first spelling.
        for (const std::string& n : names) seen = seen || SameText(n, s.name);
        if (!seen) names.push_back(s.name);
    }
    return names;
}

std::vector<std::string> IniFile::ReadSection(std::string_view section) const {
    std::vector<std::string> keys;
    if (const Section* s = find(section))
        for (const Entry& e : s->entries) keys.push_back(e.key);
    return keys;
}

}  // namespace plat
