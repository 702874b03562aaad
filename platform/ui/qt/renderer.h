#pragma once
// The one Qt 6 Widgets renderer of the user-interface model: it shows a
// model form as a real window, mirrors every property change to its widget
// and turns user gestures into the model's User* calls.
//
// Input reaches the model as the user made it: a held key's repeats press
// nothing, and a gesture carries when it happened (InputMoment), however
// late it is handled. A window keeps within the available area of its
// screen, its layout scaled down as a whole where it would not fit.
//
// It also implements the platform seams with Qt while it lives: the event
// pump, the standard message box, the URL opener, the folder browser, the
// modal host, the timer clock, text measuring and the screen height.
//
// No exception crosses a Qt frame: every call from Qt into the model goes
// through Dispatch, which shows a std::exception in the message box and goes
// on, and stashes the exit seam's ProcessExit, ends every event loop the
// renderer runs and rethrows it on our side of that loop (after a modal
// show, after the pump, after Run).
#include <functional>
#include <memory>
#include <string_view>

#include "platform/app/app.h"

class QImage;
class QMessageBox;
class QWidget;

namespace plat::ui {
class Component;
class Form;
class Picture;
}  // namespace plat::ui

namespace plat::ui::qt {

class Renderer {
public:
    // Needs a QApplication; one renderer at a time.
    Renderer();
    ~Renderer();
    Renderer(const Renderer&) = delete;
    Renderer& operator=(const Renderer&) = delete;

    // The window of a form, made on first use with a widget per component.
    // A form destroyed while bound takes its window with it.
    QWidget* Bind(Form& form);
    // The widget that shows a component of a bound form (null when none).
    QWidget* WidgetOf(const Component* c) const;
    // The form's window as a picture, right now (needs no show).
    QImage Grab(Form& form);
    // The icon of every window that has none of its own: the standard
    // message boxes.
    void SetApplicationIcon(const Picture& picture);

    // The application's message loop; returns when the application quits.
    // Rethrows an exit raised inside.
    int Run();

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

// Runs model code from Qt (see above). Does nothing while an exit is pending.
void Dispatch(const std::function<void()>& f);
// Throws the stashed ProcessExit, if any.
void RethrowPendingExit();

// The standard message box the renderer shows, not yet shown: its text wraps
// between words, and a word wider than the box (a long path) anywhere, so
// that no character is cut.
std::unique_ptr<QMessageBox> MakeMessageBox(std::string_view caption, std::string_view text, MessageBoxKind kind,
                                            QWidget* parent);

}  // namespace plat::ui::qt
