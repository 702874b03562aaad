// A write that fails while an item is unpacked (a file-size limit in a
// forked child): the unpacking fails, the old file stays as it was, and no
// temporary file is left beside it.
#include <gtest/gtest.h>

#include "engine/archive_password.h"
#include "tests/engine/unpack/unpack_fixture.h"

namespace fs = std::filesystem;

namespace {

class UnpackWriteFailureTest : public unptest::FileOpWorkerTest {};

// The folder's entries, long contents by their size only.
std::map<std::string, std::string> Entries(const fs::path& folder) {
    std::map<std::string, std::string> out = unptest::Tree(folder);
    for (auto& [name, content] : out)
        if (content.size() > 64) content = std::to_string(content.size()) + " bytes";
    return out;
}

TEST_F(UnpackWriteFailureTest, FailedWriteKeepsTheOldFileAndLeavesNoTemporaryFile) {
    struct Case {
        const char* name;
        std::string switches;
    };
    const Case cases[] = {{"compressed, encrypted headers", unptest::kPw + " -mhe=on"},
                          {"stored", unptest::kPw + " -mx0"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string content = unptest::Text(200000, 5);
        const std::string archive = MakeArchive({{"big.txt", content}}, c.switches);
        const std::string target = NewFolder("limit");
        testutil::WriteFile(Host(target) / "big.txt", "old");
        testutil::WriteFile(Host(target) / "other.txt", "untouched");

        // 200,000 bytes to write, 50,000 allowed.
        EXPECT_TRUE(testutil::FailsUnderFileSizeLimit(50000, [&] {
            return !Op().UnpackArchive(archive, target, nullptr, nullptr);
        })) << "the unpacking reported success";
        EXPECT_EQ(Entries(Host(target)),
                  (std::map<std::string, std::string>{{"big.txt", "old"}, {"other.txt", "untouched"}}));

        // Without the limit the same archive unpacks.
        EXPECT_TRUE(Op().UnpackArchive(archive, target, nullptr, nullptr));
        EXPECT_TRUE(testutil::ReadFile(Host(target) / "big.txt") == content);
    }
}

}  // namespace
