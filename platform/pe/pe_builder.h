#pragma once
// Writes small PE files (a DLL with one resource section) carrying a chosen
// version resource: the fixtures of the tests and the demo prefix.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace plat::pe {

struct BuildOptions {
    bool pe32plus = false;                                            // PE32+ (x64) instead of PE32 (x86)
    bool hasVersionResource = true;                                   // false: no RT_VERSION at all
    bool namedTypeFirst = false;                                      // a named resource type before RT_VERSION
    std::optional<std::string> fileVersion = std::string("1.0.0.0");  // nullopt: no FileVersion value
    std::vector<std::pair<std::string, std::string>> strings;         // further values, before FileVersion
    bool hasTranslation = true;
    uint16_t language = 0x0409;
    uint16_t codePage = 0x04B0;
    std::string tableKey;  // "" -> language and code page as "%04x%04x"
};

// The bytes of the file.
std::string BuildPe(const BuildOptions& options);
// Writes it to a host path; throws PlatformError when that fails.
void WritePe(const std::string& hostPath, const BuildOptions& options);

// The version block alone (VS_VERSIONINFO), as BuildPe embeds it.
std::string BuildVersionBlock(const BuildOptions& options);

}  // namespace plat::pe
