/*
 * Turns Windows paths of the current prefix into host paths for the install helpers; deletion
 * refuses missing entries, folders and read-only files, leaving the cause in errno.
 */
#include "engine/install_files.h"

#include <cerrno>

#include "environment/general_module.h"
#include "platform/fs/host_files.h"
#include "platform/fs/prefix.h"

namespace dbi_install {

void ClearReadOnly(const std::string& winPath) { plat::MakeOwnerWritable(plat::Prefix::Current().ToHost(winPath)); }

bool DeleteOneFile(const std::string& winPath) { return DeleteOneHostFile(plat::Prefix::Current().ToHost(winPath)); }

bool DeleteOneHostFile(const std::string& host) {
    const plat::EntryInfo info = plat::HostEntryInfo(host);
    // errno gets the refusal's cause before the checks, then is cleared before the removal, so
    // only the removal's own cause can remain.
    errno = !info.Exists() ? ENOENT : info.IsFolder() ? EISDIR : EACCES;
    if (!info.Exists() || info.IsFolder()) return false;
    // A link is deleted whatever its write bit says; only a plain file is refused as read-only.
    if (!info.IsLink() && !info.OwnerWritable()) return false;
    errno = 0;
    return plat::RemoveHostFile(host);
}

bool IsReadOnlyFile(const std::string& winPath) { return IsReadOnlyHostFile(plat::Prefix::Current().ToHost(winPath)); }

bool IsReadOnlyHostFile(const std::string& host) {
    const plat::EntryInfo info = plat::HostEntryInfo(host);
    return info.IsFile() && !info.OwnerWritable();
}

void LogInstall(const std::string& line) {
    // Without GeneralMod the line is dropped.
    if (GeneralMod) GeneralMod->InstallationLog.push_back(line);
}

}  // namespace dbi_install
