// The optional Setup.ini next to the installer, read twice: as lines,
// section by section, and by key with the profile rules.
#include "environment/setup_ini.h"

#include "environment/general_module.h"
#include "platform/fs/prefix.h"
#include "platform/text/ini.h"
#include "platform/text/lines.h"
#include "platform/text/text.h"

using namespace plat;

// Only the first "[" and the first "]" are looked at: "a]b[c]" fails, while a text line such as "x
// [y] z" counts as a header and ends a section.
bool IsSetupIniHeaderLine(std::string_view line) {
    const size_t open = line.find('[');
    const size_t close = line.find(']');
    return open != std::string_view::npos && close != std::string_view::npos && close > open;
}

// Only the first matching header is used; a later section of the same name is never read.
std::vector<std::string> SetupIniSectionLines(const std::vector<std::string>& lines, std::string_view name) {
    const std::string header = "[" + std::string(name) + "]";
    size_t i = 0;
    while (i < lines.size() && !SameText(lines[i], header)) ++i;
    std::vector<std::string> out;
    if (i == lines.size()) return out;
    // The pre-increment steps past the header line itself.
    for (++i; i < lines.size() && !IsSetupIniHeaderLine(lines[i]); ++i) out.push_back(lines[i]);
    return out;
}

// "POLSKI%p.txt%lang0" gives "POLSKI", "p.txt", "lang0"; "A%B" gives "A", "B", "B"; "A" gives "A",
// "", "".
TSetupIniFields SplitSetupIniFields(std::string_view line) {
    TSetupIniFields f;
    const size_t first = line.find('%');
    f.f1 = std::string(line.substr(0, first));
    if (first == std::string_view::npos) return f;
    const std::string_view rest = line.substr(first + 1);
    const size_t second = rest.find('%');
    f.f2 = std::string(rest.substr(0, second));
    f.f3 = second == std::string_view::npos ? std::string(rest) : std::string(rest.substr(second + 1));
    return f;
}

namespace {

enum class SetupIniState { Missing, Unreadable, Read };

// An unreadable file (a folder, a FIFO, no permission) stands for no file.
SetupIniState ReadSetupIniBytes(const std::string& winPath, std::string& bytes) {
    if (!FileExists(winPath)) return SetupIniState::Missing;
    const std::string host = Prefix::Current().ToHost(winPath);
    // A path with no host mapping counts as unreadable.
    if (host.empty() || !ReadHostFile(host, bytes)) return SetupIniState::Unreadable;
    return SetupIniState::Read;
}

}  // namespace

