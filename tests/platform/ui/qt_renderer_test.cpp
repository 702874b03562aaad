// The Qt renderer with real widgets on the offscreen platform.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QStackedWidget>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/app/app.h"
#include "platform/app/shell.h"
#include "platform/ui/model.h"
#include "platform/ui/qt/renderer.h"
#include "tests/platform/ui/qt_app.h"

using namespace plat::ui;
namespace uq = plat::ui::qt;

namespace {

std::string S(const QString& s) { return s.toStdString(); }

// A form with one component of every kind.
struct EveryKind {
    Form form{"Every"};
    Panel* panel = form.Add<Panel>("Panel");
    TabControl* tabs = form.Add<TabControl>("Tabs");
    TabItem* page1 = form.Add<TabItem>("Page1", tabs);
    TabItem* page2 = form.Add<TabItem>("Page2", tabs);
    Text* text = form.Add<Text>("Text", page1);
    Button* button = form.Add<Button>("Button", page1);
    RadioButton* radioA = form.Add<RadioButton>("RadioA", page1);
    RadioButton* radioB = form.Add<RadioButton>("RadioB", page1);
    CheckBox* check = form.Add<CheckBox>("Check", page1);
    TreeView* tree = form.Add<TreeView>("Tree", page1);
    TextBox* box = form.Add<TextBox>("Box", page1);
    Image* image = form.Add<Image>("Image", page2);
    ProgressBar* bar = form.Add<ProgressBar>("Bar", page2);
    RichEdit* rich = form.Add<RichEdit>("Rich", page2);
    Timer* timer = form.Add<Timer>("Timer");

    EveryKind() {
        form.SetBounds(0, 0, 400, 400);
        panel->SetBounds(0, 0, 400, 30);
        tabs->SetBounds(0, 30, 400, 370);
        text->SetBounds(10, 10, 200, 20);
        button->SetBounds(10, 40, 100, 26);
        radioA->SetBounds(10, 70, 100, 20);
        radioB->SetBounds(120, 70, 100, 20);
        check->SetBounds(10, 100, 100, 20);
        tree->SetBounds(10, 130, 200, 100);
        box->SetBounds(10, 240, 200, 24);
        image->SetBounds(10, 10, 64, 64);
        bar->SetBounds(10, 100, 200, 20);
        rich->SetBounds(10, 130, 200, 100);
        radioA->SetGroupName("g");
        radioB->SetGroupName("g");
        tree->AddItem("one");
        tree->AddItem("two");
    }
};

// What a widget shows, read back from Qt, per kind.
struct Shown {
    std::string text;
    bool visible;
    bool enabled;
    int value;  // checked state, progress position, page index, item count...
};

Shown Read(const Component* c, QWidget* w) {
    Shown s{"", !w->isHidden(), w->isEnabled(), 0};
    if (auto* l = qobject_cast<QLabel*>(w)) s.text = S(l->text());
    if (auto* b = qobject_cast<QAbstractButton*>(w)) {
        s.text = S(b->text());
        s.value = b->isChecked();
    }
    if (auto* e = qobject_cast<QLineEdit*>(w)) s.text = S(e->text());
    if (auto* e = qobject_cast<QPlainTextEdit*>(w)) s.text = S(e->toPlainText());
    if (auto* p = qobject_cast<QProgressBar*>(w)) s.value = p->value();
    if (auto* st = qobject_cast<QStackedWidget*>(w)) s.value = st->currentIndex();
    if (auto* t = qobject_cast<QTreeWidget*>(w)) {
        s.value = t->topLevelItemCount();
        for (int i = 0; i < t->topLevelItemCount(); ++i)
            s.text += S(t->topLevelItem(i)->text(0)) + (t->topLevelItem(i)->checkState(0) == Qt::Checked ? "+;" : ";");
    }
    (void)c;
    return s;
}

struct QtFixture : ::testing::Test {
    EveryKind k;
    uq::Renderer renderer;           // after the form: released first
    std::vector<std::string> shown;  // message boxes

