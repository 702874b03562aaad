// Reading the body of ".dwx" files of versions 201 to 204.
//
// One parser over a bounded byte source: every count is checked against the
// bytes left before anything is allocated for it, every index against its
// object's vertex count, and each array is read in one piece and decoded.
#include "dwx/dwx_internal.h"

#include <cmath>
#include <cstring>

namespace dwx::detail {
namespace {

constexpr std::size_t kNameSize = 32;
constexpr std::size_t kReservedSize = 61;

// Smallest number of bytes each item can take in a file.
constexpr std::uint64_t kMinGroup = kNameSize + 4 + 4;
constexpr std::uint64_t kCircleSize = 56;
constexpr std::uint64_t kLineSize = 48;
constexpr std::uint64_t kArcSize = 72;
constexpr std::uint64_t kPolyHead = 4 + 1 + 24;
constexpr std::uint64_t kPointSize = 32;

std::string NameFrom(const unsigned char* field) {
    const char* s = reinterpret_cast<const char*>(field);
    return std::string(s, ::strnlen(s, kNameSize));
}

bool ReadI32(ByteSource& src, std::int32_t& v) {
    const unsigned char* p = src.Span(4);
    if (!p) return false;
    v = GetI32(p);
    return true;
}

// A signed count that must not be negative and whose items, each at least
// `unit` bytes, must fit in what is left.
bool ReadCount(ByteSource& src, std::uint64_t unit, std::uint32_t& count) {
    std::int32_t n;
    if (!ReadI32(src, n) || n < 0) return false;
    count = static_cast<std::uint32_t>(n);
    return src.Fits(count, unit);
}

// Reads m whole blocks of one opaque element type in one piece.
template <std::size_t N, typename T>
bool ReadOpaque(ByteSource& src, std::uint32_t m, std::vector<T>& out) {
    static_assert(sizeof(T) == N, "opaque block with padding");
    const unsigned char* p = src.Span(static_cast<std::size_t>(m) * N);
    if (!p) return false;
    out.resize(m);
    if (m) std::memcpy(out.data(), p, static_cast<std::size_t>(m) * N);
    return true;
}

bool ReadPoly(ByteSource& src, CPoly& poly) {
    const unsigned char* head = src.Span(kPolyHead);
    if (!head) return false;
    const std::int32_t k = GetI32(head);
    if (k < 0 || !src.Fits(static_cast<std::uint32_t>(k), kPointSize)) return false;
    poly.Flag = head[4];
    for (int i = 0; i < 3; ++i) poly.Params[i] = GetF64(head + 5 + 8 * i);
    const unsigned char* p = src.Span(static_cast<std::size_t>(k) * kPointSize);
    if (!p) return false;
    poly.Points.reserve(static_cast<std::size_t>(k));
    for (std::int32_t i = 0; i < k; ++i, p += kPointSize) {
        poly.Points.emplace_back(CpunktD{GetF64(p), GetF64(p + 8), GetF64(p + 16)}, GetF64(p + 24));
    }
    return true;
}

// One group section: n groups of a name, an attribute and m elements.
template <typename Elements, typename ReadElements>
bool ReadSection(ByteSource& src, std::uint64_t minElement, std::vector<std::string>& names,
                 std::vector<std::int32_t>& attributes, std::vector<Elements>& groups, ReadElements readElements) {
    std::uint32_t n;
    if (!ReadCount(src, kMinGroup, n)) return false;
    names.reserve(n);
    attributes.reserve(n);
    groups.reserve(n);
    for (std::uint32_t i = 0; i < n; ++i) {
        const unsigned char* p = src.Span(kNameSize + 4 + 4);
        if (!p) return false;
        names.push_back(NameFrom(p));
        attributes.push_back(GetI32(p + kNameSize));
        const std::int32_t m = GetI32(p + kNameSize + 4);
        if (m < 0 || !src.Fits(static_cast<std::uint32_t>(m), minElement)) return false;
        groups.emplace_back();
        if (!readElements(static_cast<std::uint32_t>(m), groups.back())) return false;
    }
    return true;
}

bool ReadSections(ByteSource& src, DefinicjaObiektu& g) {
    return ReadSection(src, kCircleSize, g.CircleGroupNames, g.CircleGroupAttributes, g.CircleGroups,
                       [&](std::uint32_t m, vcCircle& out) { return ReadOpaque<kCircleSize>(src, m, out); }) &&
           ReadSection(src, kLineSize, g.LineGroupNames, g.LineGroupAttributes, g.LineGroups,
                       [&](std::uint32_t m, vcLine& out) { return ReadOpaque<kLineSize>(src, m, out); }) &&
           ReadSection(src, kPolyHead, g.PolyGroupNames, g.PolyGroupAttributes, g.PolyGroups,
                       [&](std::uint32_t m, vcPoly& out) {
                           out.resize(m);
                           for (CPoly& poly : out) {
                               if (!ReadPoly(src, poly)) return false;
                           }
                           return true;
                       }) &&
           ReadSection(src, kArcSize, g.ArcGroupNames, g.ArcGroupAttributes, g.ArcGroups,
                       [&](std::uint32_t m, vcArc& out) { return ReadOpaque<kArcSize>(src, m, out); });
}

template <unsigned W>
inline std::uint32_t GetIndex(const unsigned char* p) {
    if constexpr (W == 1) return p[0];
    if constexpr (W == 2) return GetU16(p);
    if constexpr (W == 3) return GetU24(p);
    if constexpr (W == 4) return GetU32(p);
}

// Builds the faces of one object from its flags and its index array. A corner
// is a copy of the indexed vertex, less `shift` when the layout asks for it.
template <unsigned W, bool Shift>
bool DecodeFaces(const std::uint8_t* flags, const unsigned char* idx, std::uint32_t nf, const vcV& verts, CpunktF shift,
                 vcF& faces) {
    const std::uint64_t nv = verts.size();
    faces.reserve(nf);
    for (std::uint32_t j = 0; j < nf; ++j) {
        CfaceF f;
        f.Flag = flags[j];
        for (int k = 0; k < 4; ++k, idx += W) {
            const std::uint32_t i = GetIndex<W>(idx);
            if (i >= nv) return false;
            CpunktF c = verts[i];
            if constexpr (Shift) {
                c.x -= shift.x;
                c.y -= shift.y;
                c.z -= shift.z;
            }
            f.Corner[k] = c;
            f.Index[k] = static_cast<std::int32_t>(i);
        }
        faces.push_back(f);
    }
    return true;
}

template <bool Shift>
bool DecodeFacesW(unsigned w, const std::uint8_t* flags, const unsigned char* idx, std::uint32_t nf, const vcV& verts,
                  CpunktF shift, vcF& faces) {
    switch (w) {
    case 1: return DecodeFaces<1, Shift>(flags, idx, nf, verts, shift, faces);
    case 2: return DecodeFaces<2, Shift>(flags, idx, nf, verts, shift, faces);
    case 3: return DecodeFaces<3, Shift>(flags, idx, nf, verts, shift, faces);
    default: return DecodeFaces<4, Shift>(flags, idx, nf, verts, shift, faces);
    }
}

// Flags, then the index array, of one object's nf faces of index width w.
bool ReadFaces(ByteSource& src, unsigned w, std::uint32_t nf, const vcV& verts, bool shift, CpunktF origin,
               std::vector<std::uint8_t>& faceFlags, vcF& faces) {
    if (!src.Fits(nf, 1 + 4ull * w)) return false;
    const unsigned char* flags = src.Span(nf);
    if (!flags) return false;
    faceFlags.assign(flags, flags + nf);  // kept: the index span may reuse the buffer
    const unsigned char* idx = src.Span(static_cast<std::size_t>(nf) * 4 * w);
    if (!idx) return false;
    return shift ? DecodeFacesW<true>(w, faceFlags.data(), idx, nf, verts, origin, faces)
                 : DecodeFacesW<false>(w, faceFlags.data(), idx, nf, verts, origin, faces);
}

// Mesh objects of versions 201 to 203: 16-bit counts (24-bit in 203), 16-bit
// vertices divided by the scale, indices as wide as the counts.
bool ReadScaledMeshes(ByteSource& src, std::uint32_t count, unsigned countWidth, bool shift, CpunktF origin,
                      KlasaDwx& m) {
    DefinicjaObiektu& g = m.Geometry;
    const std::uint64_t minMesh = kNameSize + 4 + kReservedSize + 2ull * countWidth;
    if (!src.Fits(count, minMesh)) return false;
    g.MeshNames.reserve(count);
    g.MeshAttributes.reserve(count);
    g.MeshVertices.reserve(count);
    g.MeshFaces.reserve(count);
    const float scale = m.Scale;
    for (std::uint32_t i = 0; i < count; ++i) {
        const unsigned char* head = src.Span(kNameSize + 4 + kReservedSize + countWidth);
        if (!head) return false;
        g.MeshNames.push_back(NameFrom(head));
        g.MeshAttributes.push_back(GetI32(head + kNameSize));
        const unsigned char* cp = head + kNameSize + 4 + kReservedSize;
        const std::uint32_t nv = countWidth == 2 ? GetU16(cp) : GetU24(cp);
        if (!src.Fits(nv, 6)) return false;
        const unsigned char* p = src.Span(static_cast<std::size_t>(nv) * 6);
        if (!p) return false;
        vcV& verts = g.MeshVertices.emplace_back();
        verts.reserve(nv);
        // Float division gives the same bits as a double division rounded to
        // float: double has more than twice float's precision plus two bits.
        for (std::uint32_t v = 0; v < nv; ++v, p += 6) {
            verts.push_back(CpunktF{GetI16(p) / scale, GetI16(p + 2) / scale, GetI16(p + 4) / scale});
        }
        const unsigned char* fp = src.Span(countWidth);
        if (!fp) return false;
        const std::uint32_t nf = countWidth == 2 ? GetU16(fp) : GetU24(fp);
        if (!ReadFaces(src, countWidth, nf, verts, shift, origin, m.FaceFlags, g.MeshFaces.emplace_back())) {
            return false;
        }
    }
    return true;
}

bool ValidScale(float s) { return std::isfinite(s) && s != 0.0f; }

bool ReadTenths(ByteSource& src, KlasaDwx& m) {
    const unsigned char* p = src.Span(6);
    if (!p) return false;
    for (int i = 0; i < 3; ++i) m.OriginTenths[i] = GetI16(p + 2 * i);
    return true;
}

bool Parse201(ByteSource& src, KlasaDwx& m) {
    if (!ReadTenths(src, m)) return false;
    std::int32_t legacy;
    if (!ReadI32(src, legacy)) return false;
    // A count of 0 or less skips nothing.
    if (legacy > 0 && !src.Skip(static_cast<std::uint64_t>(legacy) * 12)) return false;
    const CpunktF origin{static_cast<float>(m.OriginTenths[0] * 0.1), static_cast<float>(m.OriginTenths[1] * 0.1),
                         static_cast<float>(m.OriginTenths[2] * 0.1)};
    const unsigned char* p = src.Span(4 + 12 + 1);
    if (!p) return false;
    m.Scale = GetF32(p);
    if (!ValidScale(m.Scale)) return false;
    const std::uint32_t count = p[16];
    if (!ReadScaledMeshes(src, count, 2, true, origin, m)) return false;
    // The stored origin only shifts the corners; the model's origin is zero.
    m.OriginTenths = {0, 0, 0};
    m.Origin = CpunktF{0, 0, 0};
    m.Geometry.Origin = CpunktF{0, 0, 0};
    return true;
}

bool Parse202Or203(ByteSource& src, std::uint8_t version, KlasaDwx& m) {
    if (!ReadTenths(src, m) || !ReadSections(src, m.Geometry)) return false;
    const unsigned char* p = src.Span(version == 202 ? 4 + 12 + 1 : 4 + 12 + 4);
    if (!p) return false;
    m.Scale = GetF32(p);
    if (!ValidScale(m.Scale)) return false;
    std::uint32_t count;
    if (version == 202) {
        // The 12 origin bytes of this version are not read: the header's
        // tenths are the origin.
        m.Origin = CpunktF{static_cast<float>(m.OriginTenths[0]) / 10.0f, static_cast<float>(m.OriginTenths[1]) / 10.0f,
                           static_cast<float>(m.OriginTenths[2]) / 10.0f};
        count = p[16];
    } else {
        m.Origin = CpunktF{GetF32(p + 4), GetF32(p + 8), GetF32(p + 12)};
        const std::int32_t n = GetI32(p + 16);
        if (n < 0) return false;
        count = static_cast<std::uint32_t>(n);
    }
    m.Geometry.Origin = m.Origin;
    return ReadScaledMeshes(src, count, version == 202 ? 2 : 3, false, CpunktF{0, 0, 0}, m);
}

bool Parse204(ByteSource& src, KlasaDwx& m) {
    const unsigned char* p = src.Span(12);
    if (!p) return false;
    m.Origin = CpunktF{GetF32(p), GetF32(p + 4), GetF32(p + 8)};
    m.Geometry.Origin = m.Origin;
    m.Scale = 1.0f;
    m.OriginTenthsValid = true;
    const float components[3] = {m.Origin.x, m.Origin.y, m.Origin.z};
    for (int i = 0; i < 3; ++i) {
        // The product in double, not rounded to float first: 0.7f gives 6.
        const double tenths = static_cast<double>(components[i]) * 10.0;
        if (tenths > -32769.0 && tenths < 32768.0) {
            m.OriginTenths[i] = static_cast<std::int16_t>(tenths);
        } else {
            m.OriginTenths[i] = 0;
            m.OriginTenthsValid = false;
        }
    }
    if (!ReadSections(src, m.Geometry)) return false;

    p = src.Span(4);
    if (!p) return false;
    const std::uint32_t count = GetU32(p);
    constexpr std::uint64_t minMesh = kNameSize + 4 + 4 + 4;
    if (!src.Fits(count, minMesh)) return false;
    DefinicjaObiektu& g = m.Geometry;
    g.MeshNames.reserve(count);
    g.MeshAttributes.reserve(count);
    g.MeshVertices.reserve(count);
    g.MeshFaces.reserve(count);
    for (std::uint32_t i = 0; i < count; ++i) {
        const unsigned char* head = src.Span(kNameSize + 4 + 4);
        if (!head) return false;
        g.MeshNames.push_back(NameFrom(head));
        g.MeshAttributes.push_back(GetI32(head + kNameSize));
        const std::uint32_t nv = GetU32(head + kNameSize + 4);
        if (!src.Fits(nv, 12)) return false;
        const unsigned char* vp = src.Span(static_cast<std::size_t>(nv) * 12);
        if (!vp) return false;
        vcV& verts = g.MeshVertices.emplace_back();
        verts.reserve(nv);
        for (std::uint32_t v = 0; v < nv; ++v, vp += 12) {
            verts.push_back(CpunktF{GetF32(vp), GetF32(vp + 4), GetF32(vp + 8)});
        }
        const unsigned char* fp = src.Span(4);
        if (!fp) return false;
        if (!ReadFaces(src, KlasaDwx::IndexWidth(nv), GetU32(fp), verts, false, CpunktF{0, 0, 0}, m.FaceFlags,
                       g.MeshFaces.emplace_back())) {
            return false;
        }
    }
    return true;
}

}  // namespace

bool ParseBody(ByteSource& src, std::uint8_t version, KlasaDwx& fresh) {
    fresh.Version = version;
    switch (version) {
    case 201: return Parse201(src, fresh);
    case 202:
    case 203: return Parse202Or203(src, version, fresh);
    case 204: return Parse204(src, fresh);
    default: return false;
    }
}

}  // namespace dwx::detail
