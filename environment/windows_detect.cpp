// Windows version, 64-bit flag, user language and processor of the machine.
#include "environment/windows_detect.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "environment/general_module.h"
#include "platform/app/app.h"
#include "platform/registry/registry.h"
#include "platform/text/text.h"

using namespace plat;

// ---------------------------------------------------------------------------
// Pure tables

std::string WindowsPlatformFor(int platformId) {
    // The empty result for any other id makes DetectWindowsAndLanguage return false.
    if (platformId == 2) return "WINNT";
    if (platformId == 1) return "WIN9X";
    return {};
}

// Example: the default identity (2, 10, 0) finds the row {10, 0, 12} and gives 12, while an NT
// pair missing from the table, such as 6.4, gives 0.
int WindowsVersionCodeFor(int platformId, int major, int minor, std::string_view csdVersion) {
    if (platformId == 2) {
        // Every NT release with major 4 or lower shares code 4, whatever its minor number.
        if (major <= 4) return 4;
        static const struct {
            int major, minor, code;
        } kNt[] = {
            {5, 0, 6}, {5, 1, 7}, {6, 0, 8}, {6, 1, 9}, {6, 2, 10}, {6, 3, 11}, {10, 0, 12},
        };
        for (const auto& r : kNt)
            if (r.major == major && r.minor == minor) return r.code;
        return 0;
    }
    // A Windows 95 family id with another major, or with a minor other than 0, 10 or 90, falls
    // through to 0.
    if (platformId == 1 && major == 4) {
        if (minor == 0) return 1;
        // The second edition of 4.10 carries "A" as the second character.
        if (minor == 10) return csdVersion.size() >= 2 && csdVersion[1] == 'A' ? 3 : 2;
        if (minor == 90) return 5;
    }
    return 0;
}

