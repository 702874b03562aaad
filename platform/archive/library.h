#pragma once
// Loading the 7-Zip archive library. Internal to platform/archive.
#include <string>

#include "platform/archive/com_abi.h"

namespace plat::sevenzip {

struct Library {
    std::string path;  // host path it was loaded from
    CreateObjectFn createObject = nullptr;
    SysAllocStringFn sysAllocString = nullptr;
    VariantClearFn variantClear = nullptr;
};

// The library to use now: "7z.dll" from the first folder of
// ArchiveLibraryHostFolders() where it loads; when none does, the carried
// copy (resource LIB7Z of the running executable) written to the private
// folder. Each path is opened once per process and never closed. Failures to
// load go to the debugger output; throws PlatformError when nothing loads.
const Library& LoadLibrary();

// The library at exactly `hostPath`, for a tool that checks archives with the
// library another program carries. Throws PlatformError, with the loader's
// reason, when it does not load.
const Library& LoadLibraryAt(const std::string& hostPath);

}  // namespace plat::sevenzip
