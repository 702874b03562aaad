/*
 * Holds the installer's global module. It covers the construction order, the file and folder name
 * table, the product-line and registry-key lookups, the database target folders and the language
 * texts. Each constructor registers its instance as GeneralMod through globalGuard_, and UiText
 * and DamagedInstallerText read through that global. The full constructor builds the environment,
 * then empties the texts, selects the first language that has a title text and logs a summary. The
 * texts-only constructor parses the command line first and builds the full environment only in
 * mode 5; otherwise it only detects the language.
 */
#include "environment/general_module.h"
#include "environment/startup_resources.h"
#include "environment/ui_text_numbers.h"

#include "platform/app/app.h"
#include "platform/app/exename.h"
#include "platform/fs/prefix.h"
#include "platform/fs/winpath.h"
#include "platform/resources/resources.h"
#include "platform/text/lines.h"
#include "platform/text/text.h"

using namespace plat;

TGeneralMod* GeneralMod = nullptr;

TGeneralMod::GlobalGuard::GlobalGuard(TGeneralMod* s) : self(s) { GeneralMod = s; }

TGeneralMod::GlobalGuard::~GlobalGuard() {
    // The global is cleared only while it still points at this instance, so destroying an older
    // module leaves a newer one registered.
    if (GeneralMod == self) GeneralMod = nullptr;
}

// The bare form only registers the global and sets nothing else.
TGeneralMod::TGeneralMod(Bare) : globalGuard_(this) {}

TGeneralMod::TGeneralMod() : TGeneralMod(TStartupContext::FromProcess()) {}

// InitEnvironment runs before the language choice because GetLanguageCode, which SelectLanguage
// uses, depends on the ProgramMode set while parsing the command line.
TGeneralMod::TGeneralMod(const TStartupContext& startup) : globalGuard_(this), Startup(startup) {
    ApplyStartupCpuInfo();
    TestFilesOn = false;
    SetupIniPathOverride.clear();
    EnvironmentReady = InitEnvironment();
    ClearTexts();
    SelectDefaultLanguage();
    // The summary comes last so the product names in it come from the loaded texts.
    WriteSystemSummary();
}

TGeneralMod::TGeneralMod(TextsOnly, const TStartupContext& startup) : globalGuard_(this), Startup(startup) {
    ParseCommandLine();
    // Mode 5, set by /update or /silent, needs the whole environment. Any other mode only needs
    // the language.
    if (ProgramMode == 5) {
        ApplyStartupCpuInfo();
        TestFilesOn = false;
        SetupIniPathOverride.clear();
        EnvironmentReady = InitEnvironment();
    } else {
        DetectLanguage();
    }
    ClearTexts();
    SelectDefaultLanguage();
}

TGeneralMod::~TGeneralMod() = default;

bool TGeneralMod::InitEnvironment() {
    // Always all nine, in this order: the Setup.ini readers need the name
    // table and the Windows family, the manuals names the configured product,
    // and nothing before the command line may depend on the program mode.
    bool ok = true;
    // Each step is called before the && test, so every step runs even after an earlier one fails,
    // and ok records whether any step failed.
    ok = InitFileNames("") && ok;
    ok = ReadCpuInfo() && ok;
    ok = DetectWindowsAndLanguage() && ok;
    ok = ReadSetupIniSections() && ok;
    ok = ReadSetupIniValues() && ok;
    ok = DetectInstalledProducts() && ok;
    ok = ReadRootPath() && ok;
    ok = InitManualsPaths() && ok;
    ok = ParseCommandLine() && ok;
    return ok;
}

