#pragma once
// ".dwx" model files: one model in memory (KlasaDwx), its reader for format
// versions 201 to 204 and its writer for versions 202 to 204.
//
// Behaviour a caller can rely on:
// - Load is all-or-nothing. The file is parsed into a fresh model that
//   replaces this one only when every byte the layout needs was there and
//   every count and index is consistent; otherwise Load returns 0 and the
//   object (Version included) is exactly as it was.
// - Save validates the whole model before any file is created, writes the
//   new bytes to a temporary file beside the target and renames it over the
//   target only when everything was written. A model that the asked version
//   cannot hold faithfully is refused and the file is left as it was.
// - The message for a face index at or above its object's vertex count
//   ("512 >= 512") goes to an out-of-range notifier. The program connects it
//   to its message box once with SetOutOfRangeNotifier; a single object can
//   be given its own notifier through the constructor (tests do that).
// - Paths are host paths; a std::string holding a UTF-8 path converts.
// - Names are raw 8-bit bytes, never transcoded.
#include <sys/stat.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace dwx::detail {
class ByteSource;
}

struct CpunktF {
    float x, y, z;
};

struct CpunktD {
    double x, y, z;
};

// One point of a polyline and the value that travels with it.
using PunktPara = std::pair<CpunktD, double>;

struct CfaceF {
    CpunktF Corner[4];      // copies of the four indexed vertices
    std::uint8_t Flag;      // the face's byte of the file
    std::int32_t Index[4];  // vertex indices within the face's mesh object
};

struct CPoly {
    std::uint8_t Flag = 0;
    double Params[3] = {0, 0, 0};
    std::vector<PunktPara> Points;
};

// Elements carried as opaque blocks: stored and written back byte for byte.
struct CLine {
    std::array<unsigned char, 48> Data;
};
struct CCircle {
    std::array<unsigned char, 56> Data;
};
struct CArc {
    std::array<unsigned char, 72> Data;
};
struct FNormalsD {
    std::array<unsigned char, 120> Data;
};

using vcV = std::vector<CpunktF>;
using vcF = std::vector<CfaceF>;
using vcCircle = std::vector<CCircle>;
using vcLine = std::vector<CLine>;
using vcPoly = std::vector<CPoly>;
using vcArc = std::vector<CArc>;

// The content of one model file. For every kind, entry i of the name list,
// the attribute list and the element list (for mesh objects: MeshVertices and
// MeshFaces) belong together; Save refuses lists of unequal lengths.
struct DefinicjaObiektu {
    CpunktF Origin{0, 0, 0};
    CpunktF BoundsMin{0, 0, 0};
    CpunktF BoundsMax{0, 0, 0};

    std::vector<std::string> MeshNames;
    std::vector<std::string> LineGroupNames;
    std::vector<std::string> CircleGroupNames;
    std::vector<std::string> PolyGroupNames;
    std::vector<std::string> ArcGroupNames;

    std::vector<vcF> MeshFaces;
    std::vector<vcV> MeshVertices;
    std::vector<vcPoly> PolyGroups;
    std::vector<vcCircle> CircleGroups;
    std::vector<vcLine> LineGroups;
    std::vector<vcArc> ArcGroups;
    std::vector<std::vector<FNormalsD>> Normals;  // never filled

    std::vector<std::int32_t> MeshAttributes;
    std::vector<std::int32_t> LineGroupAttributes;
    std::vector<std::int32_t> CircleGroupAttributes;
    std::vector<std::int32_t> PolyGroupAttributes;
    std::vector<std::int32_t> ArcGroupAttributes;

    std::int32_t Spare1 = 0;
    std::int32_t Spare2 = 0;

    // Empties every name, attribute and element list except Normals, puts the
    // bounds at +1e38 / -1e38 and the spare integers at 0.
    void Clear();
};

class KlasaDwx {
public:
    using OutOfRangeNotifier = std::function<void(const std::string&)>;

    // Process-wide notifier used by objects constructed without one; returns
    // the previous one. An empty function drops the messages.
    static OutOfRangeNotifier SetOutOfRangeNotifier(OutOfRangeNotifier notifier);

    KlasaDwx();
    explicit KlasaDwx(OutOfRangeNotifier notifier);

    // The version byte of the file at `path`, or -1 when there is no regular
    // file, it is shorter than 4 bytes or does not begin with "DWX".
    // Touches no object.
    static int ReadVersion(const std::filesystem::path& path);
    // The same for the bytes of a file.
    static int ReadVersion(const void* data, std::size_t size);

    // Reads the file at `path`. Returns its version byte when it loaded:
    // 201 to 204 fill the model; any other version byte gives an empty model
    // with that Version (so version byte 0 also returns 0). Returns 0 and
    // leaves the object unchanged when there is no regular file, no "DWX"
    // magic, or the body of a 201 to 204 file is truncated or malformed.
    int Load(const std::filesystem::path& path);

    // Load over bytes in memory, with the same rules.
    int LoadBytes(const void* data, std::size_t size);

    // Writes the model to `path` as version 202 (for `version` 1 to 202), 203,
    // or 204 (for 204 to 255); 0 means the present Version. Returns true only
    // when the file was written; then Version becomes that number. Returns
    // false, creating and changing no file, when MeshFaces is empty, when the
    // model cannot be stored faithfully in that layout, or on any I/O error.
    bool Save(std::uint8_t version, const std::filesystem::path& path);
    // Save over the existing regular file `name` in the folder open at
    // folderFd, whose status the caller read: no path is looked up again.
    bool SaveOver(std::uint8_t version, int folderFd, const std::string& name, const struct stat& status);

    // The bytes Save would write (without Save's empty-model guard); false
    // when the model cannot be stored faithfully. Leaves Version alone.
    bool Encode(std::uint8_t version, std::string& out) const;

    // Index width in bytes of a version-204 mesh object with `vertexCount`
    // vertices.
    static unsigned IndexWidth(std::uint32_t vertexCount);

    std::vector<std::uint8_t> FaceFlags;  // flags of the last mesh object read
    std::uint8_t Version = 202;
    std::array<std::int16_t, 3> OriginTenths{0, 0, 0};
    CpunktF Origin{0, 0, 0};
    float Scale = 0;  // a stored 16-bit vertex value is coordinate * Scale
    DefinicjaObiektu Geometry;
    // False after a version-204 origin whose tenths do not fit 16 bits (or is
    // NaN); OriginTenths then holds 0 and Save to 202 or 203 refuses.
    bool OriginTenthsValid = true;

private:
    int LoadFrom(dwx::detail::ByteSource& src);
    bool SaveWith(std::uint8_t version, const std::function<bool(const unsigned char* data, std::size_t size)>& write);
    OutOfRangeNotifier notifier_;
};
