#pragma once
// The renderer's automation hook: lets a test drive the real window of a
// running program with real Qt input events. Off unless the environment
// variable DBINSTALL_AUTOMATION names two inherited file descriptors,
// "IN,OUT" (e.g. "3,4"); nothing else changes then.
//
// A line protocol. The program writes events to OUT:
//   page N              a page of a tab control became the shown one (also
//                       when its window is first shown); the screenshot asked
//                       for with "shots" is already saved
//   modal NAME          a modal window is about to run; "closed NAME" after it
//   at NAME X Y W H     after "page N" and "modal NAME" when
//                       DBINSTALL_AUTOMATION_PLACES is set: where each
//                       component of that window sits (the screen's pixels
//                       from the window's corner, also under a scale
//                       factor; shown or not), for a tester that clicks
//                       from outside
//   pause NAME          held at a named point until "continue", at most
//                       kPauseSeconds: "start" right before the first window
//                       with pages shows, and those of plat::AutomationPoint
//   timeout NAME        a pause ran out without an answer
//   box CAPTION|TEXT    a standard message box
//   done VERB ARG       a command finished (a click returns only after all
//                       the work it started, nested pauses included)
//   error TEXT          a command could not be carried out
// and reads commands from IN:
//   click NAME          a mouse click (press and release through Qt's event
//                       API; the press moves the focus as a real one does)
//                       at the centre of the visible widget of that
//                       component (a check or radio box on its mark);
//                       refused while a modal window other than its own is
//                       up, as Qt refuses it
//   key Return|Enter|Escape|Space|Tab
//                       a key press and release at the focus widget of the
//                       modal or main window ("done key K at FOCUSNAME")
//   close               the window system's close request to that window
//   shot PATH           saves a picture of that window (PNG)
//   text NAME           "done text NAME|TEXT": what that component shows (a
//                       caption, a label, an edit's content, a window title)
//   shots PREFIX        from now on saves PREFIX<page>.png on every page change
//   continue            ends the innermost pause
//   ping                answers "pong"
// End of input ends the hook quietly; the program goes on as if undriven.
#include <string_view>

class QStackedWidget;
class QWidget;

namespace plat::ui::qt::automation {

constexpr int kPauseSeconds = 120;

// Starts the hook when the variable is set (idempotent); Stop ends it.
void Start();
void Stop();
bool Active();

// Reports from the renderer; each does nothing while the hook is off.
void WindowShown(QWidget* window);
void PageShown(QStackedWidget* stack);
void ModalShowing(QWidget* window);
void ModalClosed(QWidget* window);
void MessageBoxShown(std::string_view caption, std::string_view text);

}  // namespace plat::ui::qt::automation