namespace {

// A territory is looked up only within its language's row, so "CH" can give 2055 for German, 2064
// for Italian and 4108 for French.
struct LocaleLanguage {
    const char* language;  // ISO 639-1 as in locale names
    uint16_t defaultId;    // the language's default sub-language
    // Territory -> id for the territories with an id of their own.
    std::vector<std::pair<const char*, uint16_t>> territories;
};

// The first row whose language matches ends the search. "nb" and "no" both give 1044.
const LocaleLanguage kLocaleLanguages[] = {
    {"pl", 1045, {}},
    {"en",
     1033,
     {{"US", 1033},
      {"GB", 2057},
      {"AU", 3081},
      {"CA", 4105},
      {"NZ", 5129},
      {"IE", 6153},
      {"ZA", 7177},
      {"JM", 8201},
      {"BZ", 10249},
      {"TT", 11273},
      {"ZW", 12297},
      {"PH", 13321},
      {"HK", 15369},
      {"IN", 16393},
      {"MY", 17417},
      {"SG", 18441}}},
    {"cs", 1029, {}},
    {"de", 1031, {{"DE", 1031}, {"CH", 2055}, {"AT", 3079}, {"LU", 4103}, {"LI", 5127}}},
    {"bs", 5146, {}},
    {"ru", 1049, {{"RU", 1049}, {"MD", 2073}}},
    {"hr", 1050, {{"HR", 1050}, {"BA", 4122}}},
    {"hu", 1038, {}},
    {"it", 1040, {{"IT", 1040}, {"CH", 2064}}},
    {"es", 3082, {{"ES", 3082},  {"MX", 2058},  {"GT", 4106},  {"CR", 5130},  {"PA", 6154},
                  {"DO", 7178},  {"VE", 8202},  {"CO", 9226},  {"PE", 10250}, {"AR", 11274},
                  {"EC", 12298}, {"CL", 13322}, {"UY", 14346}, {"PY", 15370}, {"BO", 16394},
                  {"SV", 17418}, {"HN", 18442}, {"NI", 19466}, {"PR", 20490}, {"US", 21514}}},
    {"sr", 10266, {{"RS", 10266}, {"BA", 7194}, {"ME", 12314}}},
    {"fr", 1036, {{"FR", 1036}, {"BE", 2060}, {"CA", 3084}, {"CH", 4108}, {"LU", 5132}, {"MC", 6156}}},
    {"bg", 1026, {}},
    {"ro", 1048, {{"RO", 1048}, {"MD", 2072}}},
    {"sk", 1051, {}},
    {"pt", 1046, {{"BR", 1046}, {"PT", 2070}}},
    {"sv", 1053, {{"SE", 1053}, {"FI", 2077}}},
    {"lt", 1063, {}},
    {"uk", 1058, {}},
    {"fi", 1035, {}},
    {"nl", 1043, {{"NL", 1043}, {"BE", 2067}}},
    {"da", 1030, {}},
    {"nb", 1044, {}},
    {"no", 1044, {}},
    {"nn", 2068, {}},
    {"el", 1032, {}},
    {"tr", 1055, {}},
    {"ja", 1041, {}},
    {"ko", 1042, {}},
    {"zh", 2052, {{"CN", 2052}, {"TW", 1028}, {"HK", 3076}, {"SG", 4100}, {"MO", 5124}}},
    {"sl", 1060, {}},
    {"et", 1061, {}},
    {"lv", 1062, {}},
    {"he", 1037, {}},
    {"ar", 1025, {}},
    {"ca", 1027, {}},
    {"is", 1039, {}},
    {"mk", 1071, {}},
    {"sq", 1052, {}},
    {"be", 1059, {}},
    {"vi", 1066, {}},
    {"th", 1054, {}},
    {"id", 1057, {}},
    {"hi", 1081, {}},
    {"fa", 1065, {}},
};

// Used for an empty locale, for "C", for "POSIX" and for any language without a row.
constexpr uint16_t kEnglishUs = 1033;

// Groups the language ids that share one user-interface language code.
struct LanguageCodeRow {
    const char* code;
    std::vector<uint16_t> ids;
};

// An id in no row gives an empty code. For example "ja_JP" gives 1041, which no row holds.
const LanguageCodeRow kLanguageCodes[] = {
    {"lang0", {1045}},
    {"lang1", {1033, 2057, 3081, 4105, 5129, 6153, 7177, 8201, 9225, 10249, 11273, 12297, 13321, 16393, 17417, 18441}},
    {"lang2", {1029}},
    {"lang3", {1031, 2055, 3079, 4103, 5127}},
    {"lang4", {5146, 8218, 30746}},
    {"lang5", {1049}},
    {"lang6", {26, 1050, 4122}},
    {"lang7", {1038}},
    {"lang8", {1040}},
    {"lang9", {1034,  2058,  3082,  4106,  5130,  6154,  7178,  8202,  9226,  10250, 11274,
               12298, 13322, 14346, 15370, 16394, 17418, 18442, 19466, 20490, 21514}},
    {"lang10", {2074, 3098, 6170, 7194, 31770}},
    {"lang11", {1036, 2060, 3084, 4108, 5132, 6156}},
    {"lang12", {1026}},
    {"lang13", {1048}},
    {"lang14", {1051}},
    {"lang15", {1046, 2070}},
    {"lang16", {1053, 2077}},
    {"lang17", {1063}},
    {"lang18", {1058}},
    {"lang19", {1035}},
};

}  // namespace

