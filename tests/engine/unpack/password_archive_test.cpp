// The password the program unpacks with against an archive made once with it
// and committed (fixtures/password.7z, encrypted headers). Every other test
// archive is made at run time from the same constant, so only this one notices
// when the constant no longer matches the archives already made with it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <map>
#include <string>

#include "engine/archive_password.h"
#include "platform/archive/archive.h"
#include "platform/error.h"
#include "tests/engine/unpack/unpack_fixture.h"

namespace {

using PasswordArchiveTest = unptest::FileOpWorkerTest;

const std::map<std::string, std::string> kContent = {
    {"Orvella Stone.dat", "Orvella Stone tiles, series 2020\r\n"},
    {"Orvella Stone/", ""},
    {"Orvella Stone/opis.txt", "Zażółć gęślą jaźń: płytki ścienne\n"},
};

// Lists and unpacks the committed archive with a password into `target`.
void Unpack(const std::string& password, const std::string& target) {
    const int fd = ::open(DBI_PASSWORD_ARCHIVE, O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0) << DBI_PASSWORD_ARCHIVE;
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    plat::FdArchiveSource source(fd);
    plat::SevenZipArchive arc(source);
    arc.SetPassword(password);
    arc.ListFiles();
    ASSERT_EQ(arc.ItemCount(), 3u);
    arc.ExtractAll(target);
}

TEST_F(PasswordArchiveTest, CommittedArchiveOpensWithTheProgramsPassword) {
    EXPECT_EQ(Op().GetArchivePassword(), kArchivePassword);
    const std::string target = NewFolder();
    Unpack(kArchivePassword, target);
    EXPECT_EQ(unptest::Tree(Host(target)), kContent);

    // The headers are encrypted: another password cannot even list it.
    const std::string other = NewFolder();
    EXPECT_THROW(Unpack(std::string(kArchivePassword) + "x", other), plat::PlatformError);
    EXPECT_FALSE(std::filesystem::exists(Host(other)));
}

}  // namespace
