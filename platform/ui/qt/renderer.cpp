#include "platform/ui/qt/renderer.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QDialog>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QFocusEvent>
#include <QFontMetrics>
#include <QGraphicsOpacityEffect>
#include <QIcon>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QTextOption>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QStackedWidget>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStylePainter>
#include <QTextBoundaryFinder>
#include <QTimer>
#include <QTreeWidget>
#include <QUrl>

#include <cmath>
#include <cstdio>
#include <map>
#include <optional>
#include <vector>

#include "platform/app/app.h"
#include "platform/app/shell.h"
#include "platform/ui/model.h"
#include "platform/ui/qt/automation.h"

namespace plat::ui::qt {

namespace {

QString Q(const std::string& s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

std::string S(const QString& s) {
    const QByteArray b = s.toUtf8();
    return std::string(b.constData(), static_cast<size_t>(b.size()));
}

int Px(float v) { return static_cast<int>(std::lround(v)); }

QString Css(Argb c) { return Q(FormatArgb(c)); }

// A picture decoded; a null pixmap for an empty or undecodable one.
QPixmap PixmapOf(const Picture& picture) {
    QPixmap pixmap;
    if (!picture.Empty())
        pixmap.loadFromData(reinterpret_cast<const uchar*>(picture.Bytes().data()),
                            static_cast<uint>(picture.Bytes().size()));
    return pixmap;
}

// A picture as a window icon; no icon for an empty or undecodable one.
QIcon IconOf(const Picture& picture) {
    const QPixmap pixmap = PixmapOf(picture);
    return pixmap.isNull() ? QIcon() : QIcon(pixmap);
}

// The colours of a surface that keeps its own look under any system palette:
// its fill behind, black text and white fields on a light fill (the reverse
// on a dark one), disabled text grey but readable. Every role is set, so the
// system's palette shows through nowhere; Qt hands it on to the widgets inside.
QPalette OwnPalette(Argb fill) {
    const QColor window = QColor::fromRgb(fill);
    QPalette p(window.darker(106), window);
    // The roles that constructor leaves to the system.
    const QColor blue(0x2F, 0x6D, 0xB5);  // white text on it reads at 5:1
    p.setColor(QPalette::Highlight, blue);
    p.setColor(QPalette::HighlightedText, Qt::white);
    p.setColor(QPalette::Link, blue);
    p.setColor(QPalette::LinkVisited, QColor(0x6A, 0x3D, 0x9A));
    return p;
}

// Qt wraps plain text between words only, so a word wider than the line runs
// past the edge of its box. Such a word gets a zero-width space after each of
// its characters and wraps where the line ends; other words keep their place.
QString BreakLongWords(const QString& text, const QFont& font, int width) {
    if (width <= 0) return text;
    const QFontMetrics fm(font);
    QString out;
    out.reserve(text.size());
    qsizetype i = 0;
    while (i < text.size()) {
        qsizetype end = i;
        while (end < text.size() && !text.at(end).isSpace()) ++end;
        if (end == i) {
            out += text.at(i++);
            continue;
        }
        const QString word = text.mid(i, end - i);
        if (fm.horizontalAdvance(word) <= width) {
            out += word;
        } else {
            QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, word);
            qsizetype from = 0;
            for (qsizetype to = graphemes.toNextBoundary(); to > 0; to = graphemes.toNextBoundary()) {
                out += word.mid(from, to - from);
                if (to < word.size()) out += QChar(0x200B);
                from = to;
            }
        }
        i = end;
    }
    return out;
}

// --- exits and event loops ------------------------------------------------

struct LoopState {
    std::optional<ProcessExit> pendingExit;
    // How to end each event loop we run, innermost last.
    std::vector<std::function<void()>> loops;
    bool mainRunning = false;
};

LoopState& Loops() {
    static LoopState s;
    return s;
}

void QuitAllLoops() {
    const auto loops = Loops().loops;
    for (auto it = loops.rbegin(); it != loops.rend(); ++it) (*it)();
    if (Loops().mainRunning) QCoreApplication::exit(0);
}

// A dialog's exec() as one of our loops, so that an exit can end it.
int ExecTracked(QDialog& d) {
    if (Loops().pendingExit) return QDialog::Rejected;
    Loops().loops.push_back([&d] { d.done(QDialog::Rejected); });
    const size_t depth = Loops().loops.size();
    const int rc = d.exec();
    Loops().loops.resize(depth - 1);
    return rc;
}

// --- input ----------------------------------------------------------------

// Sees every input event first. It notes when each happened on the clock
// (InputTimes: an X event carries the server's time). And it drops the
// repeats of a held key that presses (Return, Enter, Space, Escape): Qt
// marks an X server's repeat only when the repeat's press is already queued
// as it reads the release before it, so a repeat is also told by its press
// carrying the very time of that release, once the key was down longer than
// any repeat delay takes (a quick second press that happens to fall on the
// release's millisecond is a press).
class InputWatch : public QObject {
public:
    explicit InputWatch(const Clock& clock) : clock_(clock) { Live() = this; }
    ~InputWatch() override { Live() = nullptr; }
    // The watch of the renderer that lives; null when none does.
    static InputWatch*& Live() {
        static InputWatch* live = nullptr;
        return live;
    }
    // When the input event being handled happened, on the clock; none for
    // an event the program made itself (handled as it is made).
    InputMoment Moment() const { return InputMoment(lastAt_, &clock_); }

protected:
    bool eventFilter(QObject*, QEvent* e) override {
        switch (e->type()) {
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::MouseMove:
        case QEvent::Wheel: break;
        default: return false;
        }
        const quint64 time = static_cast<QInputEvent*>(e)->timestamp();
        lastAt_ = times_.At(time, clock_.Now());
        if (e->type() != QEvent::KeyPress && e->type() != QEvent::KeyRelease) return false;
        const auto* key = static_cast<QKeyEvent*>(e);
        if (key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter && key->key() != Qt::Key_Space &&
            key->key() != Qt::Key_Escape)
            return false;
        Held& held = held_[key->key()];
        if (e->type() == QEvent::KeyRelease) {
            held.releasedAt = time;
            return false;
        }
        // The shortest repeat delay desktops offer is 100 ms.
        constexpr quint64 kRepeatDelay = 100;
        const bool repeat = key->isAutoRepeat() || (time != 0 && held.releasedAt == time &&
                                                    static_cast<quint32>(time - held.downAt) >= kRepeatDelay);
        if (!repeat) held.downAt = time;
        return repeat;
    }

private:
    struct Held {
        quint64 downAt = 0;  // its press, not a repeat's
        quint64 releasedAt = 0;
    };
    const Clock& clock_;
    InputTimes times_;
    std::optional<int64_t> lastAt_;
    std::map<int, Held> held_;
};

// Model code run for the user's input: the model knows when it happened.
void DispatchUser(const std::function<void()>& f) {
    const InputWatch* watch = InputWatch::Live();
    const InputMoment moment = watch ? watch->Moment() : InputMoment(std::nullopt, nullptr);
    Dispatch(f);
}

// --- widgets --------------------------------------------------------------

class PanelWidget : public QWidget {
public:
    explicit PanelWidget(QWidget* parent) : QWidget(parent) {}
    Argb fill = 0, stroke = 0;
    bool moves = false;
    // The fill whose own palette the panel gives its widgets, if it does.
    std::optional<Argb> ownColors;

protected:
    void paintEvent(QPaintEvent*) override {
        if (!fill && !stroke) return;
        QPainter p(this);
        if (fill) p.fillRect(rect(), QColor::fromRgba(fill));
        if (stroke) {
            p.setPen(QColor::fromRgba(stroke));
            p.drawRect(rect().adjusted(0, 0, -1, -1));
        }
    }
    void mousePressEvent(QMouseEvent* e) override {
        if (moves && e->button() == Qt::LeftButton) {
            grab_ = e->globalPosition().toPoint() - window()->pos();
            dragging_ = true;
            e->accept();
            return;
        }
        QWidget::mousePressEvent(e);
    }
    void mouseMoveEvent(QMouseEvent* e) override {
        if (dragging_ && (e->buttons() & Qt::LeftButton)) {
            window()->move(e->globalPosition().toPoint() - grab_);
            e->accept();
            return;
        }
        QWidget::mouseMoveEvent(e);
    }
    void mouseReleaseEvent(QMouseEvent* e) override {
        dragging_ = false;
        QWidget::mouseReleaseEvent(e);
    }

private:
    QPoint grab_;
    bool dragging_ = false;
};

class ClickLabel : public QLabel {
public:
    explicit ClickLabel(QWidget* parent) : QLabel(parent) {}
    std::function<void()> onClick;

protected:
    void mouseReleaseEvent(QMouseEvent* e) override {
        if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()) && onClick) onClick();
        QLabel::mouseReleaseEvent(e);
    }
};

