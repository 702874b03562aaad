#pragma once
// The cause of a failed change of the file system, as a message says it to
// the user: the common causes in the words of the user's language (the UI
// texts of the data module), any other as the system words it.
#include <string>

// For an errno value:
// - EACCES, EPERM: no permission to write there;
// - EROFS: a read-only file system;
// - ENOSPC, EDQUOT: no space left (a full quota leaves none either);
// - ENOTDIR: a file where a folder belongs (callers whose folder creation
//   meets EEXIST for a file in the way pass ENOTDIR; those that meet a
//   folder where a file belongs pass EISDIR);
// - EEXIST: an entry of that name already exists (a plain name clash);
// - EISDIR: a folder where a file belongs;
// - ENAMETOOLONG: a name too long;
// - ELOOP: a symbolic link where none may be followed;
// - EFBIG: a file larger than the system allows;
// - ENOMEM: not enough memory;
// - ENOENT: a folder that is no longer there (what a write into a folder
//   that was moved or removed meets);
// - 0 (no errno value): damaged data.
// Any other value, and a cause whose text the language lacks, gives the
// system's text (strerror). The text fits in a sentence: no capital, no
// final stop.
std::string FailureCauseText(int err);

// A place as every message names it: the host path, where the user can find
// it with any tool. A Windows path is mapped through the current prefix (one
// that no drive holds stays as written); a host path stays as it is.
std::string FailurePlaceText(const std::string& path);
