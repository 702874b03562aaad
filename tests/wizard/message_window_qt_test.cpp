// The message window as a real Qt window (offscreen): keyboard answers,
// placement on the owner, and screenshots of its three kinds in the build
// folder (message_question.png, message_details.png, message_notice.png).
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/qt/renderer.h"
#include "tests/platform/ui/qt_app.h"
#include "tests/platform/ui/qt_marks.h"
#include "tests/wizard/message_fixture.h"

using namespace plat::ui;

namespace {

// Joins a real owner form and the message window through one Qt renderer; the owner is shown
// before any test shows the message window, so the window can be placed on it.
struct QtMessageFixture : ::testing::Test {
    TGeneralMod mod{TGeneralMod::Bare{}};
    Form owner{"Owner"};
    std::unique_ptr<TFormMessage> form;
    std::unique_ptr<plat::ui::qt::Renderer> renderer;

    void SetUp() override {
        testwiz::FillTexts(mod);
        // A 660 by 516 borderless owner centred on the screen;
        // QuestionAnsweredWithReturnOnTheFocusButton compares the message window's centre with
        // this owner's geometry.
        owner.SetBounds(0, 0, 660, 516);
        owner.SetBorderless(true);
        owner.SetPosition(FormPosition::ScreenCenter);
        // The owner is passed in, which is what lets the message window be placed relative to it.
        form = std::make_unique<TFormMessage>(&owner);
        renderer = std::make_unique<plat::ui::qt::Renderer>();
        // Both forms need a bound widget; WhileShown and the tests look the message window and its
        // controls up through WidgetOf.
        renderer->Bind(owner);
        renderer->Bind(*form);
        owner.Show();
    }
    // Destroys the Qt widgets here, while the forms they were bound to still exist.
    void TearDown() override { renderer.reset(); }

    // Runs `user` inside the window's modal loop, once it is on screen.
    void WhileShown(std::function<void(QWidget* window)> user) {
        // A zero-delay single shot runs when the event loop next spins, which is the modal loop
        // the show call enters; it must therefore be armed before that call, as every test does.
        QTimer::singleShot(0, [this, user] {
            QWidget* window = renderer->WidgetOf(form.get());
            // If the window is never exposed the user's part is skipped, and the test's own
            // expectations then fail instead of the test hanging.
            if (window && QTest::qWaitForWindowExposed(window)) user(window);
            // Whatever happened, the modal loop must end.
            if (form->Visible()) form->Close();
        });
    }

    // Grabs the window's rendering and saves it under DBI_SHOT_DIR; a failed save fails the test
    // with the file name.
    void Shoot(QWidget* window, const char* name) {
        const QImage shot = window->grab().toImage();
        EXPECT_TRUE(shot.save(QString(DBI_SHOT_DIR) + "/" + name)) << name;
    }