void TGeneralMod::WriteSystemSummary() {
    // An empty path is logged as "[NONE]" so a missing value is visible in the log.
    auto orNone = [](const std::string& s) { return s.empty() ? std::string("[NONE]") : s; };
    GeneralLog.push_back("CPU: " + CpuName + ", MHz: " + IntToStr(CpuMhz));
    GeneralLog.push_back("System: " + WindowsPlatform + " (" + IntToStr(WindowsVersionCode) + ", " +
                         (Is64BitWindows ? "64" : "32") + " bit)");
    GeneralLog.push_back(std::string("Admin rights: ") + (IsNotWinNT ? "Present" : "Can't determine"));
    GeneralLog.push_back("Product name: " + GetLogProductName());
    GeneralLog.push_back("Installation files path: " + InstallFilesPath);
    GeneralLog.push_back("Elder installation path found for CAD Lumetra: " + orNone(ElderInstallPath1));
    GeneralLog.push_back("Elder installation path found for CAD Lumetra Sarvik: " + orNone(ElderInstallPath2));
    GeneralLog.push_back("Elder installation path found for CAD Brenfold: " + orNone(ElderInstallPath4));
    for (const auto& [line, folder] : CurrentInstallPaths)
        GeneralLog.push_back("Current installation path found for \"" + GetProductDisplayName(line) + "\": " + folder);
    GeneralLog.push_back("Program mode: Unknown");
    if (!UpdatePath.empty()) GeneralLog.push_back("Update path: " + UpdatePath);
    if (UpdateProduct != plNone) GeneralLog.push_back("Update product: " + GetProductDisplayName(UpdateProduct));
}

// ---------------------------------------------------------------------------
// File and folder name table

bool TGeneralMod::InitFileNames(const std::string& baseFolder) {
    bool onNoDrive = false;
    std::string hostFolder;
    if (!baseFolder.empty()) {
        SourceFolder = IncludeTrailingPathDelimiter(baseFolder);
    } else {
        const bool given = !Startup.ExeHostPath.empty();
        // A host path given at startup is mapped to a Windows path; otherwise the program's own
        // Windows name is used. An empty result means no drive holds the program.
        const std::string exe = given ? Prefix::Current().ToWindows(Startup.ExeHostPath) : ApplicationExeName();
        if (exe.empty()) {
            const std::string host = given ? Startup.ExeHostPath : ApplicationHostExeName();
            onNoDrive = !host.empty();  // an unknown path of its own is not a folder on no drive
            // When there is no slash, rfind gives npos and npos + 1 wraps to 0, which leaves an
            // empty folder. For example, "/opt/inst/setup" gives "/opt/inst/".
            hostFolder = host.substr(0, host.rfind('/') + 1);
        }
        SourceFolder = IncludeTrailingPathDelimiter(ExtractFilePath(exe));
    }
    InstallFilesSubfolder = "";
    InstallFilesPath = IncludeTrailingPathDelimiter(SourceFolder + InstallFilesSubfolder);

    SetupIniName = "Setup.ini";
    // Outside every drive the program's folder has no Windows name, so
    // nothing next to the program can be read: worth a trace.
    if (onNoDrive) {
        const std::string line = "No drive holds the installer's folder " + hostFolder + ": " + SetupIniName +
                                 " next to the installer is not read";
        GeneralLog.push_back(line);
        OutputDebugString(line);
    }
    IcadExeName = "icad.exe";
    TilesFolderName = "Plytki";
    InteriorFolderName = "dodatki";
    CabinetsFolderName = "";
    HhdFolderName = "AGD";
    WallsFolderName = "WALLS";
    MaterialsFolderName = "Materialy";
    DbMaterialsFolderName = "DB_MATERIALS";
    MakerFolderName = "Velmora";

    static const std::pair<const char*, const char*> kMaterials[] = {
        {"lang0", "Materialy"},  {"lang1", "Materials"},  {"lang2", "Materiály"},  {"lang3", "Materialien"},
        {"lang4", "Materiali"},  {"lang5", "Материалы"},  {"lang6", "Materiali"},  {"lang7", "Anyagok"},
        {"lang8", "Materiali"},  {"lang9", "Materiales"}, {"lang10", "Materiali"}, {"lang11", "Matieres"},
        {"lang12", "Материали"}, {"lang13", "Materiale"},
    };
    // The table is keyed by language code, which is what GetDatabaseTargetFolder looks up via
    // GetLanguageCode.
    for (const auto& [code, folder] : kMaterials) LocalizedMaterialsFolders[code] = folder;

    MaterialsFolderOverridden = false;

    static const std::pair<const char*, EProductLine> kCodes[] = {
        {"LM", plLumetra},      {"LMS", plLumetraSarvik},    {"LMD", plLumetraDemo}, {"BF", plBrenfold},
        {"LPRO", plLumetraPro}, {"LPROD", plLumetraProDemo}, {"QLN", plQuillon},     {"FEN", plFenna},
    };
    for (const auto& [code, line] : kCodes) ProductLinesByCode[code] = line;
    // The reverse table is built from the forward one. Each of the eight codes names a different
    // line, so every line gets exactly one code back.
    for (const auto& [code, line] : ProductLinesByCode) ProductCodesByLine[line] = code;

    CdsNumber = 1;
    return true;
}

