// The wizard window as a real Qt window (offscreen): every page is saved as
// a screenshot in the build folder (wizard_*.png), and on each one the
// visible texts fit their boxes and no two components overlap.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QFontMetrics>
#include <QIcon>
#include <QImage>
#include <QLabel>
#include <QPalette>
#include <QPushButton>
#include <QRect>
#include <QStyle>
#include <QWidget>

#include <cmath>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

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
    // In place of the renderer's real clock: the click guard counts on it.
    plat::ui::TestClock clock;
    plat::ui::Clock* realClock = nullptr;
    std::unique_ptr<TFormMainDbInstall> form;
    testwiz::FakeEngine* engine = nullptr;

    void SetUp() override {
        testwiz::LoadEnglishTexts(mod);
        plat::SetExitThrows(true);
        // First the renderer: its font metrics lay the texts out.
        renderer = std::make_unique<plat::ui::qt::Renderer>();
        realClock = plat::ui::SetClock(&clock);
    }
    void TearDown() override {
        form.reset();
        plat::ui::SetClock(realClock);
        renderer.reset();
    }
    // The user reads the page before the next press.
    void Read() { clock.Advance(TFormMainDbInstall::kClickGuardMs); }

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
                const bool apart =
                    a.X + a.Width <= b.X || b.X + b.Width <= a.X || a.Y + a.Height <= b.Y || b.Y + b.Height <= a.Y;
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
    const char* names[] = {"Brenfold Classic",
                           "Brenfold Modern Line",
                           "Velmora Premium Kitchen Collection",
                           "Frost & Steel Built-in Series",
                           "Nordhaven Compact Appliances",
                           "Aurelia Professional"};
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
        Read();
        form->ButtonMkay->UserClick();
        EXPECT_EQ(form->ShownPage(), form->TabItem05Final);
        Shoot(fails ? "wizard_final_failure.png" : "wizard_final_success.png");
        CheckPage(form->GroupBoxFinal);
        EXPECT_EQ(shot, !fails);
        form.reset();
    }
}

// Colour contrast as the web's accessibility rules measure it: relative
// luminance of each colour, the front one first laid over the back one.
double Luminance(const QColor& c) {
    auto lin = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * lin(c.redF()) + 0.7152 * lin(c.greenF()) + 0.0722 * lin(c.blueF());
}

double Contrast(const QColor& front, const QColor& back) {
    const double a = front.alphaF();
    const QColor over = QColor::fromRgbF(static_cast<float>(front.redF() * a + back.redF() * (1 - a)),
                                         static_cast<float>(front.greenF() * a + back.greenF() * (1 - a)),
                                         static_cast<float>(front.blueF() * a + back.blueF() * (1 - a)));
    const double l1 = Luminance(over), l2 = Luminance(back);
    return (std::max(l1, l2) + 0.05) / (std::min(l1, l2) + 0.05);
}

// The wizard under a dark system palette: every page card keeps its own
// colours. Screenshots wizard_dark_*.png in the build folder.
struct WizardQtDark : WizardQt {
    std::optional<testqt::DarkScheme> scheme;

    void SetUp() override {
        scheme.emplace();
        WizardQt::SetUp();
    }
    void TearDown() override {
        WizardQt::TearDown();
        scheme.reset();
    }

