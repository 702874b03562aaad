/*
 * Keeps the process-wide application services in one lazily built state: the debug lines under a
 * mutex, the switch that turns an exit into an exception, and the replaceable handlers for the
 * event pump, message box and title. Each setter swaps in a std::function, and each service calls
 * the one installed or falls back: no pump does nothing, and no message box writes the text to
 * stderr.
 */
#include "platform/app/app.h"

#include "platform/app/exit_files.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <unistd.h>

namespace plat {

namespace {

struct AppState {
    std::mutex debugMutex;
    std::vector<std::string> debugLines;
    bool exitThrows = false;
    std::function<void()> pump;
    std::function<void(std::string_view, std::string_view, MessageBoxKind)> messageBox;
    std::string title;
    std::function<void(const std::string&)> titleHandler;
};

// A function-local static, built on first use, so a call made during another file's static
// initialization still finds it ready.
AppState& State() {
    static AppState s;
    return s;
}

}  // namespace

void OutputDebugString(std::string_view text) {
    AppState& s = State();
    {
        std::lock_guard<std::mutex> lock(s.debugMutex);
        // Every line is kept, whatever the environment says; only the echo to stderr depends on
        // the variable.
        s.debugLines.emplace_back(text);
    }
    const char* env = std::getenv("DBINSTALL_DEBUG_OUTPUT");
    if (env && *env) std::fprintf(stderr, "[debug] %.*s\n", static_cast<int>(text.size()), text.data());
}

std::vector<std::string> DebugOutputLines() {
    std::lock_guard<std::mutex> lock(State().debugMutex);
    // Returns a copy made under the lock, so the caller reads it while other threads go on adding
    // lines.
    return State().debugLines;
}

void ClearDebugOutput() {
    std::lock_guard<std::mutex> lock(State().debugMutex);
    State().debugLines.clear();
}

void SetExitThrows(bool throws) { State().exitThrows = throws; }

void ExitProcess(int code) {
    // In tests the exit is a ProcessExit thrown to the caller: no files are removed and the
    // process goes on.
    if (State().exitThrows) throw ProcessExit{code};
    RemoveFilesAtExit();
    // _exit skips stdio flushing and atexit handlers, so buffered output is flushed here by hand,
    // after the registered files are gone.
    std::fflush(stdout);
    std::fflush(stderr);
    _exit(code);
}

void ProcessMessages() {
    if (State().pump) State().pump();
}

void SetMessagePump(std::function<void()> pump) { State().pump = std::move(pump); }

void ShowMessageBox(std::string_view caption, std::string_view text, MessageBoxKind kind) {
    if (State().messageBox) {
        State().messageBox(caption, text, kind);
        return;
    }
    // Without a window system the message still reaches the user.
    std::fprintf(stderr, "%.*s: %.*s\n", static_cast<int>(caption.size()), caption.data(),
                 static_cast<int>(text.size()), text.data());
}

void SetMessageBoxHandler(std::function<void(std::string_view, std::string_view, MessageBoxKind)> handler) {
    State().messageBox = std::move(handler);
}

void SetApplicationTitle(std::string_view title) {
    State().title = std::string(title);
    if (State().titleHandler) {
        // The handler is called through a copy, so a handler that installs another one does not
        // destroy the function it is running in.
        auto handler = State().titleHandler;
        handler(State().title);
    }
}

std::string ApplicationTitle() { return State().title; }

void SetApplicationTitleHandler(std::function<void(const std::string&)> handler) {
    State().titleHandler = std::move(handler);
}

}  // namespace plat
