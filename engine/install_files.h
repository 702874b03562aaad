#pragma once
// Small file helpers of the installation run and the post-install step, on
// Windows paths of the current prefix. Links are never followed.
#include <string>

namespace dbi_install {

// Clears the owner-write protection of a file or folder.
void ClearReadOnly(const std::string& winPath);
// Deletes one file. A read-only file, a folder or a missing entry is refused.
// On failure errno says why (EACCES, EISDIR, ENOENT for the refusals).
bool DeleteOneFile(const std::string& winPath);
// The same for a host path the caller resolved.
bool DeleteOneHostFile(const std::string& hostPath);
// Whether the entry is a file whose owner-write bit is clear.
bool IsReadOnlyFile(const std::string& winPath);
// The same for a host path the caller resolved.
bool IsReadOnlyHostFile(const std::string& hostPath);
// Appends a line to the installation log.
void LogInstall(const std::string& line);

}  // namespace dbi_install
