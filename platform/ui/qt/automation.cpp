#include "platform/ui/qt/automation.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QRadioButton>
#include <QScrollArea>
#include <QStyle>
#include <QStyleOptionButton>
#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPointer>
#include <QSocketNotifier>
#include <QStackedWidget>
#include <QTimer>
#include <QWidget>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <deque>
#include <fcntl.h>
#include <map>
#include <poll.h>
#include <string>
#include <unistd.h>
#include <vector>

#include "platform/app/automation.h"

namespace plat::ui::qt::automation {

namespace {

struct Hook {
    bool started = false;
    int in = -1;
    int out = -1;
    std::string pending;  // input not yet ended by a newline
    std::deque<std::string> queue;
    QSocketNotifier* notifier = nullptr;
    bool drainScheduled = false;
    int pauseDepth = 0;
    int resumeRequests = 0;
    bool firstShown = false;
    bool places = false;
    QString shotPrefix;
    std::map<const QObject*, int> lastPage;
    std::vector<QPointer<QWidget>> windows;  // windows with pages, in show order
};

Hook& H() {
    static Hook h;
    return h;
}

std::string OneLine(std::string_view text) {
    std::string s;
    for (char c : text) {
        if (c == '\n') s += "\\n";
        else if (c != '\r') s += c;
    }
    return s;
}

std::string S(const QString& s) { return s.toStdString(); }

void Send(const std::string& line) {
    Hook& h = H();
    if (h.out < 0) return;
    const std::string data = line + "\n";
    size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = ::write(h.out, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // Nobody listens any more: stop talking.
            ::close(h.out);
            h.out = -1;
            return;
        }
        done += static_cast<size_t>(n);
    }
}

void Error(const std::string& text) { Send("error " + text); }

void CloseInput() {
    Hook& h = H();
    if (h.notifier) {
        h.notifier->setEnabled(false);
        h.notifier->deleteLater();  // we may be inside its signal
        h.notifier = nullptr;
    }
    if (h.in >= 0) ::close(h.in);
    h.in = -1;
}

// One read of what is there; false at the end of input.
bool ReadSome() {
    Hook& h = H();
    if (h.in < 0) return false;
    char buf[4096];
    ssize_t n;
    do {
        n = ::read(h.in, buf, sizeof buf);
    } while (n < 0 && errno == EINTR);
    if (n <= 0) {
        CloseInput();
        return false;
    }
    h.pending.append(buf, static_cast<size_t>(n));
    size_t pos;
    while ((pos = h.pending.find('\n')) != std::string::npos) {
        std::string line = h.pending.substr(0, pos);
        h.pending.erase(0, pos + 1);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!line.empty()) h.queue.push_back(std::move(line));
    }
    return true;
}

QWidget* MainWindow() {
    for (const auto& w : H().windows)
        if (w && w->isVisible()) return w;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible()) return w;
    return nullptr;
}

// The window that takes input now: a modal one when it is up.
QWidget* InputWindow() {
    if (QWidget* modal = QApplication::activeModalWidget()) return modal;
    return MainWindow();
}

QWidget* FindWidget(const QString& name) {
    QList<QWidget*> roots;
    if (QWidget* modal = QApplication::activeModalWidget()) roots << modal;
    roots << QApplication::topLevelWidgets();
    QWidget* hidden = nullptr;
    for (QWidget* root : roots) {
        QList<QWidget*> found = root->findChildren<QWidget*>(name);
        if (root->objectName() == name) found.prepend(root);
        for (QWidget* w : found) {
            if (w->isVisible()) return w;
            if (!hidden) hidden = w;
        }
    }
    return hidden;
}

void Click(const std::string& name) {
    QWidget* w = FindWidget(QString::fromStdString(name));
    if (!w) return Error("no widget " + name);
    if (!w->isVisible()) return Error("hidden " + name);
    if (!w->isEnabled()) return Error("disabled " + name);
    QWidget* modal = QApplication::activeModalWidget();
    if (modal && modal != w && !modal->isAncestorOf(w)) return Error("blocked " + name);

    // Where a pointer at the widget's centre lands; a check or radio box
    // takes clicks only on its mark and label, so it is clicked on its mark.
    QPoint centre = w->rect().center();
    if (qobject_cast<QRadioButton*>(w) || qobject_cast<QCheckBox*>(w)) {
        QStyleOptionButton opt;
        opt.initFrom(w);
        const auto mark =
            qobject_cast<QRadioButton*>(w) ? QStyle::SE_RadioButtonIndicator : QStyle::SE_CheckBoxIndicator;
        centre = w->style()->subElementRect(mark, &opt, w).center();
    }
    QWidget* target = w->childAt(centre);
    if (!target) target = w;
    const QPoint local = target->mapFrom(w, centre);
    // A press moves the focus as the window system's own press does: to the
    // first widget from the one under the pointer up that takes click focus.
    for (QWidget* f = target; f; f = f->parentWidget()) {
        if (f->isEnabled() && (f->focusPolicy() & Qt::ClickFocus) == Qt::ClickFocus) {
            f->setFocus(Qt::MouseFocusReason);
            break;
        }
        if (f->isWindow() || f->hasFocus()) break;
    }
    const QPointer<QWidget> guard(target);
    const QPointF global = target->mapToGlobal(QPointF(local));
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(local), global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &press);
    // The press may have run a whole page's work; the widget may be gone.
    if (guard) {
        QMouseEvent release(QEvent::MouseButtonRelease, QPointF(local), global, Qt::LeftButton, Qt::NoButton,
                            Qt::NoModifier);
        QCoreApplication::sendEvent(target, &release);
    }
    Send("done click " + name);
}

