// Fuzz target over the Wine registry file reader: the input is parsed as a
// registry file (and, separately, as /proc/cpuinfo text for the processor
// key, and as the inside of a quoted string). Beyond "no crash, no undefined
// behaviour": every key the parser made opens by its path, and every value it
// lists exists by its name.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/registry/registry.h"

namespace {

// A store without registry files; each input replaces its machine hive.
plat::RegistryStore& Store() {
    static plat::RegistryStore store("/nonexistent/prefix", true);
    return store;
}

void ReadValues(plat::TRegistry& reg) {
    for (const std::string& name : reg.GetValueNames()) {
        if (!reg.ValueExists(name)) __builtin_trap();
        try {
            reg.ReadString(name);
        } catch (const plat::RegistryError&) {
        }
        try {
            reg.ReadInteger(name);
        } catch (const plat::RegistryError&) {
        }
        try {
            reg.ReadDateTime(name);
        } catch (const plat::RegistryError&) {
        }
    }
}

void Walk(plat::TRegistry& reg, const plat::RegKey& key, const std::string& path, int depth) {
    if (depth > 64) return;
    for (const auto& [name, sub] : key.subkeys) {
        const std::string subPath = path + "\\" + sub->name;
        if (!reg.OpenKeyReadOnly(subPath)) __builtin_trap();
        ReadValues(reg);
        reg.GetKeyNames();
        Walk(reg, *sub, subPath, depth + 1);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    plat::RegistryStore& store = Store();
    store.Machine().Parse(text);
    plat::TRegistry reg(store);
    reg.Root = plat::RootKey::LocalMachine;
    reg.View64 = true;
    Walk(reg, store.Machine().Root(), "", 0);
    // The 32-bit view, as the program reads the maker's keys.
    reg.View64 = false;
    if (reg.OpenKeyReadOnly("\\Software\\VELMORA\\INSTALLATIONS")) ReadValues(reg);

    plat::Hive cpu;
    plat::AddProcessorKey(cpu, text, true);

    std::u16string decoded;
    plat::DecodeRegString(text, decoded);
    return 0;
}
