#include "engine/install_files.h"

#include <sys/stat.h>
#include <unistd.h>

#include "environment/general_module.h"
#include "platform/fs/prefix.h"

namespace dbi_install {

namespace {
bool LstatWin(const std::string& winPath, std::string& host, struct stat& st) {
    host = plat::Prefix::Current().ToHost(winPath);
    return !host.empty() && ::lstat(host.c_str(), &st) == 0;
}
}  // namespace

void ClearReadOnly(const std::string& winPath) {
    std::string host;
    struct stat st;
    if (!LstatWin(winPath, host, st) || S_ISLNK(st.st_mode)) return;
    if ((st.st_mode & S_IWUSR) == 0) ::chmod(host.c_str(), (st.st_mode & 07777) | S_IWUSR);
}

bool DeleteOneFile(const std::string& winPath) { return DeleteOneHostFile(plat::Prefix::Current().ToHost(winPath)); }

bool DeleteOneHostFile(const std::string& host) {
    struct stat st;
    if (host.empty() || ::lstat(host.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return false;
    if (!S_ISLNK(st.st_mode) && (st.st_mode & S_IWUSR) == 0) return false;
    return ::unlink(host.c_str()) == 0;
}

bool IsReadOnlyFile(const std::string& winPath) { return IsReadOnlyHostFile(plat::Prefix::Current().ToHost(winPath)); }

bool IsReadOnlyHostFile(const std::string& host) {
    struct stat st;
    return !host.empty() && ::lstat(host.c_str(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & S_IWUSR) == 0;
}

void LogInstall(const std::string& line) {
    if (GeneralMod) GeneralMod->InstallationLog.push_back(line);
}

}  // namespace dbi_install
