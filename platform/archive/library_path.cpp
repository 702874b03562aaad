/*
 * Maps the prefix's Windows system folder and the user data folder to the host folders searched
 * for the library, system folder first, dropping either one that comes out empty.
 */
#include "platform/archive/library_path.h"

#include "platform/fs/prefix.h"

namespace plat {

std::string ArchiveLibrarySystemFolder() {
    return Prefix::Current().IsWin64() ? "C:\\windows\\syswow64" : "C:\\windows\\system32";
}

std::string PrivateLibraryHostFolder() {
    const std::string data = HostUserDataDir();
    return data.empty() ? std::string() : data + "/lib";
}

// When neither folder maps, the list is empty and there is nothing to search.
std::vector<std::string> ArchiveLibraryHostFolders() {
    std::vector<std::string> folders;
    std::string system = Prefix::Current().ToHost(ArchiveLibrarySystemFolder());
    if (!system.empty()) folders.push_back(std::move(system));
    std::string own = PrivateLibraryHostFolder();
    if (!own.empty()) folders.push_back(std::move(own));
    return folders;
}

}  // namespace plat