class PictureView : public QWidget {
public:
    explicit PictureView(QWidget* parent) : QWidget(parent) {}
    QPixmap pixmap;
    const void* key = nullptr;
    bool stretch = false;
    std::function<void()> onClick;

protected:
    void paintEvent(QPaintEvent*) override {
        if (pixmap.isNull()) return;
        QPainter p(this);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        if (stretch) {
            p.drawPixmap(rect(), pixmap);
            return;
        }
        // Natural size, shrunk to fit when larger, centred.
        QSize s = pixmap.size();
        if (s.width() > width() || s.height() > height()) s.scale(size(), Qt::KeepAspectRatio);
        p.drawPixmap(QRect(QPoint((width() - s.width()) / 2, (height() - s.height()) / 2), s), pixmap);
    }
    void mouseReleaseEvent(QMouseEvent* e) override {
        if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()) && onClick) onClick();
        QWidget::mouseReleaseEvent(e);
    }
};

// WCAG contrast ratio of two opaque colours (1 to 21).
double Contrast(const QColor& a, const QColor& b) {
    auto luminance = [](const QColor& c) {
        auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
        return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
    };
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The scheme's colour made darker (on a light ground) or lighter (on a
// dark one) until it stands out from the ground; in the end black or white,
// one of which always does.
QColor StandingOut(QColor c, const QColor& ground) {
    constexpr double kEnough = 4.5;
    const bool lightGround = Contrast(ground, Qt::black) >= Contrast(ground, Qt::white);
    for (int step = 0; step < 40 && Contrast(c, ground) < kEnough; ++step)
        c = lightGround ? c.darker(115) : c.lighter(115);
    if (Contrast(c, ground) < kEnough) c = lightGround ? QColor(Qt::black) : QColor(Qt::white);
    return c;
}

// A push button that leaves Return and Enter to its window, which hands them
// to the model (below): the model decides which button they press, also
// when this one is shown as the default.
//
// Its focus mark is its own: a ring in the scheme's highlight whose outer
// part stands out from what the button sits on and whose inner part from
// the button's face, in any colour scheme (the style's thin ring follows
// the scheme while the bar keeps its own colours).
class PushButton : public QPushButton {
public:
    explicit PushButton(QWidget* parent) : QPushButton(parent) {}

protected:
    void keyPressEvent(QKeyEvent* e) override {
        if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
            e->ignore();
            return;
        }
        QPushButton::keyPressEvent(e);
    }
    void paintEvent(QPaintEvent*) override {
        QStylePainter p(this);
        QStyleOptionButton option;
        initStyleOption(&option);
        const bool marked =
            option.state.testFlag(QStyle::State_HasFocus) && option.state.testFlag(QStyle::State_KeyboardFocusChange);
        option.state &= ~QStyle::State_HasFocus;
        if (!marked) {
            p.drawControl(QStyle::CE_PushButton, option);
            return;
        }
        // Drawn aside first: the face's colour is read from it (the style
        // tints a default button's face).
        const qreal ratio = devicePixelRatioF();
        QImage drawn(size() * ratio, QImage::Format_ARGB32_Premultiplied);
        drawn.setDevicePixelRatio(ratio);
        drawn.fill(Qt::transparent);
        {
            QStylePainter aside(&drawn, this);
            aside.drawControl(QStyle::CE_PushButton, option);
        }
        p.drawImage(0, 0, drawn);
        constexpr int kOuter = 2;
        const QColor face = drawn.pixelColor(QPoint(12, height() / 2) * ratio);
        const QColor highlight = palette().color(QPalette::Highlight);
        p.setRenderHint(QPainter::Antialiasing, false);
        p.setPen(Qt::NoPen);
        p.setBrush(StandingOut(highlight, Ground()));
        QPainterPath outer;
        outer.addRect(rect());
        outer.addRect(rect().adjusted(kOuter, kOuter, -kOuter, -kOuter));
        p.drawPath(outer);
        p.setBrush(StandingOut(highlight, face.alpha() == 255 ? face : palette().color(QPalette::Button)));
        QPainterPath inner;
        inner.addRect(rect().adjusted(kOuter, kOuter, -kOuter, -kOuter));
        inner.addRect(rect().adjusted(kOuter + 1, kOuter + 1, -kOuter - 1, -kOuter - 1));
        p.drawPath(inner);
    }

private:
    // What the button sits on: the first opaque fill up its parents.
    QColor Ground() const {
        for (QWidget* w = parentWidget(); w; w = w->parentWidget()) {
            if (auto* panel = dynamic_cast<PanelWidget*>(w); panel && qAlpha(panel->fill) == 255)
                return QColor::fromRgb(panel->fill);
            if (w->isWindow()) return w->palette().color(QPalette::Window);
        }
        return palette().color(QPalette::Window);
    }
};

