/*
 * Fills the ShellOps folder members from a SystemFolderSource, reads version strings from PE files
 * in the prefix, runs an external program and finds or closes processes by name. InitSystemFolders
 * asks the source for each shell folder first and falls back to registry values under the
 * current-version keys, or to paths built on WindowsFolder. PrefixFolderSource answers from the
 * current prefix's C: drive. GetFileVersionText goes through GetVersionInfoValue to
 * GetVersionInfoString, and the split functions turn its dotted text into integer slots.
 */
#include "engine/shellops.h"

#include <cstring>

#include "environment/general_module.h"
#include "platform/app/app.h"
#include "platform/error.h"
#include "platform/fs/host_files.h"
#include "platform/fs/prefix.h"
#include "platform/fs/winpath.h"
#include "platform/pe/pe_version.h"
#include "platform/process/process.h"
#include "platform/registry/registry.h"
#include "platform/text/text.h"

namespace {

constexpr int kCsidlProgramFiles = 38;
constexpr int kCsidlWindows = 36;
constexpr int kCsidlSystem = 37;
constexpr int kCsidlCommonFiles = 43;
constexpr int kCsidlFonts = 20;

const char* const kCurrentVersionKey = "\\SOFTWARE\\MICROSOFT\\WINDOWS\\CURRENTVERSION";
const char* const kNtCurrentVersionKey = "\\SOFTWARE\\MICROSOFT\\WINDOWS NT\\CURRENTVERSION";

// Every PrefixFolderSource answer depends on this: without a C: drive it gives no shell folder and
// empty temp and system paths.
bool HasDriveC() { return plat::Prefix::Current().FindDrive('C') != nullptr; }

// Cuts a UTF-8 text to at most n bytes without splitting a character.
size_t Utf8Cut(const std::string& s, size_t n) {
    // The byte at n is the first one dropped; while it is a continuation byte (10xxxxxx) the cut
    // moves back. Example: "aé" is three bytes, and a cut at 2 lands inside "é", giving 1, so only
    // "a" is kept.
    if (n >= s.size()) return s.size();
    while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80) --n;
    return n;
}

}  // namespace

// --- folders of the prefix ---------------------------------------------------

int PrefixFolderSource::PlatformId() { return 2; }

// Always true, so InitSystemFolders never takes its early return with this source.
bool PrefixFolderSource::HaveShell() { return true; }

std::optional<std::string> PrefixFolderSource::SpecialFolder(int csidl) {
    // Without a C: drive every CSIDL gives nullopt, so InitSystemFolders uses its registry or
    // WindowsFolder fallback for each one.
    if (!HasDriveC()) return std::nullopt;
    // Seen as a 32-bit program on a 64-bit system, program files is the (x86) one.
    const std::string programFiles =
        plat::Prefix::Current().IsWin64() ? "C:\\Program Files (x86)" : "C:\\Program Files";
    switch (csidl) {
    case kCsidlProgramFiles: return programFiles;
    case kCsidlWindows: return std::string("C:\\windows");
    case kCsidlSystem: return std::string("C:\\windows\\system32");
    case kCsidlCommonFiles: return programFiles + "\\Common Files";
    case kCsidlFonts: return std::string("C:\\windows\\Fonts");
    // nullopt, not "", so the caller's fallback applies to any other CSIDL.
    default: return std::nullopt;
    }
}

std::string PrefixFolderSource::TempPath() {
    if (!HasDriveC()) return "";
    const plat::Prefix& prefix = plat::Prefix::Current();
    const std::string temp = "C:\\users\\" + prefix.UserName() + "\\Temp";
    // The work folder lives below it and is deleted with its content: a
    // link here could lead that delete anywhere.
    const std::string host = prefix.ToHost(temp);
    // A Windows path with no host path gives no temporary folder and records no reason.
    if (host.empty()) return "";
    if (plat::HostEntryInfo(host).IsLink()) {
        // Kept for RefusedTempPath, so InitSystemFolders can log it; nothing is created.
        refusedTemp_ = temp;
        return "";
    }
    // On failure tempFailure_ holds where and why, which TempFolderFailure returns.
    if (!prefix.ForceDirectories(temp, &tempFailure_)) return "";
    return temp + "\\";
}

std::string PrefixFolderSource::SystemWow64Directory() {
    if (!HasDriveC() || !plat::Prefix::Current().IsWin64()) return "";
    return "C:\\windows\\syswow64";
}