std::string TGeneralMod::GetSetupIniPath() const {
    // An override path replaces the Setup.ini next to the program.
    if (!SetupIniPathOverride.empty()) return SetupIniPathOverride;
    return SourceFolder + SetupIniName;
}

std::string TGeneralMod::GetExtractionTempFolderName() const { return "cad_db_extraction_temp"; }

// ---------------------------------------------------------------------------
// Product lines

EProductLine TGeneralMod::ProductLineFromCode(const std::string& code) const {
    // The code is trimmed and upper-cased before the lookup, so " lms " gives plLumetraSarvik. An
    // unknown code gives plNone.
    const auto it = ProductLinesByCode.find(AnsiUpperCase(Trim(code)));
    return it == ProductLinesByCode.end() ? plNone : it->second;
}

std::string TGeneralMod::ProductCodeFromLine(EProductLine line) const {
    const auto it = ProductCodesByLine.find(line);
    return it == ProductCodesByLine.end() ? std::string() : it->second;
}

std::string TGeneralMod::GetProductExeName(EProductLine line, const int& variant) const {
    // Variant 0, or an ExePath of "V3_I6x86", picks the capitalised "CAD" file names. Other
    // variants keep the "Cad" spelling.
    const bool newLayout = variant == 0 || GetExePath(false) == "V3_I6x86";
    switch (line) {
    case plLumetra:
    case plLumetraDemo: return newLayout ? "CADLumetra.exe" : "CadLumetra.exe";
    case plLumetraSarvik: return newLayout ? "CADLumetra_Sarvik.exe" : "CadLumetra_Sarvik.exe";
    case plBrenfold: return newLayout ? "CADBrenfold.exe" : "CadBrenfold.exe";
    case plLumetraPro:
    case plLumetraProDemo: return newLayout ? "CADLumetraPro.exe" : "CadLumetraPro.exe";
    // plNone, Quillon, Fenna and any other line fall back to this name.
    default: return "CadPellum.exe";
    }
}

std::string TGeneralMod::GetExePath(bool test) const { return test ? ExePathTest : ExePath; }

std::string TGeneralMod::GetProductInternalName() const {
    switch (ConfiguredProductLine) {
    case plLumetra: return "CadLumetra";
    case plLumetraSarvik: return "CadLumetraSarvik";
    case plLumetraDemo: return "CadLumetraDemo";
    case plBrenfold: return "CadBrenfold";
    case plLumetraPro: return "CadLumetraPro";
    case plLumetraProDemo: return "CadLumetraProDemo";
    default: return "CadPellum";
    }
}

std::string TGeneralMod::GetMakerRegistryKey() const { return "SOFTWARE\\VELMORA"; }
std::string TGeneralMod::GetInstallationsRegistryKey() const { return GetMakerRegistryKey() + "\\INSTALLATIONS"; }
std::string TGeneralMod::GetMainPathsRegistryKey() const { return GetMakerRegistryKey() + "\\MAINPATHS"; }

std::string TGeneralMod::GetProductRegistryKey(const int& line, const int& kind) const {
    struct Row {
        const char* k0;
        const char* k1;
        const char* k2;
    };
    static const Row kOther{"\\CADPELLUM", "\\CADPELLUM", "\\CADPELLUM\\INSTALLATIONS"};
    static const Row kRows[] = {
        {"\\CADLUMETRA3", "\\CADLUMETRA2", "\\CADLUMETRA\\INSTALLATIONS"},         // 1
        {"\\CADLUMETRA3", "\\CADLUMETRA2", "\\CADLUMETRA_SARVIK\\INSTALLATIONS"},  // 2
        {"\\CADLUMETRA3", "\\CADLUMETRA2", "\\CADLUMETRA\\INSTALLATIONS"},         // 3
        {"\\CADBRENFOLD7", "\\CADBRENFOLD6", "\\CADBRENFOLD\\INSTALLATIONS"},      // 4
        {"\\CADLUMETRAPRO3", "\\CADLUMETRAPRO", "\\PLEASEDONTFINDME"},             // 5
        {"\\CADLUMETRAPRO3", "\\CADLUMETRAPRO", "\\PLEASEDONTFINDME"},             // 6
        {"\\QUILLON", "\\CADPELLUM", "\\CADPELLUM\\INSTALLATIONS"},                // 7
        {"\\CADTavlin2", "\\CADPELLUM", "\\CADPELLUM\\INSTALLATIONS"},             // 8
    };
    const Row& row = (line >= 1 && line <= 8) ? kRows[line - 1] : kOther;
    // A kind other than 0, 1 or 2 always gives the CADPELLUM key, whatever the line.
    const char* sub = kind == 0 ? row.k0 : kind == 1 ? row.k1 : kind == 2 ? row.k2 : "\\CADPELLUM";
    return GetMakerRegistryKey() + sub;
}