// The edge a borderless window draws itself, as the window manager's frame
// would: without it a window's light panel merges into the one below it.
class WindowEdge : public QWidget {
public:
    explicit WindowEdge(QWidget* window) : QWidget(window) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setFocusPolicy(Qt::NoFocus);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setPen(QColor(0x5A, 0x64, 0x72));  // 5.9:1 on white, 4.6:1 on the bars' grey
        p.drawRect(rect().adjusted(0, 0, -1, -1));
    }
};

// A progress bar whose position changes often: a new position waits for
// the window's next repaint instead of painting the bar at once.
class BarWidget : public QProgressBar {
public:
    explicit BarWidget(QWidget* parent) : QProgressBar(parent) {
        setRange(0, 10000);
        setTextVisible(false);
    }
    void ShowLater(int position) {
        pending_ = position;
        if (!isVisible()) Apply();  // nothing is painted: no cost to wait for
        else if (position != value()) update();
    }
    // Just before the window paints.
    void Apply() {
        if (pending_ == value()) return;
        // Without updates the bar does not paint itself now: the window's
        // paint that is about to run takes it along.
        const bool updates = updatesEnabled();
        if (updates) setUpdatesEnabled(false);
        setValue(pending_);
        if (updates) setUpdatesEnabled(true);
    }

private:
    int pending_ = 0;
};

// Every form is a QDialog: a modal show needs one (focus and exec), and the
// close key, the window's close command and Return are routed to the model
// here, so the dialog never closes or clicks anything on its own.
class FormWindow : public QDialog {
public:
    explicit FormWindow(Form& f) : form(f) {}
    Form& form;
    WindowEdge* edge = nullptr;
    // Its layout's scale: below 1 where the layout would not fit its screen.
    double scale = 1.0;
    bool inExec = false;
    Component* appliedFocus = nullptr;
    const void* appliedIcon = nullptr;
    // The model's window state last given to the window, or taken from it:
    // a state is applied when the model's changes, never again on later syncs.
    WindowState appliedState = WindowState::Normal;

protected:
    bool event(QEvent* e) override {
        if (e->type() == QEvent::UpdateRequest)
            for (BarWidget* bar : findChildren<BarWidget*>()) bar->Apply();
        return QDialog::event(e);
    }
    // The focus frame shows from the start, not only once Tab was used: the
    // button the program gave the focus is seen to have it (Qt clears the
    // mark on every show, before this).
    void showEvent(QShowEvent* e) override {
        QDialog::showEvent(e);
        setAttribute(Qt::WA_KeyboardFocusChange);
    }

    // The window manager restores, minimises and maximises the window on its
    // own (task bar, activation, its keys): the model follows.
    void changeEvent(QEvent* e) override {
        if (e->type() == QEvent::WindowStateChange) {
            const Qt::WindowStates s = windowState();
            const WindowState now = s.testFlag(Qt::WindowMinimized)                      ? WindowState::Minimized
                                    : (s & (Qt::WindowMaximized | Qt::WindowFullScreen)) ? WindowState::Maximized
                                                                                         : WindowState::Normal;
            if (now != appliedState) {
                appliedState = now;
                Dispatch([this, now] { form.UserWindowState(now); });
            }
        }
        QDialog::changeEvent(e);
    }

    void keyPressEvent(QKeyEvent* e) override {
        const auto mods = e->modifiers() & ~Qt::KeypadModifier;
        if ((e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) && mods == Qt::NoModifier) {
            // A held key's repeats never come here (InputWatch).
            DispatchUser([this] { form.UserReturn(); });
            e->accept();
            return;
        }
        if (e->key() == Qt::Key_Escape && mods == Qt::NoModifier) {
            DispatchUser([this] { form.UserClose(); });
            e->accept();
            return;
        }
        QWidget::keyPressEvent(e);
    }
    void closeEvent(QCloseEvent* e) override {
        e->ignore();
        Dispatch([this] { form.UserClose(); });
    }

public:
    void reject() override {
        Dispatch([this] { form.UserClose(); });
    }
};

// Real timers for the model's timers.
class QtClock : public Clock {
public:
    ~QtClock() override {
        for (auto& [t, q] : timers_) delete q;
    }
    void Start(Timer& t) override {
        QTimer*& q = timers_[&t];
        if (!q) {
            q = new QTimer;
            Timer* tp = &t;
            QObject::connect(q, &QTimer::timeout, [tp] { Dispatch([tp] { tp->Tick(); }); });
        }
        q->setInterval(t.Interval());
        q->start();
    }
    void Stop(Timer& t) override {
        // Kept (stopped) rather than deleted: Stop may come from inside the
        // timer's own timeout.
        auto it = timers_.find(&t);
        if (it != timers_.end()) it->second->stop();
    }
    int64_t Now() const override { return since_.elapsed(); }

private:
    std::map<Timer*, QTimer*> timers_;
    QElapsedTimer since_ = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
};

