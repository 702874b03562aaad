// Writing model files: round trips, version choice, validation before any
// file is touched, the out-of-range message and the atomic replacement.
#include "dwx/klasadwx.h"
#include "tests/common/child_process.h"
#include "tests/common/test_util.h"
#include "tests/dwx/dwx_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

using dwxfix::Bytes;
using dwxfix::FileDesc;
using dwxfix::Mesh;

namespace {

namespace fs = std::filesystem;

// Sorted file names, used to show that no temporary file is left behind.
std::vector<std::string> FolderEntries(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// The no-op notifier keeps messages from refused saves out of the test output. EXPECT rather than
// ASSERT lets the object be returned either way.
KlasaDwx Loaded(const std::string& bytes, int version) {
    KlasaDwx k([](const std::string&) {});
    EXPECT_EQ(k.LoadBytes(bytes.data(), bytes.size()), version);
    return k;
}

// One object of the given stored values (one face over vertex 0) at a scale.
KlasaDwx Model(std::vector<CpunktF> verts, float scale = 1) {
    // Only the mesh lists are filled. The face is value-initialised, so all four indices are 0,
    // and its flag is 3.
    KlasaDwx k([](const std::string&) {});
    k.Scale = scale;
    CfaceF f{};
    f.Flag = 3;
    k.Geometry.MeshNames = {"m"};
    k.Geometry.MeshAttributes = {0};
    k.Geometry.MeshVertices = {std::move(verts)};
    k.Geometry.MeshFaces = {{f}};
    return k;
}

// Our writer reproduces its own 202 and 203 files byte for byte, at scales
// whose float products give every 16-bit value back.
TEST(DwxRoundTrip, Versions202And203AreByteIdentical) {
    testutil::TempDir dir;
    // Every 16-bit value once, in an object of its own.
    Mesh all{"all", 77, {}, {1}, {{{0, 1, 2, 3}}}};
    // Stepping by 3 from -32768 reaches 32767 after 21845 steps. Each vertex holds v, v+1 and v+2
    // (clamped at 32767), so every value appears. Four or more vertices also cover the face
    // indices 0 to 3.
    for (int v = -32768; v <= 32767; v += 3) {
        all.verts.push_back({float(v), float(std::min(v + 1, 32767)), float(std::min(v + 2, 32767))});
    }
    for (float scale : {1.0f, 10.0f, 16.0f}) {
        for (int version : {202, 203}) {
            FileDesc s;
            s.scale = scale;
            // Extreme tenths and a 1e20 origin must come back unchanged.
            s.tenths = {-32768, 7, 32767};
            s.origin = {1.5f, -2.25f, 1e20f};
            s.meshes = dwxfix::SampleMeshes();
            s.meshes.push_back(all);
            const std::string bytes = version == 202 ? dwxfix::Make202(s) : dwxfix::Make203(s);
            testutil::WriteFile(dir / "in.dwx", bytes);
            KlasaDwx k;
            ASSERT_EQ(k.Load(dir / "in.dwx"), version);
            // Version 0 means keep the loaded layout.
            ASSERT_TRUE(k.Save(0, dir / "out.dwx")) << scale << " " << version;
            EXPECT_TRUE(testutil::ReadFile(dir / "out.dwx") == bytes) << scale << " " << version;
            // Saving over the file it came from gives the same bytes too.
            ASSERT_TRUE(k.Save(static_cast<std::uint8_t>(version), dir / "in.dwx"));
            EXPECT_TRUE(testutil::ReadFile(dir / "in.dwx") == bytes);
        }
    }
    // Only the two model files remain, so no temporary file was left by either save.
    EXPECT_EQ(FolderEntries(dir.path()), (std::vector<std::string>{"in.dwx", "out.dwx"}));
}

// A 204 file, including NaN, -0.0, 1e30 and an origin whose tenths do not fit, encodes back to the
// same bytes.
TEST(DwxRoundTrip, Version204IsByteIdentical) {
    FileDesc s;
    s.origin = {-0.37f, 3276.8f, std::nanf("")};
    s.meshes = {
        Mesh{"f", -1, {{0.1f, -7.9f, 1e30f}, {std::nanf(""), -0.0f, 2}}, {0, 255}, {{{0, 1, 1, 0}}, {{1, 1, 1, 1}}}}};
    // 300 vertices need two-byte indices, which the indices 256 and 299 exercise.
    Mesh wide{"wide", 2, {}, {9}, {{{0, 255, 256, 299}}}};
    for (int i = 0; i < 300; ++i) wide.verts.push_back({float(i), 0.5f, -0.25f});
    s.meshes.push_back(wide);
    const std::string bytes = dwxfix::Make204(s);
    KlasaDwx k = Loaded(bytes, 204);
    std::string out;
    ASSERT_TRUE(k.Encode(0, out));
    EXPECT_TRUE(out == bytes);
}

// The conversion the installer performs: 204 read, 203 written, geometry kept
// (coordinates truncated to whole units, origins as read).
TEST(DwxRoundTrip, Version204To203KeepsGeometry) {
    // A 204 file is saved as 203 with scale 1. The tenths come from the origin: 12, -3 and 6.
    testutil::TempDir dir;
    FileDesc s;
    s.origin = {1.25f, -0.37f, 0.7f};
    s.meshes = {Mesh{"obj",
                     5,
                     {{12.75f, -12.75f, 0.5f}, {-7.9f, 32767.9f, -32768.9f}, {3, 4, 5}},
                     {0x11, 0x22},
                     {{{0, 1, 2, 0}}, {{2, 2, 1, 1}}}},
                Mesh{"empty", 6, {}, {}, {}}};
    testutil::WriteFile(dir / "m.dwx", dwxfix::Make204(s));
    KlasaDwx k;
    ASSERT_EQ(k.Load(dir / "m.dwx"), 204);
    ASSERT_TRUE(k.Save(203, dir / "m.dwx"));
    EXPECT_EQ(k.Version, 203);

    FileDesc e;
    e.tenths = {12, -3, 6};
    e.origin = s.origin;
    e.scale = 1;
    e.meshes = s.meshes;
    // Truncation toward zero: 12.75 gives 12, -12.75 gives -12, -7.9 gives -7, 32767.9 gives 32767
    // and -32768.9 gives -32768.
    e.meshes[0].verts = {{12, -12, 0}, {-7, 32767, -32768}, {3, 4, 5}};
    EXPECT_TRUE(testutil::ReadFile(dir / "m.dwx") == dwxfix::Make203(e));
}

// Version 201 is written in the 202 layout, but the object still reports 201.
TEST(DwxRoundTrip, Version201SavesAs202AndKeepsVersion) {
    testutil::TempDir dir;
    FileDesc s;
    s.tenths = {15, -20, 0};
    s.scale = 10;
    s.legacy = 1;
    s.meshes = {Mesh{"o", 3, {{100, 50, -10}, {-5, 0, 32767}}, {7}, {{{0, 1, 0, 1}}}}};
    testutil::WriteFile(dir / "m.dwx", dwxfix::Make201(s));
    KlasaDwx k;
    ASSERT_EQ(k.Load(dir / "m.dwx"), 201);
    ASSERT_TRUE(k.Save(0, dir / "m.dwx"));
    EXPECT_EQ(k.Version, 201);
    FileDesc e = s;
    // Loading 201 zeroes the tenths, so the written file holds 0 tenths and no groups.
    e.tenths = {0, 0, 0};
    e.groups = false;
    EXPECT_TRUE(testutil::ReadFile(dir / "m.dwx") == dwxfix::Make202(e));
}

// As the table shows, a 0 request keeps the loaded layout, except that 201 is written as 202. 1
// and 201 are written as 202, while 204 and 250 are written as 204. A nonzero request becomes the
// new Version.
TEST(DwxSave, VersionChoice) {
    testutil::TempDir dir;
    FileDesc s;
    s.meshes = dwxfix::SampleMeshes();
    const struct {
        std::string file;
        int loaded;
        std::uint8_t asked;
        int written;
        int versionAfter;
    } cases[] = {
        {dwxfix::Make203(s), 203, 0, 203, 203},   {dwxfix::Make201(s), 201, 0, 202, 201},
        {dwxfix::Make203(s), 203, 250, 204, 250}, {dwxfix::Make204(s), 204, 201, 202, 201},
        {dwxfix::Make202(s), 202, 204, 204, 204}, {dwxfix::Make204(s), 204, 0, 204, 204},
        {dwxfix::Make202(s), 202, 1, 202, 1},
    };
    for (const auto& c : cases) {
        KlasaDwx k = Loaded(c.file, c.loaded);
        ASSERT_TRUE(k.Save(c.asked, dir / "out.dwx")) << c.loaded << "/" << int(c.asked);
        EXPECT_EQ(KlasaDwx::ReadVersion(dir / "out.dwx"), c.written) << c.loaded << "/" << int(c.asked);
        EXPECT_EQ(k.Version, c.versionAfter) << c.loaded << "/" << int(c.asked);
    }
}

// A model with groups but no mesh objects is refused. No file is created and the old file keeps
// its bytes.
TEST(DwxSave, ModelWithoutMeshObjectsWritesNothing) {
    testutil::TempDir dir;
    FileDesc s;  // groups, no mesh objects
    const std::string bytes = dwxfix::Make204(s);
    testutil::WriteFile(dir / "old.dwx", bytes);
    KlasaDwx k = Loaded(bytes, 204);
    EXPECT_FALSE(k.Save(203, dir / "old.dwx"));
    EXPECT_FALSE(k.Save(203, dir / "new.dwx"));
    EXPECT_EQ(testutil::ReadFile(dir / "old.dwx"), bytes);
    EXPECT_EQ(FolderEntries(dir.path()), std::vector<std::string>{"old.dwx"});
    EXPECT_EQ(k.Version, 204);

    // One object without faces is still a model to write.
    FileDesc one;
    // A single object with no vertices or faces is enough.
    one.meshes = {Mesh{"none", 0, {}, {}, {}}};
    KlasaDwx m = Loaded(dwxfix::Make204(one), 204);
    EXPECT_TRUE(m.Save(203, dir / "new.dwx"));
}

TEST(DwxSave, StoredValuesTruncateTowardZero) {
    KlasaDwx k = Model({{-7.9f, 12.75f, 32767.9f}, {-32768.9f, -12.75f, 0.99f}});
    std::string out;
    ASSERT_TRUE(k.Encode(203, out));
    KlasaDwx back = Loaded(out, 203);
    const vcV& v = back.Geometry.MeshVertices[0];
    EXPECT_EQ(v[0].x, -7);
    EXPECT_EQ(v[0].y, 12);
    EXPECT_EQ(v[0].z, 32767);
    EXPECT_EQ(v[1].x, -32768);
    EXPECT_EQ(v[1].y, -12);
    EXPECT_EQ(v[1].z, 0);
}

// A model that a layout cannot hold is refused before any file is touched:
// the old file stays byte for byte, and no temporary file is left behind.
TEST(DwxSave, RefusedModelsLeaveTheFileAlone) {
    testutil::TempDir dir;
    const std::string old = "previous content";
    // Fills all 32 bytes, leaving no room for a terminator. Names of 31 characters are accepted.
    const auto name32 = std::string(32, 'n');
    struct Case {
        const char* what;
        std::uint8_t version;
        std::function<void(KlasaDwx&)> spoil;
    };
    // Each case breaks one rule in an otherwise valid two-vertex model. Two examples: a value
    // times the scale beyond int16 (6 times 100000), and an index equal to the vertex count of 2.
    const Case cases[] = {
        {"vertex 32768", 203, [](KlasaDwx& k) { k.Geometry.MeshVertices[0][0].x = 32768.0f; }},
        {"vertex -32769", 202, [](KlasaDwx& k) { k.Geometry.MeshVertices[0][0].y = -32769.0f; }},
        {"vertex NaN", 203, [](KlasaDwx& k) { k.Geometry.MeshVertices[0][0].z = std::nanf(""); }},
        {"product too large", 203, [](KlasaDwx& k) { k.Scale = 100000.0f; }},
        {"scale 0", 202, [](KlasaDwx& k) { k.Scale = 0.0f; }},
        {"scale NaN", 203, [](KlasaDwx& k) { k.Scale = std::nanf(""); }},
        {"scale inf", 203, [](KlasaDwx& k) { k.Scale = std::numeric_limits<float>::infinity(); }},
        {"index = V", 203, [](KlasaDwx& k) { k.Geometry.MeshFaces[0][0].Index[1] = 2; }},
        {"index = V (202)", 202, [](KlasaDwx& k) { k.Geometry.MeshFaces[0][0].Index[1] = 2; }},
        {"index = V (204)", 204, [](KlasaDwx& k) { k.Geometry.MeshFaces[0][0].Index[1] = 2; }},
        {"negative index", 204, [](KlasaDwx& k) { k.Geometry.MeshFaces[0][0].Index[0] = -1; }},
        {"32-byte name", 204, [&](KlasaDwx& k) { k.Geometry.MeshNames[0] = name32; }},
        {"name with NUL", 203, [](KlasaDwx& k) { k.Geometry.MeshNames[0] = std::string("a\0b", 3); }},
        {"group name 32", 204,
         [&](KlasaDwx& k) {
             // Group names, attributes and elements have matching sizes, so only the name length
             // is at fault.
             k.Geometry.ArcGroupNames = {name32};
             k.Geometry.ArcGroupAttributes = {0};
             k.Geometry.ArcGroups = {{}};
         }},
        {"fewer vertex lists", 204, [](KlasaDwx& k) { k.Geometry.MeshVertices.clear(); }},
        {"more face lists", 203, [](KlasaDwx& k) { k.Geometry.MeshFaces.emplace_back(); }},
        {"fewer mesh attributes", 204, [](KlasaDwx& k) { k.Geometry.MeshAttributes.clear(); }},
        {"circle attributes short", 204, [](KlasaDwx& k) { k.Geometry.CircleGroupNames = {"c"}; }},
        {"poly groups long", 204, [](KlasaDwx& k) { k.Geometry.PolyGroups.emplace_back(); }},
        {"line elements short", 203,
         [](KlasaDwx& k) {
             // A name and an attribute for one line group, but no element list.
             k.Geometry.LineGroupNames = {"l"};
             k.Geometry.LineGroupAttributes = {1};
         }},
        {"202 object count 256", 202,
         [](KlasaDwx& k) {
             // With the existing object this makes 256 objects, one more than a one-byte count
             // holds.
             for (int i = 0; i < 255; ++i) {
                 k.Geometry.MeshNames.push_back("x");
                 k.Geometry.MeshAttributes.push_back(0);
                 k.Geometry.MeshVertices.emplace_back();
                 k.Geometry.MeshFaces.emplace_back();
             }
         }},
        {"202 vertex count 65536", 202,
         [](KlasaDwx& k) {
             // 65536 vertices, one more than a 16-bit count holds.
             k.Geometry.MeshVertices[0].resize(65536, CpunktF{0, 0, 0});
         }},
        {"202 face count 65536", 202,
         [](KlasaDwx& k) { k.Geometry.MeshFaces[0].resize(65536, k.Geometry.MeshFaces[0][0]); }},
    };
    // Each case starts from the same old content and a fresh model. Version stays at the default
    // 202 because nothing was written.
    for (const Case& c : cases) {
        testutil::WriteFile(dir / "m.dwx", old);
        KlasaDwx k = Model({{1, 2, 3}, {4, 5, 6}});
        c.spoil(k);
        EXPECT_FALSE(k.Save(c.version, dir / "m.dwx")) << c.what;
        EXPECT_EQ(testutil::ReadFile(dir / "m.dwx"), old) << c.what;
        EXPECT_EQ(FolderEntries(dir.path()), std::vector<std::string>{"m.dwx"}) << c.what;
        EXPECT_EQ(k.Version, 202) << c.what;
    }
}

TEST(DwxSave, LimitsOfTheWiderLayouts) {
    // What 202 refuses, 203 and 204 hold.
    KlasaDwx many = Model({{1, 2, 3}});
    for (int i = 0; i < 255; ++i) {
        many.Geometry.MeshNames.push_back(std::string(31, 'x'));
        many.Geometry.MeshAttributes.push_back(i);
        many.Geometry.MeshVertices.emplace_back();
        many.Geometry.MeshFaces.emplace_back();
    }
    std::string out;
    EXPECT_FALSE(many.Encode(202, out));
    EXPECT_TRUE(many.Encode(203, out));
    EXPECT_TRUE(many.Encode(204, out));

    KlasaDwx big = Model({});
    // 65536 vertices is too many for 202, but index 65535 survives in 203 and 204.
    big.Geometry.MeshVertices[0].assign(65536, CpunktF{-1, 0, 1});
    big.Geometry.MeshFaces[0][0].Index[2] = 65535;
    EXPECT_FALSE(big.Encode(202, out));
    ASSERT_TRUE(big.Encode(203, out));
    EXPECT_EQ(Loaded(out, 203).Geometry.MeshFaces[0][0].Index[2], 65535);
    ASSERT_TRUE(big.Encode(204, out));
    EXPECT_EQ(Loaded(out, 204).Geometry.MeshFaces[0][0].Index[2], 65535);
}

TEST(DwxSave, IndexWidthOfVersion204) {
    // File size tells the width: 4 indices of w bytes per face.
    for (std::uint32_t v : {0u, 255u, 256u, 65535u, 65536u}) {
        KlasaDwx k = Model(std::vector<CpunktF>(v, CpunktF{0, 0, 0}));
        // Without vertices, the face's index 0 would be out of range.
        if (v == 0) k.Geometry.MeshFaces[0].clear();
        std::string out;
        ASSERT_TRUE(k.Encode(204, out)) << v;
        const std::size_t faces = k.Geometry.MeshFaces[0].size();
        // Fixed part: 4 header, 12 origin, 16 for four group counts, 4 object count, 44 per object
        // (32 name plus three 4-byte fields), 12 bytes per vertex and one flag byte per face. What
        // remains is four indices per face.
        const std::size_t fixed = 4 + 12 + 16 + 4 + 44 + 12ull * v + faces;
        EXPECT_EQ((out.size() - fixed) / 4, faces * KlasaDwx::IndexWidth(v)) << v;
        EXPECT_EQ(Loaded(out, 204).Geometry.MeshVertices[0].size(), v);
    }
}

// Origins whose tenths do not fit an int16 are refused by 203 and 202, but 204 stores the float
// origin directly.
TEST(DwxSave, OriginTenthsThatDoNotFitRefuseOldLayouts) {
    for (float origin : {3276.8f, -3277.0f, std::nanf("")}) {
        FileDesc s;
        s.origin = {0, origin, 0};
        s.meshes = dwxfix::SampleMeshes();
        KlasaDwx k = Loaded(dwxfix::Make204(s), 204);
        std::string out;
        EXPECT_FALSE(k.Encode(203, out)) << origin;
        EXPECT_FALSE(k.Encode(202, out)) << origin;
        EXPECT_TRUE(k.Encode(204, out)) << origin;
    }
}

// Each bad index produces one "index >= vertex count" message, with the index printed unsigned so
// -1 appears as 4294967295. The 202 case is refused with no message, and no file is created in any
// case.
TEST(DwxSave, OutOfRangeMessages) {
    const struct {
        std::uint8_t version;
        std::uint32_t vertices;
        std::vector<std::int32_t> bad;
        std::vector<std::string> messages;
    } cases[] = {
        {203, 512, {512}, {"512 >= 512"}},
        {204, 65536, {70000}, {"70000 >= 65536"}},
        {204, 4, {-1}, {"4294967295 >= 4"}},
        {204, 2, {2, 3}, {"2 >= 2", "3 >= 2"}},
        {202, 4, {4}, {}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> seen;
        KlasaDwx k([&](const std::string& m) { seen.push_back(m); });
        k.Scale = 1;
        k.Geometry.MeshNames = {"m"};
        k.Geometry.MeshAttributes = {0};
        k.Geometry.MeshVertices = {vcV(c.vertices, CpunktF{0, 0, 0})};
        CfaceF f{};
        // Unused index slots stay 0, which is in range in every case here.
        for (std::size_t i = 0; i < c.bad.size(); ++i) f.Index[i] = c.bad[i];
        k.Geometry.MeshFaces = {{f}};
        testutil::TempDir dir;
        EXPECT_FALSE(k.Save(c.version, dir / "m.dwx"));
        EXPECT_EQ(seen, c.messages) << int(c.version);
        EXPECT_FALSE(fs::exists(dir / "m.dwx"));
    }
}

// Set a notifier and restore the previous one before using the object. The object must keep the
// notifier it captured at construction. Its four zero indices over no vertices give four "0 >= 0"
// messages.
TEST(DwxSave, ProcessWideNotifier) {
    std::vector<std::string> seen;
    auto previous = KlasaDwx::SetOutOfRangeNotifier([&](const std::string& m) { seen.push_back(m); });
    KlasaDwx k;
    KlasaDwx::SetOutOfRangeNotifier(previous);
    k.Geometry.MeshNames = {"m"};
    k.Geometry.MeshAttributes = {0};
    k.Geometry.MeshVertices = {vcV{}};
    k.Geometry.MeshFaces = {{CfaceF{}}};
    std::string out;
    EXPECT_FALSE(k.Encode(204, out));
    EXPECT_EQ(seen, (std::vector<std::string>(4, "0 >= 0")));
}

TEST(DwxSave, KeepsModeOfExistingFileAndUsesUmaskForNewOnes) {
    testutil::TempDir dir;
    KlasaDwx k = Model({{1, 2, 3}});
    testutil::WriteFile(dir / "old.dwx", "x");
    ASSERT_EQ(::chmod((dir / "old.dwx").c_str(), 0640), 0);
    ASSERT_TRUE(k.Save(203, dir / "old.dwx"));
    struct stat st;
    ASSERT_EQ(::stat((dir / "old.dwx").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);

    // With umask 027, 0666 becomes 0640. The umask is restored before any ASSERT can leave the
    // test.
    const mode_t before = ::umask(027);
    const bool saved = k.Save(203, dir / "new.dwx");
    ::umask(before);
    ASSERT_TRUE(saved);
    ASSERT_EQ(::stat((dir / "new.dwx").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
}

// Saving through a symbolic link rewrites its target. The link stays a link, and no temporary file
// is left beside the target.
TEST(DwxSave, SymbolicLinkKeepsPointingToTheRewrittenFile) {
    testutil::TempDir dir;
    fs::create_directory(dir / "real");
    testutil::WriteFile(dir / "real" / "m.dwx", "x");
    fs::create_symlink(dir / "real" / "m.dwx", dir / "link.dwx");
    KlasaDwx k = Model({{1, 2, 3}});
    ASSERT_TRUE(k.Save(204, dir / "link.dwx"));
    EXPECT_TRUE(fs::is_symlink(dir / "link.dwx"));
    EXPECT_EQ(KlasaDwx::ReadVersion(dir / "real" / "m.dwx"), 204);
    EXPECT_EQ(FolderEntries(dir / "real"), std::vector<std::string>{"m.dwx"});
}

// A directory path or a missing parent folder is refused, and Version stays 202.
TEST(DwxSave, FolderOrMissingFolderIsRefused) {
    testutil::TempDir dir;
    fs::create_directory(dir / "folder.dwx");
    KlasaDwx k = Model({{1, 2, 3}});
    EXPECT_FALSE(k.Save(203, dir / "folder.dwx"));
    EXPECT_TRUE(fs::is_directory(dir / "folder.dwx"));
    EXPECT_FALSE(k.Save(203, dir / "no" / "such" / "m.dwx"));
    EXPECT_EQ(k.Version, 202);
}

// A file its owner made read-only is refused, as an in-place rewrite would
// be, even though the folder would let a rename replace it. Run as an
// unprivileged user (a forked child drops root if we have it).
TEST(DwxSave, ReadOnlyFileIsRefused) {
    testutil::TempDir dir;
    const fs::path folder = dir / "shared";
    fs::create_directory(folder);
    // The world-writable folder would allow a rename over the file.
    ASSERT_EQ(::chmod(folder.c_str(), 0777), 0);
    const fs::path file = folder / "m.dwx";
    testutil::WriteFile(file, "keep");
    ASSERT_EQ(::chmod(file.c_str(), 0444), 0);

    const int code = testutil::RunInChild([&] {
        // When running as root, drops to uid and gid 65534. A return of 3 reports that the drop
        // failed.
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) return 3;
        KlasaDwx k = Model({{1, 2, 3}});
        return k.Save(203, file) ? 1 : 0;
    });
    ASSERT_NE(code, -1);
    // 0 means Save returned false.
    EXPECT_EQ(code, 0);
    EXPECT_EQ(testutil::ReadFile(file), "keep");
    EXPECT_EQ(FolderEntries(folder), std::vector<std::string>{"m.dwx"});
}

}  // namespace