    void SetUp() override {
        plat::SetMessageBoxHandler(
            [this](std::string_view, std::string_view text, plat::MessageBoxKind) { shown.emplace_back(text); });
    }
    void TearDown() override { plat::SetMessageBoxHandler(nullptr); }
    QWidget* W(const Component* c) { return renderer.WidgetOf(c); }
};

TEST_F(QtFixture, EveryWidgetMirrorsItsComponent) {
    renderer.Bind(k.form);
    k.text->SetText("Hello");
    k.button->SetText("Next");
    k.radioA->SetText("A");
    k.radioB->SetText("B");
    k.radioB->SetIsChecked(true);
    k.check->SetText("Accept");
    k.check->SetIsChecked(true);
    k.tree->ItemByIndex(1)->SetIsChecked(true);
    k.box->SetText("C:\\CAD");
    k.rich->SetText("licence");
    k.bar->SetMax(3e9f);
    k.bar->SetValue(1.5e9f);
    k.tabs->SetTabIndex(1);
    k.button->SetEnabled(false);
    k.check->SetVisible(false);
    k.text->SetVisible(false);

    struct Expect {
        Component* c;
        Shown s;
    };
    const Expect expected[] = {
        {k.text, {"Hello", false, true, 0}},   {k.button, {"Next", true, false, 0}},
        {k.radioA, {"A", true, true, 0}},      {k.radioB, {"B", true, true, 1}},
        {k.check, {"Accept", false, true, 1}}, {k.tree, {"one;two+;", true, true, 2}},
        {k.box, {"C:\\CAD", true, true, 0}},   {k.rich, {"licence", true, true, 0}},
        {k.bar, {"", true, true, 5000}},       {k.tabs, {"", true, true, 1}},
        {k.panel, {"", true, true, 0}},        {k.image, {"", true, true, 0}},
    };
    for (const Expect& e : expected) {
        QWidget* w = W(e.c);
        ASSERT_NE(w, nullptr) << e.c->Name;
        const Shown s = Read(e.c, w);
        EXPECT_EQ(s.text, e.s.text) << e.c->Name;
        EXPECT_EQ(s.visible, e.s.visible) << e.c->Name;
        EXPECT_EQ(s.enabled, e.s.enabled) << e.c->Name;
        EXPECT_EQ(s.value, e.s.value) << e.c->Name;
    }
    EXPECT_EQ(W(k.timer), nullptr);

    // Value above a lowered Max: the bar is full, the value reads as stored.
    k.bar->SetMax(100);
    k.bar->SetValue(100);
    k.bar->SetMax(1);
    EXPECT_EQ(static_cast<QProgressBar*>(W(k.bar))->value(), 10000);
    EXPECT_EQ(k.bar->Value(), 100.0f);
}

// A word wider than its box wraps inside the word; texts whose words fit
// are shown as they are; the measured height is the shown one.
TEST_F(QtFixture, WordsWiderThanTheBoxWrapInsideTheWord) {
    renderer.Bind(k.form);
    k.text->SetBounds(10, 10, 120, 200);
    k.text->SetWordWrap(true);
    const std::string fitting = "Brenfold Classic household appliances";
    const std::string longName = "C:\\Program Files (x86)\\Velmora\\Kuchenkollektion_Einbaugerate_2025\\";
    const std::string cyrillic = "ВстроеннаяБытоваяТехникаИКухонныеСтолешницы";
    for (const std::string& t : {fitting, longName, cyrillic}) {
        SCOPED_TRACE(t);
        k.text->SetText(t);
        auto* label = qobject_cast<QLabel*>(W(k.text));
        ASSERT_NE(label, nullptr);
        const QFontMetrics fm(label->font());
        const QRect laid = fm.boundingRect(QRect(0, 0, label->width(), 1 << 20), Qt::TextWordWrap, label->text());
        EXPECT_LE(laid.width(), label->width());
        QString plain = label->text();
        plain.remove(QChar(0x200B));
        EXPECT_EQ(S(plain), t);
        if (t == fitting) {
            EXPECT_EQ(S(label->text()), t);
        }
        EXPECT_EQ(static_cast<int>(MeasureTextHeight(t, k.text->GetFont(), 120)), laid.height());
    }
}

// The standard message box wraps a path with a very long folder name
// anywhere and cuts no character of it; a text whose words fit stays as it
// is.
TEST_F(QtFixture, MessageBoxWrapsALongPathAndCutsNothing) {
    std::string folder;
    while (folder.size() < 170) folder += "Einbaugeraete_Kollektion_";
    folder.resize(170);
    const std::string longPath = "The directory /home/ala/.local/share/dbinstall/" + folder +
                                 "/lib cannot be created or written to (a file stands where a directory belongs).";
    const std::string fitting = "Another copy of the installer is already working in this Windows installation.";
    for (const std::string& text : {longPath, fitting}) {
        SCOPED_TRACE(text);
        const std::unique_ptr<QMessageBox> box =
            uq::MakeMessageBox("Notice", text, plat::MessageBoxKind::Warning, nullptr);
        box->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(box.get()));
        auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
        ASSERT_NE(label, nullptr);
        QString plain = label->text();
        plain.remove(QChar(0x200B));
        EXPECT_EQ(S(plain), text);
        if (text == fitting) EXPECT_EQ(S(label->text()), text);
        // Every line within the label, the label within the box.
        const QFontMetrics fm(label->font());
        const QRect laid = fm.boundingRect(label->contentsRect(), Qt::TextWordWrap, label->text());
        EXPECT_LE(laid.width(), label->contentsRect().width());
        EXPECT_LE(laid.height(), label->contentsRect().height());
        EXPECT_TRUE(box->rect().contains(QRect(label->mapTo(box.get(), QPoint()), label->size())));
        box->close();
    }
}