// Where the keyboard focus goes and why (FocusIn carries the reason), and
// presses on a widget that already has the focus.
class FocusWatch : public QObject {
public:
    std::function<void(QWidget*, bool byUser)> focused;

protected:
    bool eventFilter(QObject* o, QEvent* e) override {
        if (!o->isWidgetType() || !focused) return false;
        auto* w = static_cast<QWidget*>(o);
        if (e->type() == QEvent::FocusIn) {
            const Qt::FocusReason r = static_cast<QFocusEvent*>(e)->reason();
            focused(w, r == Qt::TabFocusReason || r == Qt::BacktabFocusReason || r == Qt::MouseFocusReason ||
                           r == Qt::ShortcutFocusReason);
        } else if (e->type() == QEvent::MouseButtonPress && w->hasFocus()) {
            // Qt sends no FocusIn for a click on the focused widget.
            focused(w, true);
        }
        return false;
    }
};

// Everything a bar shows but its position.
struct BarLook {
    Bounds bounds;
    bool visible = false, enabled = false;
    float opacity = 0;
    Font font;
    Cursor cursor = Cursor::Default;
    Argb indicator = 0, highlight = 0;
    bool operator==(const BarLook&) const = default;
};

int BarPosition(const ProgressBar& bar) { return static_cast<int>(std::lround(bar.Fraction() * 10000.0)); }

struct Bound {
    Component* c = nullptr;
    QWidget* w = nullptr;
    QLabel* label = nullptr;  // a text's label (inside w when it scrolls)
    std::vector<std::pair<TreeViewItem*, QTreeWidgetItem*>> items;
    QString style;
    bool inTreeSignal = false;
    std::optional<BarLook> barLook;  // a bar's, as last shown
};

}  // namespace

void Dispatch(const std::function<void()>& f) {
    if (Loops().pendingExit) return;
    try {
        f();
    } catch (const ProcessExit& e) {
        Loops().pendingExit = e;
        QuitAllLoops();
    } catch (const std::exception& e) {
        try {
            ShowException(e);
        } catch (const ProcessExit& exit) {
            Loops().pendingExit = exit;
            QuitAllLoops();
        } catch (const std::exception& inner) {
            std::fprintf(stderr, "%s\n%s\n", e.what(), inner.what());
        }
    }
}

void RethrowPendingExit() {
    if (!Loops().pendingExit) return;
    const ProcessExit e = *Loops().pendingExit;
    Loops().pendingExit.reset();
    throw e;
}

struct Renderer::Impl {
    std::map<const Component*, Bound> bound;
    std::map<const QWidget*, Component*> byWidget;
    std::map<Form*, FormWindow*> windows;
    QtClock clock;
    Clock* previousClock = nullptr;
    ModalHost previousHost;
    FocusWatch focusWatch;
    InputWatch inputWatch{clock};
    // Inside a mirror of model changes: Qt moves the focus on its own then
    // (a focused widget disabled or hidden), even with a Tab reason.
    int syncing = 0;
    struct Syncing {
        int& depth;
        explicit Syncing(int& d) : depth(d) { ++depth; }
        ~Syncing() { --depth; }
    };

    FormWindow* Window(Form& f);
    void Create(Component* c, QWidget* parent);
    QWidget* MakeWidget(Component* c, QWidget* parent, Bound& b);
    QWidget* MakeText(Text* text, QWidget* parent, Bound& b);
    QWidget* MakeTree(TreeView* tree, QWidget* parent);
    // A user's click on a widget, handed to its component.
    template <class C>
    std::function<void()> Clicked(C* c) {
        return [this, c] {
            DispatchUser([c] { c->UserClick(); });
            Resync(c);
        };
    }
    void Sync(Component& c);
    void SyncForm(Form& f, FormWindow& w);
    void SyncDefault(Form& f);
    void SyncTree(Bound& b, TreeView& t);
    void Place(Form& f, FormWindow& w);
    void Fit(Form& f, FormWindow& w, const QRect& area);
    double ScaleOf(const Component& c) const {
        auto it = c.Owner() ? windows.find(c.Owner()) : windows.end();
        return it == windows.end() ? 1.0 : it->second->scale;
    }
    void Unbind(Form& f);
    void Resync(Component* c) {
        if (bound.count(c)) Sync(*c);
    }
    void Register(Bound b) {
        if (b.w) byWidget[b.w] = b.c;
        if (b.label) byWidget[b.label] = b.c;
        b.c->OnModelChanged = [this](Component& x) { Sync(x); };
        bound[b.c] = std::move(b);
    }
};

FormWindow* Renderer::Impl::Window(Form& f) {
    auto it = windows.find(&f);
    if (it != windows.end()) return it->second;
    auto* win = new FormWindow(f);
    win->setAttribute(Qt::WA_DeleteOnClose, false);
    win->setObjectName(Q(f.Name));
    windows[&f] = win;
    Bound b;
    b.c = &f;
    b.w = win;
    Register(std::move(b));
    f.OnModelDestroyed = [this](Form& gone) { Unbind(gone); };
    for (Component* child : f.Children()) Create(child, win);
    win->edge = new WindowEdge(win);
    for (Component* c : f.Components()) Sync(*c);
    Sync(f);
    return win;
}

void Renderer::Impl::Unbind(Form& f) {
    auto it = windows.find(&f);
    if (it == windows.end()) return;
    FormWindow* win = it->second;
    windows.erase(it);
    for (auto b = bound.begin(); b != bound.end();) {
        Component* c = b->second.c;
        if (c == &f || c->Owner() == &f) {
            c->OnModelChanged = nullptr;
            if (b->second.w) byWidget.erase(b->second.w);
            if (b->second.label) byWidget.erase(b->second.label);
            b = bound.erase(b);
        } else {
            ++b;
        }
    }
    f.OnModelDestroyed = nullptr;
    delete win;
}

void Renderer::Impl::Create(Component* c, QWidget* parent) {
    Bound b;
    b.c = c;
    b.w = MakeWidget(c, parent, b);
    if (b.w) b.w->setObjectName(Q(c->Name));
    QWidget* childParent = b.w ? b.w : parent;
    Register(std::move(b));
    for (Component* child : c->Children()) Create(child, childParent);
}

