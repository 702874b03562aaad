/*
 * Supports the wizard tests: the main form runs against a scripted engine, with texts loaded from
 * the source text table and an isolated drive prefix. LoadSourceTexts fills the module's text
 * slots from one language section, and EnsureTestPrefix builds the prefix skeleton once per
 * process. FakeEngine answers every engine query from its public fields and records each call it
 * logs in `calls`; its install steps go through Step, which can pump messages, throw or fail as
 * scripted. WizardFixture replaces the clock, the modal host, the message pump and the address
 * opener in SetUp and restores them in TearDown. Tests configure an engine and then call Start,
 * which hands that engine to the form.
 */
#pragma once
// The wizard window against a scripted engine: English texts from the text
// table, a test clock, the message window answering from a script, and an
// event pump that runs queued user actions.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "environment/general_module.h"
#include "platform/app/app.h"
#include "platform/app/shell.h"
#include "platform/fs/prefix.h"
#include "platform/fs/winpath.h"
#include "platform/text/text.h"
#include "platform/ui/model.h"
#include "wizard/engine_facade.h"
#include "wizard/main_form.h"
#include "wizard/message_form.h"
#include "wizard/windows.h"

namespace testwiz {

// One section ("lang1": English) of the text table in the source tree.
inline void LoadSourceTexts(TGeneralMod& mod, const std::string& code) {
    // The code is upper-cased, so "lang1" looks for the line "[LANG1]".
    const std::string header = "[" + plat::AnsiUpperCase(code) + "]";
    mod.ClearTexts();
    std::ifstream in(std::string(DBI_SOURCE_DIR) + "/resources/TxtTransl.txt", std::ios::binary);
    std::string line;
    bool inSection = false;
    while (std::getline(in, line)) {
        // The file is read in binary mode, so CRLF endings leave a trailing CR. Without stripping
        // it, "[LANG1]\r" would never equal the header and every value would end in CR.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // A UTF-8 byte order mark on the first line would otherwise keep that line's header from
        // matching.
        if (line.rfind("\xEF\xBB\xBF", 0) == 0) line.erase(0, 3);
        // Any bracketed line starts a new section. inSection holds only for the exact header, so
        // it turns off again at the next section.
        if (!line.empty() && line[0] == '[') {
            inSection = line == header;
            continue;
        }
        // The key is whatever comes before the first '=' and the value is everything after it, so
        // a value may itself contain '='. For example, "231=Path\r" stores "Path" in slot 231.
        const size_t eq = line.find('=');
        if (!inSection || eq == std::string::npos) continue;
        // Keys that are not numbers become -1. These, and numbers past the table's size, are
        // skipped, so they never write out of bounds.
        const int n = plat::StrToIntDef(line.substr(0, eq), -1);
        if (n >= 0 && n < static_cast<int>(mod.UiTexts.size()))
            mod.UiTexts[static_cast<size_t>(n)] = line.substr(eq + 1);
    }
}

inline void LoadEnglishTexts(TGeneralMod& mod) { LoadSourceTexts(mod, "lang1"); }

// The run's prefix gets its skeleton once (Z: on a folder of the run).
inline void EnsureTestPrefix() {
    // The static flag makes the skeleton and Reset happen once per process, even though each
    // test's SetUp calls this.
    static bool ready = false;
    if (ready) return;
    // WINEPREFIX must be set in the environment. The Z: drive's folder is created beside the
    // prefix root, not inside it.
    const std::string root = std::getenv("WINEPREFIX");
    std::filesystem::create_directories(root + "/../zdrive");
    plat::Prefix::CreateSkeleton(root, root + "/../zdrive");
    plat::Prefix::Reset();
    ready = true;
}

// The default target name and modification date let a test give only the type and the name.
inline TDatabaseEmbedded Db(EDatabaseType type, std::string name, std::string target = "T",
                            TDatabaseDate mdate = {2025, 2, 11}) {
    TDatabaseEmbedded d;
    d.Type = type;
    d.Name = std::move(name);
    d.TargetName = std::move(target);
    d.MDate = mdate;
    return d;
}

// A scripted engine. Steps record themselves, run the test's hook, let
// queued messages run, then throw or report as scripted.
struct FakeEngine : TWizardEngine {
    // By default there is one interior database, so the count is 1.
    TDatabaseEmbeddedVecAfterTypeMap databases{{dtInterior, {Db(dtInterior, "Brenfold Classic")}}};
    // A value of zero or more replaces the count computed from `databases`; a negative value means
    // the computed count is used.
    int countOverride = -1;
    bool archiverOk = true;
    TStartupProblem problem;
    std::string refusedTemp;  // a temporary folder refused as a link
    bool running = false;
    TCadAppInstalledVec candidates;
    std::map<std::string, std::string> versions;  // folder -> version
    // folder, line -> {result, filesOk, versionOk}; none: false.
    std::function<std::vector<bool>(const std::string&, EProductLine)> checkFolder;
    bool needsFdb = false;
    std::function<TDatabaseAndTargetDatePairVec(const std::string&)> installed;
    bool vorlenNew = false, vorlenOld = false;
    std::map<std::string, bool> results;  // step -> result (default true)
    std::string throwIn;                  // step that throws
    bool throwsNoMemory = false;          // ... std::bad_alloc
    TInstallFailureVec failures;          // what the steps report they could not do
    // This is how many times each step pumps messages, which gives queued user actions a chance to
    // run while a step is in progress.
    int pumpsPerStep = 2;
    std::function<void(const std::string& step)> inStep;
    int64_t freeBytes = 1572864;  // 1.5 MB
    TLogicalDriveFoundVec drives{{"c", 50'000'000'000, 100'000'000'000}, {"D", 1, 2}};
    std::vector<std::string> calls;
    std::vector<std::string>* callsOnExit = nullptr;  // survives the engine on a fatal error
    int runningChecks = 0;

