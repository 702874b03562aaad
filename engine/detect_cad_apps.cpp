// Finding the installed design programs that can take the carried databases,
// and deciding which of them are offered, in which order.
//
// A program's files lie either in its sub-folder "V3_I6x86" (newer layout) or
// in the installation folder itself (older layout); both layouts have their
// own list of files with minimum versions. Existence checks resolve names
// without regard to case, but whether a folder text ends in "V3_I6x86" is a
// plain text test, with case.
#include "engine/dodbinstall.h"
#include "environment/general_module.h"
#include "platform/fs/prefix.h"
#include "platform/fs/winpath.h"
#include "platform/text/text.h"

namespace {

constexpr const char* kNewLayoutFolder = "V3_I6x86";
constexpr size_t kNewLayoutFolderLength = 8;

bool Passes(int major, int minor, const TProgramFileForCheckup& need) {
    return major > need.MinMajor || (major == need.MinMajor && minor >= need.MinMinor);
}

// The folder text without its trailing delimiter; `base` gets the part before
// a final "V3_I6x86" (with a trailing delimiter), or the whole folder.
bool EndsInNewLayoutFolder(const std::string& folder, std::string* base = nullptr) {
    const std::string n = plat::ExcludeTrailingPathDelimiter(folder);
    const size_t cut = n.size() > kNewLayoutFolderLength ? n.size() - kNewLayoutFolderLength : 0;
    const bool ends = plat::Trim(std::string_view(n).substr(cut)) == kNewLayoutFolder;
    if (base) *base = plat::IncludeTrailingPathDelimiter(ends ? n.substr(0, cut) : n);
    return ends;
}

// Two folder texts name the same folder.
std::string FolderKey(const std::string& folder) {
    return plat::IncludeTrailingPathDelimiter(plat::AnsiLowerCase(plat::Trim(folder)));
}

}  // namespace

bool TDoDbInstallThings::CheckProgramFiles(const std::string& folder, const TProgramFileForCheckupVec& files,
                                           bool& filesOk, bool& versionOk) {
    filesOk = true;
    versionOk = true;
    for (const TProgramFileForCheckup& need : files) {
        if (!filesOk) break;
        const std::string path = folder + need.FileName;
        filesOk = plat::FileExists(path);
        int major = -1;
        int minor = -1;
        if (filesOk) FileOp->Shell->GetFileVersion2(path, major, minor);
        versionOk = versionOk && filesOk && Passes(major, minor, need);
    }
    return true;
}

bool TDoDbInstallThings::CheckCadAppFolder(const std::string& folder, EProductLine line, bool& filesOk,
                                           bool& versionOk) {
    if (!GeneralMod || FileOp->IsFolderEmpty(plat::IncludeTrailingPathDelimiter(folder))) return false;
    std::string base;
    EndsInNewLayoutFolder(folder, &base);
    const std::string newLayout = base + kNewLayoutFolder;
    bool tried = false;
    if (plat::DirectoryExists(newLayout)) {
        CheckProgramFiles(plat::IncludeTrailingPathDelimiter(newLayout), GeneralMod->GetProgramFilesForCheckup(line, 0),
                          filesOk, versionOk);
        tried = true;
    }
    if (!tried || !filesOk) CheckProgramFiles(base, GeneralMod->GetProgramFilesForCheckup(line, 1), filesOk, versionOk);
    return true;
}

EDatabaseTypeVec TDoDbInstallThings::GetPresentDatabaseTypes() const {
    EDatabaseTypeVec types;
    for (const auto& [type, databases] : DatabasesByType)
        if (!databases.empty()) types.push_back(type);
    return types;
}

bool TDoDbInstallThings::AnyDatabaseNeedsFdbFormat() const {
    for (const auto& entry : DatabasesByType)
        for (const TDatabaseEmbedded& db : entry.second)
            if (db.FormatFdb) return true;
    return false;
}