// The widget that shows a component, wired to hand the user's actions to it.
QWidget* Renderer::Impl::MakeWidget(Component* c, QWidget* parent, Bound& b) {
    if (dynamic_cast<Timer*>(c)) return nullptr;  // no widget: the clock runs it
    if (dynamic_cast<Panel*>(c)) return new PanelWidget(parent);
    if (dynamic_cast<TabControl*>(c)) return new QStackedWidget(parent);
    if (dynamic_cast<TabItem*>(c)) {
        auto* w = new QWidget;
        if (auto* stack = qobject_cast<QStackedWidget*>(parent)) stack->addWidget(w);
        else w->setParent(parent);
        return w;
    }
    if (auto* text = dynamic_cast<Text*>(c)) return MakeText(text, parent, b);
    if (auto* button = dynamic_cast<Button*>(c)) {
        auto* w = new PushButton(parent);
        // The default mark is the model's (SyncDefault), never Qt's choice.
        w->setAutoDefault(false);
        w->setDefault(false);
        QObject::connect(w, &QPushButton::clicked, Clicked(button));
        return w;
    }
    if (auto* radio = dynamic_cast<RadioButton*>(c)) {
        auto* w = new QRadioButton(parent);
        // The model owns exclusivity (Qt refuses to uncheck the last one).
        w->setAutoExclusive(false);
        QObject::connect(w, &QRadioButton::clicked, Clicked(radio));
        return w;
    }
    if (auto* check = dynamic_cast<CheckBox*>(c)) {
        auto* w = new QCheckBox(parent);
        QObject::connect(w, &QCheckBox::clicked, Clicked(check));
        return w;
    }
    if (auto* tree = dynamic_cast<TreeView*>(c)) return MakeTree(tree, parent);
    if (auto* box = dynamic_cast<TextBox*>(c)) {
        auto* w = new QLineEdit(parent);
        QObject::connect(w, &QLineEdit::textEdited, [this, box](const QString& t) {
            const std::string text = S(t);
            Dispatch([box, text] { box->UserEdit(text); });
            Resync(box);
        });
        return w;
    }
    if (auto* image = dynamic_cast<Image*>(c)) {
        auto* w = new PictureView(parent);
        w->onClick = Clicked(image);
        return w;
    }
    if (dynamic_cast<ProgressBar*>(c)) return new BarWidget(parent);
    if (dynamic_cast<RichEdit*>(c)) {
        // Read-only, yet the user may select and copy what it says, with the
        // mouse or the keyboard; a word wider than the box (a path) breaks
        // anywhere, and a long text scrolls.
        auto* w = new QPlainTextEdit(parent);
        w->setReadOnly(true);
        w->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        w->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        w->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        return w;
    }
    return new QWidget(parent);
}

// A label, inside a scroll area when the text scrolls; `b.label` is the label.
QWidget* Renderer::Impl::MakeText(Text* text, QWidget* parent, Bound& b) {
    auto* label = new ClickLabel(nullptr);
    label->setTextFormat(Qt::PlainText);
    label->onClick = Clicked(text);
    b.label = label;
    if (!text->Scrollable()) {
        label->setParent(parent);
        return label;
    }
    auto* area = new QScrollArea(parent);
    area->setFrameShape(QFrame::NoFrame);
    // A text is no control: Tab passes it by (the wheel still scrolls it).
    area->setFocusPolicy(Qt::NoFocus);
    area->setWidgetResizable(true);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area->setWidget(label);
    area->viewport()->setAutoFillBackground(false);
    label->setAutoFillBackground(false);
    return area;
}

QWidget* Renderer::Impl::MakeTree(TreeView* tree, QWidget* parent) {
    auto* w = new QTreeWidget(parent);
    w->setHeaderHidden(true);
    w->setRootIsDecorated(false);
    w->setColumnCount(1);
    w->setSelectionMode(QAbstractItemView::SingleSelection);
    auto modelItem = [this, tree](QTreeWidgetItem* qi) -> TreeViewItem* {
        for (auto& [mi, q] : bound[tree].items)
            if (q == qi) return mi;
        return nullptr;
    };
    // Tree signals come while Qt works on the items: structural
    // rebuilds wait until it is done (see SyncTree).
    auto guarded = [this, tree](const std::function<void()>& f) {
        Bound& tb = bound[tree];
        tb.inTreeSignal = true;
        Dispatch(f);
        bound[tree].inTreeSignal = false;
        Resync(tree);
    };
    QObject::connect(w, &QTreeWidget::itemChanged, [tree, modelItem, guarded](QTreeWidgetItem* qi, int) {
        TreeViewItem* item = modelItem(qi);
        if (!item) return;
        const bool checked = qi->checkState(0) == Qt::Checked;
        if (checked == item->IsChecked()) return;
        guarded([tree, item, checked] { tree->UserSetChecked(item, checked); });
    });
    QObject::connect(w, &QTreeWidget::itemClicked, [tree, modelItem, guarded](QTreeWidgetItem* qi, int) {
        if (!modelItem(qi)) return;
        guarded([tree] { tree->UserClick(); });
    });
    QObject::connect(w, &QTreeWidget::itemSelectionChanged, [w, tree, modelItem, guarded] {
        const auto selected = w->selectedItems();
        TreeViewItem* item = selected.isEmpty() ? nullptr : modelItem(selected.front());
        if (item == tree->Selected()) return;
        guarded([tree, item] { tree->UserSelect(item); });
    });
    return w;
}