    // Sums the entries across all types. With the defaults, this is 1.
    int GetEmbeddedDatabaseCount() override {
        if (countOverride >= 0) return countOverride;
        int n = 0;
        for (auto& [t, v] : databases) n += static_cast<int>(v.size());
        return n;
    }
    TDatabaseEmbeddedVecAfterTypeMap GetDatabasesByType() override { return databases; }
    bool EnsureArchiverDlls() override {
        calls.push_back("EnsureArchiverDlls");
        return archiverOk;
    }
    bool LoadLicenceText(plat::ui::RichEdit*) override { return true; }
    // The calls are copied out before the exit, because the exit unwinds past this engine. With
    // exits set to throw, ExitCodeOf reports code 3.
    void FatalError(const std::string& text) override {
        calls.push_back("FatalError(" + text + ")");
        if (callsOnExit) *callsOnExit = calls;
        plat::ExitProcess(3);
    }
    TStartupProblem StartupProblem() override { return problem; }
    std::string RefusedTempFolder() override { return refusedTemp; }
    TLogicalDriveFoundVec FindUsableDrives() override { return drives; }
    // As the engine does it: the question through the engine's message
    // interface, Yes ends the process.
    bool ConfirmExit() override {
        calls.push_back("ConfirmExit");
        TEngineMessages* m = GetEngineMessages();
        if (!m) return false;
        // Asks text 242 through the engine's message interface. A yes answer exits with code 2;
        // otherwise, or when there is no interface, it returns false.
        m->AskQuestion(GeneralMod->GetUiText(242), false);
        if (m->Answer()) plat::ExitProcess(2);
        return false;
    }
    TCadAppInstalledVec GetCadAppCandidates() override { return candidates; }
    bool GetCadAppVersion(const std::string& folder, EProductLine, std::string& version) override {
        auto it = versions.find(folder);
        if (it == versions.end()) return false;
        version = it->second;
        return true;
    }
    // checkFolder must return at least three flags: the result, then filesOk, then versionOk, and
    // at() throws on a shorter vector. Without a hook, the out flags are left as they were and the
    // folder is refused.
    bool CheckCadAppFolder(const std::string& folder, EProductLine line, bool& filesOk, bool& versionOk) override {
        calls.push_back("CheckCadAppFolder(" + folder + "," + std::to_string(line) + ")");
        if (!checkFolder) return false;
        const auto r = checkFolder(folder, line);
        filesOk = r.at(1);
        versionOk = r.at(2);
        return r.at(0);
    }
    bool AnyDatabaseNeedsFdbFormat() override { return needsFdb; }
    // Counts the checks, so a test can see how often the form polled.
    bool IsCadAppRunning() override {
        ++runningChecks;
        return running;
    }
    int64_t GetDriveFreeBytesOfLetter(const std::string& letter) override {
        calls.push_back("GetDriveFreeBytesOfLetter(" + letter + ")");
        return freeBytes;
    }
    TDatabaseAndTargetDatePairVec GetInstalledDatabaseDates(const std::string& folder) override {
        calls.push_back("GetInstalledDatabaseDates(" + folder + ")");
        return installed ? installed(folder) : TDatabaseAndTargetDatePairVec{};
    }
    bool IsVorlenDllNew(const std::string& folder) override {
        calls.push_back("IsVorlenDllNew(" + folder + ")");
        if (throwIn == "IsVorlenDllNew") throw std::runtime_error("Cannot read C:\\Prog\\vorlen.dll");
        return vorlenNew;
    }
    bool IsVorlenDllOld(const std::string& folder) override {
        calls.push_back("IsVorlenDllOld(" + folder + ")");
        return vorlenOld;
    }
    bool ExtractArchives(plat::ui::ProgressBar* mainBar, plat::ui::ProgressBar*, plat::ui::Text*) override {
        if (mainBar) mainBar->SetValue(40);
        return Step("ExtractArchives");
    }
    bool InstallDatabases(const std::string& folder, plat::ui::ProgressBar* mainBar, plat::ui::ProgressBar*,
                          plat::ui::Text*, bool own) override {
        if (mainBar) mainBar->SetValue(100);
        return Step("InstallDatabases(" + folder + "," + (own ? "own" : "shared") + ")", "InstallDatabases");
    }
    bool FinishInstallForVorlen(const std::string& folder) override {
        return Step("FinishInstallForVorlen(" + folder + ")", "FinishInstallForVorlen");
    }
    TInstallFailureVec GetInstallFailures() override { return failures; }

