// The maker's design programs as the registry records them: current and
// previous-generation installation folders, the root folder, manuals names.
#include "environment/general_module.h"
#include "platform/fs/prefix.h"
#include "platform/fs/winpath.h"
#include "platform/registry/registry.h"
#include "platform/text/text.h"

using namespace plat;

namespace {

// The order in which lines claim a folder.
constexpr EProductLine kCurrentLineOrder[] = {
    plLumetraPro, plBrenfold, plLumetra, plLumetraSarvik, plLumetraProDemo, plLumetraDemo, plQuillon, plFenna,
};
// The three lines looked up under the previous-generation keys; their results fill
// ElderInstallPath1, 2 and 4.
constexpr EProductLine kElderLines[] = {plLumetra, plLumetraSarvik, plBrenfold};

// Two spellings of one folder compare equal: " C:\Prog\X " and "c:\prog\x\" both give
// "c:\prog\x\".
std::string SameFolderKey(std::string_view folder) { return IncludeTrailingPathDelimiter(Trim(AnsiLowerCase(folder))); }

// The registry's text of a value; a value of another type is logged and
// passed over like a missing one, so that one bad entry does not stop start-up.
bool ReadText(const TRegistry& reg, std::string_view name, std::string& out, std::vector<std::string>& log) {
    // Cleared first so that a false return never leaves an earlier caller's value in out.
    out.clear();
    if (!reg.ValueExists(name)) return false;
    try {
        out = reg.ReadString(name);
    } catch (const RegistryError& e) {
        log.push_back("Registry value skipped: " + reg.CurrentPath() + "\\" + std::string(name) + ": " + e.what());
        return false;
    }
    return true;
}

}  // namespace

// Compares with every claimed folder, so no two lines end up with the same installation folder.
bool TGeneralMod::IsKnownInstallFolder(const std::string& folder) const {
    const std::string key = SameFolderKey(folder);
    for (const auto& [line, existing] : CurrentInstallPaths)
        if (SameFolderKey(existing) == key) return true;
    return false;
}

bool TGeneralMod::DetectInstalledProducts() {
    TRegistry reg;

    // Previous generation: the newest installation, else the key's "runfrom".
    reg.Root = RootKey::CurrentUser;
    for (const EProductLine line : kElderLines) {
        std::string path;
        // Under the kind-2 key each value name is a folder and its data a date; the folder with
        // the newest date wins.
        if (reg.OpenKeyReadOnly(GetProductRegistryKey(line, 2))) {
            double best = 0;
            bool haveBest = false;
            for (const std::string& name : reg.GetValueNames()) {
                double when = 0;
                try {
                    when = reg.ReadDateTime(name);
                } catch (const RegistryError& e) {
                    GeneralLog.push_back("Registry value skipped: " + reg.CurrentPath() + "\\" + name + ": " +
                                         e.what());
                    continue;
                }
                // Of equal dates the earlier name keeps its place.
                if (!haveBest || when > best) {
                    best = when;
                    haveBest = true;
                    path = IncludeTrailingPathDelimiter(name);
                }
            }
        }
        reg.CloseKey();
        // The kind-1 "runfrom" value is read only when the kind-2 key gave no folder.
        if (path.empty() && reg.OpenKeyReadOnly(GetProductRegistryKey(line, 1))) {
            std::string v;
            if (ReadText(reg, "runfrom", v, GeneralLog) && !v.empty()) path = IncludeTrailingPathDelimiter(v);
        }
        reg.CloseKey();
        // A folder that no longer exists leaves the line out, so GetElderInstallPath gives "" for
        // it.
        if (!path.empty() && DirectoryExists(path)) ElderInstallPaths[line] = path;
    }
    ElderInstallPath1 = GetElderInstallPath(plLumetra);
    ElderInstallPath2 = GetElderInstallPath(plLumetraSarvik);
    ElderInstallPath4 = GetElderInstallPath(plBrenfold);

    // The maker's INSTALLATIONS key, machine-wide first.
    const std::string installations = GetInstallationsRegistryKey();
    // Lines already in CurrentInstallPaths are skipped below, so a folder found under LocalMachine
    // is kept over the CurrentUser one.
    for (const RootKey root : {RootKey::LocalMachine, RootKey::CurrentUser}) {
        reg.Root = root;
        if (!reg.OpenKeyReadOnly(installations)) continue;
        std::map<EProductLine, std::string> sub;
        // The code values are collected and the key closed first, because the same reg object then
        // opens each subkey named by a code.
        for (const EProductLine line : kCurrentLineOrder) {
            std::string v;
            if (ReadText(reg, ProductCodeFromLine(line), v, GeneralLog) && !v.empty()) sub[line] = v;
        }
        reg.CloseKey();
        for (const EProductLine line : kCurrentLineOrder) {
            const auto it = sub.find(line);
            if (it == sub.end() || CurrentInstallPaths.count(line)) continue;
            std::string p;
            // A folder that another line already holds is refused, so the earlier line in
            // kCurrentLineOrder keeps a shared folder: if plLumetraPro and plLumetra both name
            // C:\X, plLumetraPro gets it.
            if (reg.OpenKeyReadOnly(installations + "\\" + it->second) && ReadText(reg, "PATH", p, GeneralLog) &&
                !p.empty() && !IsKnownInstallFolder(p) && DirectoryExists(p))
                CurrentInstallPaths[line] = IncludeTrailingPathDelimiter(p);
            reg.CloseKey();
        }
    }

    // Current generation: the "runfrom" folder may add or replace a line's folder.
    reg.Root = RootKey::CurrentUser;
    for (const EProductLine line : kCurrentLineOrder) {
        std::string v;
        if (reg.OpenKeyReadOnly(GetProductRegistryKey(line, 0)) && ReadText(reg, "runfrom", v, GeneralLog) &&
            !v.empty() && DirectoryExists(v)) {
            // RunFromPaths takes every existing "runfrom" folder, even one already claimed;
            // CurrentInstallPaths takes it only when no line holds that folder yet.
            RunFromPaths[line] = IncludeTrailingPathDelimiter(v);
            if (!IsKnownInstallFolder(v)) CurrentInstallPaths[line] = IncludeTrailingPathDelimiter(v);
        }
        reg.CloseKey();
    }
    // Missing keys only leave the maps empty, so the result is always true.
    return true;
}