void Renderer::Impl::Sync(Component& c) {
    auto it = bound.find(&c);
    if (it == bound.end()) return;
    const Syncing inSync(syncing);
    Bound& b = it->second;
    if (auto* form = dynamic_cast<Form*>(&c)) {
        SyncForm(*form, *static_cast<FormWindow*>(b.w));
        return;
    }
    QWidget* w = b.w;
    if (!w) return;
    if (auto* bar = dynamic_cast<ProgressBar*>(&c)) {
        // Most changes of a bar move its position only.
        BarLook look{c.GetBounds(), c.Visible(),   c.Enabled(),           c.Opacity(),
                     c.GetFont(),   c.GetCursor(), bar->IndicatorColor(), bar->HighlightColor()};
        if (b.barLook == look) {
            static_cast<BarWidget*>(w)->ShowLater(BarPosition(*bar));
            return;
        }
        b.barLook = look;
    }
    const QSignalBlocker block(w);

    const bool page = dynamic_cast<TabItem*>(&c) != nullptr;
    const double scale = ScaleOf(c);
    if (!page) {
        const Bounds& r = c.GetBounds();
        // Edges scaled, so that neighbours stay neighbours.
        const auto edge = [scale](float v) { return static_cast<int>(std::lround(v * scale)); };
        w->setGeometry(edge(r.X), edge(r.Y), edge(r.X + r.Width) - edge(r.X), edge(r.Y + r.Height) - edge(r.Y));
        w->setVisible(c.Visible());
        if (c.Opacity() < 0.999f) {
            auto* effect = qobject_cast<QGraphicsOpacityEffect*>(w->graphicsEffect());
            if (!effect) {
                effect = new QGraphicsOpacityEffect(w);
                w->setGraphicsEffect(effect);
            }
            effect->setOpacity(c.Opacity());
        } else if (w->graphicsEffect()) {
            w->setGraphicsEffect(nullptr);
        }
    }
    w->setEnabled(c.Enabled());
    QFont font = QApplication::font();
    font.setPointSizeF(c.GetFont().Size * scale);
    font.setBold(c.GetFont().Bold);
    font.setUnderline(c.GetFont().Underline);
    w->setFont(font);
    if (c.GetCursor() == Cursor::Hand) w->setCursor(Qt::PointingHandCursor);
    else w->unsetCursor();

    if (auto* text = dynamic_cast<Text*>(&c)) {
        QLabel* label = b.label;
        label->setFont(font);
        // A scrolling text may lose the width of its scroll bar.
        const int width = Px(static_cast<float>(c.GetBounds().Width * scale)) -
                          (text->Scrollable() ? label->style()->pixelMetric(QStyle::PM_ScrollBarExtent) : 0);
        label->setText(text->WordWrap() ? BreakLongWords(Q(text->GetText()), font, width) : Q(text->GetText()));
        label->setWordWrap(text->WordWrap());
        auto flag = [](Align a, Qt::Alignment lead, Qt::Alignment mid, Qt::Alignment trail) {
            return a == Align::Leading ? lead : a == Align::Center ? mid : trail;
        };
        label->setAlignment(flag(text->HorzAlign(), Qt::AlignLeft, Qt::AlignHCenter, Qt::AlignRight) |
                            flag(text->VertAlign(), Qt::AlignTop, Qt::AlignVCenter, Qt::AlignBottom));
        // Its own colour only: every other role comes from the surface it is on.
        QPalette pal;
        pal.setColor(QPalette::WindowText, QColor::fromRgba(text->Fill()));
        label->setPalette(pal);
    } else if (auto* button = dynamic_cast<Button*>(&c)) {
        static_cast<QPushButton*>(w)->setText(Q(button->GetText()));
        // Shown, hidden, enabled or not: Return may press another button now.
        if (Form* f = c.Owner()) SyncDefault(*f);
    } else if (auto* radio = dynamic_cast<RadioButton*>(&c)) {
        auto* rw = static_cast<QRadioButton*>(w);
        rw->setText(Q(radio->GetText()));
        rw->setChecked(radio->IsChecked());
    } else if (auto* check = dynamic_cast<CheckBox*>(&c)) {
        auto* cw = static_cast<QCheckBox*>(w);
        cw->setText(Q(check->GetText()));
        cw->setChecked(check->IsChecked());
    } else if (auto* box = dynamic_cast<TextBox*>(&c)) {
        auto* lw = static_cast<QLineEdit*>(w);
        const QString t = Q(box->GetText());
        if (lw->text() != t) lw->setText(t);
        lw->setReadOnly(box->ReadOnly());
    } else if (auto* image = dynamic_cast<Image*>(&c)) {
        auto* pv = static_cast<PictureView*>(w);
        const Picture& pic = image->GetPicture();
        if (pv->key != pic.Key()) {
            pv->key = pic.Key();
            pv->pixmap = PixmapOf(pic);
        }
        pv->stretch = image->Stretch();
        pv->update();
    } else if (auto* bar = dynamic_cast<ProgressBar*>(&c)) {
        static_cast<BarWidget*>(w)->ShowLater(BarPosition(*bar));
        const QString style =
            QString("QProgressBar{border:1px solid %1;background:%2;}QProgressBar::chunk{background:%3;}")
                .arg(Css(bar->IndicatorColor()), Css(bar->HighlightColor()), Css(bar->IndicatorColor()));
        if (style != b.style) {
            b.style = style;
            w->setStyleSheet(style);
        }
    } else if (auto* panel = dynamic_cast<Panel*>(&c)) {
        auto* pw = static_cast<PanelWidget*>(w);
        pw->fill = panel->Fill();
        pw->stroke = panel->Stroke();
        pw->moves = panel->MovesWindow();
        const std::optional<Argb> own = panel->KeepsOwnColors() ? std::optional<Argb>(panel->Fill()) : std::nullopt;
        if (own != pw->ownColors) {
            pw->ownColors = own;
            pw->setPalette(own ? OwnPalette(*own) : QPalette());
        }
        pw->update();
    } else if (auto* tabs = dynamic_cast<TabControl*>(&c)) {
        auto* stack = static_cast<QStackedWidget*>(w);
        if (tabs->TabIndex() >= 0 && tabs->TabIndex() < stack->count()) stack->setCurrentIndex(tabs->TabIndex());
        automation::PageShown(stack);
    } else if (auto* tree = dynamic_cast<TreeView*>(&c)) {
        SyncTree(b, *tree);
    } else if (auto* rich = dynamic_cast<RichEdit*>(&c)) {
        auto* ew = static_cast<QPlainTextEdit*>(w);
        const QString t = Q(rich->GetText());
        if (ew->toPlainText() != t) ew->setPlainText(t);
    }
}

