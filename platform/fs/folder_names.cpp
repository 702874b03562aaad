/*
 * Indexes a folder's entry names under NoCaseKey, each key holding its names sorted by bytes, and
 * caches one index per host folder. HostFolderNames lists a folder on its first Find; Added and
 * Removed keep cached lists in step with the caller's changes, and a removed folder drops with
 * every cached path below it.
 */
#include "platform/fs/folder_names.h"

#include <algorithm>
#include <iterator>

#include "platform/fs/host_files.h"
#include "platform/text/text.h"

namespace plat {

namespace {

std::string JoinHost(const std::string& dir, std::string_view name) {
    std::string r = dir;
    // An empty dir yields "/name".
    if (r.empty() || r.back() != '/') r += '/';
    r += name;
    return r;
}

// "dir/name" -> dir and name; false without a "/".
bool SplitHost(const std::string& path, std::string& dir, std::string& name) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return false;
    // A slash at position 0 is the root, so "/x" splits into "/" and "x"; a trailing slash leaves
    // an empty name and returns false.
    dir = slash == 0 ? std::string("/") : path.substr(0, slash);
    name = path.substr(slash + 1);
    return !name.empty();
}

}  // namespace

void FolderNames::Take(const std::vector<std::string>& names) {
    // Replacing rather than merging means a fresh read drops names gone from the folder.
    byKey_.clear();
    for (const std::string& n : names) Add(n);
}

bool FolderNames::Read(int dirFd) {
    std::vector<std::string> names;
    if (!ReadFolderNamesAt(dirFd, names)) return false;
    Take(names);
    return true;
}

bool FolderNames::Read(const std::string& hostDir) {
    std::vector<std::string> names;
    if (!ReadFolderNames(hostDir, names)) return false;
    Take(names);
    return true;
}

std::string FolderNames::Find(std::string_view name) const {
    const auto it = byKey_.find(NoCaseKey(name));
    if (it == byKey_.end()) return {};
    for (const std::string& n : it->second)
        if (n == name) return n;
    return it->second.front();
}

void FolderNames::Add(std::string_view name) {
    std::vector<std::string>& names = byKey_[NoCaseKey(name)];
    const auto at = std::lower_bound(names.begin(), names.end(), name);
    // Sorted insertion skips a name already present, so adding one twice changes nothing.
    if (at == names.end() || *at != name) names.emplace(at, name);
}

void FolderNames::Remove(std::string_view name) {
    const auto it = byKey_.find(NoCaseKey(name));
    if (it == byKey_.end()) return;
    std::vector<std::string>& names = it->second;
    const auto at = std::lower_bound(names.begin(), names.end(), name);
    if (at != names.end() && *at == name) names.erase(at);
    // Dropping an emptied key keeps Find from calling front() on an empty vector.
    if (names.empty()) byKey_.erase(it);
}

std::string HostFolderNames::Find(const std::string& hostDir, std::string_view name) {
    auto it = folders_.find(hostDir);
    if (it == folders_.end()) {
        // A folder that cannot be listed is asked again next time: it may
        // be made meanwhile.
        auto names = std::make_unique<FolderNames>();
        if (names->Read(hostDir)) it = folders_.emplace(hostDir, std::move(names)).first;
    }
    if (it != folders_.end()) return it->second->Find(name);
    // An unlisted folder gets only an exact-name existence check, without case folding.
    return HostEntryInfo(JoinHost(hostDir, name)).Exists() ? std::string(name) : std::string();
}

void HostFolderNames::Added(const std::string& hostPath) {
    std::string dir, name;
    if (!SplitHost(hostPath, dir, name)) return;
    const auto it = folders_.find(dir);
    // A folder never listed is left alone; it is listed fresh when first asked about.
    if (it != folders_.end()) it->second->Add(name);
}

void HostFolderNames::Removed(const std::string& hostPath) {
    std::string dir, name;
    if (!SplitHost(hostPath, dir, name)) return;
    const auto it = folders_.find(dir);
    if (it != folders_.end()) it->second->Remove(name);
    // A removed folder forgets its names and those below it (a folder below
    // is only listed after its parent was).
    if (folders_.erase(hostPath) == 0) return;
    const std::string below = hostPath + "/";
    for (auto f = folders_.begin(); f != folders_.end();)
        f = f->first.compare(0, below.size(), below) == 0 ? folders_.erase(f) : std::next(f);
}

}  // namespace plat
