/*
 * Finds the running program's file through /proc/self/exe and maps it through the current prefix's
 * drive table, unless tests set a Windows path that replaces it.
 */
#include "platform/app/exename.h"

#include <climits>
#include <unistd.h>

#include "platform/fs/prefix.h"

namespace plat {

namespace {
std::string& Override() {
    static std::string s;
    return s;
}
}  // namespace

std::string ApplicationHostExeName() {
    char buf[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    // A failed readlink gives "".
    if (n <= 0) return {};
    std::string p(buf, static_cast<size_t>(n));
    const std::string deleted = " (deleted)";
    // The kernel appends this suffix once the file has been removed or replaced; the size test
    // keeps a path that is nothing but the suffix.
    if (p.size() > deleted.size() && p.compare(p.size() - deleted.size(), deleted.size(), deleted) == 0)
        p.resize(p.size() - deleted.size());
    return p;
}

std::string ApplicationExeName() {
    // A non-empty override wins over the real file.
    if (!Override().empty()) return Override();
    return Prefix::Current().ToWindows(ApplicationHostExeName());
}

void SetApplicationExeNameOverride(const std::string& winPath) { Override() = winPath; }

}  // namespace plat
