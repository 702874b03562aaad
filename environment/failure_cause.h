#pragma once
// The cause of a failed change of the file system, as a message says it to
// the user: the common causes in the words of the user's language (the UI
// texts of the data module), any other as the system words it.
#include <string>

// For an errno value:
// - EACCES, EPERM: no permission to write there;
// - EROFS: a read-only file system;
// - ENOSPC, EDQUOT: no space left (a full quota leaves none either);
// - ENOTDIR, EEXIST: a file where a folder belongs (what a folder's creation
//   meets; callers that meet a folder where a file belongs pass EISDIR);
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