    // `call` is what gets recorded, while `step` is the key used for inStep, throwIn and results.
    // For example, InstallDatabases records "InstallDatabases(C:\\P\\,own)" but is scripted under
    // "InstallDatabases". When no key is given, the call text is used.
    bool Step(const std::string& call, std::string step = {}) {
        if (step.empty()) step = call;
        calls.push_back(call);
        if (inStep) inStep(step);
        // The hook runs before the pumps, and the throw comes after them, so queued actions still
        // run in a step that fails.
        for (int i = 0; i < pumpsPerStep; ++i) plat::ProcessMessages();
        if (throwIn == step && throwsNoMemory) throw std::bad_alloc();
        if (throwIn == step) throw std::runtime_error("Cannot read the folder C:\\Prog\\Tiles\\");
        auto it = results.find(step);
        // A step with no scripted result succeeds.
        return it == results.end() || it->second;
    }
};

struct WizardFixture : ::testing::Test {
    TGeneralMod mod{TGeneralMod::Bare{}};
    plat::ui::TestClock clock;
    plat::ui::Clock* previousClock = nullptr;
    std::unique_ptr<TFormMessage> message;
    std::unique_ptr<TMessageFormEngineMessages> messages;
    std::unique_ptr<TFormMainDbInstall> form;
    FakeEngine* engine = nullptr;  // owned by the form

    // The message window's user: "yes" (Yes / OK), anything else closes.
    std::deque<std::string> answers;
    struct Asked {
        std::string text, detail;
    };
    std::vector<Asked> asked;

    // The event pump: actions queued for a pump number, and time that passes
    // per (outermost) pump.
    int pumps = 0;
    // Each action is erased before it runs, so an action that pumps in turn cannot run itself
    // again.
    std::map<int, std::function<void()>> atPump;
    int64_t msPerPump = 0;
    // Set only while the clock advances. If advancing pumps in turn, the nested pump does not add
    // time, so time passes once per outermost pump.
    bool inPump = false;
    std::vector<std::string> opened;  // web addresses