bool TGeneralMod::ReadSetupIniSections() {
    // Only these two are reset before the file check, so a missing file leaves AllowedIcads, the
    // versions and the [WYCENA] values as they were.
    Languages.clear();
    CdsNumber = 0;

    const std::string path = GetSetupIniPath();
    std::string bytes;
    switch (ReadSetupIniBytes(path, bytes)) {
    case SetupIniState::Missing: return false;
    case SetupIniState::Unreadable:
        GeneralLog.push_back("Setup file cannot be read, taken as absent: " + path);
        return false;
    case SetupIniState::Read: break;
    }
    const std::vector<std::string> lines = LinesFromBytes(bytes);

    // A file with no lines gives the single selected "POLSKI" entry and returns before any other
    // section is read.
    if (lines.empty()) {
        jezyki polish;
        polish.Name = "POLSKI";
        polish.FilePath = "0";
        polish.FolderPath = SourceFolder + "wersje_jezykowe\\" + "lang0";
        polish.Code = "lang0";
        polish.Selected = true;
        Languages.push_back(polish);
        return true;
    }

    // [JEZYKI]: the language list, cut short by a force line.
    const std::string* forceLine = nullptr;
    const std::vector<std::string> langLines = SetupIniSectionLines(lines, "JEZYKI");
    for (const std::string& line : langLines) {
        if (line.empty()) continue;
        // The force line is checked before the "%" test, and no line after it is read.
        if (line.find("FORCELANG") != std::string::npos) {
            forceLine = &line;
            break;
        }
        if (line.find('%') == std::string::npos) continue;
        const TSetupIniFields f = SplitSetupIniFields(line);
        jezyki l;
        l.Name = f.f1;
        // f3 is empty only when the line ends in "%": "X%x.txt%" and "X%" both give the code "X".
        l.Code = f.f3.empty() ? f.f1 : f.f3;
        const std::string file = SourceFolder + f.f2;
        // A missing file or folder leaves that path empty, but the entry is still added.
        if (FileExists(file)) l.FilePath = file;
        const std::string folder = SourceFolder + "wersje_jezykowe\\" + l.Code;
        if (DirectoryExists(folder)) l.FolderPath = folder;
        Languages.push_back(std::move(l));
    }
    if (forceLine) {
        // The code is whatever follows the first "=", or the whole line when it has none. If no
        // entry has that code, the list stays as read with nothing selected; of several entries
        // with it, the first one is chosen.
        const size_t eq = forceLine->find('=');
        const std::string v =
            Trim(eq == std::string::npos ? std::string_view(*forceLine) : std::string_view(*forceLine).substr(eq + 1));
        for (const jezyki& l : Languages) {
            if (l.Code != v) continue;
            jezyki chosen = l;
            chosen.Selected = true;
            Languages.assign(1, chosen);
            break;
        }
    }

    // [ICAD]
    AllowedIcads.clear();
    for (const std::string& line : SetupIniSectionLines(lines, "ICAD")) {
        if (line.empty() || line.find('%') == std::string::npos) continue;
        const TSetupIniFields f = SplitSetupIniFields(line);
        dozwolone_icady icad;
        icad.Name = f.f1;
        icad.SecondValue = f.f2;
        const std::string folder = SourceFolder + "prototypy\\" + f.f3;
        if (DirectoryExists(folder)) icad.PrototypesFolder = folder;
        AllowedIcads.push_back(std::move(icad));
    }

    // [WERSJE]: each word found in the key takes what follows one more "%".
    for (const std::string& line : SetupIniSectionLines(lines, "WERSJE")) {
        if (line.empty() || line.find('%') == std::string::npos) continue;
        // The key is upper-cased, so the words match in any case.
        const std::string key = UpperCaseAscii(SplitSetupIniFields(line).f1);
        std::string v = line;
        const std::pair<const char*, std::string*> kWords[] = {
            {"CAD-DOLM", &DolmVersion},
            {"RENDER", &RenderVersion},
            {"WYCENA", &WycenaVersion},
            {"AGD", &AgdVersion},
        };
        // Each matching word strips one more "%": the line "render agd%a%b" sets RenderVersion to
        // "a%b" and AgdVersion to "b".
        for (const auto& [word, member] : kWords) {
            if (key.find(word) == std::string::npos) continue;
            const size_t pct = v.find('%');
            if (pct != std::string::npos) v = v.substr(pct + 1);
            *member = v;
        }
    }

    // [NAME]: the last non-empty line, as it stands.
    for (const std::string& line : SetupIniSectionLines(lines, "NAME"))
        if (!line.empty()) SetupName = line;

    // [WYCENA]: lines of this Windows family only.
    for (const std::string& line : SetupIniSectionLines(lines, "WYCENA")) {
        if (line.empty() || line.find('%') == std::string::npos) continue;
        const TSetupIniFields f = SplitSetupIniFields(line);
        // The family name must match exactly. A later matching line overrides an earlier one, and
        // one whose file is missing clears both values.
        if (f.f1 != WindowsPlatform) continue;
        const std::string file = SourceFolder + f.f2;
        if (FileExists(file)) {
            WycenaFile = file;
            WycenaValue = f.f3;
        } else {
            WycenaFile.clear();
            WycenaValue.clear();
        }
    }

    // The last non-empty line counts, and text that is no number gives 0, so a TESTFILES line
    // "yes" leaves TestFilesOn false.
    auto lastNumber = [&](const char* section) {
        int n = 0;
        for (const std::string& line : SetupIniSectionLines(lines, section))
            if (!line.empty()) n = StrToIntDef(line, 0);
        return n;
    };
    CdsNumber = lastNumber("CDSNUMBER");
    TestFilesOn = lastNumber("TESTFILES") != 0;
    return true;
}

bool TGeneralMod::ReadSetupIniValues() {
    // The defaults are set before the file is read, so a missing file leaves them; ExePathTest is
    // not reset.
    IcadSetupDir = "Setup_icad";
    IcadDefaultVersion = "6.6";
    ExePath.clear();

    std::string bytes;
    // The line reader, which runs first, has logged an unreadable file.
    if (ReadSetupIniBytes(GetSetupIniPath(), bytes) != SetupIniState::Read) return false;
    const IniFile ini = IniFile::FromBytes(bytes);
    IcadSetupDir = Trim(ini.ReadString("ICADINST", "SETUPDIR", IcadSetupDir));
    IcadDefaultVersion = Trim(ini.ReadString("ICADVERDEF", "DOT4VER", IcadDefaultVersion));
    const std::string code = Trim(ini.ReadString("INFOPROD", "LINE", ""));
    ExePath = Trim(ini.ReadString("INFOPROD", "EXEPATH", ExePath));
    ExePathTest = Trim(ini.ReadString("INFOPROD", "EXEPATH_TEST", ExePathTest));
    // Left unchanged when the file cannot be read.
    ConfiguredProductLine = ProductLineFromCode(code);
    return true;
}