std::string TGeneralMod::GetCurrentInstallPath(const EProductLine& line) const {
    const auto it = CurrentInstallPaths.find(line);
    return it == CurrentInstallPaths.end() ? std::string() : it->second;
}

std::string TGeneralMod::GetElderInstallPath(const EProductLine& line) const {
    const auto it = ElderInstallPaths.find(line);
    return it == ElderInstallPaths.end() ? std::string() : it->second;
}

bool TGeneralMod::ReadRootPath() {
    RootPath.clear();
    TRegistry reg;
    for (const RootKey root : {RootKey::LocalMachine, RootKey::CurrentUser}) {
        // A folder accepted under LocalMachine stops the CurrentUser look.
        if (!RootPath.empty()) break;
        reg.Root = root;
        std::string v;
        if (reg.OpenKeyReadOnly(GetMainPathsRegistryKey()) && ReadText(reg, "RootPath", v, GeneralLog) &&
            !Trim(v).empty() && DirectoryExists(v) && IsValidRootPath(v))
            RootPath = IncludeTrailingPathDelimiter(v);
        reg.CloseKey();
    }
    return true;
}

// Only "<drive letter>:\<MakerFolderName>" is accepted, compared without case and without a
// trailing delimiter: with MakerFolderName "Maker", "d:\maker\" passes and "D:\Maker\Sub" fails.
bool TGeneralMod::IsValidRootPath(const std::string& path) const {
    const std::string drive = ExtractFileDrive(path);
    // No drive part: nothing to build the expected folder from.
    if (drive.empty()) return false;
    const std::string expected = std::string(1, drive[0]) + ":\\" + MakerFolderName;
    return AnsiLowerCase(ExcludeTrailingPathDelimiter(expected)) == AnsiLowerCase(ExcludeTrailingPathDelimiter(path));
}

bool TGeneralMod::InitManualsPaths() {
    ManualsFolderName = "manuals";
    // The maker's manuals subfolder follows the product's internal name.
    MakerManualsFolderName = "Velmora Manuals\\" + GetProductInternalName();
    return true;
}