// Example: for "de_AT@euro" the cut at '@' leaves "de_AT", so the language is "de" and the
// territory is "AT", giving 3079. For "pl" the territory is empty, so the row's default 1045 is
// returned.
uint16_t LanguageIdFromLocale(std::string_view locale) {
    // language[_territory][.codeset][@modifier]
    const size_t cut = locale.find_first_of(".@");
    // Dropping the codeset first keeps "pl_PL.UTF-8" from giving the territory "PL.UTF-8", which
    // no row would match.
    if (cut != std::string_view::npos) locale = locale.substr(0, cut);
    // Both '_' and '-' are taken as separators, so "en-GB" gives the same 2057 as "en_GB".
    const size_t sep = locale.find_first_of("_-");
    const std::string language = LowerCaseAscii(locale.substr(0, sep));
    // Upper-casing lets "de_at" match "AT", just as the language is lower-cased to match the rows.
    const std::string territory =
        sep == std::string_view::npos ? std::string() : UpperCaseAscii(locale.substr(sep + 1));
    for (const LocaleLanguage& l : kLocaleLanguages) {
        if (language != l.language) continue;
        for (const auto& [t, id] : l.territories)
            if (territory == t) return id;
        return l.defaultId;
    }
    return kEnglishUs;  // C, POSIX and languages without a Windows row here
}

int AnsiCodePageForLanguageId(uint16_t languageId) {
    // Exact ids are tried first because their primary part alone would pick the wrong page. 10266
    // & 0x3FF is 0x1A, which the second switch maps to 1250, and 1028 & 0x3FF is 0x04, which would
    // give 936.
    switch (languageId) {
    // Serbian and Bosnian in Cyrillic script share the primary id of Croatian.
    case 3098:
    case 7194:
    case 8218:
    case 10266:
    case 12314: return 1251;
    case 1028:
    case 3076:
    case 5124: return 950;  // Chinese, traditional script
    default: break;
    }
    // The low 10 bits are the primary language. For example 1045 = 0x415 gives 0x15 and so 1250,
    // and 3082 = 0xC0A gives 0x0A, which falls to 1252.
    switch (languageId & 0x3FF) {
    case 0x05:
    case 0x0E:
    case 0x15:
    case 0x18:
    case 0x1A:
    case 0x1B:
    case 0x1C:
    case 0x24: return 1250;
    case 0x02:
    case 0x19:
    case 0x22:
    case 0x23:
    case 0x2F: return 1251;
    case 0x08: return 1253;
    case 0x1F: return 1254;
    case 0x0D: return 1255;
    case 0x01:
    case 0x29: return 1256;
    case 0x25:
    case 0x26:
    case 0x27: return 1257;
    case 0x2A: return 1258;
    case 0x1E: return 874;
    case 0x11: return 932;
    case 0x04: return 936;
    case 0x12: return 949;
    default: return 1252;
    }
}

std::string LanguageCodeForId(int languageId) {
    // A linear search that returns the first row holding the id.
    for (const LanguageCodeRow& r : kLanguageCodes)
        if (std::find(r.ids.begin(), r.ids.end(), languageId) != r.ids.end()) return r.code;
    return {};
}

bool IsSupportedWindowsLanguageCode(std::string_view code) {
    // Only these eight codes count. A code with a row but outside this list, such as "lang4", is
    // replaced by "lang1" in DetectLanguage.
    static const char* const kSupported[] = {"lang0", "lang1", "lang2", "lang3", "lang5", "lang7", "lang9", "lang14"};
    for (const char* s : kSupported)
        if (code == s) return true;
    return false;
}

// ---------------------------------------------------------------------------
// Steps of the environment sequence

void TGeneralMod::ApplyStartupCpuInfo() {
    // Without processor information from start-up, the registry's processor key is left as it is.
    if (!Startup.CpuInfo) return;
    RegistryStore& store = RegistryStore::Current();
    // Start from an empty key so that no value of another source survives.
    if (RegKey* k = store.Machine().Find(kProcessorRegistryKey)) k->values.clear();
    AddProcessorKey(store.Machine(), *Startup.CpuInfo, store.IsWin64());
}

