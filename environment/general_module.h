#pragma once
// The data module: everything the installer knows about its environment and
// configuration, the product and database-type tables, the user-interface
// texts of the chosen language and the in-memory logs. Exactly one instance,
// the global GeneralMod, lives for the whole run.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "environment/startup_context.h"
#include "environment/types.h"

class TGeneralMod;
extern TGeneralMod* GeneralMod;

class TGeneralMod {
    // Declared first so that GeneralMod points to this object before any
    // other member is built, and is reset when construction fails.
    struct GlobalGuard {
        explicit GlobalGuard(TGeneralMod* self);
        ~GlobalGuard();
        TGeneralMod* self;
    } globalGuard_;

public:
    // One entry of the Setup.ini language list.
    struct jezyki {
        std::string Name;
        std::string FilePath;
        std::string FolderPath;
        std::string Code;
        bool Selected = false;
    };
    // One [ICAD] line of Setup.ini.
    struct dozwolone_icady {
        std::string Name;
        std::string SecondValue;
        std::string PrototypesFolder;
    };

    // The start-up constructor on the running process's facts.
    TGeneralMod();
    // The start-up constructor: environment sequence, texts, system summary.
    explicit TGeneralMod(const TStartupContext& startup);
    // Builds the module with empty members and the three lists, without the
    // environment sequence (tests of single steps).
    struct Bare {};
    explicit TGeneralMod(Bare);
    // Only what the texts need: the command line, the language and the texts
    // in it (everything, as the start-up constructor reads it, for a silent
    // run, whose language Setup.ini chooses). For a run that only says why it
    // cannot go on.
    struct TextsOnly {};
    TGeneralMod(TextsOnly, const TStartupContext& startup);
    ~TGeneralMod();
    TGeneralMod(const TGeneralMod&) = delete;
    TGeneralMod& operator=(const TGeneralMod&) = delete;

    bool InitEnvironment();

    // Windows, processor and language detection.
    bool ReadCpuInfo();
    bool DetectWindowsAndLanguage();
    // Its language part alone: the locale's language and its code page.
    void DetectLanguage();

    // Command line.
    bool ParseCommandLine();

    // Setup.ini.
    bool ReadSetupIniSections();
    bool ReadSetupIniValues();

    // Installed programs in the registry.
    bool DetectInstalledProducts();
    bool ReadRootPath();
    bool InitManualsPaths();
    std::string GetCurrentInstallPath(const EProductLine& line) const;
    std::string GetElderInstallPath(const EProductLine& line) const;
    bool IsValidRootPath(const std::string& path) const;

    // File and folder name table.
    bool InitFileNames(const std::string& baseFolder);
    std::string GetSetupIniPath() const;
    std::string GetExtractionTempFolderName() const;

    // Product lines.
    EProductLine ProductLineFromCode(const std::string& code) const;
    std::string ProductCodeFromLine(EProductLine line) const;
    std::string GetProductExeName(EProductLine line, const int& variant) const;
    std::string GetExePath(bool test) const;
    std::string GetProductInternalName() const;
    std::string GetMakerRegistryKey() const;
    std::string GetInstallationsRegistryKey() const;
    std::string GetMainPathsRegistryKey() const;
    std::string GetProductRegistryKey(const int& line, const int& kind) const;
    TProgramFileForCheckupVec GetProgramFilesForCheckup(EProductLine line, const int& variant) const;
    std::string GetProductDisplayName(const EProductLine& line) const;
    std::string GetLogProductName() const;

    // Database types.
    std::string GetDatabaseTargetFolder(const std::string& baseFolder, EDatabaseType type) const;
    std::string DatabaseTypeDisplayName(EDatabaseType type) const;
    void SetMaterialsFolderOverride(const std::string& folderName);

    // User-interface texts and language choice.
    std::string GetUiText(const int& number) const;
    void ClearTexts();
    void LoadTexts(const std::string& languageCode);
    bool SelectLanguage(const std::string& name);
    bool SelectDefaultLanguage();
    std::string GetLanguageCode() const;

    // The module's state, read by the engine and the wizard.
    std::map<std::string, EProductLine> ProductLinesByCode;
    std::map<EProductLine, std::string> ProductCodesByLine;
    std::map<EProductLine, std::string> CurrentInstallPaths;
    std::map<EProductLine, std::string> RunFromPaths;
    std::map<EProductLine, std::string> ElderInstallPaths;
    std::string SetupIniPathOverride;
    std::vector<std::string> UiTexts;
    std::vector<jezyki> Languages;
    std::vector<dozwolone_icady> AllowedIcads;
    std::string WycenaValue, WycenaFile, AgdVersion, DolmVersion, RenderVersion, WycenaVersion, SetupName;
    int WindowsVersionCode = 0;
    bool Is64BitWindows = false;
    std::string WindowsPlatform;
    bool IsNotWinNT = false;
    std::string WindowsLanguageCode;
    int CpuMhz = 0;
    std::string CpuName;
    // Name table.
    std::string InstallFilesSubfolder, SetupIniName, IcadExeName, TilesFolderName, InteriorFolderName,
        CabinetsFolderName, HhdFolderName, WallsFolderName, MaterialsFolderName, DbMaterialsFolderName;
    std::map<std::string, std::string> LocalizedMaterialsFolders;
    std::string MakerFolderName;
    std::string RootPath;
    std::string ManualsFolderName, MakerManualsFolderName;
    std::string SourceFolder;
    std::string InstallFilesPath;
    std::string ElderInstallPath1, ElderInstallPath2, ElderInstallPath4;
    std::string ExePath, ExePathTest;
    bool ShortSwitchSeen = false;
    EProductLine ConfiguredProductLine = plNone;
    std::string IcadSetupDir, IcadDefaultVersion;
    int ProgramMode = 0;
    std::string UpdatePath;
    EProductLine UpdateProduct = plNone;
    std::string LanguageCodeArg;
    bool EnvironmentReady = false;
    int CdsNumber = 0;
    bool MaterialsFolderOverridden = false;
    bool TestFilesOn = false;
    std::vector<std::string> GeneralLog;
    std::vector<std::string> InstallationLog;

    // What the module takes from the process (program file, arguments,
    // locale variables, processor text).
    TStartupContext Startup;

    // The number of texts after ClearTexts.
    static constexpr int kUiTextCount = 1000;

private:
    void WriteSystemSummary();
    void ApplyStartupCpuInfo();
    // Some entry of CurrentInstallPaths names the same folder.
    bool IsKnownInstallFolder(const std::string& folder) const;
};

// A UI text of the chosen language, by its uitext:: number ("" without a data module).
std::string UiText(int number);

// The message of an installer file that lacks a part it must carry, for a
// program that carries no texts at all (cut short or damaged): the one text
// of the program that is not carried.
inline constexpr const char* kDamagedInstallerText = "The installer file is damaged or incomplete. Download it again.";
// The same message in the user's language; the built-in one only where the
// program carries no text for it.
std::string DamagedInstallerText();
