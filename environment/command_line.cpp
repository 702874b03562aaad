// The command-line switches of the installer.
#include "environment/general_module.h"
#include "platform/app/app.h"
#include "platform/fs/prefix.h"
#include "platform/fs/winpath.h"
#include "platform/text/text.h"

using namespace plat;

namespace {

// ASCII letters only: the value is cut from the parameter as typed, so the
// matched part must keep its byte length.
bool StartsWithNoCase(std::string_view p, std::string_view prefix) {
    // The prefix is compared as given, not lowered, so it must already be lower case, as every
    // entry of kSwitches is.
    return p.size() >= prefix.size() && LowerCaseAscii(p.substr(0, prefix.size())) == prefix;
}

}  // namespace

// Every result is reset first, so a later call starts from the defaults and not from an earlier
// outcome. InitEnvironment calls this, and the texts-only constructor can call it twice.
bool TGeneralMod::ParseCommandLine() {
    ProgramMode = 4;
    UpdatePath.clear();
    LanguageCodeArg.clear();
    UpdateProduct = plNone;
    ShortSwitchSeen = false;

    enum Switch { swUpdate, swSilent, swPath, swProduct, swLangCode, swShort };
    static const std::pair<const char*, Switch> kSwitches[] = {
        {"/update", swUpdate},    {"/silent", swSilent},      {"/path:", swPath},
        {"/product:", swProduct}, {"/langcode:", swLangCode}, {"-s", swShort},
    };

    int number = 0;
    for (const std::string& arg : Startup.Arguments) {
        ++number;
        const std::string p = Trim(arg);
        OutputDebugString(p);
        GeneralLog.push_back("Parameter " + IntToStr(number) + ": " + p);
        // Matching is by prefix, so "/updatex" counts as /update and any parameter starting with
        // "-s" counts as the short switch. For example, "/PATH: C:\Data" matches "/path:" and
        // gives the value "C:\Data".
        for (const auto& [text, sw] : kSwitches) {
            const std::string_view name(text);
            if (!StartsWithNoCase(p, name)) continue;
            // Switches without a colon ignore this rest of the parameter.
            const std::string value = Trim(std::string_view(p).substr(name.size()));
            switch (sw) {
            case swUpdate:
            case swSilent: ProgramMode = 5; break;
            case swPath:
                if (value.empty()) break;
                // A leading slash means a host path, which is mapped to a Windows path. Anything
                // else is taken as a Windows path as written.
                if (value.front() == '/') {
                    // A host path, as a Linux caller gives it.
                    const std::string win = Prefix::Current().ToWindows(value);
                    if (win.empty()) {
                        GeneralLog.push_back("Parameter " + IntToStr(number) + ": no drive holds the folder " + value);
                        break;
                    }
                    UpdatePath = IncludeTrailingPathDelimiter(win);
                } else {
                    UpdatePath = IncludeTrailingPathDelimiter(value);
                }
                break;
            case swProduct:
                // An unknown code leaves any earlier product in place. The lookup trims and
                // upper-cases the code, so " lms" selects the same line as "LMS".
                if (const EProductLine line = ProductLineFromCode(value); line != plNone) UpdateProduct = line;
                break;
            case swLangCode:
                if (!value.empty()) LanguageCodeArg = value;
                break;
            case swShort: ShortSwitchSeen = true; break;
            }
            break;  // only the first switch that matches acts
        }
    }
    return true;
}