// A shown bar takes its new positions along with the window's next paint
// instead of painting itself at every change; the last one is painted.
TEST_F(QtFixture, ShownBarPaintsItsPositionWithTheWindow) {
    QWidget* window = renderer.Bind(k.form);
    k.tabs->SetTabIndex(1);
    k.form.Show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    QCoreApplication::processEvents();
    struct Paints : QObject {
        int n = 0;
        bool eventFilter(QObject*, QEvent* e) override {
            if (e->type() == QEvent::Paint) ++n;
            return false;
        }
    } paints;
    auto* bar = static_cast<QProgressBar*>(W(k.bar));
    bar->installEventFilter(&paints);
    k.bar->SetMax(1000);
    for (int v = 1; v <= 1000; ++v) k.bar->SetValue(static_cast<float>(v));
    EXPECT_EQ(paints.n, 0);
    window->repaint();
    EXPECT_GE(paints.n, 1);
    EXPECT_EQ(bar->value(), 10000);
    bar->removeEventFilter(&paints);
}

// A read-only text holder: not editable, but its text can be selected and
// copied whole; a path wider than the box wraps without a character lost.
TEST_F(QtFixture, ReadOnlyTextCanBeSelectedAndCopied) {
    renderer.Bind(k.form);
    k.tabs->SetTabIndex(1);
    const std::string path = "/home/user/.wine/drive_c/Program Files (x86)/Velmora/CAD Lumetra/Materialy/" +
                             std::string(120, 'x') + "/tex/granite.jpg";
    k.rich->SetText("Path: " + path + "\nCause: there is no space left on the disk");
    auto* edit = qobject_cast<QPlainTextEdit*>(W(k.rich));
    ASSERT_NE(edit, nullptr);
    EXPECT_TRUE(edit->isReadOnly());
    EXPECT_TRUE(edit->textInteractionFlags() & Qt::TextSelectableByMouse);
    EXPECT_TRUE(edit->textInteractionFlags() & Qt::TextSelectableByKeyboard);
    EXPECT_EQ(edit->wordWrapMode(), QTextOption::WrapAtWordBoundaryOrAnywhere);
    edit->selectAll();
    edit->copy();
    EXPECT_EQ(S(QApplication::clipboard()->text()), k.rich->GetText());
    QTest::keyClick(edit, Qt::Key_A);
    EXPECT_EQ(S(edit->toPlainText()), k.rich->GetText());
}

