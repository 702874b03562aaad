#pragma once
// Whether the toolkit will be able to show windows, asked before it starts:
// without a display it would abort the process.
//
// On X the probe's connection stays open until the toolkit has made its
// own. A plain X server resets when its last client leaves, and a
// connection that arrives during the reset fails; so the probe must not be
// that last client, and a connection that fails (a reset another client
// caused) is tried again for a while before the display counts as gone.
#include <chrono>
#include <string>

namespace plat::ui::qt {

class DisplayProbe {
public:
    static constexpr std::chrono::milliseconds kPatience{2000};

    // Probes the display the toolkit will use, trying an X server that does
    // not answer again until `patience` has passed.
    explicit DisplayProbe(std::chrono::milliseconds patience = kPatience);
    ~DisplayProbe();
    DisplayProbe(const DisplayProbe&) = delete;
    DisplayProbe& operator=(const DisplayProbe&) = delete;

    // Empty when the toolkit can show windows; else what stands in the way.
    const std::string& Problem() const { return problem_; }
    // Whether the probe holds a connection to the X server.
    bool Holds() const { return connection_ != nullptr; }
    // Closes the probe's connection: once the toolkit has its own.
    void Release();

private:
    std::string problem_;
    void* library_ = nullptr;
    void* connection_ = nullptr;
    void (*disconnect_)(void*) = nullptr;
};

}  // namespace plat::ui::qt
