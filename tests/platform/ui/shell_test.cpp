// The shell seams: URL opener and folder browser with the drive table.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <new>
#include <stdexcept>

#include "platform/app/app.h"
#include "platform/app/shell.h"
#include "platform/fs/prefix.h"
#include "tests/common/test_util.h"

namespace {

// OpenUrl hands its argument unchanged to whatever opener is installed and returns that opener's
// answer; the test checks it both with no opener and with one that returns true.
TEST(Shell, UrlOpenerSeam) {
    EXPECT_FALSE(plat::OpenUrl("www.velmora.example"));  // none installed
    std::string seen;
    plat::SetUrlOpener([&](const std::string& a) {
        seen = a;
        return true;
    });
    EXPECT_TRUE(plat::OpenUrl("www.velmora.example"));
    // Clearing the opener puts the process back in the no-opener state the first expectation
    // relied on, so tests run later do not inherit the capturing lambda.
    plat::SetUrlOpener(nullptr);
    EXPECT_EQ(seen, "www.velmora.example");
}

TEST(Shell, FolderBrowserSpeaksWindowsPaths) {
    testutil::TempDir zRoot;
    // The prefix folder comes from WINEPREFIX in the test environment; the skeleton gives it a
    // drive_c, and the temporary folder is passed as the Z: root.
    const std::string prefix = std::getenv("WINEPREFIX");
    plat::Prefix::CreateSkeleton(prefix, zRoot.str());
    plat::Prefix::Reset();
    const std::filesystem::path cad = std::filesystem::path(prefix) / "drive_c" / "CAD";
    std::filesystem::create_directories(cad);

    std::string startSeen;
    std::string answer;
    // The browser works only in host paths: the Windows start folder is translated before the
    // call, and the host folder it returns is translated back.
    plat::SetFolderBrowser([&](const std::string&, const std::string& start) {
        startSeen = start;
        return answer;
    });
    answer = cad.string();
    // Worked case: C:\CAD goes to the browser as <prefix>/drive_c/CAD, and the same host folder
    // comes back as C:\CAD.
    EXPECT_EQ(plat::BrowseForFolder("Pick", "C:\\CAD"), "C:\\CAD");
    EXPECT_EQ(std::filesystem::path(startSeen), cad);
    // The off-drive slot starts non-empty so the test shows that a pick on a drive clears it.
    std::string offDrive = "stale";
    EXPECT_EQ(plat::BrowseForFolder("Pick", "C:\\CAD", &offDrive), "C:\\CAD");
    EXPECT_EQ(offDrive, "");
    answer = "";  // cancelled
    EXPECT_EQ(plat::BrowseForFolder("Pick", "C:\\CAD"), "");
    EXPECT_EQ(plat::BrowseForFolder("Pick", "C:\\CAD", &offDrive), "");
    EXPECT_EQ(offDrive, "");
    answer = "/proc";  // on no drive of this prefix
    // An empty start stays empty for the browser. A host folder such as /proc lies on no drive of
    // the prefix, so the Windows result is empty.
    EXPECT_EQ(plat::BrowseForFolder("Pick", ""), "");
    EXPECT_EQ(startSeen, "");
    // When the caller asks for it, the untranslatable host folder is still reported through the
    // off-drive slot.
    EXPECT_EQ(plat::BrowseForFolder("Pick", "", &offDrive), "");
    EXPECT_EQ(offDrive, "/proc");
    plat::SetFolderBrowser(nullptr);
    // With no browser installed, every request yields an empty result, as a cancel does.
    EXPECT_EQ(plat::BrowseForFolder("Pick", "C:\\CAD"), "");
}

// The user reads the application's sentence (a built-in one without it); the
// exception's own text goes to the debug output only.
TEST(Shell, AnExceptionIsShownInTheApplicationsWords) {
    std::string caption, text;
    plat::SetMessageBoxHandler([&](std::string_view c, std::string_view t, plat::MessageBoxKind) {
        caption = c;
        text = t;
    });
    // Clearing first makes the final count of "disk full" lines cover only this test's two
    // runtime_error reports.
    plat::ClearDebugOutput();
    plat::ShowException(std::runtime_error("disk full"));
    EXPECT_EQ(caption, plat::kExceptionCaption);
    EXPECT_FALSE(text.empty());
    EXPECT_EQ(text.find("disk full"), std::string::npos) << text;
    // The wording hook gets the exception itself, so it can choose a sentence by dynamic type;
    // bad_alloc is matched through dynamic_cast.
    plat::SetExceptionWording([](const std::exception& e) {
        return dynamic_cast<const std::bad_alloc*>(&e) ? std::string("Zu wenig Speicher.") : std::string("Fehler.");
    });
    plat::ShowException(std::bad_alloc());
    EXPECT_EQ(text, "Zu wenig Speicher.");
    plat::ShowException(std::runtime_error("disk full"));
    EXPECT_EQ(text, "Fehler.");
    plat::SetExceptionWording(nullptr);
    plat::SetMessageBoxHandler(nullptr);
    // Both runtime_error reports, the one with the built-in sentence and the one with the hook's,
    // log their own text. That gives exactly two matching lines.
    const auto lines = plat::DebugOutputLines();
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& l) { return l.find("disk full") != std::string::npos; }),
              2);
}

}  // namespace
