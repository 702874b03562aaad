// The cause of a failed write in the user's words: the common causes by the
// carried texts of the section, any other by the system's words.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <utility>
#include <string>

#include "environment/failure_cause.h"
#include "environment/general_module.h"
#include "tests/environment/env_fixture.h"

using FailureCauseTest = EnvTest;

namespace {

// The common causes as errno values, with their words in three sections.
struct Cause {
    int err;
    const char *english, *polish, *german;
};

const Cause kCommonCauses[] = {
    {EACCES, "you have no permission to write there", "brak uprawnień do zapisu", "keine Schreibberechtigung"},
    {EPERM, "you have no permission to write there", "brak uprawnień do zapisu", "keine Schreibberechtigung"},
    {EROFS, "the file system is read-only", "system plików jest tylko do odczytu",
     "das Dateisystem ist schreibgeschützt"},
    {ENOSPC, "there is no space left on the disk", "brak wolnego miejsca na dysku",
     "auf dem Datenträger ist kein Platz mehr frei"},
    {EDQUOT, "there is no space left on the disk", "brak wolnego miejsca na dysku",
     "auf dem Datenträger ist kein Platz mehr frei"},
    {ENOTDIR, "a file stands where a directory belongs", "w miejscu katalogu znajduje się plik",
     "an der Stelle des Verzeichnisses steht eine Datei"},
    {EEXIST, "a file or directory of that name already exists", "plik lub katalog o tej nazwie już istnieje",
     "eine Datei oder ein Verzeichnis mit diesem Namen ist bereits vorhanden"},
    {EISDIR, "a directory stands where a file belongs", "w miejscu pliku znajduje się katalog",
     "an der Stelle der Datei steht ein Verzeichnis"},
    {ENAMETOOLONG, "the name is too long", "nazwa jest za długa", "der Name ist zu lang"},
    {ELOOP, "a symbolic link stands in that place", "w tym miejscu jest dowiązanie symboliczne",
     "an dieser Stelle steht ein symbolischer Link"},
    {EFBIG, "the file is larger than the system allows", "plik jest większy, niż pozwala system",
     "die Datei ist größer, als das System erlaubt"},
    {ENOMEM, "there is not enough memory", "brak wystarczającej ilości pamięci",
     "es ist nicht genügend Arbeitsspeicher vorhanden"},
    {ENOENT, "the directory is no longer there", "katalog już nie istnieje",
     "das Verzeichnis ist nicht mehr vorhanden"},
    {0, "the data is damaged", "dane są uszkodzone", "die Daten sind beschädigt"},
};

// The system's words, copied at once: an unknown value's text lives only
// until the next call.
std::string System(int err) { return std::strerror(err); }

const char* const kTranslated[] = {"lang0", "lang2", "lang3", "lang5", "lang7", "lang9", "lang14"};
const char* const kEnglishThroughout[] = {"lang1", "lang8", "lang11", "lang12"};

}  // namespace

TEST_F(FailureCauseTest, CommonCausesInTheWordsOfTheSection) {
    UseTexts(testutil::ReadFile(DBI_TXTTRANSL_PATH));
    for (const Cause& c : kCommonCauses) {
        const std::pair<const char*, const char*> words[] = {
            {"lang1", c.english}, {"lang0", c.polish}, {"lang3", c.german}};
        for (const auto& [code, text] : words) {
            mod->ClearTexts();
            mod->LoadTexts(code);
            EXPECT_EQ(FailureCauseText(c.err), text) << code << " " << System(c.err);
        }
    }
}

// Every section says every common cause: a translated one in its own words,
// one that is English throughout as English does, none as the system does.
TEST_F(FailureCauseTest, EverySectionSaysEveryCommonCause) {
    UseTexts(testutil::ReadFile(DBI_TXTTRANSL_PATH));
    std::map<int, std::string> english;
    mod->ClearTexts();
    mod->LoadTexts("lang1");
    for (const Cause& c : kCommonCauses) english[c.err] = FailureCauseText(c.err);
    for (const char* code : kTranslated) {
        mod->ClearTexts();
        mod->LoadTexts(code);
        for (const Cause& c : kCommonCauses) {
            const std::string text = FailureCauseText(c.err);
            EXPECT_NE(text, english[c.err]) << code << " " << System(c.err);
            EXPECT_NE(text, System(c.err)) << code;
        }
    }
    for (const char* code : kEnglishThroughout) {
        mod->ClearTexts();
        mod->LoadTexts(code);
        for (const Cause& c : kCommonCauses) EXPECT_EQ(FailureCauseText(c.err), english[c.err]) << code;
    }
}

// Any other cause, a section without the cause's text, and no data module:
// the system's words.
TEST_F(FailureCauseTest, OtherwiseTheSystemsWords) {
    UseTexts(testutil::ReadFile(DBI_TXTTRANSL_PATH));
    mod->ClearTexts();
    mod->LoadTexts("lang0");
    for (const int err : {EIO, EBUSY, EMFILE, 9999}) EXPECT_EQ(FailureCauseText(err), System(err)) << err;

    UseTexts("\xEF\xBB\xBF[LANG1]\r\n0=%s Installation Wizard\r\n298= \r\n\r\n\r\n");
    mod->ClearTexts();
    mod->LoadTexts("lang1");
    EXPECT_EQ(FailureCauseText(EACCES), System(EACCES));  // only a blank
    EXPECT_EQ(FailureCauseText(EROFS), System(EROFS));    // none at all

    TGeneralMod* const module = GeneralMod;
    GeneralMod = nullptr;
    EXPECT_EQ(FailureCauseText(ENOSPC), System(ENOSPC));
    GeneralMod = module;
}

// Every message names a place by its host path, whichever form it came in.
TEST_F(FailureCauseTest, PlacesAreNamedByTheirHostPath) {
    std::filesystem::create_directories(HostC("windows/syswow64"));
    const std::pair<std::string, std::string> places[] = {
        {"C:\\windows\\syswow64\\7z.dll", HostC("windows/syswow64/7z.dll")},
        {"c:\\WINDOWS\\SysWOW64\\", HostC("windows/syswow64")},  // found without regard to case
        {"C:\\users\\ala\\Temp", HostC("users/ala/Temp")},       // not there: as written
        {"/home/ala/.wine", "/home/ala/.wine"},
        {"Q:\\on no drive", "Q:\\on no drive"},
        {"", ""},
    };
    for (const auto& [path, shown] : places) EXPECT_EQ(FailurePlaceText(path), shown) << path;
}