TProgramFileForCheckupVec TGeneralMod::GetProgramFilesForCheckup(EProductLine line, const int& variant) const {
    const bool v0 = variant == 0;
    // Brenfold's executable checks for major 7 or 6 and every other line for 3 or 2, with variant
    // 0 taking the higher number. The two libraries follow the same variant split.
    const int exeMajor = line == plBrenfold ? (v0 ? 7 : 6) : (v0 ? 3 : 2);
    return {
        {GetProductExeName(line, variant), exeMajor, 0},
        {"Dravon.dll", v0 ? 7 : 6, 0},
        {"vorlen.dll", v0 ? 3 : 2, 0},
    };
}

std::string TGeneralMod::GetProductDisplayName(const EProductLine& line) const {
    switch (line) {
    case plLumetraSarvik: return GetUiText(uitext::kProductLumetraSarvik);
    case plLumetraDemo: return GetUiText(uitext::kProductLumetraDemo);
    case plBrenfold: return GetUiText(uitext::kProductBrenfold);
    case plLumetraPro: return GetUiText(uitext::kProductLumetraPro);
    case plLumetraProDemo: return GetUiText(uitext::kProductLumetraProDemo);
    case plQuillon: return GetUiText(uitext::kProductQuillon);
    case plFenna: return GetUiText(uitext::kProductFenna);
    default: return GetUiText(uitext::kProductLumetra);  // line 1, none and any other
    }
}

std::string TGeneralMod::GetLogProductName() const { return GetProductDisplayName(ConfiguredProductLine); }

bool IsProductVersionShown(EProductLine line, const int& flag) {
    // Flag 0 shows the version for every line. Any other flag hides it only for the two Pro lines.
    if (flag == 0) return true;
    return line != plLumetraPro && line != plLumetraProDemo;
}

// ---------------------------------------------------------------------------
// Database types

std::string TGeneralMod::GetDatabaseTargetFolder(const std::string& baseFolder, EDatabaseType type) const {
    // An empty base would otherwise give a folder at the root of the current drive.
    if (baseFolder.empty()) return {};
    const std::string b = IncludeTrailingPathDelimiter(baseFolder);
    switch (type) {
    case dtTiles: return b + TilesFolderName + "\\";
    case dtInterior: return b + InteriorFolderName + "\\";
    case dtHhd: return b + HhdFolderName + "\\";
    case dtWalls: return b + WallsFolderName + "\\";
    // Cabinets go straight into the base folder, not into a subfolder.
    case dtCabinets: return b;
    case dtDbMaterials: return b + DbMaterialsFolderName + "\\";
    case dtMaterials: {
        // The language's own folder name is used only when no override is set and that folder
        // already exists on disk. For example, with lang3 and an existing base + "Materialien",
        // that folder is returned. Otherwise MaterialsFolderName is used.
        if (!MaterialsFolderOverridden) {
            const auto it = LocalizedMaterialsFolders.find(GetLanguageCode());
            if (it != LocalizedMaterialsFolders.end() && DirectoryExists(b + it->second)) return b + it->second + "\\";
        }
        return b + MaterialsFolderName + "\\";
    }
    default: return {};
    }
}

std::string TGeneralMod::DatabaseTypeDisplayName(EDatabaseType type) const {
    // Types dtTiles to dtMaterials take the text numbered kTypeNameTiles plus the type's enum
    // value, so those texts must follow the enum order.
    if (type >= dtTiles && type <= dtMaterials) return GetUiText(uitext::kTypeNameTiles + static_cast<int>(type));
    // DB_MATERIALS shares the display name of the materials type.
    if (type == dtDbMaterials) return GetUiText(uitext::kTypeNameMaterials);
    return GetUiText(uitext::kTypeNameUnknown);
}