std::string PrefixFolderSource::SystemDirectory() {
    if (!HasDriveC()) return "";
    return "C:\\windows\\system32";
}

void ShellOps::InitSystemFolders() {
    PrefixFolderSource source;
    InitSystemFolders(source);
}

void ShellOps::InitSystemFolders(SystemFolderSource& source) {
    // Without the shell nothing is set, not even the temporary folder.
    if (!source.HaveShell()) return;
    // An exception keeps the folders set so far; the temporary and 32-bit folders below are still
    // filled.
    try {
        const int platformId = source.PlatformId();
        plat::TRegistry reg;
        reg.Root = plat::RootKey::LocalMachine;
        // A key that fails to open simply gives empty values.
        reg.OpenKey(kCurrentVersionKey, false);

        if (auto f = source.SpecialFolder(kCsidlProgramFiles)) {
            ProgramFilesFolder = *f;
        } else {
            ProgramFilesFolder = reg.ReadString("ProgramFilesDir");
        }

        if (auto f = source.SpecialFolder(kCsidlWindows)) {
            WindowsFolder = *f;
        } else if (platformId == 1) {
            WindowsFolder = reg.ReadString("SystemRoot");
        } else if (platformId == 2) {
            // SystemRoot is read from the NT key, and then the current-version key is reopened
            // because CommonFilesDir is read from it further on.
            reg.CloseKey();
            if (reg.OpenKey(kNtCurrentVersionKey, false)) WindowsFolder = reg.ReadString("SystemRoot");
            reg.CloseKey();
            reg.OpenKey(kCurrentVersionKey, false);
        } else {
            // Only when PlatformId is neither 1 nor 2.
            WindowsFolder = "C:\\WINDOWS";
        }

        // Without a Windows folder the fallbacks below would name a folder
        // on whatever drive is current ("\SYSTEM32"): they stay empty then.
        if (auto f = source.SpecialFolder(kCsidlSystem)) {
            SystemFolder = *f;
        } else if (!WindowsFolder.empty() && platformId == 1) {
            SystemFolder = plat::IncludeTrailingPathDelimiter(WindowsFolder) + "SYSTEM";
        } else if (!WindowsFolder.empty() && platformId == 2) {
            SystemFolder = plat::IncludeTrailingPathDelimiter(WindowsFolder) + "SYSTEM32";
        }

        if (auto f = source.SpecialFolder(kCsidlCommonFiles)) {
            CommonFilesFolder = *f;
        } else {
            CommonFilesFolder = reg.ReadString("CommonFilesDir");
        }

        if (auto f = source.SpecialFolder(kCsidlFonts)) {
            FontsFolder = *f;
        } else if (!WindowsFolder.empty()) {
            FontsFolder = plat::IncludeTrailingPathDelimiter(WindowsFolder) + "Fonts";
        }
        reg.CloseKey();
    } catch (const std::exception&) {
        // Folders found so far keep their values.
    }

    // The refused path and the failure are taken only when TempPath gave nothing; a usable folder
    // clears both, so an earlier call's values do not remain.
    const std::string temp = source.TempPath();
    TempFolder = temp.empty() ? "" : plat::IncludeTrailingPathDelimiter(temp);
    TempFolderRefused = temp.empty() ? source.RefusedTempPath() : "";
    TempFolderFailure = temp.empty() ? source.TempFolderFailure() : plat::WriteFailure{};
    std::string line;
    // A refused link wins over a creation failure; only one line is logged.
    if (!TempFolderRefused.empty())
        line = "The temporary folder " + TempFolderRefused + " is a symbolic link: it is not used";
    else if (TempFolderFailure.Failed())
        line = "The temporary folder cannot be made: " + TempFolderFailure.path + ": " +
               std::strerror(TempFolderFailure.error);
    if (!line.empty()) {
        if (GeneralMod) GeneralMod->GeneralLog.push_back(line);
        plat::OutputDebugString(line);
    }

    System32BitFolder = source.SystemWow64Directory();
    // The WOW64 folder when the source has one, otherwise the plain system folder.
    if (System32BitFolder.empty()) System32BitFolder = source.SystemDirectory();
}

// --- file versions -----------------------------------------------------------

