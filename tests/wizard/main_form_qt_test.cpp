// The wizard window as a real Qt window (offscreen): every page is saved as
// a screenshot in the build folder (wizard_*.png), and on each one the
// visible texts fit their boxes and no two components overlap.
#include <gtest/gtest.h>

#include <QFontMetrics>
#include <QIcon>
#include <QImage>
#include <QLabel>
#include <QRect>
#include <QWidget>

#include <functional>
#include <memory>
#include <string>

#include "environment/general_module.h"
#include "platform/app/app.h"
#include "platform/app/shell.h"
#include "platform/ui/qt/renderer.h"
#include "tests/platform/ui/qt_app.h"
#include "tests/wizard/wizard_fixture.h"

using namespace plat::ui;
using testwiz::Db;

namespace {

struct WizardQt : ::testing::Test {
    TGeneralMod mod{TGeneralMod::Bare{}};
    std::unique_ptr<plat::ui::qt::Renderer> renderer;
    std::unique_ptr<TFormMainDbInstall> form;
    testwiz::FakeEngine* engine = nullptr;

    void SetUp() override {
        testwiz::LoadEnglishTexts(mod);
        plat::SetExitThrows(true);
        // First the renderer: its font metrics lay the texts out.
        renderer = std::make_unique<plat::ui::qt::Renderer>();
    }
    void TearDown() override {
        form.reset();
        renderer.reset();
    }

    void Start(std::unique_ptr<testwiz::FakeEngine> e) {
        engine = e.get();
        form = std::make_unique<TFormMainDbInstall>(std::move(e));
        renderer->Bind(*form);
    }

    void Shoot(const char* name) {
        const QImage shot = renderer->Grab(*form);
        EXPECT_TRUE(shot.save(QString(DBI_SHOT_DIR) + "/" + name)) << name;
    }

    // A text whose laid-out lines are wider than its box: the box cuts them.
    bool Clipped(Text* t) {
        auto* label = qobject_cast<QLabel*>(renderer->WidgetOf(t));
        if (!label) return true;
        const QFontMetrics fm(label->font());
        const int flags = label->wordWrap() ? Qt::TextWordWrap : 0;
        return fm.boundingRect(QRect(0, 0, label->width(), 1 << 20), flags, label->text()).width() > label->width();
    }

    // The shown page: its visible texts fit, its visible parts do not overlap.
    void CheckPage(Component* card) {
        std::vector<Component*> shown;
        for (Component* c : card->Children())
            if (c->Visible()) shown.push_back(c);
        for (Component* c : shown) {
            if (auto* t = dynamic_cast<Text*>(c)) {
                auto* label = qobject_cast<QLabel*>(renderer->WidgetOf(t));
                ASSERT_NE(label, nullptr);
                if (!t->GetText().empty()) {
                    EXPECT_LE(label->heightForWidth(label->width()), label->height() + 1) << t->Name;
                    EXPECT_FALSE(Clipped(t)) << t->Name;
                }
            }
        }
        for (size_t i = 0; i < shown.size(); ++i)
            for (size_t j = i + 1; j < shown.size(); ++j) {
                const Bounds& a = shown[i]->GetBounds();
                const Bounds& b = shown[j]->GetBounds();
                const bool apart = a.X + a.Width <= b.X || b.X + b.Width <= a.X || a.Y + a.Height <= b.Y ||
                                   b.Y + b.Height <= a.Y;
                EXPECT_TRUE(apart) << shown[i]->Name << " / " << shown[j]->Name;
            }
    }
};

TEST_F(WizardQt, WelcomeWithOneDatabase) {
    auto e = std::make_unique<testwiz::FakeEngine>();
    e->databases = {{dtHhd, {Db(dtHhd, "The Brenfold Classic")}}};
    Start(std::move(e));
    EXPECT_EQ(form->ShownPage(), form->TabItem01Welcome);
    Shoot("wizard_welcome_one.png");
    CheckPage(form->GroupBoxWelcome);
}

// Both windows show the program's logo (the title bar's picture) to the
// window system, not the toolkit's own icon.
TEST_F(WizardQt, BothWindowsCarryTheProgramsLogo) {
    Start(std::make_unique<testwiz::FakeEngine>());
    TFormMessage message(form.get());
    renderer->Bind(message);
    const Picture picture = LoadPictureResource(TFormMainDbInstall::kLogoPicture);
    const std::string& bytes = picture.Bytes();
    const QImage logo = QImage::fromData(reinterpret_cast<const uchar*>(bytes.data()), static_cast<int>(bytes.size()))
                            .convertToFormat(QImage::Format_ARGB32_Premultiplied);
    ASSERT_FALSE(logo.isNull());
    for (const Form* f : {static_cast<const Form*>(form.get()), static_cast<const Form*>(&message)}) {
        SCOPED_TRACE(f->Name);
        const QIcon icon = renderer->WidgetOf(f)->windowIcon();
        ASSERT_FALSE(icon.isNull());
        // A pixmap keeps its pixels premultiplied: compared so.
        EXPECT_EQ(icon.pixmap(logo.size()).toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied), logo);
    }
}

