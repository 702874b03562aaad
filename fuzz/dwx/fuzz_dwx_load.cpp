// Fuzz target over the model-file loader. Beyond "no crash, no undefined
// behaviour", it checks that whatever loads and can be encoded in a layout
// loads back from that encoding, and that version 204 encodes reproducibly.
#include "dwx/klasadwx.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto quiet = [](const std::string&) {};
    KlasaDwx model(quiet);
    const int version = model.LoadBytes(data, size);
    if (version < 201 || version > 204) return 0;
    for (const std::uint8_t layout : {202, 203, 204}) {
        std::string out;
        if (!model.Encode(layout, out)) continue;
        KlasaDwx back(quiet);
        if (back.LoadBytes(out.data(), out.size()) != layout) __builtin_trap();
        if (layout == 204) {
            std::string again;
            if (!back.Encode(204, again) || again != out) __builtin_trap();
        }
    }
    return 0;
}
