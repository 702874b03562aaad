// The hand-picked target with real widgets (offscreen): typed into the box,
// Install and Browse clicked with the mouse, the notices answered in the
// message window, the folder dialog driven as a user would. Screenshots of
// the warning and of both notices in four languages go to the build folder
// (target_*.png).
#include <gtest/gtest.h>

#include <QAbstractScrollArea>
#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFontMetrics>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QScrollBar>
#include <QTest>
#include <QTimer>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "platform/ui/qt/renderer.h"
#include "tests/common/test_util.h"
#include "tests/platform/ui/qt_app.h"
#include "tests/wizard/wizard_fixture.h"

using namespace plat::ui;

namespace {

// The languages whose texts are the longest, and English.
const char* const kLanguages[] = {"lang1", "lang0", "lang3", "lang5"};

struct TargetQt : ::testing::Test {
    TGeneralMod mod{TGeneralMod::Bare{}};
    std::unique_ptr<plat::ui::qt::Renderer> renderer;
    // In place of the renderer's real clock: the click guard counts on it.
    plat::ui::TestClock clock;
    plat::ui::Clock* realClock = nullptr;
    std::unique_ptr<TFormMainDbInstall> form;
    std::unique_ptr<TFormMessage> message;
    testwiz::FakeEngine* engine = nullptr;
    std::string progFolder;

    void SetUp() override {
        plat::SetExitThrows(true);
        testwiz::EnsureTestPrefix();
        progFolder = testwiz::WizardFixture::MakeFolder("C:\\Velmora\\CAD Lumetra");
        renderer = std::make_unique<plat::ui::qt::Renderer>();
        realClock = plat::ui::SetClock(&clock);
    }
    void TearDown() override {
        Stop();
        plat::ui::SetClock(realClock);
    }
    // The user reads what appeared (a page, the warning) before the next
    // press: no double click.
    void Read() { clock.Advance(TFormMainDbInstall::kClickGuardMs); }

    void Start(const std::string& language) {
        testwiz::LoadSourceTexts(mod, language);
        auto e = std::make_unique<testwiz::FakeEngine>();
        e->candidates = {{plLumetra, progFolder}};
        const std::string prog = progFolder;
        e->checkFolder = [prog](const std::string& folder, EProductLine line) {
            const bool ok = plat::IncludeTrailingPathDelimiter(folder) == prog && line == plLumetra;
            return std::vector<bool>{ok, ok, ok};
        };
        engine = e.get();
        form = std::make_unique<TFormMainDbInstall>(std::move(e));
        FormMainDbInstall = form.get();
        message = std::make_unique<TFormMessage>(form.get());
        FormMessage = message.get();
        renderer->Bind(*form);
        renderer->Bind(*message);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(W(form.get())));
    }
    void Stop() {
        polls.clear();
        FormMessage = nullptr;
        FormMainDbInstall = nullptr;
        message.reset();
        form.reset();
    }