    void SetUp() override {
        // Exits throw from here on, so ExitCodeOf can catch them. The old clock is saved for
        // TearDown.
        LoadEnglishTexts(mod);
        plat::SetExitThrows(true);
        plat::ClearDebugOutput();
        previousClock = plat::ui::SetClock(&clock);
        EnsureTestPrefix();
        // The message form has no owner. It is wrapped as the engine's message interface and also
        // published in FormMessage.
        message = std::make_unique<TFormMessage>(nullptr);
        FormMessage = message.get();
        messages = std::make_unique<TMessageFormEngineMessages>(*message);
        SetEngineMessages(messages.get());
        // Only the message form is answered; any other modal form returns at once. The detail text
        // is recorded as empty when SecondText is hidden.
        plat::ui::SetModalHost([this](plat::ui::Form& f) {
            if (&f != message.get()) return;
            asked.push_back({message->TextMessage->GetText(),
                             message->SecondText->Visible() ? message->SecondText->GetText() : ""});
            // Once the scripted answers run out, each further question gets "no", which closes the
            // form.
            const std::string a = answers.empty() ? "no" : answers.front();
            if (!answers.empty()) answers.pop_front();
            // Yes is pressed when visible and OK otherwise, so "yes" also accepts a notice that
            // has only OK.
            if (a == "yes") (message->ButtonYes->Visible() ? message->ButtonYes : message->ButtonOk)->UserClick();
            else f.Close();
        });
        plat::SetMessagePump([this] {
            ++pumps;
            auto it = atPump.find(pumps);
            if (it != atPump.end()) {
                auto action = it->second;
                atPump.erase(it);
                action();
            }
            if (msPerPump > 0 && !inPump) {
                inPump = true;
                clock.Advance(msPerPump);
                inPump = false;
            }
        });
        // Records each address and reports false.
        plat::SetUrlOpener([this](const std::string& a) {
            opened.push_back(a);
            return false;
        });
    }

    void TearDown() override {
        // The form goes first, taking its engine with it, while the message form it may refer to
        // still exists. After that, each hook set in SetUp is cleared and the folder browser hook
        // is reset too.
        form.reset();
        FormMainDbInstall = nullptr;
        SetEngineMessages(nullptr);
        FormMessage = nullptr;
        message.reset();
        plat::SetMessagePump(nullptr);
        plat::ui::SetModalHost(nullptr);
        plat::SetUrlOpener(nullptr);
        plat::SetFolderBrowser(nullptr);
        plat::ui::SetClock(previousClock);
    }

    // Lets a test script the fields before passing the engine to Start.
    std::unique_ptr<FakeEngine> NewEngine() { return std::make_unique<FakeEngine>(); }

    void Start(std::unique_ptr<FakeEngine> e) {
        // The raw pointer is taken before the move; the form owns the engine from then on.
        engine = e.get();
        form = std::make_unique<TFormMainDbInstall>(std::move(e));
        FormMainDbInstall = form.get();
    }
    void Start() { Start(NewEngine()); }

    // Runs f and gives the exit code it ended the process with (-1: none).
    static int ExitCodeOf(const std::function<void()>& f) {
        // -1 means f returned without ending the process. Any other exception passes through to
        // the test.
        try {
            f();
        } catch (const plat::ProcessExit& e) {
            return e.code;
        }
        return -1;
    }

    plat::ui::TabItem* Page() const { return form->ShownPage(); }

    // A folder of the test prefix (created), with its delimiter.
    static std::string MakeFolder(const std::string& winPath) {
        // The prefix must exist first so the drive letter resolves. The result ends with the
        // delimiter: "C:\\Velmora\\CAD Lumetra" gives "C:\\Velmora\\CAD Lumetra\\".
        EnsureTestPrefix();
        EXPECT_TRUE(plat::ForceDirectories(winPath)) << winPath;
        return plat::IncludeTrailingPathDelimiter(winPath);
    }
};

}  // namespace testwiz
