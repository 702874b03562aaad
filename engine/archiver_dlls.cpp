// Carried files put in place at start-up: the archive library with the
// runtime library beside it, and the licence text.
//
// The library files go where the archive layer looks for them (one function
// names that folder for both). In a Wine prefix the installer did not create,
// Windows programs look for DLLs in the system folders, so our Linux library
// files go to the installer's private folder instead. In a system folder a
// file already there is never replaced (it may be loaded, or belong to
// someone else); only a missing or empty one is written. The private folder
// is ours: there a file that is not this build's copy (junk, an older
// build's) is replaced. Every write goes through a temporary file and a
// rename.
//
// The licence goes through "lic.rtf" next to the executable. Only a file this
// code created itself (exclusive create, no link followed) is deleted after
// loading; a "lic.rtf" found there is loaded and left alone.
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <chrono>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/fs/fdio.h"
#include "engine/dodbinstall.h"
#include "environment/general_module.h"
#include "environment/startup_resources.h"
#include "platform/app/exename.h"
#include "platform/app/exit_files.h"
#include "platform/archive/library_path.h"
#include "platform/error.h"
#include "platform/fs/host_files.h"
#include "platform/fs/prefix.h"
#include "platform/fs/run_lock.h"
#include "platform/fs/winpath.h"
#include "platform/resources/resources.h"
#include "platform/ui/controls.h"

namespace {

// The packer checks programs against the same names.
static_assert(std::string_view(kStartupResources[0].name) == plat::kArchiveLibraryResource);
constexpr const char* kRuntimeLibraryFileName = "cc3290mt.dll";
constexpr const char* kLicenceFileName = "lic.rtf";
// How long a run waits for another one writing into the private folder.
constexpr std::chrono::milliseconds kPrivateFolderLockBound{10000};

void LogGeneral(const std::string& line) {
    if (GeneralMod) GeneralMod->GeneralLog.push_back(line);
}

// A regular file with at least one byte: an empty file is as good as missing.
bool HasContent(const std::string& hostPath) {
    const plat::EntryInfo info = plat::HostTargetInfo(hostPath);
    return info.IsFile() && info.size > 0;
}

// Whether the file is a regular file (no link) holding exactly the bytes of
// the resource of this executable.
bool HoldsResource(const std::string& hostPath, const std::string& name) {
    const plat::ResourceFile& self = plat::ResourceFile::Self();
    const plat::ResourceEntry* entry = self.Find(name);
    if (!entry) return false;
    // Never waits on a FIFO left under the name.
    const plat::UniqueFd fd = plat::OpenRegularForReading(hostPath, false);
    if (!fd.valid()) return false;
    const plat::EntryInfo info = plat::OpenFileInfo(fd.get());
    bool same = info.Exists() && static_cast<uint64_t>(info.size) == entry->size;
    std::vector<char> ours(65536), theirs(65536);
    for (uint64_t done = 0; same && done < entry->size;) {
        const int64_t r = self.Read(*entry, done, ours.data(), ours.size());
        same = r > 0 && plat::ReadAll(fd.get(), theirs.data(), static_cast<size_t>(r)) &&
               std::memcmp(ours.data(), theirs.data(), static_cast<size_t>(r)) == 0;
        done += r > 0 ? static_cast<uint64_t>(r) : 0;
    }
    return same;
}

// What copying a carried file gives besides 0 (done) and an errno value (the
// write failed): the installer's own file is at fault.
constexpr int kNotCarried = -1;
constexpr int kNotReadable = -2;

std::string CopyResultText(int result) {
    if (result == kNotCarried) return "the installer does not carry it";
    if (result == kNotReadable) return "the installer's own file cannot be read";
    return std::strerror(result);
}

// Copies a resource of this executable into an open file: 0, the errno of a
// write that failed, kNotCarried (missing or empty) or kNotReadable.
int CopyResource(const std::string& name, int fd) {
    const plat::ResourceFile& self = plat::ResourceFile::Self();
    const plat::ResourceEntry* entry = self.Find(name);
    if (!entry || entry->size == 0) return kNotCarried;
    char buf[65536];
    uint64_t done = 0;
    while (done < entry->size) {
        const int64_t r = self.Read(*entry, done, buf, sizeof buf);
        if (r <= 0) return kNotReadable;
        if (!plat::WriteAll(fd, buf, static_cast<size_t>(r))) return errno;
        done += static_cast<uint64_t>(r);
    }
    return 0;
}

// Writes the resource beside the target and renames it into place, so that a
// reader never sees a half-written library. As CopyResource.
int WriteResourceByRename(const std::string& name, const std::string& hostPath) {
    plat::AtomicFileWrite::Options options;
    options.createMode = 0600;
    options.exactMode = 0644;
    plat::AtomicFileWrite out(hostPath, options);
    if (!out.valid()) return errno;
    const int copied = CopyResource(name, out.fd());
    if (copied != 0) return copied;
    return out.Commit() ? 0 : errno;
}

// The licence resource for a language code (whole text, with case).
const char* LicenceResourceFor(const std::string& code) {
    if (code == "lang0" || code == "lang2" || code == "lang14") return "LICPL";
    if (code == "lang5") return "LICRU";
    if (code == "lang7") return "LICHU";
    return "LICEN";
}

}  // namespace

