// The installer in the language its environment asks for: the welcome and
// path pages and the overwrite question shot for a look, and the words on
// them read back through the hook, so a wrong language fails without anyone
// looking at the pictures.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/e2e/e2e_fixture.h"

namespace {

using namespace e2e;

struct Language {
    const char* code;  // names the pictures
    const char* lang;  // the child's LANG
    const char *title, *next, *install, *cancel, *exists, *yes, *no;
};

const Language kLanguages[] = {
    {"pl", "pl_PL.UTF-8", "Instalacja baz danych", "Dalej", "Instaluj", "Anuluj",
     "Ta baza danych już istnieje w katalogu docelowym", "Tak", "Nie"},
    {"de", "de_DE.UTF-8", "Installation der Datenbanken", "Weiter", "Installieren", "Abbrechen",
     "Diese Datenbank ist im Zielverzeichnis bereits vorhanden", "Ja", "Nein"},
    {"ru", "ru_RU.UTF-8", "Установка баз данных", "Далее", "Установить", "Отмена",
     "Эта база данных уже существует в целевой папке", "Да", "Нет"},
};

class Localized : public EndToEnd, public ::testing::WithParamInterface<Language> {
protected:
    // What the named component shows now.
    static std::string TextOf(Installer& run, const std::string& name) {
        run.Send("text " + name);
        const auto line = run.WaitFor("done text " + name + "|");
        return line ? line->substr(std::string("done text " + name + "|").size()) : std::string();
    }

    std::string Picture(const std::string& what) const {
        return Shot("localized-" + std::string(GetParam().code) + "-" + what);
    }
};

// Welcome and path page, the overwrite question (refused: the page stays), a
// refused hand-picked folder, then the cancel question answered yes: 2,
// nothing copied.
TEST_P(Localized, PagesAndQuestionsSpeakTheLanguageOfLang) {
    const Language& l = GetParam();
    // The interior catalogue is already there: its description in its folder.
    fs::create_directories(Interior());
    fs::copy_file(db.interior / "oak_interiors.ini", Interior() / "oak_interiors.ini");

    Installer run(db.setup, prefix, scenario.path(), suffix, l.lang);
    run.Start();
    run.Do("shot " + Picture("welcome"), "done shot");
    EXPECT_EQ(TextOf(run, "TextTitle"), l.title);
    EXPECT_EQ(TextOf(run, "ButtonMkay"), l.next);
    EXPECT_EQ(TextOf(run, "ButtonExit"), l.cancel);

    run.Do("click ButtonMkay", "page " + std::to_string(kChoosePath));
    run.Do("shot " + Picture("path"), "done shot");
    EXPECT_EQ(TextOf(run, "ButtonMkay"), l.install);

    size_t mark = run.Mark();
    run.Send("click ButtonMkay");
    ASSERT_TRUE(run.WaitFor("modal FormMessage"));
    run.Do("shot " + Picture("overwrite"), "done shot");
    EXPECT_EQ(TextOf(run, "TextMessage").rfind(l.exists, 0), 0u);
    run.Click("ButtonNo");
    ASSERT_TRUE(run.WaitFor("done click ButtonMkay"));
    for (const auto& e : run.Since(mark)) EXPECT_NE(e.rfind("page ", 0), 0u) << e;

    // The hand-picked choice holds the program's folder: taken at once, so
    // the overwrite question comes again.
    run.Click("RadioButtonChoosePathChooseManually");
    mark = run.Mark();
    run.Send("click ButtonMkay");
    ASSERT_TRUE(run.WaitFor("modal FormMessage"));
    run.Click("ButtonNo");
    ASSERT_TRUE(run.WaitFor("done click ButtonMkay"));
    run.Do("shot " + Picture("path-manual"), "done shot");
    for (const auto& e : run.Since(mark)) EXPECT_NE(e.rfind("page ", 0), 0u) << e;

    run.Send("click ButtonExit");
    ASSERT_TRUE(run.WaitFor("modal FormMessage"));
    run.Do("shot " + Picture("cancel"), "done shot");
    EXPECT_EQ(TextOf(run, "ButtonYes"), l.yes);
    EXPECT_EQ(TextOf(run, "ButtonNo"), l.no);
    run.Send("click ButtonYes");
    EXPECT_EQ(run.ExitCode(), 2) << run.Joined();

    for (const char* what : {"welcome", "path", "overwrite", "path-manual", "cancel"}) ExpectPicture(Picture(what));
    EXPECT_EQ(FilesUnder(Interior()), std::vector<std::string>{"oak_interiors.ini"});
    EXPECT_TRUE(fs::is_empty(prefix.program / "Materialy"));
}

INSTANTIATE_TEST_SUITE_P(Languages, Localized, ::testing::ValuesIn(kLanguages),
                         [](const ::testing::TestParamInfo<Language>& info) { return std::string(info.param.code); });

}  // namespace
