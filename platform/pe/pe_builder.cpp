/*
 * Assembles a minimal PE image in memory: headers at fixed offsets in a first 0x200-byte block,
 * then one ".rsrc" section holding a resource directory tree and a version-info tree built from
 * BuildOptions. The version tree is serialized bottom-up by VersionNode and StringNode, with each
 * node's length patched after its children are appended. In the resource tree, offsets to parts
 * appended later are written as placeholders and patched once those parts exist, so the order of
 * appends fixes every offset. WritePe writes the finished bytes to a host path.
 */
#include "platform/pe/pe_builder.h"

#include <cstdio>
#include <fstream>

#include "platform/error.h"

namespace plat::pe {

namespace {

// Writes little-endian into bytes that already exist. The caller must have grown b first, which is
// why the Add helpers append zeros before calling Put.
void Put16(std::string& b, size_t at, uint32_t v) {
    b[at] = char(v & 0xFF);
    b[at + 1] = char((v >> 8) & 0xFF);
}
void Put32(std::string& b, size_t at, uint32_t v) {
    Put16(b, at, v & 0xFFFF);
    Put16(b, at + 2, v >> 16);
}
void Put64(std::string& b, size_t at, uint64_t v) {
    Put32(b, at, uint32_t(v));
    Put32(b, at + 4, uint32_t(v >> 32));
}
void Add16(std::string& b, uint32_t v) {
    b.append(2, '\0');
    Put16(b, b.size() - 2, v);
}
void Add32(std::string& b, uint32_t v) {
    b.append(4, '\0');
    Put32(b, b.size() - 4, v);
}
void Pad4(std::string& b) {
    while (b.size() % 4 != 0) b.push_back('\0');
}
// ASCII/UTF-8 (BMP) text as UTF-16LE with a NUL; returns the unit count with the NUL.
uint32_t AddUtf16z(std::string& b, const std::string& s) {
    uint32_t units = 0;
    for (size_t i = 0; i < s.size();) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        uint32_t cp = c;
        size_t n = 1;
        // Lead bytes from 0xE0 decode as three bytes and from 0xC0 as two, when enough bytes
        // follow; any other byte becomes one unit of its own value. For example, "é" (C3 A9) gives
        // 0x00E9.
        if (c >= 0xE0 && i + 2 < s.size()) {
            cp = ((c & 0x0Fu) << 12) | ((s[i + 1] & 0x3Fu) << 6) | (s[i + 2] & 0x3F);
            n = 3;
        } else if (c >= 0xC0 && i + 1 < s.size()) {
            cp = ((c & 0x1Fu) << 6) | (s[i + 1] & 0x3F);
            n = 2;
        }
        i += n;
        Add16(b, cp);
        ++units;
    }
    Add16(b, 0);
    // The count includes the terminator, because StringNode stores it as the value length in
    // units.
    return units + 1;
}

// One version node: header, key, value, children (each starting on 4 bytes).
// wLength covers the node without padding after its last byte.
std::string VersionNode(const std::string& key, uint16_t type, const std::string& value, uint16_t valueLength,
                        const std::vector<std::string>& children) {
    std::string n;
    // wLength is a placeholder here; it is patched once the full node size is known.
    Add16(n, 0);
    Add16(n, valueLength);
    Add16(n, type);
    AddUtf16z(n, key);
    // Padding after the key is added only when something follows, so a node with neither value nor
    // children ends right after its key's NUL.
    if (!value.empty() || !children.empty()) Pad4(n);
    n += value;
    for (const std::string& c : children) {
        // Each child starts on a 4-byte boundary. No padding follows the last child, so wLength
        // excludes trailing alignment.
        Pad4(n);
        n += c;
    }
    Put16(n, 0, uint32_t(n.size()));
    return n;
}

std::string StringNode(const std::string& key, const std::string& text) {
    std::string v;
    const uint32_t units = AddUtf16z(v, text);
    // Type 1 marks text, and its value length is in UTF-16 units including the NUL. For example,
    // "1.0" gives 4.
    return VersionNode(key, 1, v, uint16_t(units), {});
}

// "1.2.3.4" -> the two 32-bit halves of the fixed file info.
void FixedVersion(const std::string& text, uint32_t& ms, uint32_t& ls) {
    unsigned p[4] = {0, 0, 0, 0};
    // Parts that sscanf does not parse stay 0, and each part is masked to 16 bits. For example,
    // "2.5" gives ms=0x00020005 and ls=0.
    std::sscanf(text.c_str(), "%u.%u.%u.%u", &p[0], &p[1], &p[2], &p[3]);
    ms = ((p[0] & 0xFFFF) << 16) | (p[1] & 0xFFFF);
    ls = ((p[2] & 0xFFFF) << 16) | (p[3] & 0xFFFF);
}

}  // namespace

