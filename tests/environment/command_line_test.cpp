/*
 * Drives the module's command-line parser through table cases: each case builds a fresh module
 * with BareModule, sets Startup.Arguments and calls ParseCommandLine, then checks the mode, update
 * folder, product, language code and short-switch flag it leaves. Further tests check that each
 * argument is logged trimmed and numbered from 1, and that host-style paths are turned into
 * drive-letter paths through the prefix's drive table.
 */
#include <gtest/gtest.h>

#include "platform/app/app.h"
#include "tests/environment/prefix_fixture.h"

using CommandLineTest = PrefixTest;

TEST_F(CommandLineTest, SwitchTable) {
    struct Case {
        std::vector<std::string> args;
        int mode;
        const char* path;
        EProductLine product;
        const char* langCode;
        bool shortSwitch;
    };
    // Read off the table: switch names match in any case and surrounding spaces are trimmed;
    // /UpdateNow, /updatepath, /silent and /update raise the mode from 4 to 5, while the dash
    // forms only set the short-switch flag; a folder gains one trailing backslash; an empty or
    // unknown value keeps what an earlier switch set, and a later valid one replaces it;
    // unrecognised words are ignored.
    const Case cases[] = {
        {{}, 4, "", plNone, "", false},
        {{"/UpdateNow"}, 5, "", plNone, "", false},
        {{"/updatepath:D:\\X"}, 5, "", plNone, "", false},
        {{"/SILENT"}, 5, "", plNone, "", false},
        {{"/update", "/silent"}, 5, "", plNone, "", false},
        {{"-silent"}, 4, "", plNone, "", true},
        {{"-S"}, 4, "", plNone, "", true},
        {{"-s"}, 4, "", plNone, "", true},
        {{"/PATH:d:\\x"}, 4, "d:\\x\\", plNone, "", false},
        {{"/path:C:\\Program Files\\Designs"}, 4, "C:\\Program Files\\Designs\\", plNone, "", false},
        {{"/path:D:\\X\\"}, 4, "D:\\X\\", plNone, "", false},
        {{"  /path:D:\\X  "}, 4, "D:\\X\\", plNone, "", false},
        {{"/path:   "}, 4, "", plNone, "", false},
        {{"/path:C:\\A", "/path:D:\\B"}, 4, "D:\\B\\", plNone, "", false},
        {{"/path:C:\\A", "/path:"}, 4, "C:\\A\\", plNone, "", false},
        {{"/product: lms "}, 4, "", plLumetraSarvik, "", false},
        {{"/product:XYZ"}, 4, "", plNone, "", false},
        {{"/product:BF", "/product:XYZ"}, 4, "", plBrenfold, "", false},
        {{"/LangCode: lang3 "}, 4, "", plNone, "lang3", false},
        {{"/langcode:lang3", "/langcode:"}, 4, "", plNone, "lang3", false},
        {{"/path:C:\\Żółw\\ĘŁ"}, 4, "C:\\Żółw\\ĘŁ\\", plNone, "", false},  // value as typed, bytes intact
        {{"/PATH:É"}, 4, "É\\", plNone, "", false},
        {{"/pAtH:C:\\x", "/PRODUCT:lm", "whatever", "/silent", "-s"}, 5, "C:\\x\\", plLumetra, "", true},
    };
    for (const Case& c : cases) {
        // A fresh module per case, so no value carries over from the previous case's arguments.
        auto mod = BareModule();
        mod->Startup.Arguments = c.args;
        const std::string what = c.args.empty() ? "(none)" : c.args.front();
        EXPECT_TRUE(mod->ParseCommandLine()) << what;
        EXPECT_EQ(mod->ProgramMode, c.mode) << what;
        EXPECT_EQ(mod->UpdatePath, c.path) << what;
        EXPECT_EQ(mod->UpdateProduct, c.product) << what;
        EXPECT_EQ(mod->LanguageCodeArg, c.langCode) << what;
        EXPECT_EQ(mod->ShortSwitchSeen, c.shortSwitch) << what;
    }
}

TEST_F(CommandLineTest, EveryParameterIsLoggedTrimmedAsTyped) {
    auto mod = BareModule();
    // The empty second argument still gets its own numbered line, so the numbering follows
    // argument positions, not just the non-empty ones.
    mod->Startup.Arguments = {" /PATH:d:\\x ", "", "unknown thing"};
    plat::ClearDebugOutput();
    mod->ParseCommandLine();
    EXPECT_EQ(mod->GeneralLog,
              (std::vector<std::string>{"Parameter 1: /PATH:d:\\x", "Parameter 2: ", "Parameter 3: unknown thing"}));
    EXPECT_EQ(plat::DebugOutputLines(), (std::vector<std::string>{"/PATH:d:\\x", "", "unknown thing"}));

    // With no arguments nothing is logged at all, neither in the general log nor in the debug
    // output.
    auto quiet = BareModule();
    plat::ClearDebugOutput();
    quiet->ParseCommandLine();
    EXPECT_TRUE(quiet->GeneralLog.empty());
    EXPECT_TRUE(plat::DebugOutputLines().empty());
}

TEST_F(CommandLineTest, HostPathsGoThroughTheDriveTable) {
    // Z: is zRoot here; C: is the prefix's drive_c.
    struct Case {
        std::string arg;
        const char* path;
        bool logged;
    };
    const Case cases[] = {
        {"/path:" + zRoot + "/a b", "Z:\\a b\\", false},
        {"/path:" + prefixDir + "/drive_c/Program Files/X/", "C:\\Program Files\\X\\", false},
        {"/path:/no-drive-holds-this/x", "", true},
    };
    for (const Case& c : cases) {
        auto mod = BareModule();
        mod->Startup.Arguments = {c.arg};
        mod->ParseCommandLine();
        EXPECT_EQ(mod->UpdatePath, c.path) << c.arg;
        // The log holds at least the parameter line, so only its last entry tells whether the host
        // path found no drive.
        ASSERT_FALSE(mod->GeneralLog.empty());
        EXPECT_EQ(mod->GeneralLog.back().find("no drive holds") != std::string::npos, c.logged) << c.arg;
    }
    // A host path no drive holds leaves an earlier folder in place.
    auto mod = BareModule();
    mod->Startup.Arguments = {"/path:C:\\Kept", "/path:/no-drive-holds-this"};
    mod->ParseCommandLine();
    EXPECT_EQ(mod->UpdatePath, "C:\\Kept\\");
}