TEST_F(QtFixture, RealClicksReachTheModel) {
    QWidget* window = renderer.Bind(k.form);
    k.form.Show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));

    std::vector<std::string> events;
    k.button->OnClick = [&](Component* s) { events.push_back("click:" + s->Name); };
    QTest::mouseClick(W(k.button), Qt::LeftButton);
    k.button->SetEnabled(false);
    QTest::mouseClick(W(k.button), Qt::LeftButton);  // ignored
    EXPECT_EQ(events, (std::vector<std::string>{"click:Button"}));

    // Radio buttons and check boxes take clicks on their indicator.
    const QPoint indicator(6, 10);
    k.radioA->SetIsChecked(true);
    QTest::mouseClick(W(k.radioB), Qt::LeftButton, {}, indicator);
    EXPECT_TRUE(k.radioB->IsChecked());
    EXPECT_FALSE(k.radioA->IsChecked());
    EXPECT_FALSE(static_cast<QRadioButton*>(W(k.radioA))->isChecked());
    QTest::mouseClick(W(k.radioB), Qt::LeftButton, {}, indicator);  // stays checked, widget too
    EXPECT_TRUE(static_cast<QRadioButton*>(W(k.radioB))->isChecked());

    QTest::mouseClick(W(k.check), Qt::LeftButton, {}, indicator);
    EXPECT_TRUE(k.check->IsChecked());

    // Tree: a click on the text selects and reports; a tick reports the item.
    auto* tw = static_cast<QTreeWidget*>(W(k.tree));
    k.tree->OnClick = [&](Component*) { events.push_back("tree"); };
    k.tree->OnChangeCheck = [&](TreeViewItem* i) { events.push_back("tick:" + i->GetText()); };
    events.clear();
    const QRect r = tw->visualItemRect(tw->topLevelItem(1));
    QTest::mouseClick(tw->viewport(), Qt::LeftButton, {}, QPoint(r.right() - 5, r.center().y()));
    EXPECT_EQ(k.tree->Selected(), k.tree->ItemByIndex(1));
    tw->topLevelItem(0)->setCheckState(0, Qt::Checked);  // as Space does
    EXPECT_TRUE(k.tree->ItemByIndex(0)->IsChecked());
    EXPECT_EQ(events, (std::vector<std::string>{"tree", "tick:one"}));

    QTest::keyClicks(W(k.box), "D:\\x");
    EXPECT_EQ(k.box->GetText(), "D:\\x");
}

TEST_F(QtFixture, ExceptionFromAHandlerIsShownAndTheProgramGoesOn) {
    QWidget* window = renderer.Bind(k.form);
    k.form.Show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    int clicks = 0;
    k.button->OnClick = [&](Component*) {
        if (++clicks == 1) throw std::runtime_error("cannot write C:\\x");
    };
    // The application words it; the exception's text is not the user's.
    plat::SetExceptionWording([](const std::exception&) { return std::string("Nie udało się zapisać."); });
    QTest::mouseClick(W(k.button), Qt::LeftButton);
    QTest::mouseClick(W(k.button), Qt::LeftButton);
    plat::SetExceptionWording(nullptr);
    EXPECT_EQ(shown, (std::vector<std::string>{"Nie udało się zapisać."}));
    EXPECT_EQ(clicks, 2);
}

TEST_F(QtFixture, ReturnActivatesTheDefaultButtonAndEscapeAsksToClose) {
    QWidget* window = renderer.Bind(k.form);
    k.form.Show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    std::vector<std::string> events;
    k.button->OnClick = [&](Component*) { events.push_back("default"); };
    k.form.SetDefaultButton(k.button);
    k.form.OnCloseQuery = [&](Component*, bool& canClose) {
        events.push_back("query");
        canClose = false;
    };
    k.form.SetFocused(k.box);
    QTest::keyClick(W(k.box), Qt::Key_Return);
    k.button->SetVisible(false);
    QTest::keyClick(W(k.box), Qt::Key_Return);  // hidden default: nothing
    QTest::keyClick(W(k.box), Qt::Key_Escape);
    EXPECT_EQ(events, (std::vector<std::string>{"default", "query"}));
    EXPECT_TRUE(k.form.Visible());
    EXPECT_TRUE(window->isVisible());
}

