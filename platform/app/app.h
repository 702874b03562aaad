#pragma once
// Application services: debugger output, immediate process exit, the event
// pump and the standard message box, each a seam that tests can replace.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace plat {

// Debugger output. Every call keeps one entry (empty ones too); the entries go
// to stderr as well when DBINSTALL_DEBUG_OUTPUT is set.
void OutputDebugString(std::string_view text);
std::vector<std::string> DebugOutputLines();
void ClearDebugOutput();

// Thrown by the exit seam in tests. Deliberately not derived from
// std::exception, so the system's handlers never swallow it.
struct ProcessExit {
    int code;
};

// Ends the process at once with the code (removes the files registered in
// exit_files.h, then _exit).
[[noreturn]] void ExitProcess(int code);
// Tests: make ExitProcess throw ProcessExit instead of ending the process.
void SetExitThrows(bool throws);

// Lets queued window messages run. The UI renderer installs its own pump.
void ProcessMessages();
void SetMessagePump(std::function<void()> pump);

// The standard message box of the platform (fatal start-up message).
enum class MessageBoxKind { Information, Warning, Error };
void ShowMessageBox(std::string_view caption, std::string_view text, MessageBoxKind kind = MessageBoxKind::Error);
void SetMessageBoxHandler(std::function<void(std::string_view caption, std::string_view text, MessageBoxKind)> handler);

// The application's title: the name the window system shows for the
// program (a window without a caption of its own goes by it). Kept here; a
// renderer that shows it installs a handler and is told of every change.
void SetApplicationTitle(std::string_view title);
std::string ApplicationTitle();
void SetApplicationTitleHandler(std::function<void(const std::string& title)> handler);

}  // namespace plat