    // The message text fits: no scroll bar needed.
    bool TextFits() {
        // The label sits in a viewport inside a scroll area, so its grandparent is the scroll
        // area; a vertical scroll bar whose maximum is 0 means the text needs no scrolling.
        QWidget* label = renderer->WidgetOf(form->TextMessage);
        auto* area = qobject_cast<QAbstractScrollArea*>(label->parentWidget()->parentWidget());
        // A missing scroll area counts as not fitting.
        return area && area->verticalScrollBar()->maximum() == 0;
    }
};

// Every kind opens with its focus button shown as the default button and
// with the focus frame, before any Tab; the other button shown has neither.
// In the picture (message_marked_<kind>_<scheme>.png) the marked button's
// frame is in the highlight's blue and the other's is not.
void ExpectTheFocusButtonMarked(QtMessageFixture& f, TGeneralMod& mod, const std::string& scheme) {
    using Pick = Button* TFormMessage::*;
    // One kind of window: how to show it, a member pointer to the button that must have both
    // default and focus, and the other shown button, if any.
    struct Kind {
        const char* name;
        std::function<void()> show;
        Pick marked;
        Pick other;  // null: none shown
    };
    // The kinds capture m and mod by reference; both outlive the loop.
    TFormMessage& m = *f.form;
    const Kind kinds[] = {
        {"question", [&] { m.AskQuestion(mod.UiTexts[242], false); }, &TFormMessage::ButtonNo,
         &TFormMessage::ButtonYes},
        {"details", [&] { m.AskWithDetails(testwiz::OverwriteQuestion(), testwiz::kOverwriteFooter, false); },
         &TFormMessage::ButtonNo, &TFormMessage::ButtonYes},
        {"notice", [&] { m.ShowNotice("The folder C:\\Velmora\\ does not exist."); }, &TFormMessage::ButtonOk, nullptr},
    };
    for (const Kind& k : kinds) {
        SCOPED_TRACE(k.name);
        f.WhileShown([&](QWidget* window) {
            // The member pointer lets one loop reach a different button of the same form for each
            // kind.
            auto* marked = qobject_cast<QPushButton*>(f.renderer->WidgetOf(m.*k.marked));
            ASSERT_NE(marked, nullptr);
            EXPECT_TRUE(marked->isDefault());
            EXPECT_TRUE(marked->hasFocus());
            // WA_KeyboardFocusChange is the attribute under which Qt draws the focus frame before
            // any Tab has been pressed.
            EXPECT_TRUE(window->testAttribute(Qt::WA_KeyboardFocusChange));
            const QImage shot = window->grab().toImage();
            EXPECT_TRUE(shot.save(QString(DBI_SHOT_DIR) + "/message_marked_" + k.name + "_" +
                                  QString::fromStdString(scheme) + ".png"));
            // Counts highlight-coloured pixels in the button's rectangle, mapped into window
            // coordinates; the marked button needs more than 100, the other fewer than 10.
            auto blue = [&](QWidget* b) {
                return testqt::HighlightPixels(shot, QRect(b->mapTo(window, QPoint()), b->size()));
            };
            EXPECT_GT(blue(marked), 100);
            if (k.other) {
                auto* other = qobject_cast<QPushButton*>(f.renderer->WidgetOf(m.*k.other));
                ASSERT_NE(other, nullptr);
                EXPECT_FALSE(other->isDefault());
                EXPECT_LT(blue(other), 10);
            }
            // Escape ends the modal loop so that k.show() returns; WhileShown would close the
            // window anyway if it were left open.
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        });
        // Blocks in the modal loop until the scheduled user part has closed the window.
        k.show();
        EXPECT_FALSE(m.Visible());
    }
}

TEST_F(QtMessageFixture, TheFocusButtonIsMarkedFromTheStart) { ExpectTheFocusButtonMarked(*this, mod, "standard"); }

// The same under a dark colour scheme.
struct QtMessageDark : QtMessageFixture {
    // Optional so the dark scheme is installed before the base SetUp creates any widget and
    // removed only after the base TearDown has destroyed them.
    std::optional<testqt::DarkScheme> scheme;
    void SetUp() override {
        scheme.emplace();
        QtMessageFixture::SetUp();
    }
    void TearDown() override {
        QtMessageFixture::TearDown();
        scheme.reset();
    }
};

TEST_F(QtMessageDark, TheFocusButtonIsMarkedFromTheStart) { ExpectTheFocusButtonMarked(*this, mod, "dark"); }

// The question defaults to yes here, so Return on the focused button must answer true; the text
// must fit without a scroll bar and the window must be centred on the owner.
TEST_F(QtMessageFixture, QuestionAnsweredWithReturnOnTheFocusButton) {
    bool fits = false, centred = false;
    WhileShown([&](QWidget* window) {
        fits = TextFits();
        const QRect ownerRect = renderer->WidgetOf(&owner)->geometry();
        auto centre = [](const QRect& r) { return QPointF(r.x() + r.width() / 2.0, r.y() + r.height() / 2.0); };
        // manhattanLength adds the absolute x and y differences, so the centres may differ by at
        // most one pixel in total, which leaves room for half-pixel rounding.
        centred = (centre(window->geometry()) - centre(ownerRect)).manhattanLength() <= 1.0;
        Shoot(window, "message_question.png");
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    });
    form->AskQuestion(mod.UiTexts[242], true);
    EXPECT_TRUE(form->Answer);
    EXPECT_TRUE(fits);
    EXPECT_TRUE(centred);
}

// With default no, the focused button is ButtonNo, captioned Cancel in this kind, so Return
// answers false.
TEST_F(QtMessageFixture, DetailsWithCancelFocusedAnswerNo) {
    bool fits = false;
    std::string focusedText;
    WhileShown([&](QWidget* window) {
        fits = TextFits();
        if (auto* b = qobject_cast<QAbstractButton*>(QApplication::focusWidget()))
            focusedText = b->text().toStdString();
        Shoot(window, "message_details.png");
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    });
    // Preset to true so a false afterwards shows that Return pressed Cancel.
    form->Answer = true;
    form->AskWithDetails(testwiz::OverwriteQuestion(), testwiz::kOverwriteFooter, false);
    EXPECT_FALSE(form->Answer);
    EXPECT_EQ(focusedText, "Cancel");
    EXPECT_TRUE(fits);
}

// A mouse click on OK closes the notice; then Escape on a question whose default is yes must still
// answer false.
TEST_F(QtMessageFixture, NoticeClosesWithOkAndEscapeAnswersNo) {
    WhileShown([&](QWidget* window) {
        Shoot(window, "message_notice.png");
        QTest::mouseClick(renderer->WidgetOf(form->ButtonOk), Qt::LeftButton);
    });
    form->ShowNotice("The installer could not write to the folder C:\\Program Files (x86)\\Velmora\\CAD Lumetra\\.");
    EXPECT_FALSE(form->Visible());

    WhileShown([&](QWidget*) { QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape); });
    form->AskQuestion(mod.UiTexts[242], true);
    EXPECT_FALSE(form->Answer);
}

