// The shell seams: URL opener and folder browser with the drive table.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "platform/app/app.h"
#include "platform/app/shell.h"
#include "platform/fs/prefix.h"
#include "tests/common/test_util.h"

namespace {

TEST(Shell, UrlOpenerSeam) {
    EXPECT_FALSE(plat::OpenUrl("www.velmora.example"));  // none installed
    std::string seen;
    plat::SetUrlOpener([&](const std::string& a) {
        seen = a;
        return true;
    });
    EXPECT_TRUE(plat::OpenUrl("www.velmora.example"));
    plat::SetUrlOpener(nullptr);
    EXPECT_EQ(seen, "www.velmora.example");
}

TEST(Shell, FolderBrowserSpeaksWindowsPaths) {
    testutil::TempDir zRoot;
    const std::string prefix = std::getenv("WINEPREFIX");
    plat::Prefix::CreateSkeleton(prefix, zRoot.str());
    plat::Prefix::Reset();
    const std::filesystem::path cad = std::filesystem::path(prefix) / "drive_c" / "CAD";
    std::filesystem::create_directories(cad);

    std::string startSeen;
    std::string answer;
    plat::SetFolderBrowser([&](const std::string&, const std::string& start) {
        startSeen = start;
        return answer;
    });
    answer = cad.string();
    EXPECT_EQ(plat::BrowseForFolder("Pick", "C:\\CAD"), "C:\\CAD");
    EXPECT_EQ(std::filesystem::path(startSeen), cad);
    std::string offDrive = "stale";
    EXPECT_EQ(plat::BrowseForFolder("Pick", "C:\\CAD", &offDrive), "C:\\CAD");
    EXPECT_EQ(offDrive, "");
    answer = "";  // cancelled
    EXPECT_EQ(plat::BrowseForFolder("Pick", "C:\\CAD"), "");
    EXPECT_EQ(plat::BrowseForFolder("Pick", "C:\\CAD", &offDrive), "");
    EXPECT_EQ(offDrive, "");
    answer = "/proc";  // on no drive of this prefix
    EXPECT_EQ(plat::BrowseForFolder("Pick", ""), "");
    EXPECT_EQ(startSeen, "");
    EXPECT_EQ(plat::BrowseForFolder("Pick", "", &offDrive), "");
    EXPECT_EQ(offDrive, "/proc");
    plat::SetFolderBrowser(nullptr);
    EXPECT_EQ(plat::BrowseForFolder("Pick", "C:\\CAD"), "");
}

TEST(Shell, ExceptionGoesToTheMessageBox) {
    std::string caption, text;
    plat::SetMessageBoxHandler([&](std::string_view c, std::string_view t, plat::MessageBoxKind) {
        caption = c;
        text = t;
    });
    plat::ShowException(std::runtime_error("disk full"));
    plat::SetMessageBoxHandler(nullptr);
    EXPECT_EQ(text, "disk full");
    EXPECT_EQ(caption, plat::kExceptionCaption);
}

}  // namespace
