/*
 * Answers drive queries from the current prefix's drive table plus statvfs of each host root,
 * unless a test has installed another source through the pointer CurrentDriveInfo checks.
 */
#include "platform/fs/driveinfo.h"

#include <cctype>
#include <limits>
#include <sys/statvfs.h>

namespace plat {

namespace {

const DriveInfo* g_override = nullptr;

// Multiplies in 128 bits so a huge block count cannot wrap, then clamps to the int64_t maximum, so
// the result is never negative.
int64_t Bytes(unsigned long long blocks, unsigned long long blockSize) {
    const unsigned __int128 n = static_cast<unsigned __int128>(blocks) * blockSize;
    constexpr auto kMax = static_cast<unsigned __int128>(std::numeric_limits<int64_t>::max());
    return static_cast<int64_t>(n > kMax ? kMax : n);
}

}  // namespace

DriveFacts PrefixDriveInfo::Query(char letter) const {
    DriveFacts facts;
    const unsigned char ch = static_cast<unsigned char>(letter);
    // Bytes of 0x80 and above, which isalpha may accept under some locales, count as missing
    // drives.
    if (!std::isalpha(ch) || ch >= 0x80) return facts;
    const Drive* drive = Prefix::Current().FindDrive(letter);
    if (!drive) return facts;
    facts.type = drive->type;
    struct statvfs sv;
    // A root statvfs cannot read keeps the drive's type but reports -1 for both sizes.
    if (::statvfs(drive->hostRoot.c_str(), &sv) != 0) return facts;
    // f_frsize is the unit of the block counts; zero there falls back to f_bsize.
    const unsigned long long unit = sv.f_frsize ? sv.f_frsize : sv.f_bsize;
    facts.totalBytes = Bytes(sv.f_blocks, unit);
    facts.freeBytes = Bytes(sv.f_bavail, unit);
    return facts;
}

const DriveInfo& CurrentDriveInfo() {
    static const PrefixDriveInfo prefixInfo;
    return g_override ? *g_override : prefixInfo;
}

void SetDriveInfo(const DriveInfo* info) { g_override = info; }

}  // namespace plat