void TGeneralMod::SetMaterialsFolderOverride(const std::string& folderName) {
    MaterialsFolderName = folderName;
    // The flag keeps GetDatabaseTargetFolder from replacing the chosen name with a localized one.
    MaterialsFolderOverridden = true;
}

// ---------------------------------------------------------------------------
// User-interface texts

std::string TGeneralMod::GetUiText(const int& number) const {
    // A negative number would read before the table.
    if (number < 0 || number >= static_cast<int>(UiTexts.size())) return {};
    return UiTexts[static_cast<size_t>(number)];
}

// Without a module every text is empty, which callers treat as missing.
std::string UiText(int number) { return GeneralMod ? GeneralMod->GetUiText(number) : std::string(); }

std::string DamagedInstallerText() {
    const std::string carried = UiText(uitext::kInstallerDamaged);
    // A blank text falls back to the built-in wording, so this message is never empty.
    return plat::Trim(carried).empty() ? std::string(kDamagedInstallerText) : carried;
}

// Resizes the table to kUiTextCount blanks, which keeps every valid number readable even before
// any language is loaded.
void TGeneralMod::ClearTexts() { UiTexts.assign(kUiTextCount, std::string()); }

void TGeneralMod::LoadTexts(const std::string& languageCode) {
    std::string bytes;
    // A missing or empty text resource leaves every text blank rather than keeping another
    // language's texts.
    if (!ResourceFile::Self().ReadAll(kTextsResource, bytes) || bytes.empty()) {
        ClearTexts();
        return;
    }
    const std::vector<std::string> lines = LinesFromBytes(bytes);
    // Both the header and each line are upper-cased before comparing, so "[lang3]" and "[LANG3]"
    // match.
    const std::string header = "[" + UpperCaseAscii(languageCode) + "]";
    // Signed: the header must be neither of the last two lines, also for 0 or 1 lines.
    const long count = static_cast<long>(lines.size());
    long start = -1;
    for (long i = 0; i < count - 2; ++i) {
        if (UpperCaseAscii(lines[static_cast<size_t>(i)]) == header) {
            start = i;
            break;
        }
    }
    if (start < 0) {
        ClearTexts();
        return;
    }
    // Texts not named in this section keep their current value, which is blank after ClearTexts.
    for (size_t i = static_cast<size_t>(start) + 1; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        // The next section header ends this language.
        if (!line.empty() && line[0] == '[') break;
        const size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        // A line whose key is not a number gives -1 and is skipped, as is an empty text or a
        // number outside the table. For example, "12=Folder" sets text 12.
        const int n = StrToIntDef(line.substr(0, eq), -1);
        std::string text = line.substr(eq + 1);
        if (n >= 0 && n < static_cast<int>(UiTexts.size()) && !text.empty())
            UiTexts[static_cast<size_t>(n)] = std::move(text);
    }
}

bool TGeneralMod::SelectLanguage(const std::string& name) {
    for (jezyki& l : Languages) l.Selected = false;
    const std::string wanted = AnsiLowerCase(Trim(name));
    bool selected = false;
    for (jezyki& l : Languages) {
        // An empty name tries every language in list order until one qualifies.
        if (!wanted.empty() && AnsiLowerCase(Trim(l.Name)) != wanted) continue;
        LoadTexts(l.Code);
        // A language counts only if its texts include a non-blank installer title; otherwise the
        // next language is tried.
        if (!Trim(GetUiText(uitext::kInstallerTitle)).empty()) {
            l.Selected = true;
            selected = true;
            break;
        }
    }
    // The texts are reloaded by GetLanguageCode. Outside mode 5 that is the Windows language code
    // (or lang1) rather than the selected language, so the selection there only sets the Selected
    // flags.
    LoadTexts(GetLanguageCode());
    return selected;
}

bool TGeneralMod::SelectDefaultLanguage() { return SelectLanguage(""); }

std::string TGeneralMod::GetLanguageCode() const {
    // In mode 5 the selected language decides, and lang0 is used when none is selected.
    if (ProgramMode == 5) {
        for (const jezyki& l : Languages)
            if (l.Selected) return l.Code;
        return "lang0";
    }
    return WindowsLanguageCode.empty() ? "lang1" : WindowsLanguageCode;
}