// Return presses the button that Tab or a click put the focus on. When Qt
// moves the focus on its own (the focused default button disabled), Return
// goes by the default button, never to the one Qt chose; enabled again, the
// default button has the focus back.
TEST_F(QtFixture, ReturnFollowsTheUsersFocusNotTheToolkits) {
    Form form("Bar");
    form.SetBounds(0, 0, 300, 60);
    auto* cancel = form.Add<Button>("Cancel");
    auto* next = form.Add<Button>("Next");
    cancel->SetBounds(10, 10, 100, 26);
    next->SetBounds(190, 10, 100, 26);
    std::string pressed;
    cancel->OnClick = [&](Component*) { pressed += "cancel;"; };
    next->OnClick = [&](Component*) { pressed += "next;"; };
    form.SetDefaultButton(next);
    form.SetFocused(next);
    QWidget* window = renderer.Bind(form);
    form.Show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    auto press = [](Qt::Key key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        QTest::keyClick(QApplication::focusWidget(), key, mods);
    };

    press(Qt::Key_Return);
    press(Qt::Key_Backtab, Qt::ShiftModifier);  // to Cancel
    EXPECT_EQ(form.Focused(), cancel);
    EXPECT_TRUE(form.FocusedByUser());
    press(Qt::Key_Return);
    QTest::mouseClick(W(next), Qt::LeftButton);
    press(Qt::Key_Return);
    EXPECT_EQ(pressed, "next;cancel;next;next;");

    pressed.clear();
    next->SetEnabled(false);  // Qt moves the focus to Cancel
    EXPECT_EQ(QApplication::focusWidget(), W(cancel));
    EXPECT_EQ(form.Focused(), cancel);
    EXPECT_FALSE(form.FocusedByUser());
    press(Qt::Key_Return);
    EXPECT_EQ(pressed, "");
    next->SetEnabled(true);
    EXPECT_EQ(QApplication::focusWidget(), W(next));
    press(Qt::Key_Return);
    press(Qt::Key_Space);
    EXPECT_EQ(pressed, "next;next;");

    // A held Return is one press: its repeats pass nothing.
    QKeyEvent repeat(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, "\r", /*autorep=*/true);
    QApplication::sendEvent(QApplication::focusWidget(), &repeat);
    EXPECT_EQ(pressed, "next;next;");
}

// A held key that presses (Return, Space, Escape) is one press, also where
// only its time tells its repeats: the X server's repeat is a release and a
// press of the same time, which Qt marks only when both are already queued.
// A press at a time of its own is a new one, and so is a quick second press
// that falls on its release's millisecond.
TEST_F(QtFixture, HeldKeyIsOnePressWhateverQtMarks) {
    Form form("Bar");
    form.SetBounds(0, 0, 300, 60);
    auto* next = form.Add<Button>("Next");
    next->SetBounds(190, 10, 100, 26);
    int presses = 0;
    next->OnClick = [&](Component*) { ++presses; };
    form.OnCloseQuery = [&](Component*, bool& canClose) {
        ++presses;
        canClose = false;
    };
    form.SetDefaultButton(next);
    form.SetFocused(next);
    QWidget* window = renderer.Bind(form);
    form.Show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    auto send = [](QEvent::Type type, Qt::Key key, quint64 time, bool marked = false) {
        const QString text = key == Qt::Key_Space ? " " : key == Qt::Key_Escape ? QString(QChar(27)) : "\r";
        QKeyEvent e(type, key, Qt::NoModifier, text, marked);
        e.setTimestamp(time);
        QApplication::sendEvent(QApplication::focusWidget(), &e);
    };
    for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Space, Qt::Key_Escape}) {
        SCOPED_TRACE(key);
        presses = 0;
        const quint64 t = 10000u * static_cast<quint64>(key & 0xFF);
        send(QEvent::KeyPress, key, t);
        for (quint64 at = t + 660; at < t + 800; at += 40) {  // repeats, Qt's mark missed
            send(QEvent::KeyRelease, key, at);
            send(QEvent::KeyPress, key, at);
        }
        send(QEvent::KeyRelease, key, t + 820, true);  // and one it marked
        send(QEvent::KeyPress, key, t + 820, true);
        send(QEvent::KeyRelease, key, t + 900);
        EXPECT_EQ(presses, 1);
        send(QEvent::KeyPress, key, t + 1500);  // pressed anew
        send(QEvent::KeyRelease, key, t + 1600);
        EXPECT_EQ(presses, 2);
        // Pressed again on the very millisecond of a quick release.
        send(QEvent::KeyPress, key, t + 2000);
        send(QEvent::KeyRelease, key, t + 2040);
        send(QEvent::KeyPress, key, t + 2040);
        send(QEvent::KeyRelease, key, t + 2080);
        EXPECT_EQ(presses, 4);
    }
}