void Key(const std::string& name) {
    static const std::map<std::string, Qt::Key> keys = {{"Return", Qt::Key_Return},
                                                        {"Enter", Qt::Key_Enter},
                                                        {"Escape", Qt::Key_Escape},
                                                        {"Space", Qt::Key_Space},
                                                        {"Tab", Qt::Key_Tab}};
    const auto k = keys.find(name);
    if (k == keys.end()) return Error("no key " + name);
    QWidget* window = InputWindow();
    if (!window) return Error("no window");
    QWidget* target = window->focusWidget() ? window->focusWidget() : window;
    const std::string focusName = S(target->objectName());
    const QString text = k->second == Qt::Key_Space    ? QStringLiteral(" ")
                         : k->second == Qt::Key_Tab    ? QStringLiteral("\t")
                         : k->second == Qt::Key_Escape ? QString(QChar(27))
                                                       : QStringLiteral("\r");
    const QPointer<QWidget> guard(target);
    QKeyEvent press(QEvent::KeyPress, k->second, Qt::NoModifier, text);
    QCoreApplication::sendEvent(target, &press);
    if (guard) {
        QKeyEvent release(QEvent::KeyRelease, k->second, Qt::NoModifier, text);
        QCoreApplication::sendEvent(target, &release);
    }
    Send("done key " + name + " at " + (focusName.empty() ? std::string("-") : focusName));
}

void Close() {
    QWidget* window = InputWindow();
    if (!window) return Error("no window");
    window->close();
    Send("done close");
}

bool SavePicture(QWidget* window, const QString& path) { return window->grab().toImage().save(path, "PNG"); }

void Shot(const std::string& path) {
    QWidget* window = InputWindow();
    if (!window) return Error("no window");
    if (!SavePicture(window, QString::fromStdString(path))) return Error("cannot save " + path);
    Send("done shot " + path);
}

// What a component shows as its text: a button's caption, a label's text
// (also inside a scrolling area), an edit's content, a window's title.
void TextOf(const std::string& name) {
    QWidget* w = FindWidget(QString::fromStdString(name));
    if (!w) return Error("no widget " + name);
    if (auto* area = qobject_cast<QScrollArea*>(w); area && area->widget()) w = area->widget();
    QString text;
    if (auto* b = qobject_cast<QAbstractButton*>(w)) text = b->text();
    else if (auto* l = qobject_cast<QLabel*>(w)) text = l->text();
    else if (auto* e = qobject_cast<QLineEdit*>(w)) text = e->text();
    else if (auto* p = qobject_cast<QPlainTextEdit*>(w)) text = p->toPlainText();
    else if (w->isWindow()) text = w->windowTitle();
    else return Error("no text " + name);
    Send("done text " + name + "|" + OneLine(S(text)));
}

void Execute(const std::string& line) {
    Hook& h = H();
    const size_t space = line.find(' ');
    const std::string verb = line.substr(0, space);
    const std::string arg = space == std::string::npos ? std::string() : line.substr(space + 1);
    if (verb == "click") {
        Click(arg);
    } else if (verb == "key") {
        Key(arg);
    } else if (verb == "close") {
        Close();
    } else if (verb == "text") {
        TextOf(arg);
    } else if (verb == "shot") {
        Shot(arg);
    } else if (verb == "shots") {
        h.shotPrefix = QString::fromStdString(arg);
        Send("done shots " + arg);
    } else if (verb == "continue") {
        if (h.pauseDepth <= h.resumeRequests) return Error("not paused");
        ++h.resumeRequests;
    } else if (verb == "ping") {
        Send("pong");
    } else {
        Error("unknown command " + OneLine(line));
    }
}

void ScheduleDrain();

// Runs the queued commands in order. A command may enter a nested event loop
// (a modal window, the installation letting messages run): the rest of the
// queue then runs there, as a user's next clicks would.
void Drain() {
    Hook& h = H();
    h.drainScheduled = false;
    while (!h.queue.empty()) {
        const std::string line = h.queue.front();
        h.queue.pop_front();
        ScheduleDrain();
        Execute(line);
    }
}

void ScheduleDrain() {
    Hook& h = H();
    if (h.drainScheduled || h.queue.empty()) return;
    h.drainScheduled = true;
    QTimer::singleShot(0, qApp, [] { Drain(); });
}

