// Encoding a model in the layouts of versions 202, 203 and 204.
//
// The whole model is validated while it is encoded into one buffer; nothing
// touches a file until the buffer is complete and the model found writable.
#include "dwx/dwx_internal.h"

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

namespace dwx::detail {
namespace {

// Names sit in fixed 32-byte fields; the reader's NameFrom stops at the first zero byte or at the
// end of the field.
constexpr std::size_t kNameSize = 32;
// Counts are written as 32-bit fields, but the reader takes them as signed and rejects negative
// ones, so any count above this would not read back.
constexpr std::uint64_t kInt32Max = std::numeric_limits<std::int32_t>::max();

// A name must fit its 32-byte field together with its terminating zero byte.
bool StorableName(const std::string& s) { return s.size() < kNameSize && s.find('\0') == std::string::npos; }

template <typename Elements>
bool SameLengths(const std::vector<std::string>& names, const std::vector<std::int32_t>& attrs,
                 const std::vector<Elements>& elements) {
    // Each section is written by walking the names and indexing attributes and elements with the
    // same position, so all three lists must be the same length.
    return names.size() == attrs.size() && names.size() == elements.size();
}

bool NamesStorable(const std::vector<std::string>& names) {
    for (const std::string& n : names) {
        if (!StorableName(n)) return false;
    }
    return true;
}

template <typename Elements>
std::uint64_t BlockSectionSize(const std::vector<Elements>& groups, std::uint64_t element, bool& ok) {
    // Section bytes: a 4-byte group count, then per group a 40-byte head (name, attribute, element
    // count) and fixed-size elements. For example, two groups of three circles take 4 + 2 * (40 +
    // 3 * 56) = 420.
    std::uint64_t size = 4;
    // A failed check clears `ok` instead of returning, so the size is still summed in full and the
    // caller decides once at the end.
    if (groups.size() > kInt32Max) ok = false;
    for (const Elements& g : groups) {
        if (g.size() > kInt32Max) ok = false;
        size += kNameSize + 4 + 4 + g.size() * element;
    }
    return size;
}

std::uint64_t PolySectionSize(const std::vector<vcPoly>& groups, bool& ok) {
    std::uint64_t size = 4;
    if (groups.size() > kInt32Max) ok = false;
    for (const vcPoly& g : groups) {
        if (g.size() > kInt32Max) ok = false;
        size += kNameSize + 4 + 4;
        for (const CPoly& p : g) {
            if (p.Points.size() > kInt32Max) ok = false;
            // Per poly, a 29-byte head (point count, flag, three doubles) and 32 bytes per point,
            // as ReadPoly reads them.
            size += 4 + 1 + 24 + 32 * p.Points.size();
        }
    }
    return size;
}

unsigned char* PutName(unsigned char* p, const std::string& name) {
    // At most 31 bytes are copied and the rest of the field is zeroed, so a terminator always
    // follows. Longer names are cut here, but StorableName has already cleared `ok` for them.
    const std::size_t n = name.size() < kNameSize ? name.size() : kNameSize - 1;
    std::memcpy(p, name.data(), n);
    std::memset(p + n, 0, kNameSize - n);
    return p + kNameSize;
}

template <typename Elements, typename PutElements>
unsigned char* PutSection(unsigned char* p, const std::vector<std::string>& names,
                          const std::vector<std::int32_t>& attrs, const std::vector<Elements>& groups,
                          PutElements putElements) {
    // Count, then per group its name, attribute, element count and elements: the layout
    // ReadSection expects.
    p = PutU32(p, static_cast<std::uint32_t>(names.size()));
    for (std::size_t i = 0; i < names.size(); ++i) {
        p = PutName(p, names[i]);
        p = PutI32(p, attrs[i]);
        p = PutU32(p, static_cast<std::uint32_t>(groups[i].size()));
        p = putElements(p, groups[i]);
    }
    return p;
}

template <typename Block>
unsigned char* PutBlocks(unsigned char* p, const std::vector<Block>& blocks) {
    // Element bytes are copied as they are held. The sizes counted for circles, lines and arcs are
    // 56, 48 and 72 bytes, the block sizes the reader reads them in.
    for (const Block& b : blocks) {
        std::memcpy(p, b.Data.data(), b.Data.size());
        p += b.Data.size();
    }
    return p;
}

unsigned char* PutSections(unsigned char* p, const DefinicjaObiektu& g) {
    // Circles, lines, polys, then arcs: the order ReadSections reads them in.
    p = PutSection(p, g.CircleGroupNames, g.CircleGroupAttributes, g.CircleGroups, PutBlocks<CCircle>);
    p = PutSection(p, g.LineGroupNames, g.LineGroupAttributes, g.LineGroups, PutBlocks<CLine>);
    p = PutSection(p, g.PolyGroupNames, g.PolyGroupAttributes, g.PolyGroups, [](unsigned char* q, const vcPoly& polys) {
        for (const CPoly& poly : polys) {
            q = PutU32(q, static_cast<std::uint32_t>(poly.Points.size()));
            q = PutU8(q, poly.Flag);
            for (double d : poly.Params) q = PutF64(q, d);
            // Each point is written as its three coordinates followed by its second value, all as
            // 8-byte doubles.
            for (const PunktPara& pt : poly.Points) {
                q = PutF64(q, pt.first.x);
                q = PutF64(q, pt.first.y);
                q = PutF64(q, pt.first.z);
                q = PutF64(q, pt.second);
            }
        }
        return q;
    });
    p = PutSection(p, g.ArcGroupNames, g.ArcGroupAttributes, g.ArcGroups, PutBlocks<CArc>);
    return p;
}

void PutIndexMessage(const KlasaDwx::OutOfRangeNotifier& notify, std::uint32_t index, std::uint32_t count) {
    // For example, index 70000 in a mesh of 65536 vertices gives "70000 >= 65536".
    if (notify) notify(std::to_string(index) + " >= " + std::to_string(count));
}

// The four indices of a face in 4*W bytes, least significant byte first.
template <unsigned W>
inline unsigned char* PutQuad(unsigned char* p, const std::uint32_t (&i)[4]) {
    if constexpr (std::endian::native == std::endian::little && W != 4) {
        // Whole words instead of single bytes: byte stores may alias
        // anything, which keeps the compiler reloading every input.
        if constexpr (W == 1) {
            // The masks keep only W bytes of each index, so a wider value cannot spill into its
            // neighbour. For example, {1, 2, 3, 4} gives 0x04030201, stored as bytes 01 02 03 04.
            const std::uint32_t w = (i[0] & 0xFF) | (i[1] & 0xFF) << 8 | (i[2] & 0xFF) << 16 | i[3] << 24;
            std::memcpy(p, &w, 4);
        } else if constexpr (W == 2) {
            const std::uint64_t w = std::uint64_t(i[0] & 0xFFFF) | std::uint64_t(i[1] & 0xFFFF) << 16 |
                                    std::uint64_t(i[2] & 0xFFFF) << 32 | std::uint64_t(i[3]) << 48;
            std::memcpy(p, &w, 8);
        } else {
            // Twelve bytes: `lo` holds the first two indices and the low 16 bits of the third;
            // `hi` holds the third's top 8 bits and the fourth index.
            const std::uint64_t lo = std::uint64_t(i[0] & 0xFFFFFF) | std::uint64_t(i[1] & 0xFFFFFF) << 24 |
                                     std::uint64_t(i[2] & 0xFFFF) << 48;
            const std::uint32_t hi = (i[2] >> 16 & 0xFF) | (i[3] & 0xFFFFFF) << 8;
            std::memcpy(p, &lo, 8);
            std::memcpy(p + 8, &hi, 4);
        }
        return p + 4 * W;
    } else {
        // Portable path: the W low bytes of each index, least significant first.
        for (std::uint32_t v : i) {
            for (unsigned b = 0; b < W; ++b) *p++ = static_cast<unsigned char>(v >> (8 * b));
        }
        return p;
    }
}

// The flags, then the indices of one object's faces in W bytes each. Every
// index must name a vertex; 203 and 204 say so for each one that does not.
template <unsigned W>
unsigned char* PutFaces(unsigned char* p, const vcF& faces, std::uint32_t nv, bool message,
                        const KlasaDwx::OutOfRangeNotifier& notify, bool& ok) {
    // One pass over the faces fills both runs: flags first, indices after.
    unsigned char* flags = p;
    // The flag run takes one byte per face and the index run starts right after it.
    p += faces.size();
    bool allInRange = true;
    for (const CfaceF& f : faces) {
        *flags++ = f.Flag;
        // A negative index turns into a very large unsigned value here, so it fails the
        // vertex-count test below.
        const std::uint32_t idx[4] = {static_cast<std::uint32_t>(f.Index[0]), static_cast<std::uint32_t>(f.Index[1]),
                                      static_cast<std::uint32_t>(f.Index[2]), static_cast<std::uint32_t>(f.Index[3])};
        // Non-short-circuit ORs test all four corners in one branch. The messages that follow name
        // each bad corner separately.
        if ((idx[0] >= nv) | (idx[1] >= nv) | (idx[2] >= nv) | (idx[3] >= nv)) {
            allInRange = false;
            if (message) {
                for (std::uint32_t i : idx) {
                    if (i >= nv) PutIndexMessage(notify, i, nv);
                }
            }
        }
        // The quad is written even when it is out of range, so `p` advances by the amount that was
        // sized; the buffer is then thrown away because `ok` is false.
        p = PutQuad<W>(p, idx);
    }
    if (!allInRange) ok = false;
    return p;
}

unsigned char* PutFacesW(unsigned w, unsigned char* p, const vcF& faces, std::uint32_t nv, bool message,
                         const KlasaDwx::OutOfRangeNotifier& notify, bool& ok) {
    // Any width other than 1 to 3 is written 4 bytes wide, as DecodeFacesW reads it.
    switch (w) {
    case 1: return PutFaces<1>(p, faces, nv, message, notify, ok);
    case 2: return PutFaces<2>(p, faces, nv, message, notify, ok);
    case 3: return PutFaces<3>(p, faces, nv, message, notify, ok);
    default: return PutFaces<4>(p, faces, nv, message, notify, ok);
    }
}

// A stored 16-bit vertex value: the float product truncated toward zero. The
// range is tested before the cast, which would be undefined outside it.
inline unsigned char* PutScaled(unsigned char* p, float c, float scale, bool& ok) {
    // For example, c = 1.25 with scale 100 stores 125, which the reader divides back to 1.25. c =
    // -0.019 gives -1.9, stored as -1. NaN fails the test and is refused.
    const float v = c * scale;
    if (!(v > -32769.0f && v < 32768.0f)) {
        ok = false;
        // A zero keeps the layout whole; the failed `ok` rejects the buffer.
        return PutI16(p, 0);
    }
    return PutI16(p, static_cast<std::int16_t>(v));
}

}  // namespace

bool EncodeModel(const KlasaDwx& m, unsigned family, const KlasaDwx::OutOfRangeNotifier& notify, Buffer& out) {
    const DefinicjaObiektu& g = m.Geometry;
    // Lists of one kind must agree in length: the writer indexes them all by
    // the name count.
    if (!SameLengths(g.CircleGroupNames, g.CircleGroupAttributes, g.CircleGroups) ||
        !SameLengths(g.LineGroupNames, g.LineGroupAttributes, g.LineGroups) ||
        !SameLengths(g.PolyGroupNames, g.PolyGroupAttributes, g.PolyGroups) ||
        !SameLengths(g.ArcGroupNames, g.ArcGroupAttributes, g.ArcGroups) ||
        !SameLengths(g.MeshNames, g.MeshAttributes, g.MeshVertices) || g.MeshFaces.size() != g.MeshNames.size()) {
        return false;
    }

    // Later failures only clear `ok`, so encoding runs to the end and every out-of-range index is
    // still reported.
    bool ok = NamesStorable(g.CircleGroupNames) && NamesStorable(g.LineGroupNames) && NamesStorable(g.PolyGroupNames) &&
              NamesStorable(g.ArcGroupNames) && NamesStorable(g.MeshNames);

    const bool scaled = family != 204;
    // Scaled layouts store the origin as 16-bit tenths in the header, so tenths that did not fit
    // (as Parse204 marks them) cannot be written.
    if (scaled && (!std::isfinite(m.Scale) || m.Scale == 0.0f || !m.OriginTenthsValid)) ok = false;

    const std::size_t meshCount = g.MeshNames.size();
    // Vertex and face counts are 16-bit in 202, 24-bit in 203 and 32-bit signed-limited in 204.
    const std::uint64_t countLimit = family == 202 ? 0xFFFF : family == 203 ? 0xFFFFFF : kInt32Max;
    // 202 stores the mesh count in a single byte.
    if (meshCount > (family == 202 ? 255 : kInt32Max)) ok = false;

    // Signature and version (4 bytes) plus either three 16-bit tenths (10 in all) or three float
    // origin components (16).
    std::uint64_t size = (scaled ? 10 : 16) + BlockSectionSize(g.CircleGroups, 56, ok) +
                         BlockSectionSize(g.LineGroups, 48, ok) + PolySectionSize(g.PolyGroups, ok) +
                         BlockSectionSize(g.ArcGroups, 72, ok);
    // 202 holds scale, origin and a 1-byte mesh count; 203 the same with a 4-byte count; 204 the
    // count alone.
    size += family == 202 ? 4 + 12 + 1 : family == 203 ? 4 + 12 + 4 : 4;
    for (std::size_t i = 0; i < meshCount; ++i) {
        const std::uint64_t nv = g.MeshVertices[i].size();
        const std::uint64_t nf = g.MeshFaces[i].size();
        if (nv > countLimit || nf > countLimit) ok = false;
        if (family == 202) {
            // 202 per mesh: name 32 + attribute 4 + reserved 61 + two 2-byte counts = 101, plus 6
            // per vertex and 1 + 4 * 2 per face. For example, 10 vertices and 4 faces give 101 +
            // 60 + 36 = 197.
            size += 101 + 6 * nv + 9 * nf;
        } else if (family == 203) {
            // 203 has 3-byte counts (103) and 3-byte indices (1 + 4 * 3 per face).
            size += 103 + 6 * nv + 13 * nf;
        } else {
            const unsigned w = KlasaDwx::IndexWidth(static_cast<std::uint32_t>(nv));
            // 204: name, attribute and two 4-byte counts (44), three floats per vertex, and per
            // face a flag plus four indices of the width IndexWidth gives.
            size += 44 + 12 * nv + nf * (1 + 4ull * w);
        }
    }
    // With a 32-bit size_t the 64-bit total may not fit.
    if (size > std::numeric_limits<std::size_t>::max()) return false;

    Buffer buf;
    buf.size = static_cast<std::size_t>(size);
    // The buffer is not zero-filled, so every byte must be written below; the pointer check at the
    // end confirms it.
    buf.data.reset(new unsigned char[buf.size]);
    unsigned char* p = buf.data.get();

    p = PutU8(p, 'D');
    p = PutU8(p, 'W');
    p = PutU8(p, 'X');
    p = PutU8(p, static_cast<std::uint8_t>(family));
    if (scaled) {
        for (std::int16_t t : m.OriginTenths) p = PutI16(p, t);
    } else {
        p = PutF32(p, g.Origin.x);
        p = PutF32(p, g.Origin.y);
        p = PutF32(p, g.Origin.z);
    }
    p = PutSections(p, g);
    if (scaled) {
        p = PutF32(p, m.Scale);
        // 202 readers skip these 12 bytes and use the header tenths; 203 reads them as the origin.
        p = PutF32(p, m.Origin.x);
        p = PutF32(p, m.Origin.y);
        p = PutF32(p, m.Origin.z);
    }
    if (family == 202) {
        p = PutU8(p, static_cast<std::uint8_t>(meshCount));
    } else {
        p = PutU32(p, static_cast<std::uint32_t>(meshCount));
    }

    const float scale = m.Scale;
    for (std::size_t i = 0; i < meshCount; ++i) {
        const vcV& verts = g.MeshVertices[i];
        const vcF& faces = g.MeshFaces[i];
        const std::uint32_t nv = static_cast<std::uint32_t>(verts.size());
        const std::uint32_t nf = static_cast<std::uint32_t>(faces.size());
        p = PutName(p, g.MeshNames[i]);
        p = PutI32(p, g.MeshAttributes[i]);
        if (scaled) {
            // Reserved run: zeros, except the two trailing 16-bit fields.
            std::memset(p, 0, 57);
            p += 57;
            p = PutI16(p, 1);
            p = PutI16(p, 1);
            // The cast to 16 bits is exact whenever `ok` still holds, since the count limit was
            // checked while sizing.
            p = family == 202 ? PutU16(p, static_cast<std::uint16_t>(nv)) : PutU24(p, nv);
            for (const CpunktF& v : verts) {
                p = PutScaled(p, v.x, scale, ok);
                p = PutScaled(p, v.y, scale, ok);
                p = PutScaled(p, v.z, scale, ok);
            }
            p = family == 202 ? PutU16(p, static_cast<std::uint16_t>(nf)) : PutU24(p, nf);
            // Index width 2 for 202 and 3 for 203, matching the count widths ReadScaledMeshes
            // uses. Only 203 reports bad indices; 202 refuses them silently.
            p = PutFacesW(family == 202 ? 2 : 3, p, faces, nv, family == 203, notify, ok);
        } else {
            p = PutU32(p, nv);
            for (const CpunktF& v : verts) {
                p = PutF32(p, v.x);
                p = PutF32(p, v.y);
                p = PutF32(p, v.z);
            }
            p = PutU32(p, nf);
            // The width comes from the vertex count through the same IndexWidth that Parse204
            // calls, so writer and reader agree.
            p = PutFacesW(KlasaDwx::IndexWidth(nv), p, faces, nv, true, notify, ok);
        }
    }
    // Besides the validation result, the write pointer must land exactly on the computed size.
    if (!ok || p != buf.data.get() + buf.size) return false;
    // `out` is assigned only on success and is left as it was on any failure.
    out = std::move(buf);
    return true;
}

}  // namespace dwx::detail
