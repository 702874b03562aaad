#pragma once
// Pure tables behind the Windows and language detection of the data module.
#include <cstdint>
#include <string>
#include <string_view>

// The Windows identity this platform reports: NT family, version 10.0.
struct TWindowsIdentity {
    int PlatformId = 2;  // 2 NT family, 1 Windows 95 family
    int Major = 10;
    int Minor = 0;
    std::string CsdVersion;  // service-pack text
};

// "WINNT" for platform id 2, "WIN9X" for 1, else "".
std::string WindowsPlatformFor(int platformId);
// The Windows version code of a version; 0 for a version outside the table.
int WindowsVersionCodeFor(int platformId, int major, int minor, std::string_view csdVersion);

// A locale name of the environment ("pl_PL.UTF-8", "de_AT@euro", "C") as a
// Windows language id. A known language with an unlisted territory gets its
// default sub-language; C, POSIX, empty and unknown languages give 1033.
uint16_t LanguageIdFromLocale(std::string_view locale);
// The Windows ("ANSI") code page of a language id, as Wine gives it for that
// locale: 1250 for Central European languages (Polish, Czech, Slovak,
// Hungarian ...), 1251 for Cyrillic ones, 1253 to 1258, 874 and the East
// Asian ones for theirs, 1252 for every other language.
int AnsiCodePageForLanguageId(uint16_t languageId);
// The language code ("lang0".."lang19") whose row holds the id; "" when none.
std::string LanguageCodeForId(int languageId);
// True for the codes the user-interface texts carry for Windows languages.
bool IsSupportedWindowsLanguageCode(std::string_view code);

// The registry key of the first processor, below HKEY_LOCAL_MACHINE.
inline constexpr const char* kProcessorRegistryKey = "HARDWARE\\DESCRIPTION\\System\\CentralProcessor\\0";