    QWidget* W(const Component* c) const { return renderer->WidgetOf(c); }
    // A mouse click at the centre, on a radio button at its mark.
    void Click(const Component* c) {
        QWidget* w = W(c);
        const bool radio = dynamic_cast<const RadioButton*>(c) != nullptr;
        QTest::mouseClick(w, Qt::LeftButton, {}, radio ? QPoint(8, w->height() / 2) : w->rect().center());
    }
    void Type(const std::string& text) {
        QWidget* box = W(form->TextBoxPathChooseManuallyPath);
        QTest::keyClick(box, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(box, Qt::Key_Delete);
        QTest::keyClicks(box, QString::fromStdString(text));
    }

    // Runs `act` from the event loop once `ready` holds (polled); gives up
    // after a generous bound and closes whatever modal window is up. Stop()
    // ends the polls still waiting.
    std::vector<std::unique_ptr<QTimer>> polls;
    void When(std::function<bool()> ready, std::function<void()> act) {
        polls.push_back(std::make_unique<QTimer>());
        QTimer* timer = polls.back().get();
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        QObject::connect(timer, &QTimer::timeout, [timer, deadline, ready, act] {
            if (ready()) {
                timer->stop();
                act();
            } else if (std::chrono::steady_clock::now() > deadline) {
                timer->stop();
                ADD_FAILURE() << "never ready";
                if (QWidget* w = QApplication::activeModalWidget()) w->close();
            }
        });
        timer->start(5);
    }

    // Answers the message window's notice with OK once it shows, after a
    // picture of it; `text` gets what it said.
    void AnswerNotice(const std::string& shot, std::string& text) {
        When([this] { return message->Visible() && W(message.get())->isVisible(); },
             [this, shot, &text] {
                 text = message->TextMessage->GetText();
                 EXPECT_TRUE(QTest::qWaitForWindowExposed(W(message.get())));
                 Save(renderer->Grab(*message), shot);
                 ExpectFits(message->TextMessage);
                 // The label sits in the scroll area's viewport.
                 QWidget* label = W(message->TextMessage);
                 auto* area = qobject_cast<QAbstractScrollArea*>(label->parentWidget()->parentWidget());
                 EXPECT_TRUE(area && area->verticalScrollBar()->maximum() == 0) << shot;
                 Click(message->ButtonOk);
             });
    }

    static void Save(const QImage& image, const std::string& name) {
        EXPECT_TRUE(image.save(QString(DBI_SHOT_DIR) + "/" + QString::fromStdString(name))) << name;
    }

    // The text is shown whole: as tall as its box allows, no line wider.
    void ExpectFits(Text* t) {
        auto* label = qobject_cast<QLabel*>(W(t));
        ASSERT_NE(label, nullptr) << t->Name;
        const QFontMetrics fm(label->font());
        const QRect laid = fm.boundingRect(QRect(0, 0, label->width(), 1 << 20), Qt::TextWordWrap, label->text());
        EXPECT_LE(laid.width(), label->width()) << t->Name;
        EXPECT_LE(laid.height(), label->height() + 1) << t->Name;
    }

    std::vector<std::string> InstallCalls() const {
        std::vector<std::string> out;
        for (const auto& c : engine->calls)
            if (c.rfind("FinishInstall", 0) == 0) out.push_back(c);
        return out;
    }
};

// The detected folder in the box goes at once; C:\users is warned about and
// goes at a later Install; a missing folder gets its own notice.
TEST_F(TargetQt, InstallWithTheHandPickedChoice) {
    for (const char* language : kLanguages) {
        SCOPED_TRACE(language);
        const std::string code = language;

        Start(code);
        Click(form->ButtonMkay);
        ASSERT_EQ(form->ShownPage(), form->TabItem02ChoosePath);
        Read();
        Click(form->RadioButtonChoosePathChooseManually);
        ASSERT_TRUE(form->RadioButtonChoosePathChooseManually->IsChecked());

        Type("C:\\users");
        Click(form->ButtonMkay);
        EXPECT_EQ(form->ShownPage(), form->TabItem02ChoosePath);
        EXPECT_TRUE(form->TextChoosePathChooseManuallyWarning->Visible());
        EXPECT_EQ(form->TextChoosePathChooseManuallyWarning->GetText(), mod.UiTexts[231]);
        Save(renderer->Grab(*form), "target_warned_" + code + ".png");
        ExpectFits(form->TextChoosePathChooseManuallyWarning);

        Read();
        Type("C:\\users\\Missing");
        std::string said;
        AnswerNotice("target_refused_" + code + ".png", said);
        Click(form->ButtonMkay);
        EXPECT_EQ(said, mod.UiTexts[288]);
        EXPECT_TRUE(InstallCalls().empty());
        if (form->ShownPage() != form->TabItem02ChoosePath) {
            ADD_FAILURE() << "the missing folder was taken";
            Stop();
            continue;
        }

        Type("C:\\users");
        Read();
        Click(form->ButtonMkay);
        EXPECT_EQ(form->ShownPage(), form->TabItem05Final);
        EXPECT_EQ(InstallCalls(), std::vector<std::string>{"FinishInstallForVorlen(C:\\users\\)"});
        Stop();

        // The detected program's folder, Browse never used.
        Start(code);
        Click(form->ButtonMkay);
        Read();
        Click(form->RadioButtonChoosePathChooseManually);
        Click(form->ButtonMkay);
        EXPECT_EQ(form->ShownPage(), form->TabItem05Final);
        EXPECT_EQ(InstallCalls(), std::vector<std::string>{"FinishInstallForVorlen(" + progFolder + ")"});
        Stop();
    }
}

// The folder dialog opens in the box's folder; a folder it offers that no
// drive letter reaches is named in a notice and the box keeps its text.
TEST_F(TargetQt, BrowseToAFolderOnNoDrive) {
    testutil::TempDir outside;
    const std::filesystem::path chosen =
        outside / "Kataloge_für_Küchen_und_Bäder_aus_dem_Frühjahrsprogramm_Velmora_2025";
    std::filesystem::create_directories(chosen);
    ASSERT_EQ(plat::Prefix::Current().ToWindows(chosen.string()), "");
    const std::string typed = progFolder + "Missing\\Deeper";

    for (const char* language : kLanguages) {
        SCOPED_TRACE(language);
        const std::string code = language;
        Start(code);
        Click(form->ButtonMkay);
        Click(form->RadioButtonChoosePathChooseManually);
        Type(typed);

        QString startedIn;
        When([] { return qobject_cast<QFileDialog*>(QApplication::activeModalWidget()) != nullptr; },
             [&] {
                 auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
                 startedIn = dialog->directory().absolutePath();
                 // Typed into the dialog's name box, as a user may.
                 auto* name = dialog->findChild<QLineEdit*>("fileNameEdit");
                 ASSERT_NE(name, nullptr);
                 name->setText(QString::fromStdString(chosen.string()));
                 QTest::keyClick(name, Qt::Key_Return);
             });
        std::string said;
        AnswerNotice("target_no_drive_" + code + ".png", said);
        Click(form->ButtonChoosePathChooseManuallyBrowse);

        EXPECT_EQ(startedIn.toStdString(), plat::Prefix::Current().ToHost(progFolder));
        EXPECT_EQ(said, plat::FormatText(mod.UiTexts[289], {chosen.string()}));
        EXPECT_EQ(form->TextBoxPathChooseManuallyPath->GetText(), typed);
        EXPECT_EQ(static_cast<QLineEdit*>(W(form->TextBoxPathChooseManuallyPath))->text().toStdString(), typed);
        Stop();
    }
}

}  // namespace