TEST_F(WizardQt, WelcomeWithSixLongDatabaseNamesAndTheWarning) {
    auto e = std::make_unique<testwiz::FakeEngine>();
    TDatabaseEmbeddedVec v;
    const char* names[] = {"Brenfold Classic", "Brenfold Modern Line", "Velmora Premium Kitchen Collection",
                           "Frost & Steel Built-in Series", "Nordhaven Compact Appliances", "Aurelia Professional"};
    for (const char* n : names) v.push_back(Db(dtHhd, n));
    e->databases = {{dtHhd, v}};
    e->running = true;
    Start(std::move(e));
    form->TimerCheckRunningStuffTimer(nullptr);
    Shoot("wizard_welcome_six.png");
    EXPECT_LT(form->TextWelcomeDb06->GetFont().Size, 22);
    CheckPage(form->GroupBoxWelcome);
}

// A name without a blank wider than the card: broken inside the word, every
// line within the card.
TEST_F(WizardQt, WelcomeWithALongUnbrokenName) {
    auto e = std::make_unique<testwiz::FakeEngine>();
    const std::string name = "VelmoraKüchenkollektion_EinbaugeräteUndArbeitsplatten_Frühjahr2025-Ausgabe";
    e->databases = {{dtHhd, {Db(dtHhd, name), Db(dtHhd, "Brenfold Classic")}}};
    Start(std::move(e));
    Shoot("wizard_welcome_long_name.png");
    CheckPage(form->GroupBoxWelcome);
    EXPECT_FALSE(Clipped(form->TextWelcomeDb01));
}

TEST_F(WizardQt, PathPageWithDetectedPrograms) {
    auto e = std::make_unique<testwiz::FakeEngine>();
    e->candidates = {{plLumetraPro, "C:\\Program Files (x86)\\Velmora\\CAD Lumetra PRO\\"},
                     {plLumetra, "C:\\Program Files (x86)\\Velmora\\CAD Lumetra\\"},
                     {plBrenfold, "D:\\Design\\CAD Brenfold\\V3_I6x86\\"}};
    e->versions = {{"C:\\Program Files (x86)\\Velmora\\CAD Lumetra\\", "2.5"},
                   {"D:\\Design\\CAD Brenfold\\V3_I6x86\\", "6.1"}};
    Start(std::move(e));
    form->ButtonMkay->UserClick();
    EXPECT_EQ(form->ShownPage(), form->TabItem02ChoosePath);
    Shoot("wizard_path_programs.png");
    CheckPage(form->GroupBoxChoosePath);
}

TEST_F(WizardQt, PathPageWithTheManualWarning) {
    auto e = std::make_unique<testwiz::FakeEngine>();
    e->needsFdb = true;
    Start(std::move(e));
    form->ButtonMkay->UserClick();
    form->TextBoxPathChooseManuallyPath->UserEdit("C:\\Users\\Public\\Documents\\Catalogues\\");
    plat::SetFolderBrowser([](const std::string&, const std::string&) { return std::string(); });  // cancelled
    form->ButtonChoosePathChooseManuallyBrowseClick(nullptr);
    ASSERT_TRUE(form->TextChoosePathChooseManuallyWarning->Visible());
    Shoot("wizard_path_manual.png");
    CheckPage(form->GroupBoxChoosePath);
}

TEST_F(WizardQt, InstallPageMidRunAndTheFinalPages) {
    for (bool fails : {false, true}) {
        auto e = std::make_unique<testwiz::FakeEngine>();
        const std::string prog = testwiz::WizardFixture::MakeFolder("C:\\Velmora\\CAD Lumetra");
        e->candidates = {{plLumetra, prog}};
        e->results["FinishInstallForVorlen"] = !fails;
        bool shot = false;
        e->inStep = [&](const std::string& step) {
            if (step != "ExtractArchives" || fails) return;
            form->ProgressBarInstallMainProcess->SetValue(37);
            Shoot("wizard_install.png");
            CheckPage(form->GroupBoxInstallDbs);
            shot = true;
        };
        Start(std::move(e));
        form->ButtonMkay->UserClick();
        form->ButtonMkay->UserClick();
        EXPECT_EQ(form->ShownPage(), form->TabItem05Final);
        Shoot(fails ? "wizard_final_failure.png" : "wizard_final_success.png");
        CheckPage(form->GroupBoxFinal);
        EXPECT_EQ(shot, !fails);
        form.reset();
    }
}

}  // namespace