void Renderer::Impl::SyncTree(Bound& b, TreeView& t) {
    auto* tw = static_cast<QTreeWidget*>(b.w);
    const QSignalBlocker block(tw);
    bool same = static_cast<int>(b.items.size()) == t.Count();
    for (int i = 0; same && i < t.Count(); ++i) same = b.items[static_cast<size_t>(i)].first == t.ItemByIndex(i);
    if (!same) {
        if (b.inTreeSignal) {
            // Qt is still inside a signal of one of the items to replace.
            Component* c = &t;
            QTimer::singleShot(0, tw, [this, c] { Resync(c); });
            return;
        }
        tw->clear();
        b.items.clear();
        for (int i = 0; i < t.Count(); ++i) b.items.emplace_back(t.ItemByIndex(i), new QTreeWidgetItem(tw));
    }
    QTreeWidgetItem* selected = nullptr;
    for (auto& [mi, qi] : b.items) {
        qi->setText(0, Q(mi->GetText()));
        Qt::ItemFlags flags = Qt::ItemIsSelectable | Qt::ItemIsEnabled;
        if (t.ShowCheckboxes()) {
            flags |= Qt::ItemIsUserCheckable;
            qi->setFlags(flags);
            qi->setCheckState(0, mi->IsChecked() ? Qt::Checked : Qt::Unchecked);
        } else {
            qi->setFlags(flags);
            qi->setData(0, Qt::CheckStateRole, QVariant());
        }
        if (mi == t.Selected()) selected = qi;
    }
    const auto current = tw->selectedItems();
    const bool matches = selected ? (current.size() == 1 && current.front() == selected) : current.isEmpty();
    if (!matches) {
        tw->clearSelection();
        if (selected) {
            tw->setCurrentItem(selected);
            selected->setSelected(true);
        }
    }
}

// The button Return would press now is the window's default button (the
// style marks it, in any colour scheme); no other is.
void Renderer::Impl::SyncDefault(Form& f) {
    Button* target = f.ReturnButton();
    for (Component* c : f.Components()) {
        auto* button = dynamic_cast<Button*>(c);
        auto it = button ? bound.find(button) : bound.end();
        if (it == bound.end() || !it->second.w) continue;
        auto* w = static_cast<QPushButton*>(it->second.w);
        if (w->isDefault() != (button == target)) w->setDefault(button == target);
    }
}

// A window keeps within the available area of the screen it opens on (the
// primary one, or its owner's): centred there or on its owner, moved in
// where it would stick out, its layout scaled down as a whole where it
// would not fit.
void Renderer::Impl::Place(Form& f, FormWindow& w) {
    if (f.Position() == FormPosition::Designed) {
        w.move(Px(f.GetBounds().X), Px(f.GetBounds().Y));
        return;
    }
    auto centreOf = [](const QRect& r) { return QPointF(r.x() + r.width() / 2.0, r.y() + r.height() / 2.0); };
    QScreen* screen = QGuiApplication::primaryScreen();
    std::optional<QPointF> ownerCentre;
    if (f.Position() == FormPosition::OwnerCenter && f.CenterOn()) {
        auto it = windows.find(f.CenterOn());
        if (it != windows.end()) {
            ownerCentre = centreOf(it->second->geometry());
            if (QScreen* own = it->second->screen()) screen = own;
        }
    }
    const QRect area = screen ? screen->availableGeometry() : QRect();
    if (!area.isEmpty()) Fit(f, w, area);
    const QPointF centre = ownerCentre.value_or(area.isEmpty() ? QPointF() : centreOf(area));
    // Placed by hand: Qt would shift a frameless window by a frame it lacks.
    int x = static_cast<int>(std::floor(centre.x() - w.width() / 2.0));
    int y = static_cast<int>(std::floor(centre.y() - w.height() / 2.0));
    if (!area.isEmpty()) {
        x = std::clamp(x, area.left(), std::max(area.left(), area.right() + 1 - w.width()));
        y = std::clamp(y, area.top(), std::max(area.top(), area.bottom() + 1 - w.height()));
    }
    w.move(x, y);
}

void Renderer::Impl::Fit(Form& f, FormWindow& w, const QRect& area) {
    double scale = 1.0;
    if (f.Width() > 0 && f.Height() > 0)
        scale = std::min(
            {1.0, area.width() / static_cast<double>(f.Width()), area.height() / static_cast<double>(f.Height())});
    if (scale == w.scale) return;
    w.scale = scale;
    for (Component* c : f.Components()) Sync(*c);
    Sync(f);
}

void Renderer::Impl::SyncForm(Form& f, FormWindow& w) {
    const Syncing inSync(syncing);
    w.setWindowTitle(Q(f.Caption().empty() ? ApplicationTitle() : f.Caption()));
    if (f.Icon().Key() != w.appliedIcon) {
        w.appliedIcon = f.Icon().Key();
        w.setWindowIcon(IconOf(f.Icon()));
    }
    if (w.windowFlags().testFlag(Qt::FramelessWindowHint) != f.Borderless())
        w.setWindowFlag(Qt::FramelessWindowHint, f.Borderless());  // hides the window
    if (f.Width() > 0 && f.Height() > 0)
        w.setFixedSize(static_cast<int>(std::lround(f.Width() * w.scale)),
                       static_cast<int>(std::lround(f.Height() * w.scale)));
    if (w.edge) {
        w.edge->setGeometry(w.rect());
        w.edge->setVisible(f.Borderless());
        w.edge->raise();
    }
    w.setWindowOpacity(f.Opacity());
    if (f.Focused() != w.appliedFocus) {
        w.appliedFocus = f.Focused();
        auto it = bound.find(f.Focused());
        if (it != bound.end() && it->second.w) it->second.w->setFocus(Qt::OtherFocusReason);
    }
    SyncDefault(f);
    if (f.Visible()) {
        if (!w.isVisible() && !f.IsModal()) {
            Place(f, w);
            w.show();
            automation::WindowShown(&w);
        }
        if (f.State() != w.appliedState) {
            w.appliedState = f.State();
            if (f.State() == WindowState::Minimized) w.showMinimized();
            else if (f.State() == WindowState::Maximized) w.showMaximized();
            else w.showNormal();
        }
    } else if (w.inExec) {
        w.done(QDialog::Rejected);
    } else if (w.isVisible()) {
        w.hide();
    }
}