bool TDoDbInstallThings::EnsureArchiverDlls() {
    const plat::Prefix& prefix = plat::Prefix::Current();
    // Host path of a library file; in the system folder an existing name is
    // found without regard to case, as Windows would.
    std::function<std::string(const std::string&)> hostOf;
    std::string shownFolder;
    LibraryWriteFailure = {};
    plat::WriteFailure folderFailure;
    bool folderMade;
    if (prefix.IsOwn()) {
        std::string folder = plat::ArchiveLibrarySystemFolder();
        if (folder.empty() && FileOp && FileOp->Shell) folder = FileOp->Shell->SystemFolder;
        shownFolder = plat::IncludeTrailingPathDelimiter(folder);
        folderMade = plat::ForceDirectories(folder, &folderFailure);
        hostOf = [&prefix, shownFolder](const std::string& fileName) { return prefix.ToHost(shownFolder + fileName); };
    } else {
        const std::string own = plat::PrivateLibraryHostFolder();
        shownFolder = own + "/";
        LogGeneral("This Wine prefix was not made by the installer: its library files go to " + shownFolder);
        folderMade = plat::MakeHostFolders(own, &folderFailure);
        hostOf = [own](const std::string& fileName) { return own + "/" + fileName; };
    }
    if (!folderMade) {
        LogGeneral("Couldn't make the folder " + shownFolder + " for the library files: " + folderFailure.path + ": " +
                   std::strerror(folderFailure.error));
        LibraryWriteFailure = folderFailure;
        return false;
    }

    // The private folder is every run's of the user, whatever its prefix:
    // one writes there at a time (a run that finds a copy not its own
    // replaces it, so two different installers would take turns).
    std::optional<plat::FolderWriteLock> writing;
    if (!prefix.IsOwn()) {
        writing.emplace(plat::PrivateLibraryHostFolder(), kPrivateFolderLockBound);
        const plat::RunLockResult& lock = writing->Result();
        if (!writing->Held()) {
            LogGeneral("Couldn't lock the folder " + shownFolder + " for the library files: " + lock.path + ": " +
                       std::strerror(lock.error));
            LibraryWriteFailure = {plat::WriteFailure::What::File, lock.path, lock.error};
            return false;
        }
    }

    const std::pair<const char*, const char*> files[] = {
        {plat::kArchiveLibraryResource, plat::kArchiveLibraryFileName},
        {kRuntimeLibraryResource, kRuntimeLibraryFileName},
    };
    bool all = true;
    // The private folder is ours: only this build's copy may stay there.
    const bool privateFolder = !prefix.IsOwn();
    for (const auto& [resource, fileName] : files) {
        const std::string host = hostOf(fileName);
        if (privateFolder) {
            if (HoldsResource(host, resource)) continue;
            if (HasContent(host))
                LogGeneral(std::string("Replacing ") + fileName + " in " + shownFolder +
                           ": it is not this installer's copy");
        } else if (HasContent(host)) {
            continue;
        }
        const int result = WriteResourceByRename(resource, host);
        if (result != 0) {
            LogGeneral(std::string("Couldn't write ") + fileName + " to " + shownFolder + ": " +
                       CopyResultText(result));
            // An installer that does not carry the file whole is damaged:
            // no write failure to name.
            if (result > 0 && !LibraryWriteFailure.Failed())
                LibraryWriteFailure = {plat::WriteFailure::What::File, shownFolder + fileName, result};
            all = false;
        }
    }
    return all;
}

bool TDoDbInstallThings::LoadLicenceText(plat::ui::RichEdit* target) {
    if (!target) return false;
    const std::string exe = plat::ApplicationExeName();
    if (exe.empty()) return false;
    const std::string path = plat::ExtractFilePath(exe) + kLicenceFileName;
    const std::string host = plat::Prefix::Current().ToHost(path);
    if (host.empty()) return false;

    if (plat::FileExists(path)) {
        try {
            target->LoadFromFile(path);
            return true;
        } catch (const plat::PlatformError&) {
            return false;
        }
    }

    // The licence is never shown: a file that cannot be written is only said
    // in the log, and the installer goes on.
    const auto notWritten = [&](int result) {
        LogGeneral("Couldn't write the licence " + path + ": " + CopyResultText(result));
        return false;
    };
    const std::string code = GeneralMod ? GeneralMod->GetLanguageCode() : std::string();
    // Ours only while it is loaded: gone on every way out, as a temporary.
    plat::UniqueFd fd;
    plat::ExitFile atExit = plat::kNoExitFile;
    {
        const plat::ExitSignalsHeld held;
        fd = plat::CreateNewFile(host, 0644);
        if (fd.valid()) atExit = plat::RemoveAtExit(host);
    }
    if (!fd.valid()) return notWritten(errno);  // what has the name is not ours
    int result = CopyResource(LicenceResourceFor(code), fd.get());
    if (!fd.Close() && result == 0) result = errno;
    bool ok = result == 0;
    if (!ok) notWritten(result);
    if (ok) {
        try {
            target->LoadFromFile(path);
        } catch (const plat::PlatformError&) {
            ok = false;
        }
    }
    plat::RemoveHostFile(host);
    plat::DropAtExit(atExit);
    return ok;
}
