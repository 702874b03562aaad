// dbipebuild: writes a small PE file (a resource-only DLL) carrying a version
// resource, for test fixtures and the demo prefix.
//
//   dbipebuild OUT [--version 2.1.0.26] [--pe32plus] [--no-file-version]
//              [--no-version-resource] [--no-translation] [--lang 0409]
//              [--codepage 04b0] [--table-key 040904B0] [--string Name=Value]
//              [--named-type-first]
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/error.h"
#include "platform/pe/pe_builder.h"

namespace {

// Prints the option summary to stderr and returns 2, the exit status for bad usage.
int Usage() {
    std::fprintf(stderr,
                 "usage: dbipebuild OUT [--version TEXT] [--pe32plus] [--no-file-version]\n"
                 "       [--no-version-resource] [--no-translation] [--lang HEX] [--codepage HEX]\n"
                 "       [--table-key KEY] [--string NAME=VALUE] [--named-type-first]\n");
    return 2;
}

// The whole string must be hex and fit 16 bits: "0409" gives 0x0409, "12345" and "" fail.
bool Hex16(const char* s, uint16_t& out) {
    char* end = nullptr;
    const unsigned long v = std::strtoul(s, &end, 16);
    if (end == s || *end != '\0' || v > 0xFFFF) return false;
    out = uint16_t(v);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    // The output path must come first; a leading '-' there is taken as a misplaced option.
    if (argc < 2 || argv[1][0] == '-') return Usage();
    const std::string out = argv[1];
    plat::pe::BuildOptions o;
    for (int i = 2; i < argc; ++i) {
        const std::string a = argv[i];
        // An option that needs a value but is last fails its test and falls through to usage.
        const bool hasValue = i + 1 < argc;
        if (a == "--pe32plus") {
            o.pe32plus = true;
        } else if (a == "--no-file-version") {
            // Options apply in order, so a later --version sets the file version again.
            o.fileVersion.reset();
        } else if (a == "--no-version-resource") {
            o.hasVersionResource = false;
        } else if (a == "--no-translation") {
            o.hasTranslation = false;
        } else if (a == "--named-type-first") {
            o.namedTypeFirst = true;
        } else if (a == "--version" && hasValue) {
            o.fileVersion = argv[++i];
        } else if (a == "--table-key" && hasValue) {
            o.tableKey = argv[++i];
        } else if (a == "--lang" && hasValue) {
            if (!Hex16(argv[++i], o.language)) return Usage();
        } else if (a == "--codepage" && hasValue) {
            if (!Hex16(argv[++i], o.codePage)) return Usage();
        } else if (a == "--string" && hasValue) {
            const std::string kv = argv[++i];
            const size_t eq = kv.find('=');
            // The name must be non-empty; the value may be empty, and strings are kept in the
            // order given.
            if (eq == std::string::npos || eq == 0) return Usage();
            o.strings.emplace_back(kv.substr(0, eq), kv.substr(eq + 1));
        } else {
            return Usage();
        }
    }
    // Only PlatformError is reported as exit 1.
    try {
        plat::pe::WritePe(out, o);
    } catch (const plat::PlatformError& e) {
        std::fprintf(stderr, "dbipebuild: %s\n", e.what());
        return 1;
    }
    return 0;
}