// Holds the program at a named point until "continue" (bounded); commands
// that come meanwhile run here.
void Pause(std::string_view name) {
    Hook& h = H();
    if (h.in < 0) return;
    const std::string n(name);
    Send("pause " + n);
    ++h.pauseDepth;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kPauseSeconds);
    for (;;) {
        if (h.resumeRequests > 0) {
            --h.resumeRequests;
            break;
        }
        if (!h.queue.empty()) {
            const std::string line = h.queue.front();
            h.queue.pop_front();
            Execute(line);
            continue;
        }
        if (h.in < 0) break;
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        if (left <= 0) {
            Send("timeout " + n);
            break;
        }
        pollfd p{h.in, POLLIN, 0};
        const int r = ::poll(&p, 1, static_cast<int>(left));
        if (r < 0 && errno != EINTR) break;
        if (r > 0) ReadSome();
    }
    --h.pauseDepth;
    // Commands left over run from the event loop again.
    ScheduleDrain();
}

bool ValidFd(int fd) { return fd >= 0 && ::fcntl(fd, F_GETFD) != -1; }

// Where each component of a window sits in it now (shown or not yet: a
// page's buttons may show right after), for a tester that clicks or looks
// from outside; only when asked for.
void ReportPlaces(QWidget* window) {
    if (!H().places) return;
    for (QWidget* w : window->findChildren<QWidget*>()) {
        if (w->objectName().isEmpty()) continue;
        // In the screen's pixels, where a tester's clicks land (the toolkit
        // may scale the window as a whole).
        const qreal ratio = window->devicePixelRatioF();
        const QRect r(w->mapTo(window, QPoint(0, 0)), w->size());
        const auto px = [ratio](int v) { return std::to_string(qRound(v * ratio)); };
        Send("at " + S(w->objectName()) + " " + px(r.x()) + " " + px(r.y()) + " " + px(r.width()) + " " +
             px(r.height()));
    }
}

}  // namespace

void Start() {
    Hook& h = H();
    if (h.started) return;
    const char* fds = std::getenv("DBINSTALL_AUTOMATION");
    if (!fds || !*fds) return;
    char* end = nullptr;
    const long in = std::strtol(fds, &end, 10);
    if (!end || *end != ',') return;
    const long out = std::strtol(end + 1, &end, 10);
    if (!end || *end != '\0') return;
    if (in > 1 << 20 || out > 1 << 20 || !ValidFd(static_cast<int>(in)) || !ValidFd(static_cast<int>(out))) return;
    h.started = true;
    const char* places = std::getenv("DBINSTALL_AUTOMATION_PLACES");
    h.places = places && *places;
    h.in = static_cast<int>(in);
    h.out = static_cast<int>(out);
    // Not handed on to programs we start; a reader gone must not kill us.
    ::fcntl(h.in, F_SETFD, FD_CLOEXEC);
    ::fcntl(h.out, F_SETFD, FD_CLOEXEC);
    std::signal(SIGPIPE, SIG_IGN);
    h.notifier = new QSocketNotifier(static_cast<qintptr>(h.in), QSocketNotifier::Read);
    QObject::connect(h.notifier, &QSocketNotifier::activated, [] {
        ReadSome();
        ScheduleDrain();
    });
    plat::SetAutomationHandler([](std::string_view name) { Pause(name); });
}

void Stop() {
    Hook& h = H();
    if (!h.started) return;
    plat::SetAutomationHandler(nullptr);
    CloseInput();
    if (h.out >= 0) ::close(h.out);
    h = Hook{};
}

bool Active() { return H().started && H().out >= 0; }

void WindowShown(QWidget* window) {
    if (!Active() || !window) return;
    const QList<QStackedWidget*> stacks = window->findChildren<QStackedWidget*>();
    if (stacks.isEmpty()) return;
    bool known = false;
    for (const auto& w : H().windows) known = known || w == window;
    if (!known) H().windows.emplace_back(window);
    // Before the first window shows: the test sets itself up here.
    if (!H().firstShown) {
        H().firstShown = true;
        Pause("start");
    }
    for (QStackedWidget* s : stacks) PageShown(s);
}

void PageShown(QStackedWidget* stack) {
    Hook& h = H();
    if (!Active() || !stack || !stack->window()->isVisible()) return;
    const int index = stack->currentIndex();
    auto it = h.lastPage.find(stack);
    if (it != h.lastPage.end() && it->second == index) return;
    if (it == h.lastPage.end())
        QObject::connect(stack, &QObject::destroyed, [](QObject* gone) { H().lastPage.erase(gone); });
    h.lastPage[stack] = index;
    // Taken now, before anything else runs: a fast page may be gone soon.
    if (!h.shotPrefix.isEmpty()) {
        const QString path = h.shotPrefix + QString::number(index) + ".png";
        if (!SavePicture(stack->window(), path)) Error("cannot save " + S(path));
    }
    Send("page " + std::to_string(index));
    ReportPlaces(stack->window());
}

void ModalShowing(QWidget* window) {
    if (!Active() || !window) return;
    Send("modal " + S(window->objectName()));
    ReportPlaces(window);
}

void ModalClosed(QWidget* window) {
    if (Active() && window) Send("closed " + S(window->objectName()));
}

void MessageBoxShown(std::string_view caption, std::string_view text) {
    if (Active()) Send("box " + OneLine(caption) + "|" + OneLine(text));
}

}  // namespace plat::ui::qt::automation