std::string BuildVersionBlock(const BuildOptions& o) {
    std::string fixed;
    uint32_t ms = 0, ls = 0;
    // The numbers of the fixed part follow the FileVersion text, wherever it is given.
    if (o.fileVersion) {
        FixedVersion(*o.fileVersion, ms, ls);
    } else {
        for (const auto& [k, v] : o.strings) {
            if (k == "FileVersion") FixedVersion(v, ms, ls);
        }
    }
    // Thirteen DWORDs, 52 bytes, which matches the value length passed at the root. The fixed-info
    // signature comes first, and the same ms/ls pair fills both the file and the product version.
    for (uint32_t v : {0xFEEF04BDu, 0x00010000u, ms, ls, ms, ls, 0x3Fu, 0u, 0x40004u, 2u, 0u, 0u, 0u}) Add32(fixed, v);

    std::vector<std::string> strings;
    for (const auto& [k, v] : o.strings) strings.push_back(StringNode(k, v));
    // The explicit FileVersion text is appended after the other strings, so it is the last entry
    // in the table.
    if (o.fileVersion) strings.push_back(StringNode("FileVersion", *o.fileVersion));
    std::string key = o.tableKey;
    if (key.empty()) {
        char buf[9];
        // With the defaults, 0x0409 and 0x04B0 give "040904b0"; buf holds the 8 hex digits plus
        // the NUL.
        std::snprintf(buf, sizeof buf, "%04x%04x", unsigned(o.language), unsigned(o.codePage));
        key = buf;
    }
    std::vector<std::string> top;
    top.push_back(VersionNode("StringFileInfo", 1, "", 0, {VersionNode(key, 1, "", 0, strings)}));
    if (o.hasTranslation) {
        std::string tr;
        // The Translation value is the language then the code page as two 16-bit words: a binary
        // node (type 0) whose value length is 4 bytes.
        Add16(tr, o.language);
        Add16(tr, o.codePage);
        top.push_back(VersionNode("VarFileInfo", 1, "", 0, {VersionNode("Translation", 0, tr, 4, {})}));
    }
    return VersionNode("VS_VERSION_INFO", 0, fixed, 52, top);
}

