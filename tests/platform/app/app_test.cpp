#include <gtest/gtest.h>

#include <stdexcept>
#include <type_traits>

#include "platform/app/app.h"

using namespace plat;

static_assert(!std::is_base_of_v<std::exception, ProcessExit>, "handlers for std::exception must not stop an exit");

TEST(App, DebugOutputKeepsEveryEntryInOrder) {
    ClearDebugOutput();
    OutputDebugString("id");
    OutputDebugString("");
    OutputDebugString("1045");
    EXPECT_EQ(DebugOutputLines(), (std::vector<std::string>{"id", "", "1045"}));
    ClearDebugOutput();
    EXPECT_TRUE(DebugOutputLines().empty());
}

TEST(App, ExitSeamPassesThroughStandardHandlers) {
    SetExitThrows(true);
    int code = -1;
    try {
        try {
            ExitProcess(2);
        } catch (const std::exception&) {
            FAIL() << "the exit must not be swallowed";
        }
    } catch (const ProcessExit& e) {
        code = e.code;
    }
    EXPECT_EQ(code, 2);
    SetExitThrows(false);
}

TEST(App, ExitRunsHooksAndEndsWithTheCode) {
    EXPECT_EXIT(
        {
            AddExitHook([] { std::fputs("hook ran\n", stderr); });
            ExitProcess(3);
        },
        ::testing::ExitedWithCode(3), "hook ran");
}

TEST(App, PumpAndMessageBoxSeams) {
    int pumped = 0;
    SetMessagePump([&] { ++pumped; });
    ProcessMessages();
    ProcessMessages();
    SetMessagePump(nullptr);
    ProcessMessages();
    EXPECT_EQ(pumped, 2);

    std::string seen;
    SetMessageBoxHandler([&](std::string_view caption, std::string_view text, MessageBoxKind) {
        seen = std::string(caption) + "|" + std::string(text);
    });
    ShowMessageBox("Notice", "The installer does not contain any databases");
    SetMessageBoxHandler(nullptr);
    EXPECT_EQ(seen, "Notice|The installer does not contain any databases");
}
