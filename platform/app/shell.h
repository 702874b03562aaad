#pragma once
// Shell services: opening a web address, the folder selection dialog and the
// display of an exception. Each is a seam: the defaults do nothing (or only
// write to stderr), the user-interface renderer installs real ones, and
// tests install their own.
#include <exception>
#include <functional>
#include <string>

namespace plat {

// Opens a web address with the user's default program. A text without a
// scheme ("www.example.com") is taken as a web address. False when nothing
// was started (always without an installed opener).
bool OpenUrl(const std::string& address);
void SetUrlOpener(std::function<bool(const std::string& address)> opener);

// Lets the user pick a folder. Windows paths in and out (through the drive
// table of the prefix): the start folder, and the chosen folder, which is ""
// when the user cancelled, no browser is installed, or the chosen host
// folder lies on no drive. In the last case `offDrive` (when given) gets the
// chosen host folder; it is emptied otherwise.
std::string BrowseForFolder(const std::string& caption, const std::string& startWinPath,
                            std::string* offDrive = nullptr);
// The browser works on host paths: it gets the start folder as a host path
// ("" when the Windows path maps to none) and returns a host path or "".
void SetFolderBrowser(std::function<std::string(const std::string& caption, const std::string& startHostPath)> browser);

// The application's exception display: a sentence for the user in the
// standard message box (MessageBoxKind::Error); the exception's own text
// goes to the debug output only. The sentence comes from the wording the
// application installs (it knows the user's language and what it was doing);
// without one, a built-in English sentence.
void ShowException(const std::exception& e);
void SetExceptionWording(std::function<std::string(const std::exception& e)> wording);
// Caption of the exception display.
inline constexpr const char* kExceptionCaption = "Error";

}  // namespace plat
