#pragma once
// Facts about the drives of the prefix: type, total and free bytes. One
// interface for the free-space query and the drive scan, so that tests can
// put fake drives behind both.
#include <cstdint>

#include "platform/fs/prefix.h"

namespace plat {

struct DriveFacts {
    DriveType type = DriveType::NoRootDir;
    // -1 when the drive is missing or cannot be read ("not ready").
    int64_t totalBytes = -1;
    // Bytes the caller may use (what an unprivileged user may still write).
    int64_t freeBytes = -1;
};

class DriveInfo {
public:
    virtual ~DriveInfo() = default;
    // letter: 'A'..'Z', either case; anything else is a missing drive.
    virtual DriveFacts Query(char letter) const = 0;
};

// The drive table of Prefix::Current() plus statvfs of each drive's host root.
class PrefixDriveInfo : public DriveInfo {
public:
    DriveFacts Query(char letter) const override;
};

// The one in use: the prefix one unless a test installed another.
const DriveInfo& CurrentDriveInfo();
// Tests: install a source (not owned; nullptr goes back to the prefix one).
void SetDriveInfo(const DriveInfo* info);

}  // namespace plat
