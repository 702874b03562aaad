#pragma once
// A change of the file system that failed, as a message names it: what was
// to be made, the path the user has to act on, and the errno value.
#include <string>

namespace plat {

struct WriteFailure {
    enum class What { Nothing, Folder, File };
    What what = What::Nothing;
    // A folder: the one that refused the new entry, or the entry in the way
    // of it (error ENOTDIR). A file: the file itself.
    std::string path;
    int error = 0;
    bool Failed() const { return what != What::Nothing; }
};

}  // namespace plat
