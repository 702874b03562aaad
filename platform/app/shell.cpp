/*
 * Keeps three replaceable hooks (web address opener, folder browser, exception wording) in one
 * shared object, and routes each shell call through its hook, with a fallback answer when the hook
 * is unset. Folder browsing turns the Windows start path into a host path for the hook, and turns
 * the host result back again.
 */
#include "platform/app/shell.h"

#include "platform/app/app.h"
#include "platform/fs/prefix.h"

namespace plat {

namespace {

struct ShellSeams {
    std::function<bool(const std::string&)> opener;
    std::function<std::string(const std::string&, const std::string&)> browser;
    std::function<std::string(const std::exception&)> wording;
};

ShellSeams& Seams() {
    // A function-local static is built on first use, so a setter called during another file's
    // static initialisation still finds it constructed.
    static ShellSeams s;
    return s;
}

}  // namespace

bool OpenUrl(const std::string& address) {
    if (!Seams().opener) return false;
    // The hook is copied before the call, so a hook that replaces itself while running does not
    // destroy the code being run.
    auto opener = Seams().opener;
    return opener(address);
}

void SetUrlOpener(std::function<bool(const std::string&)> opener) { Seams().opener = std::move(opener); }

std::string BrowseForFolder(const std::string& caption, const std::string& startWinPath, std::string* offDrive) {
    if (offDrive) offDrive->clear();
    if (!Seams().browser) return {};
    const std::string startHost = startWinPath.empty() ? std::string() : Prefix::Current().ToHost(startWinPath);
    auto browser = Seams().browser;
    const std::string chosen = browser(caption, startHost);
    if (chosen.empty()) return {};
    std::string win = Prefix::Current().ToWindows(chosen);
    // For example, a chosen "/mnt/data" that lies on no drive gives "" and puts "/mnt/data" in
    // offDrive; a cancel leaves offDrive as cleared above.
    if (win.empty() && offDrive) *offDrive = chosen;
    return win;
}

void SetFolderBrowser(std::function<std::string(const std::string&, const std::string&)> browser) {
    Seams().browser = std::move(browser);
}

void ShowException(const std::exception& e) {
    OutputDebugString(std::string("Exception: ") + e.what());
    auto wording = Seams().wording;
    const std::string sentence = wording ? wording(e) : std::string("The program met an unexpected error.");
    ShowMessageBox(kExceptionCaption, sentence, MessageBoxKind::Error);
}

void SetExceptionWording(std::function<std::string(const std::exception&)> wording) {
    Seams().wording = std::move(wording);
}

}  // namespace plat
