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
#include <filesystem>
#include <functional>
#include <vector>

#include "platform/fs/fdio.h"
#include "engine/dodbinstall.h"
#include "environment/general_module.h"
#include "platform/app/exename.h"
#include "platform/archive/library_path.h"
#include "platform/error.h"
#include "platform/fs/host_files.h"
#include "platform/fs/prefix.h"
#include "platform/fs/winpath.h"
#include "platform/resources/resources.h"
#include "platform/ui/controls.h"

namespace {

constexpr const char* kRuntimeLibraryResource = "LIBB1";
constexpr const char* kRuntimeLibraryFileName = "cc3290mt.dll";
constexpr const char* kLicenceFileName = "lic.rtf";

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

// Copies a resource of this executable into an open file. False when it is
// missing, empty, or cannot be read or written whole; then `cause` says why.
bool CopyResource(const std::string& name, int fd, std::string* cause = nullptr) {
    const auto fail = [&](const std::string& why) {
        if (cause) *cause = why;
        return false;
    };
    const plat::ResourceFile& self = plat::ResourceFile::Self();
    const plat::ResourceEntry* entry = self.Find(name);
    if (!entry || entry->size == 0) return fail("the installer does not carry it");
    char buf[65536];
    uint64_t done = 0;
    while (done < entry->size) {
        const int64_t r = self.Read(*entry, done, buf, sizeof buf);
        if (r <= 0) return fail("the installer's own file cannot be read");
        if (!plat::WriteAll(fd, buf, static_cast<size_t>(r))) return fail(std::strerror(errno));
        done += static_cast<uint64_t>(r);
    }
    return true;
}

// Writes the resource beside the target and renames it into place, so that a
// reader never sees a half-written library. "" when done, else the reason.
std::string WriteResourceByRename(const std::string& name, const std::string& hostPath) {
    if (hostPath.find('/') == std::string::npos) return "no folder to write it to";
    plat::AtomicFileWrite::Options options;
    options.createMode = 0600;
    options.exactMode = 0644;
    plat::AtomicFileWrite out(hostPath, options);
    if (!out.valid()) return std::strerror(errno);
    std::string cause;
    if (CopyResource(name, out.fd(), &cause) && !out.Commit()) cause = std::strerror(errno);
    return cause;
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
    if (prefix.IsOwn()) {
        std::string folder = plat::ArchiveLibrarySystemFolder();
        if (folder.empty() && FileOp && FileOp->Shell) folder = FileOp->Shell->SystemFolder;
        shownFolder = plat::IncludeTrailingPathDelimiter(folder);
        plat::ForceDirectories(folder);  // when this fails, the writing below fails and says so
        hostOf = [&prefix, shownFolder](const std::string& fileName) { return prefix.ToHost(shownFolder + fileName); };
    } else {
        const std::string own = plat::PrivateLibraryHostFolder();
        shownFolder = own + "/";
        LogGeneral("This Wine prefix was not made by the installer: its library files go to " + shownFolder);
        std::error_code ec;
        if (!own.empty()) std::filesystem::create_directories(own, ec);
        hostOf = [own](const std::string& fileName) { return own.empty() ? std::string() : own + "/" + fileName; };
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
            if (!host.empty() && HoldsResource(host, resource)) continue;
            if (!host.empty() && HasContent(host))
                LogGeneral(std::string("Replacing ") + fileName + " in " + shownFolder +
                           ": it is not this installer's copy");
        } else if (!host.empty() && HasContent(host)) {
            continue;
        }
        std::string cause = host.empty() ? "the folder lies on no drive" : WriteResourceByRename(resource, host);
        if (cause.empty() && !HasContent(host)) cause = "it is empty after writing";
        if (!cause.empty()) {
            LogGeneral(std::string("Couldn't write ") + fileName + " to " + shownFolder + ": " + cause);
            if (UnwritableLibraryFile.empty()) {
                UnwritableLibraryFile = shownFolder + fileName;
                UnwritableLibraryCause = cause;
            }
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

    const std::string code = GeneralMod ? GeneralMod->GetLanguageCode() : std::string();
    plat::UniqueFd fd = plat::CreateNewFile(host, 0644);
    if (!fd.valid()) return false;
    bool ok = CopyResource(LicenceResourceFor(code), fd.get());
    ok = fd.Close() && ok;
    if (ok) {
        try {
            target->LoadFromFile(path);
        } catch (const plat::PlatformError&) {
            ok = false;
        }
    }
    plat::RemoveHostFile(host);
    return ok;
}