// A window keeps within the available area of its screen: one whose layout
// would not fit is scaled down as a whole (its last button still inside,
// and still taking clicks) and centred; one centred on an owner near the
// screen's edge is moved in. A window that fits keeps its size.
TEST_F(QtFixture, WindowsKeepWithinTheirScreen) {
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    Form big("Big");
    big.SetBorderless(true);
    big.SetPosition(FormPosition::ScreenCenter);
    big.SetBounds(0, 0, area.width() * 1.5f, area.height() * 1.25f);
    auto* last = big.Add<Button>("Last");
    last->SetBounds(big.Width() - 120, big.Height() - 40, 112, 28);
    int clicks = 0;
    last->OnClick = [&](Component*) { ++clicks; };
    QWidget* window = renderer.Bind(big);
    big.Show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    EXPECT_TRUE(area.contains(window->geometry()))
        << window->geometry().x() << "," << window->geometry().y() << " " << window->width() << "x" << window->height();
    EXPECT_EQ(window->width(), area.width());  // the width was the larger excess
    EXPECT_NEAR(window->geometry().center().x(), area.center().x(), 1);
    EXPECT_NEAR(window->geometry().center().y(), area.center().y(), 1);
    EXPECT_TRUE(window->rect().contains(W(last)->geometry())) << W(last)->x() << "," << W(last)->y();
    QTest::mouseClick(W(last), Qt::LeftButton);
    EXPECT_EQ(clicks, 1);

    Form owner("Owner"), message("Message");
    owner.SetBorderless(true);
    owner.SetBounds(0, 0, 200, 100);
    message.SetBorderless(true);
    message.SetPosition(FormPosition::OwnerCenter);
    message.SetCenterOn(&owner);
    message.SetBounds(0, 0, 390, 222);
    owner.SetBounds(area.right() - 150, area.bottom() - 50, 200, 100);  // half off the screen
    QWidget* ownerWindow = renderer.Bind(owner);
    owner.Show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(ownerWindow));
    QWidget* messageWindow = renderer.Bind(message);
    message.Show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(messageWindow));
    EXPECT_EQ(messageWindow->size(), QSize(390, 222));
    EXPECT_TRUE(area.contains(messageWindow->geometry()));
}

// The button Return would press is the one Qt shows as the default, from
// the start and wherever the user's focus takes it; the focus frame shows
// from the start too (Qt draws it only after Tab unless told).
TEST_F(QtFixture, TheButtonReturnPressesIsShownAsTheDefault) {
    Form form("Bar");
    form.SetBounds(0, 0, 300, 60);
    auto* cancel = form.Add<Button>("Cancel");
    auto* next = form.Add<Button>("Next");
    auto* box = form.Add<TextBox>("Box");
    cancel->SetBounds(10, 10, 100, 26);
    next->SetBounds(190, 10, 100, 26);
    box->SetBounds(120, 10, 60, 26);
    form.SetDefaultButton(next);
    form.SetFocused(next);
    QWidget* window = renderer.Bind(form);
    form.Show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    auto marked = [&] {
        std::string s;
        for (Button* b : {cancel, next})
            if (static_cast<QPushButton*>(W(b))->isDefault()) s += b->Name + ";";
        return s;
    };
    EXPECT_EQ(marked(), "Next;");
    EXPECT_TRUE(W(next)->hasFocus());
    EXPECT_TRUE(window->testAttribute(Qt::WA_KeyboardFocusChange));

    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
    ASSERT_EQ(form.Focused(), cancel);
    EXPECT_EQ(marked(), "Cancel;");
    QTest::mouseClick(W(box), Qt::LeftButton);  // no button: the default again
    EXPECT_EQ(marked(), "Next;");
    form.UserFocus(cancel);
    EXPECT_EQ(marked(), "Cancel;");
    cancel->SetVisible(false);
    EXPECT_EQ(marked(), "Next;");
    form.SetDefaultButton(nullptr);
    EXPECT_EQ(marked(), "");
}

