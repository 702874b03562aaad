// The display probe of the start-up against a real X server: one that comes
// up while the probe is already trying is waited for.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "platform/ui/qt/display_probe.h"
#include "tests/desktop/desktop_fixture.h"

namespace {

using namespace desktop;

// Sets a variable for the scope (nullptr: removes it).
class ScopedVariable {
public:
    ScopedVariable(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        if (value) setenv(name, value, 1);
        else unsetenv(name);
    }
    ~ScopedVariable() {
        if (old_) setenv(name_, old_->c_str(), 1);
        else unsetenv(name_);
    }

private:
    const char* name_;
    std::optional<std::string> old_;
};

// The X server starts half a second after the probe began: the probe keeps
// trying and then holds a connection to it.
TEST(DisplayProbe, WaitsForAServerThatComesUpLate) {
    if (FindProgram("Xvfb").empty()) GTEST_SKIP() << "Xvfb missing (scripts/setup.sh)";
    testutil::TempDir scenario;
    const std::string display = ":" + std::to_string(FreeDisplayNumber(890));
    const ScopedVariable x("DISPLAY", display.c_str()), platform("QT_QPA_PLATFORM", "xcb"),
        wayland("WAYLAND_DISPLAY", nullptr);
    const auto begin = Clock::now();
    Child server({"/bin/sh", "-c", "sleep 0.5; exec \"$0\" \"$1\" -nolisten tcp", FindProgram("Xvfb"), display},
                 Child::Options{Environment({}), "/dev/null", scenario.path() / "xvfb.log", {}});
    // Patience far beyond the server's start: the outcome does not hang on timing.
    plat::ui::qt::DisplayProbe probe(std::chrono::duration_cast<std::chrono::milliseconds>(kStartBound));
    const auto waited = Clock::now() - begin;
    EXPECT_EQ(probe.Problem(), "");
    EXPECT_TRUE(probe.Holds());
    EXPECT_GE(waited, 500ms) << "a server was there already";
    probe.Release();
    EXPECT_FALSE(probe.Holds());
    server.Stop();
}

}  // namespace