    // Every text under the card reads against the card, 4.5:1 (3:1 when
    // disabled); the text of a field or button also against its own ground.
    void CheckColours(Component* card) {
        const QColor ground = QColor::fromRgba(static_cast<Panel*>(card)->Fill());
        // The card sets every colour: none comes from the system's palette.
        const QPalette& own = renderer->WidgetOf(card)->palette();
        for (int g = 0; g < QPalette::NColorGroups; ++g)
            for (int r = 0; r < QPalette::NColorRoles; ++r)
                if (r != QPalette::NoRole) {
                    EXPECT_TRUE(own.isBrushSet(QPalette::ColorGroup(g), QPalette::ColorRole(r)))
                        << card->Name << " role " << r;
                }
        std::function<void(Component*)> check = [&](Component* c) {
            for (Component* child : c->Children()) check(child);
            QWidget* w = renderer->WidgetOf(c);
            if (!w || c == card) return;
            // A text the page fades on purpose (a translucent fill of its own).
            if (auto* t = dynamic_cast<Text*>(c); t && qAlpha(t->Fill()) < 255) return;
            // What the style draws the widget's texts with, and on what (no
            // role: the card); a field's text also goes with the card.
            using P = QPalette;
            std::vector<std::pair<P::ColorRole, P::ColorRole>> pairs;
            if (qobject_cast<QLabel*>(w)) pairs = {{P::WindowText, P::NoRole}};
            else if (qobject_cast<QPushButton*>(w)) pairs = {{P::ButtonText, P::Button}, {P::ButtonText, P::NoRole}};
            else if (qobject_cast<QAbstractButton*>(w))  // radio buttons, check boxes: label and mark
                pairs = {{P::WindowText, P::NoRole}, {P::Text, P::Base}, {P::Text, P::NoRole}};
            else if (dynamic_cast<TreeView*>(c))
                pairs = {{P::Text, P::Base}, {P::Text, P::NoRole}, {P::HighlightedText, P::Highlight}};
            else if (dynamic_cast<TextBox*>(c) || dynamic_cast<RichEdit*>(c))
                pairs = {{P::Text, P::Base}, {P::Text, P::NoRole}};
            const QPalette& pal = w->palette();
            const double least = w->isEnabled() ? 4.5 : 3.0;
            for (QPalette::ColorGroup group :
                 w->isEnabled() ? std::vector{QPalette::Active, QPalette::Inactive} : std::vector{QPalette::Disabled})
                for (const auto& [text, on] : pairs) {
                    const QColor front = pal.color(group, text);
                    const QColor back = on == P::NoRole ? ground : pal.color(group, on);
                    EXPECT_GE(Contrast(front, back), least)
                        << c->Name << " text " << front.name().toStdString() << " on " << back.name().toStdString();
                }
        };
        check(card);
    }
    void CheckCards() {
        for (Component* card : {form->GroupBoxWelcome, form->licenceGroupBox, form->GroupBoxChoosePath,
                                form->GroupBoxVerifyPath, form->GroupBoxInstallDbs, form->GroupBoxFinal})
            CheckColours(card);
    }
};

TEST_F(WizardQtDark, EveryPageKeepsTheCardsColours) {
    auto e = std::make_unique<testwiz::FakeEngine>();
    const std::string prog = testwiz::WizardFixture::MakeFolder("C:\\Velmora\\CAD Lumetra");
    e->candidates = {{plLumetra, prog}, {plBrenfold, "D:\\Design\\CAD Brenfold\\V3_I6x86\\"}};
    e->needsFdb = true;
    e->inStep = [&](const std::string& step) {
        if (step != "ExtractArchives") return;
        form->ProgressBarInstallMainProcess->SetValue(37);
        Shoot("wizard_dark_install.png");
        CheckCards();
    };
    Start(std::move(e));
    Shoot("wizard_dark_welcome.png");
    CheckCards();

    form->ButtonMkay->UserClick();
    ASSERT_EQ(form->ShownPage(), form->TabItem02ChoosePath);
    ASSERT_FALSE(form->TextBoxPathChooseManuallyPath->Enabled());
    Shoot("wizard_dark_path_programs.png");
    CheckCards();

    // The hand-picked folder: the tree is disabled, the box and the warning shown.
    form->RadioButtonChoosePathChooseManually->UserClick();
    form->TextBoxPathChooseManuallyPath->UserEdit("C:\\Users\\Public\\Documents\\Catalogues\\");
    plat::SetFolderBrowser([](const std::string&, const std::string&) { return std::string(); });  // cancelled
    form->ButtonChoosePathChooseManuallyBrowseClick(nullptr);
    ASSERT_FALSE(form->TreeViewPaths->Enabled());
    ASSERT_TRUE(form->TextChoosePathChooseManuallyWarning->Visible());
    Shoot("wizard_dark_path_manual.png");
    CheckCards();

    form->RadioButtonChoosePathRemainingOnes->UserClick();
    Read();
    form->ButtonMkay->UserClick();
    ASSERT_EQ(form->ShownPage(), form->TabItem05Final);
    Shoot("wizard_dark_final.png");
    CheckCards();
}

}  // namespace
