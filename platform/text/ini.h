#pragma once
// INI file reader with the Windows profile rules: section and key names
// without regard to case, first section and first key of a name win, values
// trimmed, one pair of enclosing quotes removed, no inline comments.
#include <string>
#include <string_view>
#include <vector>

namespace plat {

class IniFile {
public:
    IniFile() = default;
    static IniFile FromText(std::string_view decodedText);
    static IniFile FromBytes(std::string_view bytes);  // BOM detection as DecodeText
    // An unreadable or missing file gives an empty IniFile.
    static IniFile FromHostFile(const std::string& hostPath);

    std::string ReadString(std::string_view section, std::string_view key, std::string_view def) const;
    int ReadInteger(std::string_view section, std::string_view key, int def) const;
    bool ReadBool(std::string_view section, std::string_view key, bool def) const;
    bool ValueExists(std::string_view section, std::string_view key) const;
    bool SectionExists(std::string_view section) const;
    // Section names in file order (first of each name); keys of one section in file order.
    std::vector<std::string> ReadSections() const;
    std::vector<std::string> ReadSection(std::string_view section) const;

private:
    struct Entry {
        std::string key, value;
    };
    struct Section {
        std::string name;
        std::vector<Entry> entries;
    };
    const Section* find(std::string_view section) const;
    const Entry* findEntry(std::string_view section, std::string_view key) const;
    std::vector<Section> sections_;
};

}  // namespace plat
