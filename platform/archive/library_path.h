#pragma once
// Where the 7-Zip archive library ("7z.dll") lives. The code that writes the
// carried library and the archive layer that loads it ask the same function,
// so the two always agree.
#include <string>
#include <vector>

namespace plat {

// The library's file name in every folder below.
inline constexpr const char* kArchiveLibraryFileName = "7z.dll";
// The resource of the installer's own executable that carries the library.
inline constexpr const char* kArchiveLibraryResource = "LIB7Z";

// The Windows system folder the library belongs in: "C:\windows\syswow64"
// for a 64-bit prefix (a 32-bit program's system folder), else
// "C:\windows\system32". No trailing delimiter.
std::string ArchiveLibrarySystemFolder();

// The installer's private per-user folder for library files, as a host path:
// HostUserDataDir() + "/lib". Used where Linux libraries must not land in a
// real Wine prefix's Windows folders. "" when there is no user data folder.
std::string PrivateLibraryHostFolder();

// Host folders searched for the library, in order: the system folder mapped
// into the current prefix (left out when it does not map), then the private
// folder (left out when it is "").
std::vector<std::string> ArchiveLibraryHostFolders();

}  // namespace plat
