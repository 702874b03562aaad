#pragma once
// Names in folders, found as Windows finds them on a case-sensitive file
// system: the name as given when the folder holds it, else the first in byte
// order of the names equal to it without regard to case (SameText).
//
// A folder is listed once and then looked up by a case-folded key; the code
// that makes or removes entries while it works tells the index, so a folder
// of n entries costs one listing instead of one per look-up. Changes made by
// anyone else meanwhile are not seen: an index lives only as long as the one
// operation that keeps it current.
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace plat {

// The names of one folder.
class FolderNames {
public:
    // Lists the folder open at `dirFd` (the descriptor is neither moved nor
    // closed); "." and ".." are left out. False when it cannot be listed.
    bool Read(int dirFd);
    bool Read(const std::string& hostDir);

    // The entry that `name` refers to, "" when none.
    std::string Find(std::string_view name) const;
    void Add(std::string_view name);
    void Remove(std::string_view name);

private:
    void Take(const std::vector<std::string>& names);
    // Case-folded key -> the names of that key, in byte order.
    std::unordered_map<std::string, std::vector<std::string>> byKey_;
};

// Host folders by their path, each listed when first asked about.
class HostFolderNames {
public:
    // The entry of `hostDir` that `name` refers to, "" when none. A folder
    // that cannot be listed finds only the exact name.
    std::string Find(const std::string& hostDir, std::string_view name);
    // The caller made or removed the entry at `hostPath` ("dir/name", dir as
    // it is asked about): a listed folder learns of it, and a removed folder
    // is listed again when next asked about.
    void Added(const std::string& hostPath);
    void Removed(const std::string& hostPath);

private:
    std::unordered_map<std::string, std::unique_ptr<FolderNames>> folders_;
};

}  // namespace plat