int ShellOps::GetVersionInfoString(const std::string& file, const std::string& name, char* buffer, int size) {
    std::optional<std::string> value;
    try {
        const std::string host = plat::Prefix::Current().ToHost(file);
        if (host.empty()) return 0;
        value = plat::pe::ReadVersionString(host, name);
    } catch (const std::exception&) {
        return 0;
    }
    // An empty value also returns 0, so the caller cannot tell it from a failure.
    if (!value) return 0;
    if (buffer != nullptr && size > 0) {
        // Example: a 300-byte value with size 255 copies at most 254 bytes, cut on a character
        // boundary, and returns 300, so a return of size or more shows truncation.
        const size_t n = Utf8Cut(*value, size_t(size) - 1);
        std::memcpy(buffer, value->data(), n);
        buffer[n] = '\0';
    }
    return int(value->size());
}

std::string ShellOps::GetVersionInfoValue(const std::string& file, const std::string& name) {
    char buffer[255];
    // With 255 bytes of buffer at most 254 bytes of the value reach Trim.
    if (GetVersionInfoString(file, name, buffer, sizeof buffer) == 0) return "";
    return plat::Trim(buffer);
}

std::string ShellOps::GetFileVersionText(const std::string& path) {
    if (!plat::FileExists(path)) return "";
    return GetVersionInfoValue(path, "FileVersion");
}

std::string ShellOps::GetFileVersion2(const std::string& path, int& major, int& minor) {
    std::string text = GetFileVersionText(path);
    SplitVersion2(text, major, minor);
    return text;
}

std::string ShellOps::GetFileVersion4(const std::string& path, int& a, int& b, int& c, int& d) {
    std::string text = GetFileVersionText(path);
    SplitVersion4(text, a, b, c, d);
    return text;
}

namespace {

// Each dotted part into its own slot; the rest stay -1. The parts are parsed
// untrimmed; no slot at all without a dot or with a leading one.
void SplitVersion(const std::string& text, int* out[], size_t slots) {
    // Every slot is reset first, so an early return leaves all of them -1.
    for (size_t i = 0; i < slots; ++i) *out[i] = -1;
    if (plat::Trim(text).empty()) return;
    const size_t dot = text.find('.');
    if (dot == std::string::npos || dot == 0) return;
    size_t pos = 0;
    // Example: "1.2.3" into four slots gives 1, 2 and 3; pos then becomes 6, past the size 5, so
    // the loop stops and the fourth slot stays -1.
    for (size_t i = 0; i < slots && pos <= text.size(); ++i) {
        size_t end = text.find('.', pos);
        if (end == std::string::npos) end = text.size();
        *out[i] = plat::StrToIntDef(std::string_view(text).substr(pos, end - pos), -1);
        pos = end + 1;
    }
}

}  // namespace

void ShellOps::SplitVersion2(const std::string& text, int& major, int& minor) {
    int* out[] = {&major, &minor};
    SplitVersion(text, out, 2);
}

void ShellOps::SplitVersion4(const std::string& text, int& a, int& b, int& c, int& d) {
    int* out[] = {&a, &b, &c, &d};
    SplitVersion(text, out, 4);
}

// --- programs and processes --------------------------------------------------

int ShellOps::RunAndWait(const std::string& program, const std::string& parameters) {
    // Checked on the Windows path before any mapping, so a missing file gives -1 rather than -2.
    if (!plat::FileExists(program)) return -1;
    std::string host;
    std::vector<std::string> args;
    try {
        host = plat::Prefix::Current().ToHost(program);
        args = plat::SplitCommandLine(parameters);
    } catch (const std::exception&) {
        return -2;
    }
    if (host.empty()) return -2;
    // The host path becomes the first argument, so the program sees its host path as its own name.
    args.insert(args.begin(), host);
    return plat::SpawnAndWait(host, args, 100);
}

bool ShellOps::FindProcess(const std::string& name, bool close) {
    // An injected source, when set, replaces the system's process list.
    plat::ProcessSource& source = Processes != nullptr ? *Processes : plat::SystemProcesses();
    bool result = false;
    for (const plat::ProcessInfo& p : source.List()) {
        if (!plat::ProcessNameMatches(p, name)) continue;
        // Without close the first match answers; with close the loop visits every match.
        if (!close) return true;
        // Every match is closed in turn; the last one decides the result.
        result = source.Close(p, CloseWaitMs);
    }
    return result;
}
