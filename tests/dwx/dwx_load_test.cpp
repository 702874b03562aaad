// Reading model files: version check, the four readers, and the rejection of
// truncated or malformed files.
#include "dwx/klasadwx.h"
#include "tests/common/test_util.h"
#include "tests/dwx/dwx_fixture.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <functional>
#include <limits>

using dwxfix::Bytes;
using dwxfix::FileDesc;
using dwxfix::Mesh;

namespace {

// Uses exact float equality, so each expected value must be exactly what the reader computes. For
// example, 125 divided by scale 10 must come out as 12.5f.
void ExpectPoint(const CpunktF& p, float x, float y, float z) {
    EXPECT_EQ(p.x, x);
    EXPECT_EQ(p.y, y);
    EXPECT_EQ(p.z, z);
}

// Every face's corners are copies of the vertices its indices name.
void ExpectCornersMatchIndices(const KlasaDwx& k) {
    // Walks MeshFaces and MeshVertices in step by object index. Any object that has faces must
    // also have a vertex list.
    for (std::size_t i = 0; i < k.Geometry.MeshFaces.size(); ++i) {
        for (const CfaceF& f : k.Geometry.MeshFaces[i]) {
            for (int c = 0; c < 4; ++c) {
                // at() makes a bad index fail the test with an exception instead of reading past
                // the list. Each face has four index slots, so a triangle repeats one index.
                const CpunktF& v = k.Geometry.MeshVertices[i].at(static_cast<std::size_t>(f.Index[c]));
                ExpectPoint(f.Corner[c], v.x, v.y, v.z);
            }
        }
    }
}

// ReadVersion gives -1 for a missing file, a wrong tag, a file shorter than four bytes and a
// directory. Otherwise it gives the byte after "DWX" as the version, 0 included.
TEST(DwxReadVersion, Cases) {
    testutil::TempDir dir;
    testutil::WriteFile(dir / "dwy.dwx", "DWY\xcb");
    testutil::WriteFile(dir / "v205.dwx", std::string("DWX\xcd"));
    testutil::WriteFile(dir / "short.dwx", "DWX");
    // The explicit length keeps the trailing NUL, which a plain C-string literal would end at.
    testutil::WriteFile(dir / "v0.dwx", std::string("DWX\0", 4));
    // A directory with a model file's name must be treated like a missing file.
    std::filesystem::create_directory(dir / "folder.dwx");
    const struct {
        const char* name;
        int expected;
    } cases[] = {{"missing.dwx", -1}, {"dwy.dwx", -1},    {"v205.dwx", 205},
                 {"short.dwx", -1},   {"folder.dwx", -1}, {"v0.dwx", 0}};
    // Streaming the name into each EXPECT shows which file failed.
    for (const auto& c : cases) {
        EXPECT_EQ(KlasaDwx::ReadVersion(dir / c.name), c.expected) << c.name;
    }
}

// Each of these files fails to load with result 0, and Version stays at its constructed value 202.
TEST(DwxLoad, NoModelLeavesObjectAsConstructed) {
    testutil::TempDir dir;
    testutil::WriteFile(dir / "dwy.dwx", "DWY\xcb");
    // Only the header of a 204 file with no body, which is too short to load.
    testutil::WriteFile(dir / "bare204.dwx", "DWX\xcc");
    std::filesystem::create_directory(dir / "folder.dwx");
    for (const char* name : {"missing.dwx", "dwy.dwx", "bare204.dwx", "folder.dwx"}) {
        KlasaDwx k;
        EXPECT_EQ(k.Load(dir / name), 0) << name;
        EXPECT_EQ(k.Version, 202) << name;
    }
}

// A known tag with an unknown version loads nothing but still reports and stores that version.
TEST(DwxLoad, UnknownVersionGivesEmptyModelAndSaveLeavesFile) {
    testutil::TempDir dir;
    const std::string bytes = std::string("DWX\xcd") + "whatever follows";
    testutil::WriteFile(dir / "a.dwx", bytes);
    KlasaDwx k;
    EXPECT_EQ(k.Load(dir / "a.dwx"), 205);
    EXPECT_EQ(k.Version, 205);
    EXPECT_TRUE(k.Geometry.MeshNames.empty());
    EXPECT_TRUE(k.Geometry.CircleGroups.empty());
    // A model with no mesh objects is not written, so the file keeps its bytes and Version stays
    // 205 rather than taking the asked 203.
    EXPECT_FALSE(k.Save(203, dir / "a.dwx"));
    EXPECT_EQ(testutil::ReadFile(dir / "a.dwx"), bytes);
    EXPECT_EQ(k.Version, 205);
}

// In a 203 file the stored 16-bit values are divided by the scale. With scale 10: 125 gives 12.5,
// -10 gives -1, -32768 gives -3276.8 and 1 gives 0.1.
TEST(DwxLoad, Version203SmallModel) {
    FileDesc s;
    s.groups = false;
    s.scale = 10;
    s.tenths = {1, 2, 3};
    s.origin = {0.5f, -1.5f, 2};
    // One object with three vertices and one face. Its indices 2,0,1,2 form a triangle that
    // repeats its first index in the fourth slot.
    s.meshes = {Mesh{"m", 9, {{125, -10, 0}, {20, 30, 40}, {-32768, 32767, 1}}, {0x5A}, {{{2, 0, 1, 2}}}}};
    KlasaDwx k;
    // Each Make203 call builds a temporary string. data() stays valid until the end of the full
    // expression, which includes the LoadBytes call.
    ASSERT_EQ(k.LoadBytes(dwxfix::Make203(s).data(), dwxfix::Make203(s).size()), 203);
    const DefinicjaObiektu& g = k.Geometry;
    // With groups turned off the file has empty group sections, so all four group lists stay
    // empty.
    EXPECT_EQ(g.CircleGroups.size(), 0u);
    EXPECT_EQ(g.LineGroups.size(), 0u);
    EXPECT_EQ(g.PolyGroups.size(), 0u);
    EXPECT_EQ(g.ArcGroups.size(), 0u);
    ASSERT_EQ(g.MeshFaces.size(), 1u);
    EXPECT_EQ(g.MeshNames[0], "m");
    EXPECT_EQ(g.MeshAttributes[0], 9);
    ExpectPoint(g.MeshVertices[0][0], 12.5f, -1.0f, 0.0f);
    ExpectPoint(g.MeshVertices[0][2], -3276.8f, 3276.7f, 0.1f);
    const CfaceF& f = g.MeshFaces[0][0];
    EXPECT_EQ(f.Flag, 0x5A);
    EXPECT_EQ(f.Index[0], 2);
    EXPECT_EQ(f.Index[3], 2);
    ExpectCornersMatchIndices(k);
    EXPECT_EQ(k.Scale, 10.0f);
    // The tenths are kept as stored, while Origin takes the body's float origin and is copied into
    // Geometry.Origin.
    EXPECT_EQ(k.OriginTenths, (std::array<std::int16_t, 3>{1, 2, 3}));
    ExpectPoint(k.Origin, 0.5f, -1.5f, 2);
    ExpectPoint(g.Origin, 0.5f, -1.5f, 2);
    // FaceFlags holds the per-face flag bytes of the object that was read.
    EXPECT_EQ(k.FaceFlags, std::vector<std::uint8_t>{0x5A});
}

// In a 202 file the origin comes from the header tenths: 15 gives 1.5, -20 gives -2.0 and 7 gives
// 0.7. The three floats after the scale (999, -999, NaN) are ignored.
TEST(DwxLoad, Version202OriginIsTenthsWhateverTheBodySays) {
    Bytes b;
    b.magic(202).i16(15).i16(-20).i16(7);
    dwxfix::NoGroups(b);
    // Scale 4, then three floats, then a one-byte object count of 0.
    b.f32(4).f32(999).f32(-999).f32(std::nanf("")).u8(0);
    KlasaDwx k;
    ASSERT_EQ(k.LoadBytes(b.str().data(), b.size()), 202);
    EXPECT_EQ(k.Scale, 4.0f);
    ExpectPoint(k.Origin, 1.5f, -2.0f, 0.7f);
    ExpectPoint(k.Geometry.Origin, 1.5f, -2.0f, 0.7f);
}

// A 202 file with every group kind. The checks cover an unnamed empty group, a 1e300 double and a
// NaN, all kept as read.
TEST(DwxLoad, Version202GroupsOfEveryKind) {
    FileDesc s;
    s.meshes = dwxfix::SampleMeshes();
    const std::string bytes = dwxfix::Make202(s);
    KlasaDwx k;
    ASSERT_EQ(k.LoadBytes(bytes.data(), bytes.size()), 202);
    const DefinicjaObiektu& g = k.Geometry;
    EXPECT_EQ(g.CircleGroupNames, (std::vector<std::string>{"circles", ""}));
    EXPECT_EQ(g.CircleGroupAttributes, (std::vector<std::int32_t>{7, -1}));
    ASSERT_EQ(g.CircleGroups.size(), 2u);
    EXPECT_EQ(g.CircleGroups[0].size(), 2u);
    EXPECT_EQ(g.CircleGroups[0][1].Data[0], 200);
    EXPECT_TRUE(g.CircleGroups[1].empty());
    EXPECT_EQ(g.LineGroupAttributes, std::vector<std::int32_t>{0x12345678});
    ASSERT_EQ(g.PolyGroups.size(), 1u);
    ASSERT_EQ(g.PolyGroups[0].size(), 2u);
    EXPECT_EQ(g.PolyGroups[0][0].Flag, 9);
    EXPECT_EQ(g.PolyGroups[0][0].Params[2], 1e300);
    EXPECT_TRUE(g.PolyGroups[0][0].Points.empty());
    ASSERT_EQ(g.PolyGroups[0][1].Points.size(), 2u);
    EXPECT_EQ(g.PolyGroups[0][1].Points[1].first.y, 5.25);
    // Polyline values are stored without validation, so the NaN survives.
    EXPECT_TRUE(std::isnan(g.PolyGroups[0][1].Points[0].second));
    EXPECT_EQ(g.ArcGroupNames, std::vector<std::string>{"arcs"});
    EXPECT_EQ(g.MeshNames, (std::vector<std::string>{"box", "", "tri"}));
    EXPECT_EQ(g.MeshFaces[1].size(), 0u);
    ExpectCornersMatchIndices(k);
    EXPECT_EQ(k.FaceFlags, std::vector<std::uint8_t>{0xAB});  // the last object's
}

TEST(DwxLoad, Version204OriginTenths) {
    const struct {
        float origin;
        std::int16_t tenths;
        bool valid;
    } cases[] = {{1.25f, 12, true},       {-0.37f, -3, true},       {0.7f, 6, true},     {3276.7f, 32766, true},
                 {3276.75f, 32767, true}, {-3276.8f, -32768, true}, {3276.8f, 0, false}, {-3276.9f, -32768, true},
                 {-3277.0f, 0, false},    {std::nanf(""), 0, false}};
    for (const auto& c : cases) {
        FileDesc s;
        s.groups = false;
        s.origin = {c.origin, 0, 0};
        const std::string bytes = dwxfix::Make204(s);
        KlasaDwx k;
        ASSERT_EQ(k.LoadBytes(bytes.data(), bytes.size()), 204) << c.origin;
        EXPECT_EQ(k.OriginTenths[0], c.tenths) << c.origin;
        EXPECT_EQ(k.OriginTenthsValid, c.valid) << c.origin;
        // 204 files have no stored scale, so it reads as 1.
        EXPECT_EQ(k.Scale, 1.0f);
        // NaN never compares equal to itself, so the float origin is checked only for numbers.
        if (!std::isnan(c.origin)) {
            EXPECT_EQ(k.Origin.x, c.origin);
            EXPECT_EQ(k.Geometry.Origin.x, c.origin);
        }
    }
}

// 204 vertices are floats stored as-is, so 1e9 survives. Each face keeps its own flag byte.
TEST(DwxLoad, Version204Model) {
    FileDesc s;
    s.origin = {1.25f, -0.37f, 0};
    s.meshes = {Mesh{"a", 1, {{0.5f, -7.9f, 1e9f}, {1, 2, 3}}, {1, 2}, {{{0, 1, 1, 0}}, {{1, 1, 1, 1}}}}};
    const std::string bytes = dwxfix::Make204(s);
    KlasaDwx k;
    ASSERT_EQ(k.LoadBytes(bytes.data(), bytes.size()), 204);
    // Truncated tenths: 1.25 gives 12 and -0.37 gives -3.
    EXPECT_EQ(k.OriginTenths, (std::array<std::int16_t, 3>{12, -3, 0}));
    ExpectPoint(k.Geometry.MeshVertices[0][0], 0.5f, -7.9f, 1e9f);
    EXPECT_EQ(k.Geometry.MeshFaces[0][1].Flag, 2);
    ExpectCornersMatchIndices(k);  // not shifted by the origin
    EXPECT_EQ(k.Geometry.CircleGroups.size(), 2u);
}

// In a 201 file the corners are shifted by the origin. The vertex (100,50,-10)/10 is (10,5,-1),
// and subtracting the tenths (1.5,-2,0) gives corners (8.5,7,-1).
TEST(DwxLoad, Version201CornersShiftedByOrigin) {
    FileDesc s;
    s.tenths = {15, -20, 0};
    s.scale = 10;
    s.meshes = {Mesh{"o", 3, {{100, 50, -10}}, {7}, {{{0, 0, 0, 0}}}}};
    const std::string bytes = dwxfix::Make201(s);
    KlasaDwx k;
    ASSERT_EQ(k.LoadBytes(bytes.data(), bytes.size()), 201);
    ExpectPoint(k.Geometry.MeshVertices[0][0], 10, 5, -1);
    for (const CpunktF& c : k.Geometry.MeshFaces[0][0].Corner) ExpectPoint(c, 8.5f, 7, -1);
    // Once the shift is applied the origin is zeroed, so nothing applies it a second time.
    EXPECT_EQ(k.OriginTenths, (std::array<std::int16_t, 3>{0, 0, 0}));
    ExpectPoint(k.Origin, 0, 0, 0);
    ExpectPoint(k.Geometry.Origin, 0, 0, 0);
    EXPECT_EQ(k.Scale, 10.0f);
    // 201 has no group sections.
    EXPECT_TRUE(k.Geometry.CircleGroups.empty());
}

TEST(DwxLoad, Version201LegacyEntries) {
    // L entries of 12 bytes are skipped; L of 0 or below skips nothing.
    for (std::int32_t legacy : {3, 0}) {
        FileDesc s;
        s.legacy = legacy;
        s.meshes = {Mesh{"x", 0, {{1, 2, 3}}, {0}, {{{0, 0, 0, 0}}}}};
        const std::string bytes = dwxfix::Make201(s);
        KlasaDwx k;
        EXPECT_EQ(k.LoadBytes(bytes.data(), bytes.size()), 201) << legacy;
        EXPECT_EQ(k.Geometry.MeshNames, std::vector<std::string>{"x"}) << legacy;
    }
    // The count is patched into the bytes of a file built with 0 entries. It sits at offset 10,
    // after the four-byte header and three int16 tenths.
    FileDesc s;
    s.legacy = 0;
    s.meshes = {Mesh{"x", 0, {{1, 2, 3}}, {0}, {{{0, 0, 0, 0}}}}};
    std::string bytes = dwxfix::Make201(s);
    for (std::int32_t legacy : {-1, INT32_MIN}) {
        std::string b = bytes;
        // Writes the count little-endian, low byte first, into bytes 10 to 13.
        for (int i = 0; i < 4; ++i)
            b[10 + i] = static_cast<char>((static_cast<std::uint32_t>(legacy) >> (8 * i)) & 0xFF);
        KlasaDwx k;
        // A negative count skips no entries, so the rest of the file still reads as one object.
        EXPECT_EQ(k.LoadBytes(b.data(), b.size()), 201) << legacy;
    }
}

// Names occupy 32-byte fields. A name filling all 32 bytes without a NUL is read as exactly 32
// characters and does not run into the next field.
TEST(DwxLoad, NameWithoutNulIsBounded) {
    Bytes b;
    b.magic(204).f32(0).f32(0).f32(0);
    b.i32(1).raw(std::string(32, 'N')).i32(0).i32(0);  // circle group, 32-byte name
    // Three empty group sections, object count 1, a full 32-byte name, then the attribute and zero
    // vertex and face counts.
    b.i32(0).i32(0).i32(0).u32(1).raw(std::string(32, 'M')).i32(0).u32(0).u32(0);
    KlasaDwx k;
    ASSERT_EQ(k.LoadBytes(b.str().data(), b.size()), 204);
    EXPECT_EQ(k.Geometry.CircleGroupNames[0], std::string(32, 'N'));
    EXPECT_EQ(k.Geometry.MeshNames[0], std::string(32, 'M'));
}

// Bytes after the last object are never read.
TEST(DwxLoad, TrailingBytesAreIgnored) {
    FileDesc s;
    s.meshes = dwxfix::SampleMeshes();
    const std::string bytes = dwxfix::Make203(s) + "trailing garbage";
    KlasaDwx k;
    EXPECT_EQ(k.LoadBytes(bytes.data(), bytes.size()), 203);
}

// Files that must not load, each built whole so that only the named fault
// differs from a valid file.
TEST(DwxLoad, MalformedFilesAreRejected) {
    // Writes one 204 object that announces v vertices and f faces but writes at most four of each.
    // Large counts therefore claim more than the file holds. All flag bytes come first, then four
    // one-byte indices per face.
    const auto mesh204 = [](Bytes& b, std::uint32_t v, std::uint32_t f, std::uint8_t idx) {
        b.u32(1).name("m").i32(0).u32(v);
        for (std::uint32_t i = 0; i < v && i < 4; ++i) b.f32(1).f32(2).f32(3);
        b.u32(f);
        for (std::uint32_t i = 0; i < f && i < 4; ++i) b.u8(0);
        for (std::uint32_t i = 0; i < f && i < 4; ++i) b.u8(idx).u8(0).u8(0).u8(0);
    };
    // Header and three-float origin shared by every 204 case.
    const auto head204 = [] {
        Bytes b;
        b.magic(204).f32(0).f32(0).f32(0);
        return b;
    };
    // Builds a 201, 202 or 203 file with a chosen scale and object count. 201 has a legacy count
    // where the others have group sections. 203 uses a four-byte object count and the others one
    // byte. At most two objects are written, so a count of 3 overruns the data.
    const auto scaled = [](int version, float scale, std::int32_t meshCount) {
        Bytes b;
        b.magic(static_cast<std::uint8_t>(version)).i16(0).i16(0).i16(0);
        if (version == 201) b.i32(0);
        else dwxfix::NoGroups(b);
        b.f32(scale).f32(0).f32(0).f32(0);
        if (version == 203) b.i32(meshCount);
        else b.u8(static_cast<std::uint8_t>(meshCount));
        for (std::int32_t i = 0; i < meshCount && i < 2; ++i) {
            dwxfix::ScaledMesh(b, Mesh{"m", 0, {{1, 1, 1}}, {0}, {{{0, 0, 0, 0}}}}, version == 203 ? 3 : 2);
        }
        return b.str();
    };

    std::vector<std::pair<std::string, std::string>> files;
    // For each older layout: four unusable scales, an object count beyond the data, and a face
    // index equal to the vertex count.
    for (int v : {201, 202, 203}) {
        const std::string tag = std::to_string(v);
        files.emplace_back(tag + " scale 0", scaled(v, 0.0f, 1));
        files.emplace_back(tag + " scale -0", scaled(v, -0.0f, 1));
        files.emplace_back(tag + " scale NaN", scaled(v, std::nanf(""), 1));
        files.emplace_back(tag + " scale inf", scaled(v, std::numeric_limits<float>::infinity(), 1));
        files.emplace_back(tag + " more objects than data", scaled(v, 1, 3));
        Bytes b;
        b.magic(static_cast<std::uint8_t>(v)).i16(0).i16(0).i16(0);
        if (v == 201) b.i32(0);
        else dwxfix::NoGroups(b);
        // Scale 1 followed by the three zero floats that come after it.
        b.f32(1).zeros(12);
        if (v == 203) b.i32(1);
        else b.u8(1);
        // Two vertices, but the face names index 2.
        dwxfix::ScaledMesh(b, Mesh{"m", 0, {{1, 1, 1}, {2, 2, 2}}, {0}, {{{0, 1, 2, 0}}}}, v == 203 ? 3 : 2);
        files.emplace_back(tag + " index = V", b.str());
    }
    files.emplace_back("203 negative object count", scaled(203, 1, -1));
    files.emplace_back("203 huge object count", scaled(203, 1, INT32_MAX));
    {
        Bytes b;
        // INT32_MAX legacy entries of 12 bytes each is far more than the file holds.
        b.magic(201).i16(0).i16(0).i16(0).i32(INT32_MAX).f32(1).zeros(12).u8(0);
        files.emplace_back("201 huge legacy count", b.str());
    }
    // Negative and oversized counts in each group section.
    for (int section = 0; section < 4; ++section) {
        // A negative count, a huge count, and 2 with only one group present.
        for (std::int32_t n : {-1, INT32_MAX, 2}) {
            Bytes b = head204();
            // The four group sections in file order. Only the section under test gets a nonzero
            // count.
            for (int s = 0; s < 4; ++s) {
                if (s != section) {
                    b.i32(0);
                    continue;
                }
                b.i32(n);
                if (n == 2) b.name("g").i32(0).i32(0);  // one group where two are announced
            }
            // An object count of 0 ends the file, so the group section alone decides the outcome.
            b.u32(0);
            files.emplace_back("section " + std::to_string(section) + " n " + std::to_string(n), b.str());
        }
        // One group whose element count is negative, huge, or 1 with no element bytes.
        for (std::int32_t m : {-1, INT32_MAX, 1}) {
            Bytes b = head204();
            for (int s = 0; s < 4; ++s) {
                if (s != section) {
                    b.i32(0);
                    continue;
                }
                b.i32(1).name("g").i32(0).i32(m);  // elements announced, none present
            }
            b.u32(0);
            files.emplace_back("section " + std::to_string(section) + " m " + std::to_string(m), b.str());
        }
    }
    // One polyline element in the third section, announcing k points: -1, huge, or 1 with no point
    // written.
    for (std::int32_t k : {-1, INT32_MAX, 1}) {
        Bytes b = head204();
        b.i32(0).i32(0).i32(1).name("p").i32(0).i32(1);
        // Point count, flag byte and three doubles. Next come the arc count and object count,
        // which are too few bytes to be a point.
        b.i32(k).u8(0).f64(0).f64(0).f64(0);
        b.i32(0).u32(0);
        files.emplace_back("polyline k " + std::to_string(k), b.str());
    }
    {
        Bytes b = head204();
        dwxfix::NoGroups(b);
        // The object count is unsigned, so all ones means about four billion objects.
        b.u32(0xFFFFFFFF);
        files.emplace_back("204 huge object count", b.str());
    }
    // 0x15555556 times 12 bytes is 0x100000008, which wraps to 8 in 32 bits. That is below the 48
    // vertex bytes present, yet the file must still fail.
    for (std::uint32_t v : {0x15555556u, 0xFFFFFFFFu, 5u}) {
        Bytes b = head204();
        dwxfix::NoGroups(b);
        mesh204(b, v, 0, 0);
        files.emplace_back("204 vertex count " + std::to_string(v), b.str());
    }
    // 0x40000000 faces times four index bytes is 0x100000000, which wraps to 0 in 32 bits.
    for (std::uint32_t f : {0xFFFFFFFFu, 0x40000000u, 5u}) {
        Bytes b = head204();
        dwxfix::NoGroups(b);
        mesh204(b, 2, f, 0);
        files.emplace_back("204 face count " + std::to_string(f), b.str());
    }
    {
        // With no vertices, even index 0 is out of range.
        Bytes b = head204();
        dwxfix::NoGroups(b);
        mesh204(b, 0, 1, 0);
        files.emplace_back("204 face without vertices", b.str());
        Bytes c = head204();
        dwxfix::NoGroups(c);
        // Two vertices and index 2.
        mesh204(c, 2, 1, 2);
        files.emplace_back("204 index = V", c.str());
    }

    // Each rejection returns 0 and leaves the object exactly as constructed.
    for (const auto& [what, bytes] : files) {
        KlasaDwx k;
        EXPECT_EQ(k.LoadBytes(bytes.data(), bytes.size()), 0) << what;
        EXPECT_EQ(k.Version, 202) << what;
        EXPECT_TRUE(k.Geometry.MeshNames.empty()) << what;
    }
}

// Each version's valid file, loaded through every shorter prefix, never loads:
// a file cut anywhere is a failed load that leaves the object as it was.
TEST(DwxLoad, EveryShorterPrefixFails) {
    FileDesc s;
    s.meshes = dwxfix::SampleMeshes();
    // Legacy entries give the 201 file a section that can also be cut.
    s.legacy = 2;
    const std::pair<int, std::string> files[] = {
        {201, dwxfix::Make201(s)}, {202, dwxfix::Make202(s)}, {203, dwxfix::Make203(s)}, {204, dwxfix::Make204(s)}};
    FileDesc other;
    other.groups = false;
    other.meshes = {Mesh{"before", 1, {{1, 1, 1}}, {0}, {{{0, 0, 0, 0}}}}};
    // A different model is loaded first, so a failed load can be seen to keep it.
    const std::string before = dwxfix::Make203(other);

    testutil::TempDir dir;
    const auto path = dir / "cut.dwx";
    for (const auto& [version, bytes] : files) {
        KlasaDwx whole;
        ASSERT_EQ(whole.LoadBytes(bytes.data(), bytes.size()), version);
        // Tries every length from 0 to one byte short, both from memory and from a file of that
        // length.
        for (std::size_t len = 0; len < bytes.size(); ++len) {
            KlasaDwx k;
            ASSERT_EQ(k.LoadBytes(before.data(), before.size()), 203);
            ASSERT_EQ(k.LoadBytes(bytes.data(), len), 0) << version << " cut at " << len;
            testutil::WriteFile(path, std::string_view(bytes).substr(0, len));
            ASSERT_EQ(k.Load(path), 0) << version << " file cut at " << len;
            ASSERT_EQ(k.Version, 203);
            ASSERT_EQ(k.Geometry.MeshNames, std::vector<std::string>{"before"});
        }
    }
}

// A failed load leaves the previous 204 model in place, with its three objects and two circle
// groups.
TEST(DwxLoad, FailedLoadKeepsEarlierModel) {
    FileDesc s;
    s.meshes = dwxfix::SampleMeshes();
    const std::string good = dwxfix::Make204(s);
    std::string bad = good;
    bad.back() = '\x7f';  // last index out of range
    KlasaDwx k;
    ASSERT_EQ(k.LoadBytes(good.data(), good.size()), 204);
    EXPECT_EQ(k.LoadBytes(bad.data(), bad.size()), 0);
    EXPECT_EQ(k.Version, 204);
    EXPECT_EQ(k.Geometry.MeshNames.size(), 3u);
    EXPECT_EQ(k.Geometry.CircleGroups.size(), 2u);
}

// A UTF-8 path passed as std::string works for Load, ReadVersion and Save. Saving as 204 rewrites
// the version byte.
TEST(DwxLoad, Utf8PathInStdString) {
    testutil::TempDir dir;
    FileDesc s;
    s.meshes = dwxfix::SampleMeshes();
    const std::string path = (dir.path() / "Küche Ø.dwx").string();
    testutil::WriteFile(path, dwxfix::Make203(s));
    KlasaDwx k;
    EXPECT_EQ(k.Load(path), 203);
    EXPECT_EQ(KlasaDwx::ReadVersion(path), 203);
    EXPECT_TRUE(k.Save(204, path));
    EXPECT_EQ(KlasaDwx::ReadVersion(path), 204);
}

// Clear empties every list and resets Spare1. It sets BoundsMin to 1e38 and BoundsMax to -1e38, so
// the first point added becomes both bounds.
TEST(DwxModel, ClearEmptiesListsAndSetsBounds) {
    FileDesc s;
    s.meshes = dwxfix::SampleMeshes();
    const std::string bytes = dwxfix::Make203(s);
    KlasaDwx k;
    ASSERT_EQ(k.LoadBytes(bytes.data(), bytes.size()), 203);
    DefinicjaObiektu& g = k.Geometry;
    // Set to a nonzero value so that the reset can be seen.
    g.Spare1 = 5;
    g.Clear();
    EXPECT_TRUE(g.MeshNames.empty() && g.CircleGroupNames.empty() && g.LineGroupNames.empty() &&
                g.PolyGroupNames.empty() && g.ArcGroupNames.empty());
    EXPECT_TRUE(g.MeshAttributes.empty() && g.CircleGroupAttributes.empty() && g.LineGroupAttributes.empty() &&
                g.PolyGroupAttributes.empty() && g.ArcGroupAttributes.empty());
    EXPECT_TRUE(g.MeshFaces.empty() && g.MeshVertices.empty() && g.CircleGroups.empty() && g.LineGroups.empty() &&
                g.PolyGroups.empty() && g.ArcGroups.empty());
    ExpectPoint(g.BoundsMin, 1e38f, 1e38f, 1e38f);
    ExpectPoint(g.BoundsMax, -1e38f, -1e38f, -1e38f);
    EXPECT_EQ(g.Spare1, 0);
}

// The width is the number of bytes needed to hold the value itself, at least one. 255 fits in one
// byte, 256 needs two, and 65536 needs three.
TEST(DwxFormat, IndexWidth) {
    const std::pair<std::uint32_t, unsigned> cases[] = {{0, 1},     {255, 1},      {256, 2},      {65535, 2},
                                                        {65536, 3}, {16777215, 3}, {16777216, 4}, {0xFFFFFFFF, 4}};
    for (const auto& [v, w] : cases) EXPECT_EQ(KlasaDwx::IndexWidth(v), w) << v;
}

}  // namespace