std::string BuildPe(const BuildOptions& o) {
    // The resource section is the only section. It is mapped at RVA 0x1000 and stored at file
    // offset 0x200, right after the single header block.
    constexpr uint32_t kFileAlign = 0x200, kSectAlign = 0x1000, kRsrcRva = 0x1000;
    const uint32_t optSize = o.pe32plus ? 240 : 224;

    // The resource section: root, type, name and language directories, the
    // data entry, then the version block.
    std::string r;
    // The root has at most two entries. A named type must come before ID entries, which is why it
    // takes the first slot.
    const uint32_t nRoot = (o.namedTypeFirst ? 1u : 0u) + (o.hasVersionResource ? 1u : 0u);
    // Each directory is a 16-byte header: 12 zero bytes, then the counts of named and ID entries.
    auto dirHeader = [&r](uint32_t named, uint32_t ids) {
        for (int i = 0; i < 12; ++i) r.push_back('\0');
        Add16(r, named);
        Add16(r, ids);
    };
    dirHeader(o.namedTypeFirst ? 1 : 0, o.hasVersionResource ? 1 : 0);
    const size_t rootEntries = r.size();
    r.append(size_t(nRoot) * 8, '\0');
    size_t slot = rootEntries;
    // The named type's entry is remembered by position, because its name string and its empty
    // directory are appended only later.
    size_t namedDirPatch = 0, namedNamePatch = 0;
    if (o.namedTypeFirst) {
        namedNamePatch = slot;
        namedDirPatch = slot + 4;
        slot += 8;
    }
    if (o.hasVersionResource) {
        Put32(r, slot, 16);  // RT_VERSION
        // The high bit marks a subdirectory. The offset, relative to the section start, is
        // r.size(): exactly where the next dirHeader begins.
        Put32(r, slot + 4, 0x80000000u | uint32_t(r.size()));
        dirHeader(0, 1);
        Add32(r, 1);  // name id 1
        // The +4 accounts for this Add32's own 4 bytes, so the offset points at the language
        // directory header that follows it.
        Add32(r, 0x80000000u | uint32_t(r.size() + 4));
        dirHeader(0, 1);
        Add32(r, o.language);
        const size_t dataEntryRef = r.size();
        Add32(r, 0);
        // The language entry points, without the high bit, to the data entry placed immediately
        // after it.
        Put32(r, dataEntryRef, uint32_t(r.size()));
        const size_t dataEntry = r.size();
        r.append(16, '\0');
        if (o.namedTypeFirst) {
            // An empty directory for the named type.
            Put32(r, namedDirPatch, 0x80000000u | uint32_t(r.size()));
            dirHeader(0, 0);
        }
        Pad4(r);
        const std::string block = BuildVersionBlock(o);
        // OffsetToData is an RVA (section base plus offset), unlike the section-relative directory
        // offsets. It is taken after Pad4, so the block starts 4-aligned.
        Put32(r, dataEntry, kRsrcRva + uint32_t(r.size()));  // an RVA
        Put32(r, dataEntry + 4, uint32_t(block.size()));
        Put32(r, dataEntry + 8, o.codePage);
        r += block;
    } else if (o.namedTypeFirst) {
        Put32(r, namedDirPatch, 0x80000000u | uint32_t(r.size()));
        dirHeader(0, 0);
    }
    if (o.namedTypeFirst) {
        Pad4(r);
        // A name entry points, with the high bit set, to a length-prefixed UTF-16 string with no
        // NUL: 6 units for "MYDATA".
        Put32(r, namedNamePatch, 0x80000000u | uint32_t(r.size()));
        const std::string name = "MYDATA";
        Add16(r, uint32_t(name.size()));
        for (char c : name) Add16(r, uint32_t(static_cast<unsigned char>(c)));
    }
    const uint32_t rsrcSize = uint32_t(r.size());
    // The raw size is rounded up to the file alignment: for example, rsrcSize 0x2A4 gives 0x400.
    const uint32_t rawSize = (rsrcSize + kFileAlign - 1) / kFileAlign * kFileAlign;

    std::string f(kFileAlign, '\0');
    f[0] = 'M';
    f[1] = 'Z';
    // e_lfanew at 0x3C points to the PE signature at 0x40, inside the single 0x200-byte header
    // block.
    Put32(f, 0x3C, 0x40);
    const size_t pe = 0x40;
    f.replace(pe, 4, std::string("PE\0\0", 4));
    Put16(f, pe + 4, o.pe32plus ? 0x8664 : 0x14C);
    Put16(f, pe + 6, 1);
    Put16(f, pe + 20, optSize);
    Put16(f, pe + 22, o.pe32plus ? 0x2022 : 0x2102);
    const size_t opt = pe + 24;
    Put16(f, opt, o.pe32plus ? 0x20B : 0x10B);
    f[opt + 2] = 14;
    Put32(f, opt + 8, rawSize);    // SizeOfInitializedData
    Put32(f, opt + 20, kRsrcRva);  // BaseOfCode
    if (o.pe32plus) {
        // In PE32+ the 64-bit ImageBase occupies offset 24. PE32 has BaseOfData there and a 32-bit
        // ImageBase at 28.
        Put64(f, opt + 24, 0x180000000ull);
    } else {
        Put32(f, opt + 24, kRsrcRva);  // BaseOfData
        Put32(f, opt + 28, 0x10000000u);
    }
    Put32(f, opt + 32, kSectAlign);
    Put32(f, opt + 36, kFileAlign);
    Put16(f, opt + 40, 6);
    Put16(f, opt + 48, 6);
    // SizeOfImage is the section RVA plus the section size rounded up to 0x1000: rsrcSize 0x2A4
    // gives 0x2000.
    Put32(f, opt + 56, kRsrcRva + (rsrcSize + kSectAlign - 1) / kSectAlign * kSectAlign);
    Put32(f, opt + 60, kFileAlign);  // SizeOfHeaders
    Put16(f, opt + 68, 2);           // GUI
    Put16(f, opt + 70, 0x0140);
    const size_t tail = 72;  // stack and heap sizes
    // The stack and heap fields are 8 bytes wide in PE32+ and 4 in PE32. That puts the directory
    // count at 108 or 92, the offsets ReadHeaders in pe_version expects.
    if (o.pe32plus) {
        Put64(f, opt + tail, 0x100000);
        Put64(f, opt + tail + 8, 0x1000);
        Put64(f, opt + tail + 16, 0x100000);
        Put64(f, opt + tail + 24, 0x1000);
    } else {
        Put32(f, opt + tail, 0x100000);
        Put32(f, opt + tail + 4, 0x1000);
        Put32(f, opt + tail + 8, 0x100000);
        Put32(f, opt + tail + 12, 0x1000);
    }
    const size_t countAt = o.pe32plus ? 108 : 92;
    Put32(f, opt + countAt, 16);
    const size_t dirs = opt + countAt + 4;
    // Data directory 2 is the resource table; its size is the unpadded rsrcSize.
    Put32(f, dirs + 2 * 8, kRsrcRva);
    Put32(f, dirs + 2 * 8 + 4, rsrcSize);
    // The section header sits right after the optional header: 224 = 96 + 16*8 for PE32 and 240 =
    // 112 + 16*8 for PE32+.
    const size_t sec = opt + optSize;
    f.replace(sec, 6, ".rsrc\0", 6);
    Put32(f, sec + 8, rsrcSize);
    Put32(f, sec + 12, kRsrcRva);
    Put32(f, sec + 16, rawSize);
    Put32(f, sec + 20, kFileAlign);
    Put32(f, sec + 36, 0x40000040u);
    // Zero-padding to rawSize makes the file exactly 0x200 + rawSize bytes, matching the section's
    // raw size.
    r.resize(rawSize, '\0');
    return f + r;
}

void WritePe(const std::string& hostPath, const BuildOptions& options) {
    const std::string bytes = BuildPe(options);
    std::ofstream out(hostPath, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
    out.close();
    // The stream state is checked after close, so a failure in either the write or the final flush
    // throws.
    if (!out) throw PlatformError("cannot write " + hostPath);
}

}  // namespace plat::pe