bool TGeneralMod::ReadCpuInfo() {
    // Both defaults are set before the reads. If no value exists they stay, and if an exception
    // comes, what was read before it stays.
    CpuMhz = 0;
    CpuName = "Nieznany";
    try {
        TRegistry reg;
        reg.Root = RootKey::LocalMachine;
        // Only read here: a key the process may not write must still count.
        if (reg.OpenKeyReadOnly(kProcessorRegistryKey)) {
            if (reg.ValueExists("ProcessorNameString")) CpuName = reg.ReadString("ProcessorNameString");
            // "Identifier" is used only when the name value is blank or still holds the default
            // text.
            if ((Trim(CpuName).empty() || CpuName == "Nieznany") && reg.ValueExists("Identifier"))
                CpuName = reg.ReadString("Identifier");
            if (reg.ValueExists("~MHz")) CpuMhz = reg.ReadInteger("~MHz");
        }
        reg.CloseKey();
        // The in-memory registry is never written back, so the user's own
        // screen-saver setting on disk stays as it was.
        reg.Root = RootKey::CurrentUser;
        if (reg.OpenKey("Control Panel\\Desktop", false)) reg.WriteString("ScreenSaveActive", "0");
        reg.CloseKey();
    } catch (const PlatformError& e) {
        GeneralLog.push_back(std::string("Processor information not read: ") + e.what());
        // Only a PlatformError gives false. The missing values alone never do.
        return false;
    }
    return true;
}

bool TGeneralMod::DetectWindowsAndLanguage() {
    const TWindowsIdentity identity;
    // With the default identity this gives "WINNT" and version code 12.
    WindowsPlatform = WindowsPlatformFor(identity.PlatformId);
    WindowsVersionCode =
        WindowsVersionCodeFor(identity.PlatformId, identity.Major, identity.Minor, identity.CsdVersion);
    IsNotWinNT = WindowsPlatform != "WINNT";

    Is64BitWindows = false;
    try {
        TRegistry reg;
        reg.Root = RootKey::LocalMachine;
        // Windows counts as 64-bit only if the Wow6432Node key exists and the processor identifier
        // does not start with "x86". If "Identifier" is missing, x86 stays false, so the
        // Wow6432Node key alone is enough.
        const bool wow = reg.KeyExists("\\SOFTWARE\\Wow6432Node");
        bool x86 = false;
        if (reg.OpenKeyReadOnly(std::string("\\") + kProcessorRegistryKey) && reg.ValueExists("Identifier"))
            x86 = reg.ReadString("Identifier").compare(0, 3, "x86") == 0;
        Is64BitWindows = wow && !x86;
        reg.CloseKey();
    } catch (const PlatformError& e) {
        // The flag stays false.
        GeneralLog.push_back(std::string("64-bit test failed: ") + e.what());
    }

    // The language is detected even when the platform is unknown and the method returns false.
    DetectLanguage();
    return !WindowsPlatform.empty();
}

void TGeneralMod::DetectLanguage() {
    WindowsLanguageCode.clear();
    std::string locale;
    // The first non-empty variable wins, in the POSIX order of precedence. If all three are empty,
    // the locale is empty and gives 1033, then 1252 and "lang1".
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        locale = Startup.Variable(name);
        if (!locale.empty()) break;
    }
    const uint16_t id = LanguageIdFromLocale(locale);
    // 8-bit text saved on Windows without a byte-order mark is read in the
    // code page of this language.
    SetWindowsCodePage(AnsiCodePageForLanguageId(id));
    OutputDebugString("id");
    OutputDebugString(IntToStr(id));
    OutputDebugString("idPrim");
    // The primary id is the low 10 bits and the sub-language the rest. For example 3079 gives
    // primary 7 and sub-language 3.
    OutputDebugString(IntToStr(id & 1023));
    OutputDebugString("idSub");
    OutputDebugString(IntToStr(id >> 10));
    const std::string code = LanguageCodeForId(id);
    OutputDebugString("winLangCode");
    OutputDebugString(code);
    // Example: "cs_CZ" gives 1029 and "lang2", which is kept, while "hr_HR" gives 1050 and
    // "lang6", which is unsupported and becomes "lang1".
    WindowsLanguageCode = IsSupportedWindowsLanguageCode(code) ? code : "lang1";
}