void TDoDbInstallThings::DetectInstalledCadApps() {
    CommandLineApp = TCadAppInstalled{};
    Group1Apps.clear();
    Group2Apps.clear();
    Group3Apps.clear();
    Group1OldApps.clear();
    Group2OldApps.clear();
    CandidateApps.clear();
    if (!GeneralMod) return;

    // The target named on the command line; its version does not matter.
    if (GeneralMod->ProgramMode == 4 && !GeneralMod->UpdatePath.empty() && GeneralMod->UpdateProduct != plNone) {
        bool filesOk = false;
        bool versionOk = false;
        if (CheckCadAppFolder(GeneralMod->UpdatePath, GeneralMod->UpdateProduct, filesOk, versionOk) && filesOk)
            CommandLineApp = {GeneralMod->UpdateProduct, plat::IncludeTrailingPathDelimiter(GeneralMod->UpdatePath)};
    }

    // The folders the registry names, line by line.
    for (int l = plLumetra; l <= plLumetraProDemo; ++l) {
        const EProductLine line = static_cast<EProductLine>(l);
        const std::string folder = GeneralMod->GetCurrentInstallPath(line);
        if (folder.empty()) continue;
        bool filesOk = false;
        bool versionOk = false;
        if (!CheckCadAppFolder(folder, line, filesOk, versionOk) || !filesOk) continue;
        const TCadAppInstalled app{line, plat::IncludeTrailingPathDelimiter(folder)};
        if (line <= plLumetraDemo) (versionOk ? Group1Apps : Group1OldApps).push_back(app);
        else if (line == plBrenfold) (versionOk ? Group2Apps : Group2OldApps).push_back(app);
        else if (versionOk) Group3Apps.push_back(app);
    }

    // What the carried database types rule out.
    for (const EDatabaseType type : GetPresentDatabaseTypes()) {
        if (type == dtTiles) {
            bool fdb = false;
            for (const TDatabaseEmbedded& db : DatabasesByType.at(dtTiles)) fdb = fdb || db.FormatFdb;
            if (fdb) {
                Group1OldApps.clear();
                Group2OldApps.clear();
            }
        } else if (type == dtCabinets || type == dtHhd) {
            Group1Apps.clear();
            Group1OldApps.clear();
        }
    }

    // Too-old programs only as a last resort.
    if (!Group1Apps.empty()) Group1OldApps.clear();
    if (!Group2Apps.empty()) Group2OldApps.clear();
    if (!Group3Apps.empty()) {
        Group1OldApps.clear();
        Group2OldApps.clear();
    }

    const EDatabaseType first = DatabasesByType.empty() ? dtUnknown : DatabasesByType.begin()->first;
    CandidateApps.clear();
    const bool commandLineFirst = CommandLineApp.Product != plNone && !CommandLineApp.Folder.empty();
    if (commandLineFirst) CandidateApps.push_back(CommandLineApp);
    for (const EProductGroup group : GetProductGroupsForDatabaseType(first)) {
        const TCadAppInstalledVec* list = nullptr;
        switch (group) {
        case pgLumetra: list = Group1Apps.empty() ? &Group1OldApps : &Group1Apps; break;
        case pgBrenfold: list = Group2Apps.empty() ? &Group2OldApps : &Group2Apps; break;
        case pgPro: list = &Group3Apps; break;
        }
        if (list) CandidateApps.insert(CandidateApps.end(), list->begin(), list->end());
    }

    // The command-line target is offered once, first.
    if (commandLineFirst && CandidateApps.size() > 1) {
        const std::string key = FolderKey(CommandLineApp.Folder);
        for (auto it = CandidateApps.begin() + 1; it != CandidateApps.end(); ++it) {
            if (FolderKey(it->Folder) == key) {
                CandidateApps.erase(it);
                break;
            }
        }
    }
}

bool TDoDbInstallThings::GetCadAppVersion(const std::string& folder, EProductLine line, std::string& version) {
    if (folder.empty() || !GeneralMod) return false;
    const int variant = EndsInNewLayoutFolder(folder) ? 0 : 1;
    const std::string exe = plat::IncludeTrailingPathDelimiter(folder) + GeneralMod->GetProductExeName(line, variant);
    if (!plat::FileExists(exe)) return false;
    int major = -1;
    int minor = -1;
    FileOp->Shell->GetFileVersion2(exe, major, minor);
    version = std::to_string(major) + "." + std::to_string(minor);
    return true;
}

bool TDoDbInstallThings::IsCadAppRunning() {
    if (!GeneralMod) return false;
    const std::vector<std::string> names = {GeneralMod->IcadExeName};
    for (const std::string& name : names)
        if (FileOp->Shell->FindProcess(name, false)) return true;
    return false;
}
