/*
 * Turns a failed file-system change into words for a message. CauseTextNumber maps an errno value
 * to a UI text number. FailureCauseText reads that text through the global module and falls back
 * to strerror when the number is -1, the text is blank or no module is loaded. FailurePlaceText
 * maps a drive-letter path to its host path and leaves any other path as written.
 */
#include "environment/failure_cause.h"

#include <cerrno>
#include <cstring>

#include "environment/general_module.h"
#include "environment/ui_text_numbers.h"
#include "platform/fs/prefix.h"
#include "platform/text/text.h"

namespace {

// The UI text of a common cause; -1 for any other.
int CauseTextNumber(int err) {
    switch (err) {
    case EACCES:
    case EPERM: return uitext::kCauseNoPermission;
    case EROFS: return uitext::kCauseReadOnly;
    case ENOSPC:
    case EDQUOT: return uitext::kCauseNoSpace;
    case ENOTDIR: return uitext::kCauseFileInTheWay;
    case EEXIST: return uitext::kCauseNameTaken;
    case EISDIR: return uitext::kCauseFolderInTheWay;
    case ENAMETOOLONG: return uitext::kCauseNameTooLong;
    case ELOOP: return uitext::kCauseLinkInTheWay;
    case EFBIG: return uitext::kCauseFileTooLarge;
    case ENOMEM: return uitext::kCauseOutOfMemory;
    case ENOENT: return uitext::kCauseFolderGone;
    // Zero stands for a failure that carries no errno value, so callers pass 0 to get the
    // damaged-data text.
    case 0: return uitext::kCauseDamagedData;
    default: return -1;
    }
}

}  // namespace

std::string FailureCauseText(int err) {
    const int number = CauseTextNumber(err);
    if (number >= 0) {
        std::string text = UiText(number);
        // A text of only spaces counts as missing. The text is returned untrimmed.
        if (!plat::Trim(text).empty()) return text;
    }
    return std::strerror(err);
}

std::string FailurePlaceText(const std::string& path) {
    // Only an ASCII letter followed by a colon marks a Windows path. For example, "D:\x" is
    // mapped, while "/home/x" or a lone "D" is returned unchanged.
    const bool windows = path.size() >= 2 && path[1] == ':' &&
                         ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'));
    if (!windows) return path;
    const std::string host = plat::Prefix::Current().ToHost(path);
    // A Windows path whose drive the prefix cannot map stays as the caller wrote it.
    return host.empty() ? path : host;
}
