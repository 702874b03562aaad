#pragma once
// Builds ".dwx" files byte by byte for the tests, independently of the
// library's own encoder, in the form our writer produces (name padding and
// reserved bytes zero, the two trailing reserved fields 1).
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace dwxfix {

class Bytes {
public:
    Bytes& u8(std::uint8_t v) { return put(v, 1); }
    Bytes& u16(std::uint16_t v) { return put(v, 2); }
    Bytes& i16(std::int16_t v) { return put(static_cast<std::uint16_t>(v), 2); }
    Bytes& u24(std::uint32_t v) { return put(v, 3); }
    Bytes& u32(std::uint32_t v) { return put(v, 4); }
    Bytes& i32(std::int32_t v) { return put(static_cast<std::uint32_t>(v), 4); }
    Bytes& f32(float f) {
        std::uint32_t u;
        std::memcpy(&u, &f, 4);
        return put(u, 4);
    }
    Bytes& f64(double d) {
        std::uint64_t u;
        std::memcpy(&u, &d, 8);
        return put(u, 8);
    }
    Bytes& raw(const std::string& s) {
        b += s;
        return *this;
    }
    Bytes& zeros(std::size_t n) {
        b.append(n, '\0');
        return *this;
    }
    // A 32-byte name field: the text, then zeros.
    Bytes& name(const std::string& s) {
        b += s;
        if (s.size() < 32) b.append(32 - s.size(), '\0');
        return *this;
    }
    Bytes& magic(std::uint8_t version) { return raw("DWX").u8(version); }
    const std::string& str() const { return b; }
    std::size_t size() const { return b.size(); }

private:
    Bytes& put(std::uint64_t v, int n) {
        for (int i = 0; i < n; ++i) b.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
        return *this;
    }
    std::string b;
};

// A mesh object in file terms: vertices as stored (16-bit values for 201 to
// 203, floats for 204), flags and indices as stored.
struct Mesh {
    std::string name;
    std::int32_t attr = 0;
    std::vector<std::array<float, 3>> verts;
    std::vector<std::uint8_t> flags;
    std::vector<std::array<std::uint32_t, 4>> faces;
};

// The reserved run of a version 201 to 203 mesh record, as our writer puts it.
inline void Reserved(Bytes& b) { b.zeros(57).i16(1).i16(1); }

// Mesh record of 201/202 (countWidth 2) or 203 (countWidth 3).
inline void ScaledMesh(Bytes& b, const Mesh& m, int countWidth) {
    b.name(m.name).i32(m.attr);
    Reserved(b);
    auto count = [&](std::size_t n) {
        if (countWidth == 2) b.u16(static_cast<std::uint16_t>(n));
        else b.u24(static_cast<std::uint32_t>(n));
    };
    count(m.verts.size());
    for (const auto& v : m.verts) {
        for (float c : v) b.i16(static_cast<std::int16_t>(c));
    }
    count(m.faces.size());
    for (std::uint8_t f : m.flags) b.u8(f);
    for (const auto& f : m.faces) {
        for (std::uint32_t i : f) {
            if (countWidth == 2) b.u16(static_cast<std::uint16_t>(i));
            else b.u24(i);
        }
    }
}

inline unsigned Width(std::uint32_t v) { return v <= 255 ? 1 : v <= 65535 ? 2 : v <= 16777215 ? 3 : 4; }

inline void Mesh204(Bytes& b, const Mesh& m) {
    b.name(m.name).i32(m.attr).u32(static_cast<std::uint32_t>(m.verts.size()));
    for (const auto& v : m.verts) {
        for (float c : v) b.f32(c);
    }
    b.u32(static_cast<std::uint32_t>(m.faces.size()));
    for (std::uint8_t f : m.flags) b.u8(f);
    const unsigned w = Width(static_cast<std::uint32_t>(m.verts.size()));
    for (const auto& f : m.faces) {
        for (std::uint32_t i : f) {
            for (unsigned k = 0; k < w; ++k) b.u8(static_cast<std::uint8_t>(i >> (8 * k)));
        }
    }
}

// Four empty group sections.
inline void NoGroups(Bytes& b) { b.i32(0).i32(0).i32(0).i32(0); }

// Group sections with something of every kind: two circle groups, a line
// group, polylines with 0 and 2 points, and an arc group; blocks carry NaN
// and odd bit patterns so that any conversion would show.
inline void SomeGroups(Bytes& b) {
    auto block = [&](std::size_t n, std::uint8_t seed) {
        for (std::size_t i = 0; i < n; ++i) b.u8(static_cast<std::uint8_t>(seed + i * 37));
    };
    b.i32(2);  // circle groups
    b.name("circles").i32(7).i32(2);
    block(56, 1);
    block(56, 200);
    b.name("").i32(-1).i32(0);
    b.i32(1);  // line groups
    b.name("lines").i32(0x12345678).i32(1);
    block(48, 0xFF);
    b.i32(1);  // polyline groups
    b.name("polys").i32(3).i32(2);
    b.i32(0).u8(9).f64(1.5).f64(-0.0).f64(1e300);
    b.i32(2).u8(0xFE).f64(0).f64(0).f64(0);
    b.f64(1).f64(2).f64(3).f64(std::nan("")).f64(-4).f64(5.25).f64(6).f64(1e-310);
    b.i32(1);  // arc groups
    b.name("arcs").i32(-7).i32(1);
    block(72, 0x7F);
}

struct FileDesc {
    std::array<std::int16_t, 3> tenths{0, 0, 0};  // 201 to 203 header
    std::array<float, 3> origin{0, 0, 0};         // 203 body, 204 header
    float scale = 1;                              // 201 to 203
    std::int32_t legacy = 0;                      // 201: legacy entry count
    bool groups = true;                           // 202 to 204: SomeGroups or none
    std::vector<Mesh> meshes;
};

inline std::string Make201(const FileDesc& s) {
    Bytes b;
    b.magic(201);
    for (std::int16_t t : s.tenths) b.i16(t);
    b.i32(s.legacy);
    for (std::int32_t i = 0; i < s.legacy; ++i) b.u16(0xAAAA).u16(0xBBBB).f64(99);
    b.f32(s.scale).u32(1).u32(2).u32(3).u8(static_cast<std::uint8_t>(s.meshes.size()));
    for (const Mesh& m : s.meshes) ScaledMesh(b, m, 2);
    return b.str();
}

inline std::string Make202(const FileDesc& s) {
    Bytes b;
    b.magic(202);
    for (std::int16_t t : s.tenths) b.i16(t);
    if (s.groups) SomeGroups(b);
    else NoGroups(b);
    b.f32(s.scale);
    for (std::int16_t t : s.tenths) b.f32(static_cast<float>(t) / 10.0f);
    b.u8(static_cast<std::uint8_t>(s.meshes.size()));
    for (const Mesh& m : s.meshes) ScaledMesh(b, m, 2);
    return b.str();
}

inline std::string Make203(const FileDesc& s) {
    Bytes b;
    b.magic(203);
    for (std::int16_t t : s.tenths) b.i16(t);
    if (s.groups) SomeGroups(b);
    else NoGroups(b);
    b.f32(s.scale);
    for (float o : s.origin) b.f32(o);
    b.i32(static_cast<std::int32_t>(s.meshes.size()));
    for (const Mesh& m : s.meshes) ScaledMesh(b, m, 3);
    return b.str();
}

inline std::string Make204(const FileDesc& s) {
    Bytes b;
    b.magic(204);
    for (float o : s.origin) b.f32(o);
    if (s.groups) SomeGroups(b);
    else NoGroups(b);
    b.u32(static_cast<std::uint32_t>(s.meshes.size()));
    for (const Mesh& m : s.meshes) Mesh204(b, m);
    return b.str();
}

// Mesh objects with stored 16-bit values, an empty object and the extremes.
inline std::vector<Mesh> SampleMeshes() {
    return {
        Mesh{"box",
             -5,
             {{0, 0, 0}, {100, -200, 300}, {32767, -32768, 1}, {-1, 5, -7}},
             {0, 1},
             {{{0, 1, 2, 3}}, {{3, 2, 1, 0}}}},
        Mesh{"", 0, {}, {}, {}},
        Mesh{"tri", 42, {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}}, {0xAB}, {{{0, 1, 2, 2}}}},
    };
}

}  // namespace dwxfix