// A notice naming a path with a 170-character folder name shows every
// character: the path wraps inside the window, none runs past its edge.
TEST_F(QtMessageFixture, NoticeWithAVeryLongFolderNameShowsEveryCharacter) {
    // Repeats the phrase until it reaches at least 170 characters, then cuts it to exactly 170.
    std::string folder;
    while (folder.size() < 170) folder += "Einbaugeraete_Kollektion_";
    folder.resize(170);
    const std::string text = "The directory /home/ala/.local/share/dbinstall/" + folder +
                             "/lib cannot be created or written to (a file stands where a directory belongs).";
    std::string shown;
    int laidWidth = -1, labelWidth = 0;
    bool inside = false;
    WhileShown([&](QWidget* window) {
        auto* label = qobject_cast<QLabel*>(renderer->WidgetOf(form->TextMessage));
        if (!label) return;
        QString plain = label->text();
        // Zero-width spaces are removed before the comparison, so the label may carry them as
        // break points without changing the characters the user sees.
        plain.remove(QChar(0x200B));
        shown = plain.toStdString();
        const QFontMetrics fm(label->font());
        // Lays out the label's own text with word wrap in the label's width and a practically
        // unbounded height; a layout no wider than the label means no line runs past it.
        laidWidth = fm.boundingRect(QRect(0, 0, label->width(), 1 << 20), Qt::TextWordWrap, label->text()).width();
        labelWidth = label->width();
        // Its visible part: the label as far as its scroll area shows it.
        QWidget* viewport = label->parentWidget();
        const QRect inWindow(viewport->mapTo(window, QPoint()), viewport->size());
        // The viewport must lie wholly inside the window, and the label must start at or after the
        // viewport's left edge and be no wider than it, so nothing is cut off to the side.
        inside = window->rect().contains(inWindow) && label->x() >= 0 && label->width() <= viewport->width();
        Shoot(window, "message_long_folder.png");
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    });
    form->ShowNotice(text);
    EXPECT_EQ(shown, text);
    EXPECT_GE(laidWidth, 0);
    EXPECT_LE(laidWidth, labelWidth);
    EXPECT_TRUE(inside);
}

// Tab and Backtab go from button to button only; Space and Return act on
// the button Tab reached.
TEST_F(QtMessageFixture, TabStopsOnlyAtTheButtons) {
    // stops holds the focused button's caption after each of two Tabs and then each of two
    // Backtabs; press is the key sent after one more Tab; answer is its expected result.
    struct Case {
        const char* name;
        std::function<void()> show;
        std::vector<std::string> stops;  // focus after each Tab, then each Backtab
        Qt::Key press;
        bool answer;
    };
    // With two buttons, two Tabs or two Backtabs bring the focus back where it began, and no stop
    // may fall on a label; question starts on Yes, details on Cancel, a notice stays on OK.
    const std::vector<Case> cases = {
        {"question",
         [this] { form->AskQuestion(mod.UiTexts[242], true); },
         {"No", "Yes", "No", "Yes"},
         Qt::Key_Space,
         false},
        {"details",
         [this] { form->AskWithDetails(testwiz::OverwriteQuestion(), testwiz::kOverwriteFooter, false); },
         {"OK", "Cancel", "OK", "Cancel"},
         Qt::Key_Return,
         true},
        {"notice",
         [this] { form->ShowNotice("The folder C:\\Velmora\\ does not exist."); },
         {"OK", "OK", "OK", "OK"},
         Qt::Key_Space,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> stops;
        WhileShown([&](QWidget*) {
            auto focusedButton = [] {
                auto* b = qobject_cast<QAbstractButton*>(QApplication::focusWidget());
                return b ? b->text().toStdString() : std::string("(not a button)");
            };
            for (int i = 0; i < 2; ++i) {
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
                stops.push_back(focusedButton());
            }
            for (int i = 0; i < 2; ++i) {
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
                stops.push_back(focusedButton());
            }
            // This Tab leaves the focus on the other button than the default, so press shows that
            // the key acts on the button Tab reached: No gives false, OK gives true.
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QTest::keyClick(QApplication::focusWidget(), c.press);
        });
        // Preset to the opposite of the expected answer, so an unchanged Answer fails.
        form->Answer = !c.answer;
        c.show();
        EXPECT_EQ(stops, c.stops);
        EXPECT_FALSE(form->Visible());
        // A notice leaves Answer as it was, so only the question and details kinds are checked.
        if (std::string(c.name) != "notice") {
            EXPECT_EQ(form->Answer, c.answer);
        }
    }
}

}  // namespace
