#include "platform/archive/library.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/app/app.h"
#include "platform/archive/library_path.h"
#include "platform/error.h"
#include "platform/fs/fdio.h"
#include "platform/fs/host_files.h"
#include "platform/fs/run_lock.h"
#include "platform/resources/resources.h"

namespace plat::sevenzip {

namespace {

std::mutex& LoadMutex() {
    static std::mutex m;
    return m;
}

// Loaded libraries by path. Never closed: objects of the library may outlive
// any one archive, and a second dlopen of a path costs nothing.
std::map<std::string, std::unique_ptr<Library>>& Loaded() {
    static std::map<std::string, std::unique_ptr<Library>> loaded;
    return loaded;
}

bool IsRegularFile(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Opens one path; nullptr (and a debugger line saying why, also in `why`
// when given) when it does not load.
const Library* TryLoad(const std::string& path, std::string* why = nullptr) {
    auto& loaded = Loaded();
    if (auto it = loaded.find(path); it != loaded.end()) return it->second.get();

    void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* error = ::dlerror();
        const std::string reason = error ? error : "unknown error";
        OutputDebugString("7-Zip library not loadable: " + path + ": " + reason);
        if (why) *why = reason;
        return nullptr;
    }
    auto lib = std::make_unique<Library>();
    lib->path = path;
    lib->createObject = reinterpret_cast<CreateObjectFn>(::dlsym(handle, "CreateObject"));
    lib->sysAllocString = reinterpret_cast<SysAllocStringFn>(::dlsym(handle, "SysAllocString"));
    lib->variantClear = reinterpret_cast<VariantClearFn>(::dlsym(handle, "VariantClear"));
    if (!lib->createObject || !lib->sysAllocString || !lib->variantClear) {
        // Some other shared library under that name: leave it mapped (never
        // dlclose) but do not use it.
        OutputDebugString("7-Zip library lacks CreateObject, SysAllocString or VariantClear: " + path);
        if (why) *why = "not a 7-Zip library (no CreateObject, SysAllocString or VariantClear)";
        return nullptr;
    }
    OutputDebugString("7-Zip library loaded: " + path);
    return loaded.emplace(path, std::move(lib)).first->second.get();
}

// Writes the carried library to `path` (a temporary file beside it, then a
// rename, so a reader never sees half a library). Throws PlatformError.
void WriteCarriedCopy(const std::string& folder, const std::string& path) {
    ResourceFile& self = ResourceFile::Self();
    const ResourceEntry* entry = self.Find(kArchiveLibraryResource);
    if (!entry || entry->size == 0)
        throw PlatformError(std::string("the program carries no ") + kArchiveLibraryResource + " resource");

    // Missing parents of the private folder.
    for (size_t pos = 1; pos != std::string::npos;) {
        pos = folder.find('/', pos + 1);
        const std::string part = folder.substr(0, pos);
        if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST)
            throw PlatformError("cannot create folder " + part + ": " + std::strerror(errno));
    }

    // Every run of the user shares the folder: one writes there at a time.
    const FolderWriteLock writing(folder, std::chrono::seconds(10));
    if (!writing.Held())
        throw PlatformError("cannot lock " + writing.Result().path + ": " + std::strerror(writing.Result().error));
    AtomicFileWrite::Options options;
    options.createMode = 0755;
    AtomicFileWrite out(path, options);
    if (!out.valid()) throw PlatformError("cannot create a file beside " + path + ": " + std::strerror(errno));
    std::vector<char> buf(1 << 20);
    for (uint64_t done = 0; done < entry->size;) {
        const int64_t got = self.Read(*entry, done, buf.data(), buf.size());
        if (got <= 0) throw PlatformError("cannot read the carried library");
        if (!WriteAll(out.fd(), buf.data(), static_cast<size_t>(got)))
            throw PlatformError("cannot write " + out.TempPath() + ": " + std::strerror(errno));
        done += static_cast<uint64_t>(got);
    }
    std::string cause;
    if (!out.Commit(&cause)) throw PlatformError(cause);
}

}  // namespace

const Library& LoadLibrary() {
    std::lock_guard<std::mutex> lock(LoadMutex());
    for (const std::string& folder : ArchiveLibraryHostFolders()) {
        const std::string path = folder + "/" + kArchiveLibraryFileName;
        if (!IsRegularFile(path)) continue;
        if (const Library* lib = TryLoad(path)) return *lib;
    }

    // Nothing usable in place (or only a library of another platform, such as
    // a Windows DLL in a real Wine prefix, which stays untouched): our own
    // carried copy in the private folder.
    const std::string folder = PrivateLibraryHostFolder();
    if (folder.empty()) throw PlatformError("no 7-Zip library: no private library folder");
    const std::string path = folder + "/" + kArchiveLibraryFileName;
    if (Loaded().count(path)) return *Loaded()[path];
    WriteCarriedCopy(folder, path);
    OutputDebugString("7-Zip library written from the carried copy: " + path);
    if (const Library* lib = TryLoad(path)) return *lib;
    throw PlatformError("no loadable 7-Zip library (last tried " + path + ")");
}

const Library& LoadLibraryAt(const std::string& hostPath) {
    std::lock_guard<std::mutex> lock(LoadMutex());
    std::string why;
    if (const Library* lib = TryLoad(hostPath, &why)) return *lib;
    throw PlatformError("the 7-Zip library " + hostPath + " does not load: " + why);
}

}  // namespace plat::sevenzip
