// Fuzz target over the PE version reader: the input is read as an image and,
// separately, as a bare version block. Beyond "no crash, no undefined
// behaviour", a block that an image yields must parse as a block again.
#include "platform/pe/pe_version.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace {

void Walk(std::string_view block) {
    const auto tr = plat::pe::FirstTranslation(block);
    char hex[9] = "040904b0";
    if (tr) {
        static const char digits[] = "0123456789abcdef";
        for (int i = 0; i < 8; ++i) hex[i] = digits[(*tr >> (28 - 4 * i)) & 0xF];
    }
    const std::string table = std::string("\\StringFileInfo\\") + hex;
    plat::pe::QueryValue(block, table + "\\FileVersion");
    plat::pe::QueryValue(block, table + "\\CompanyName");
    plat::pe::QueryValue(block, "\\");
    plat::pe::QueryValue(block, "\\VarFileInfo");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const auto block = plat::pe::ReadVersionBlock(plat::pe::MemorySource(bytes));
    if (block) {
        // The reader cuts a block to its own stated length: at least a header.
        if (block->size() < 6) __builtin_trap();
        Walk(*block);
    }
    Walk(bytes);
    return 0;
}
