// KlasaDwx: construction, version check, loading and saving as a whole.
#include "dwx/klasadwx.h"

#include "dwx/dwx_internal.h"

#include <cstdio>
#include <memory>
#include <utility>

namespace {

KlasaDwx::OutOfRangeNotifier& DefaultNotifier() {
    static KlasaDwx::OutOfRangeNotifier notifier;
    return notifier;
}

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

bool HasMagic(const unsigned char* p) { return p[0] == 'D' && p[1] == 'W' && p[2] == 'X'; }

}  // namespace

void DefinicjaObiektu::Clear() {
    BoundsMin = CpunktF{1e38f, 1e38f, 1e38f};
    BoundsMax = CpunktF{-1e38f, -1e38f, -1e38f};
    MeshAttributes.clear();
    LineGroupAttributes.clear();
    CircleGroupAttributes.clear();
    PolyGroupAttributes.clear();
    ArcGroupAttributes.clear();
    MeshNames.clear();
    LineGroupNames.clear();
    CircleGroupNames.clear();
    PolyGroupNames.clear();
    ArcGroupNames.clear();
    MeshFaces.clear();
    MeshVertices.clear();
    PolyGroups.clear();
    CircleGroups.clear();
    LineGroups.clear();
    ArcGroups.clear();
    Spare1 = 0;
    Spare2 = 0;
}

KlasaDwx::OutOfRangeNotifier KlasaDwx::SetOutOfRangeNotifier(OutOfRangeNotifier notifier) {
    return std::exchange(DefaultNotifier(), std::move(notifier));
}

KlasaDwx::KlasaDwx() : notifier_(DefaultNotifier()) {}

KlasaDwx::KlasaDwx(OutOfRangeNotifier notifier) : notifier_(std::move(notifier)) {}

// Gives the smallest byte count that holds the count itself, not the highest index: 255 vertices
// give 1, but 256 vertices (indices 0 to 255) give 2, and 65536 give 3.
unsigned KlasaDwx::IndexWidth(std::uint32_t vertexCount) {
    if (vertexCount <= 0xFF) return 1;
    if (vertexCount <= 0xFFFF) return 2;
    if (vertexCount <= 0xFFFFFF) return 3;
    return 4;
}

// Reads only the four-byte head. The size reported by the open is not used here.
int KlasaDwx::ReadVersion(const std::filesystem::path& path) {
    std::uint64_t size = 0;
    FilePtr f(dwx::detail::OpenRegularFile(path, size));
    if (!f) return -1;
    unsigned char head[4];
    if (std::fread(head, 1, 4, f.get()) != 4 || !HasMagic(head)) return -1;
    return head[3];
}

int KlasaDwx::ReadVersion(const void* data, std::size_t size) {
    const auto* head = static_cast<const unsigned char*>(data);
    if (!head || size < 4 || !HasMagic(head)) return -1;
    return head[3];
}

// Returns the version byte on success and 0 on failure. A file whose version byte is 0 also
// returns 0 after loading.
int KlasaDwx::LoadFrom(dwx::detail::ByteSource& src) {
    const unsigned char* head = src.Span(4);
    if (!head || !HasMagic(head)) return 0;
    const std::uint8_t version = head[3];
    // Parse into a fresh object and take it over only when all of it loaded.
    KlasaDwx fresh(notifier_);
    if (version >= 201 && version <= 204) {
        if (!dwx::detail::ParseBody(src, version, fresh)) return 0;
    } else {
        // A version this code does not know: an empty model of that version.
        fresh.Version = version;
    }
    // The swap is the only change to *this and comes after every check has passed. Any earlier
    // return therefore leaves the object, Version included, untouched, and the old model is
    // dropped along with the fresh one.
    std::swap(*this, fresh);
    return version;
}

int KlasaDwx::Load(const std::filesystem::path& path) {
    std::uint64_t size = 0;
    FilePtr f(dwx::detail::OpenRegularFile(path, size));
    if (!f) return 0;
    dwx::detail::ByteSource src(f.get(), size);
    return LoadFrom(src);
}

int KlasaDwx::LoadBytes(const void* data, std::size_t size) {
    // A null pointer counts as zero bytes, so Span(4) fails and nothing loads.
    dwx::detail::ByteSource src(static_cast<const unsigned char*>(data), data ? size : 0);
    return LoadFrom(src);
}

namespace {

// Maps a version byte to the layout that is written. 201 and below become 202, 203 stays 203, and
// anything above 203 becomes 204; for example, 250 writes as 204.
unsigned Family(std::uint8_t v) { return v <= 202 ? 202 : v == 203 ? 203 : 204; }

}  // namespace

bool KlasaDwx::Encode(std::uint8_t version, std::string& out) const {
    // A version of 0 means the object's present Version. The layout is then chosen by Family.
    const std::uint8_t v = version == 0 ? Version : version;
    dwx::detail::Buffer buf;
    if (!dwx::detail::EncodeModel(*this, Family(v), notifier_, buf)) return false;
    // Copies buf.size bytes explicitly, so zero bytes inside the encoding are kept.
    out.assign(reinterpret_cast<const char*>(buf.data.get()), buf.size);
    return true;
}

bool KlasaDwx::Save(std::uint8_t version, const std::filesystem::path& path) {
    // The lambda captures path by reference, which is fine because it runs only inside the
    // SaveWith call.
    return SaveWith(version, [&](const unsigned char* data, std::size_t size) {
        return dwx::detail::ReplaceFileAtomically(path, data, size);
    });
}

// Same flow as Save, but the file is named relative to the already open folder descriptor.
bool KlasaDwx::SaveOver(std::uint8_t version, int folderFd, const std::string& name, const struct stat& status) {
    return SaveWith(version, [&](const unsigned char* data, std::size_t size) {
        return dwx::detail::ReplaceFileAt(folderFd, name, status, data, size);
    });
}

bool KlasaDwx::SaveWith(std::uint8_t version,
                        const std::function<bool(const unsigned char* data, std::size_t size)>& write) {
    // A model without mesh objects is never written.
    if (Geometry.MeshFaces.empty()) return false;
    const std::uint8_t v = version == 0 ? Version : version;
    dwx::detail::Buffer buf;
    if (!dwx::detail::EncodeModel(*this, Family(v), notifier_, buf)) return false;
    // Version is updated only after the write succeeds, so a refused or failed save leaves it as
    // it was.
    if (!write(buf.data.get(), buf.size)) return false;
    Version = v;
    return true;
}
