// Fuzz target over the text readers: BOM detection and decoding, the line
// splitter and the INI reader. Beyond "no crash, no undefined behaviour": the
// decoded text is valid UTF-8, no line holds a line break, and every section
// and key the reader lists can be read back by its name.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/text/ini.h"
#include "platform/text/lines.h"
#include "platform/text/text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);

    const std::string text = plat::DecodeText(bytes);
    if (plat::SanitizeUtf8(text) != text) __builtin_trap();
    for (const std::string& line : plat::LinesFromBytes(bytes))
        if (line.find_first_of("\r\n") != std::string::npos) __builtin_trap();

    const plat::IniFile ini = plat::IniFile::FromBytes(bytes);
    for (const std::string& section : ini.ReadSections()) {
        if (!ini.SectionExists(section)) __builtin_trap();
        for (const std::string& key : ini.ReadSection(section)) {
            if (!ini.ValueExists(section, key)) __builtin_trap();
            ini.ReadString(section, key, "");
            ini.ReadInteger(section, key, -1);
            ini.ReadBool(section, key, false);
        }
    }
    // The names the program itself asks for.
    for (const char* section : {"info", "INSTALL", "DOWNLOAD", "INFOPROD", "ICADINST", "ICADVERDEF"})
        for (const char* key : {"BAZA", "DATA", "MDATE", "TYPE", "TARGETSIZE", "FORMATFDB", "LINE", "EXEPATH", ""})
            ini.ReadString(section, key, "default");
    return 0;
}
