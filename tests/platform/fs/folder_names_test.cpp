#include "platform/fs/folder_names.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/text/text.h"
#include "tests/common/test_util.h"

namespace fs = std::filesystem;

namespace {

// What a scan of the names finds: the exact name, else the first in byte
// order of those equal without regard to case.
std::string Scan(const std::vector<std::string>& names, const std::string& name) {
    if (std::find(names.begin(), names.end(), name) != names.end()) return name;
    std::string best;
    for (const std::string& n : names)
        if (plat::SameText(n, name) && (best.empty() || n < best)) best = n;
    return best;
}

// One listing answers every look-up as a scan of the folder would, also
// after entries are added and removed.
TEST(FolderNames, FindsWhatAScanFinds) {
    testutil::TempDir tmp;
    std::vector<std::string> onDisk = {"Readme.txt", "README.TXT", "Łódź", "zebra", "Straße",
                                       "\xFF-raw",   "kat\xC3",    "Sub",  "ı"};
    for (const std::string& n : onDisk) testutil::WriteFile(tmp / n, "x");
    const std::vector<std::string> queries = {
        "readme.txt", "Readme.txt", "README.TXT", "README.txt", "ŁÓDŹ",        "łódź", "ZEBRA", "STRASSE",
        "STRAẞE",     "\xFF-RAW",   "\xFE-raw",   "KAT\xC3",    "kat\xC3\xA9", "sub",  "I",     "i",
        "missing",    ".",          "..",         "",
    };
    plat::FolderNames names;
    const int fd = ::open(tmp.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(names.Read(fd));
    ::close(fd);
    for (const std::string& q : queries) EXPECT_EQ(names.Find(q), Scan(onDisk, q)) << q;

    for (const std::string n : {"readme.txt", "ZEBRA"}) {
        names.Add(n);
        onDisk.push_back(n);
    }
    names.Remove("README.TXT");
    onDisk.erase(std::find(onDisk.begin(), onDisk.end(), "README.TXT"));
    names.Remove("not there");
    for (const std::string& q : queries) EXPECT_EQ(names.Find(q), Scan(onDisk, q)) << q << " (changed)";

    plat::FolderNames byPath;
    EXPECT_TRUE(byPath.Read(tmp.path().string()));
    EXPECT_EQ(byPath.Find("readme.TXT"), "README.TXT");
    EXPECT_FALSE(byPath.Read((tmp / "missing").string()));
    EXPECT_FALSE(byPath.Read((tmp / "zebra").string()));
}

}  // namespace
