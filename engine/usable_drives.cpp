// The drives that can take an installation, and the free space of a drive.
//
// Sizes and types come from the one drive-information source
// (plat::CurrentDriveInfo), which GetDiskFreeText also reads, so a test's
// fake drives serve both. The write test goes through the drive table.
#include <cctype>

#include "engine/myfileop.h"
#include "environment/general_module.h"
#include "platform/app/exit_files.h"
#include "platform/fs/driveinfo.h"
#include "platform/fs/fdio.h"
#include "platform/fs/host_files.h"
#include "platform/fs/prefix.h"

namespace {

constexpr const char* kCheckupFileName = "temp_file_for_write_permissions_checkup__safe_to_delete.txt";
constexpr int64_t kMinimumDriveBytes = 10000000000LL;

// Creates (or empties) the file and removes it again. The last component is
// never followed: a link of that name stays as it is, and so does its target.
// Anything but a regular file under the name (a FIFO, a device, a folder) is
// left alone and the drive is not usable; the test never waits on it.
bool RootAcceptsFile(const std::string& winPath) {
    const std::string host = plat::Prefix::Current().ToHost(winPath);
    if (host.empty()) return false;
    // Gone on every way out, as a temporary.
    plat::ExitFile atExit = plat::kNoExitFile;
    {
        const plat::ExitSignalsHeld held;
        if (!plat::OpenRegularForWriting(host).valid()) return false;
        atExit = plat::RemoveAtExit(host);
    }
    plat::RemoveHostFile(host);
    plat::DropAtExit(atExit);
    return true;
}

}  // namespace

int64_t MyFileOp::GetDriveFreeBytesOfLetter(const std::string& letter) {
    if (letter.empty()) return -1;
    std::string text;
    return GetDiskFreeText(letter.substr(0, 1) + ":\\", text);
}

TLogicalDriveFoundVec MyFileOp::FindUsableDrives() {
    TLogicalDriveFoundVec found;
    const plat::DriveInfo& drives = plat::CurrentDriveInfo();
    for (char letter = 'C'; letter <= 'Z'; ++letter) {
        const std::string l(1, letter);
        std::string line = "Examining drive " + l + ":";
        const plat::DriveFacts facts = drives.Query(letter);
        line += " Type = " + Int64ToAnsiText(static_cast<int>(facts.type)) + ";";
        if (facts.type == plat::DriveType::Fixed) {
            const int64_t total = facts.totalBytes;
            line += " Size = " + Int64ToAnsiText(total) + ";";
            if (total > kMinimumDriveBytes) {
                const std::string path = l + ":\\" + kCheckupFileName;
                const bool accepted = RootAcceptsFile(path);
                line += " Trying the checkup file: " + path + ";";
                if (accepted) {
                    found.push_back(TLogicalDriveFound{l, GetDriveFreeBytesOfLetter(l), total});
                    line += " Yaaay, added up";
                }
            }
        }
        if (GeneralMod) GeneralMod->GeneralLog.push_back(line);
    }
    return found;
}
