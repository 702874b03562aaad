#include "platform/ui/qt/display_probe.h"

#include <dlfcn.h>

#include <cstdlib>
#include <thread>

namespace plat::ui::qt {

namespace {

std::string Env(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "";
}

}  // namespace

// The X connection goes through the X library the toolkit's X platform
// loads anyway, looked up at run time (no link dependency). Without it there
// is nothing to ask: the toolkit tries for itself.
DisplayProbe::DisplayProbe(std::chrono::milliseconds patience) {
    const std::string platform = Env("QT_QPA_PLATFORM");
    // Another platform chosen (offscreen, wayland): as the toolkit finds it.
    if (!platform.empty() && platform.rfind("xcb", 0) != 0) return;
    if (platform.empty() && !Env("WAYLAND_DISPLAY").empty()) return;
    const std::string display = Env("DISPLAY");
    if (display.empty()) {
        problem_ = "no display";
        return;
    }
    library_ = dlopen("libxcb.so.1", RTLD_NOW | RTLD_LOCAL);
    if (!library_) return;
    using Connect = void* (*)(const char*, int*);
    using HasError = int (*)(void*);
    auto connect = reinterpret_cast<Connect>(dlsym(library_, "xcb_connect"));
    auto hasError = reinterpret_cast<HasError>(dlsym(library_, "xcb_connection_has_error"));
    disconnect_ = reinterpret_cast<void (*)(void*)>(dlsym(library_, "xcb_disconnect"));
    if (!connect || !hasError || !disconnect_) {
        Release();
        return;
    }
    const auto deadline = std::chrono::steady_clock::now() + patience;
    while (true) {
        void* c = connect(display.c_str(), nullptr);
        if (c && hasError(c) == 0) {
            connection_ = c;
            return;
        }
        if (c) disconnect_(c);
        if (std::chrono::steady_clock::now() >= deadline) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    Release();
    problem_ = "cannot open the display \"" + display + "\"";
}

DisplayProbe::~DisplayProbe() { Release(); }

void DisplayProbe::Release() {
    if (connection_) disconnect_(connection_);
    connection_ = nullptr;
    if (library_) dlclose(library_);
    library_ = nullptr;
}

}  // namespace plat::ui::qt