Renderer::Renderer() : impl_(std::make_unique<Impl>()) {
    Impl* impl = impl_.get();
    automation::Start();
    impl->previousClock = SetClock(&impl->clock);
    impl->previousHost = SetModalHost([impl](Form& f) {
        FormWindow* w = impl->Window(f);
        impl->Place(f, *w);
        w->inExec = true;
        automation::ModalShowing(w);
        ExecTracked(*w);
        automation::ModalClosed(w);
        w->inExec = false;
        RethrowPendingExit();
    });
    SetMessagePump([] {
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        RethrowPendingExit();
    });
    SetMessageBoxHandler([](std::string_view caption, std::string_view text, MessageBoxKind kind) {
        automation::MessageBoxShown(caption, text);
        // Nobody could see (or answer) a box on the offscreen platform: the
        // message goes where the window system's absence sends it.
        if (QGuiApplication::platformName() == QLatin1String("offscreen")) {
            std::fprintf(stderr, "%.*s: %.*s\n", static_cast<int>(caption.size()), caption.data(),
                         static_cast<int>(text.size()), text.data());
            return;
        }
        const std::unique_ptr<QMessageBox> box = MakeMessageBox(caption, text, kind, QApplication::activeWindow());
        ExecTracked(*box);
    });
    // The title the window manager shows for the program; a window without
    // a caption of its own (the message window) goes by it too.
    auto showTitle = [impl](const std::string& title) {
        QGuiApplication::setApplicationDisplayName(Q(title));
        for (auto& [f, w] : impl->windows) impl->SyncForm(*f, *w);
    };
    if (!ApplicationTitle().empty()) showTitle(ApplicationTitle());
    SetApplicationTitleHandler(showTitle);
    SetUrlOpener([](const std::string& address) { return QDesktopServices::openUrl(QUrl::fromUserInput(Q(address))); });
    SetFolderBrowser([](const std::string& caption, const std::string& start) -> std::string {
        QFileDialog dialog(QApplication::activeWindow(), Q(caption), Q(start));
        dialog.setFileMode(QFileDialog::Directory);
        dialog.setOption(QFileDialog::ShowDirsOnly, true);
        if (ExecTracked(dialog) != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
        return S(dialog.selectedFiles().front());
    });
    SetTextMeasurer([](const std::string& text, const Font& f, float width) {
        QFont font = QApplication::font();
        font.setPointSizeF(f.Size);
        font.setBold(f.Bold);
        font.setUnderline(f.Underline);
        const QFontMetrics fm(font);
        const int w = std::max(1, Px(width));
        return static_cast<float>(
            fm.boundingRect(QRect(0, 0, w, 1 << 24), Qt::TextWordWrap, BreakLongWords(Q(text), font, w)).height());
    });
    SetAvailableScreenHeight([] {
        QScreen* screen = QGuiApplication::primaryScreen();
        return screen ? static_cast<float>(screen->availableGeometry().height()) : 768.0f;
    });
    // Where Qt puts the focus is the form's focus too: the user's when a
    // gesture (Tab, a click) put it there, else the program's.
    impl->focusWatch.focused = [impl](QWidget* now, bool gesture) {
        auto it = impl->byWidget.find(now);
        if (it == impl->byWidget.end()) return;
        Component* c = it->second;
        Form* form = c->Owner();
        if (!form) return;
        const bool byUser = gesture && impl->syncing == 0;
        // Back on the same widget (the window activated again): the focus
        // stays whoever put it there.
        if (form->Focused() == c && (!byUser || form->FocusedByUser())) return;
        auto win = impl->windows.find(form);
        if (win != impl->windows.end()) win->second->appliedFocus = c;
        Dispatch([form, c, byUser] { byUser ? form->UserFocus(c) : form->SetFocused(c); });
    };
    qApp->installEventFilter(&impl->focusWatch);
    qApp->installEventFilter(&impl->inputWatch);
}

Renderer::~Renderer() {
    Impl* impl = impl_.get();
    automation::Stop();
    qApp->removeEventFilter(&impl->focusWatch);
    qApp->removeEventFilter(&impl->inputWatch);
    for (auto& [c, b] : impl->bound) const_cast<Component*>(c)->OnModelChanged = nullptr;
    for (auto& [f, w] : impl->windows) f->OnModelDestroyed = nullptr;
    SetClock(impl->previousClock);
    SetModalHost(std::move(impl->previousHost));
    SetMessagePump(nullptr);
    SetMessageBoxHandler(nullptr);
    SetApplicationTitleHandler(nullptr);
    SetUrlOpener(nullptr);
    SetFolderBrowser(nullptr);
    SetTextMeasurer(nullptr);
    SetAvailableScreenHeight(nullptr);
    for (auto& [f, w] : impl->windows) delete w;
}

QWidget* Renderer::Bind(Form& form) { return impl_->Window(form); }

std::unique_ptr<QMessageBox> MakeMessageBox(std::string_view caption, std::string_view text, MessageBoxKind kind,
                                            QWidget* parent) {
    const QMessageBox::Icon icon = kind == MessageBoxKind::Information ? QMessageBox::Information
                                   : kind == MessageBoxKind::Warning   ? QMessageBox::Warning
                                                                       : QMessageBox::Critical;
    auto box = std::make_unique<QMessageBox>(icon, Q(std::string(caption)), QString(), QMessageBox::Ok, parent);
    // Qt lets a box that wraps grow to half the screen, at most 500 pixels;
    // the icon and the margins take their part of that. A word wider than
    // what is left (a long path) would run past the edge: it may break
    // anywhere instead.
    const QScreen* screen = parent ? parent->screen() : QGuiApplication::primaryScreen();
    const int screenWidth = screen ? screen->availableGeometry().width() : 1024;
    int room = std::min(screenWidth / 2, 500);
    if (const auto* iconLabel = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_icon_label")))
        room -= iconLabel->sizeHint().width();
    if (const QLayout* layout = box->layout()) {
        const QMargins m = layout->contentsMargins();
        room -= m.left() + m.right() + std::max(0, layout->spacing());
    }
    QFont font = box->font();
    if (const auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"))) font = label->font();
    box->setText(BreakLongWords(Q(std::string(text)), font, std::max(1, room)));
    return box;
}

QWidget* Renderer::WidgetOf(const Component* c) const {
    auto it = impl_->bound.find(c);
    if (it == impl_->bound.end()) return nullptr;
    // A scrolling text answers with its label, which shows the text.
    return it->second.label ? it->second.label : it->second.w;
}

QImage Renderer::Grab(Form& form) { return impl_->Window(form)->grab().toImage(); }

void Renderer::SetApplicationIcon(const Picture& picture) { QGuiApplication::setWindowIcon(IconOf(picture)); }

int Renderer::Run() {
    Loops().mainRunning = true;
    const int rc = QApplication::exec();
    Loops().mainRunning = false;
    RethrowPendingExit();
    return rc;
}

}  // namespace plat::ui::qt
