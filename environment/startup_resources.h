#pragma once
// Resources the installer cannot start without: it writes the two libraries
// out before its window shows, and every word it shows is in its texts. A
// resource of size 0 is as good as missing. Depends on nothing: the packer
// holds programs to the same list.
struct TStartupResource {
    const char* name;  // upper-case
    const char* role;
};
inline constexpr TStartupResource kStartupResources[] = {
    {"LIB7Z", "the 7-Zip library the installer unpacks its databases with"},
    {"LIBB1", "the runtime library the installer puts beside its 7-Zip library"},
    {"TXTTRANSL", "the texts of the installer's windows and messages"},
};
inline constexpr const char* kRuntimeLibraryResource = kStartupResources[1].name;
inline constexpr const char* kTextsResource = kStartupResources[2].name;