// A modal show runs a nested loop in which timers tick.
TEST_F(QtFixture, ModalShowKeepsTimersTicking) {
    Form dialog("Dialog");
    dialog.SetBounds(0, 0, 200, 100);
    std::vector<std::string> ticks;
    k.timer->SetInterval(5);
    k.timer->OnTimer = [&](Component*) {
        ticks.push_back("tick");
        if (ticks.size() == 3) dialog.Close();
    };
    k.timer->SetEnabled(true);
    // Safety net: a broken loop must not hang the run.
    QObject scope;  // cancels the net when the test ends
    QTimer::singleShot(20000, &scope, [&] { dialog.Close(); });
    dialog.ShowModal();
    k.timer->SetEnabled(false);
    EXPECT_EQ(ticks, (std::vector<std::string>{"tick", "tick", "tick"}));
    EXPECT_FALSE(dialog.Visible());
}

// The exit seam's type crosses no Qt frame: it ends the nested loops and
// comes out of the outermost modal show on our side.
TEST_F(QtFixture, ExitFromNestedModalLoopsUnwindsOnOurSide) {
    plat::SetExitThrows(true);
    Form outer("Outer"), inner("Inner");
    outer.SetBounds(0, 0, 300, 200);
    inner.SetBounds(0, 0, 200, 100);
    auto* open = outer.Add<Button>("Open");
    auto* quit = inner.Add<Button>("Quit");
    open->SetBounds(10, 10, 80, 26);
    quit->SetBounds(10, 10, 80, 26);
    open->OnClick = [&](Component*) { inner.ShowModal(); };
    quit->OnClick = [](Component*) { plat::ExitProcess(2); };
    renderer.Bind(outer);
    renderer.Bind(inner);
    bool innerShown = false;
    // Queued before the click, so the inner loop that the click opens runs
    // it: the order does not hang on timing.
    QTimer::singleShot(0, [&] {
        QTimer::singleShot(0, [&] {
            innerShown = inner.IsModal();
            QTest::mouseClick(renderer.WidgetOf(quit), Qt::LeftButton);
        });
        QTest::mouseClick(renderer.WidgetOf(open), Qt::LeftButton);
    });
    int code = -1;
    try {
        outer.ShowModal();
    } catch (const plat::ProcessExit& e) {
        code = e.code;
    }
    plat::SetExitThrows(false);
    EXPECT_TRUE(innerShown);
    EXPECT_EQ(code, 2);
    EXPECT_FALSE(inner.Visible());
    EXPECT_FALSE(outer.Visible());

    // Later loops run normally.
    QTimer::singleShot(0, [&] { outer.Close(); });
    outer.ShowModal();
    EXPECT_FALSE(outer.Visible());
}

// Minimised by the model, restored by the window manager (the window's own
// state change): the model follows, and a later change of the form (a
// click that moves the focus) leaves the window restored.
TEST_F(QtFixture, WindowRestoredByTheWindowManagerStaysRestored) {
    QWidget* window = renderer.Bind(k.form);
    k.form.Show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    k.form.Minimize();
    ASSERT_TRUE(window->isMinimized());
    window->setWindowState(window->windowState() & ~Qt::WindowMinimized);  // as the window manager does
    EXPECT_EQ(k.form.State(), WindowState::Normal);
    k.form.SetFocused(k.box);
    k.form.SetFocused(k.button);
    EXPECT_FALSE(window->isMinimized());
    window->setWindowState(Qt::WindowMaximized);
    EXPECT_EQ(k.form.State(), WindowState::Maximized);
    k.form.Minimize();
    EXPECT_TRUE(window->isMinimized());
    k.form.Restore();
    EXPECT_FALSE(window->isMinimized());
}

// The application's title is what the window system shows for the program
// (and for a window without a caption of its own).
TEST_F(QtFixture, ApplicationTitleIsTheDisplayName) {
    QWidget* window = renderer.Bind(k.form);
    k.form.SetCaption("");
    plat::SetApplicationTitle("The installation of the databases");
    EXPECT_EQ(S(QGuiApplication::applicationDisplayName()), "The installation of the databases");
    EXPECT_EQ(S(window->windowTitle()), "The installation of the databases");
    k.form.SetCaption("Every kind");
    EXPECT_EQ(S(window->windowTitle()), "Every kind");
    plat::SetApplicationTitle("");
}

TEST_F(QtFixture, PumpSeamRunsQueuedWork) {
    bool ran = false;
    QTimer::singleShot(0, [&] { ran = true; });
    plat::ProcessMessages();
    EXPECT_TRUE(ran);
}

}  // namespace
