// The drive scan: which drives can take an installation, and its log lines.
#include <gtest/gtest.h>

#include <cctype>
#include <fcntl.h>
#include <filesystem>
#include <unistd.h>
#include <sys/statvfs.h>

#include "platform/fs/driveinfo.h"
#include "tests/engine/detect/detect_fixture.h"

using namespace dettest;
namespace fs = std::filesystem;

namespace {

// Name of the file the scan writes on a drive's root to prove the root can be written; the tests
// check that it never stays behind and that nothing already bearing this name is written through,
// waited on or removed.
constexpr const char* kCheckup = "temp_file_for_write_permissions_checkup__safe_to_delete.txt";

// Serves drive facts from a map the test fills. Letters are upper-cased before the lookup, so 'd'
// finds the entry under 'D'. A letter with no entry gets default-constructed facts, which the scan
// logs as " Type = 1;" with nothing more, as for H and L to Z in ScanTable.
class FakeDrives : public plat::DriveInfo {
public:
    std::map<char, plat::DriveFacts> drives;
    plat::DriveFacts Query(char letter) const override {
        // The cast to unsigned char keeps std::toupper defined for bytes above 127.
        const auto it = drives.find(static_cast<char>(std::toupper(static_cast<unsigned char>(letter))));
        return it == drives.end() ? plat::DriveFacts{} : it->second;
    }
};

// Expected log line for one drive: Line('D', " Type = 3;") gives "Examining drive D: Type = 3;".
std::string Line(char letter, const std::string& rest) { return std::string("Examining drive ") + letter + ":" + rest; }

// Fragment logged when the scan tries the checkup file, with the Windows path of the drive's root:
// Trying('C') gives " Trying the checkup file: C:\" followed by the file name and a semicolon.
std::string Trying(char letter) { return std::string(" Trying the checkup file: ") + letter + ":\\" + kCheckup + ";"; }

}  // namespace

class DrivesTest : public EngineWithoutStartupTest {
protected:
    void SetUp() override {
        EngineWithoutStartupTest::SetUp();
        // Set after the base set-up, so every engine the test makes queries this fixture's fake,
        // which lives as long as the fixture.
        plat::SetDriveInfo(&fake);
    }
    // Maps a drive letter onto a host path that may be anything (a file).
    void MapDriveTo(char letter, const fs::path& target) {
        // Drive letters are links named "<lower-case letter>:" in the prefix's dosdevices folder.
        // The old link is removed first because create_symlink fails on an existing name, and the
        // prefix is reloaded after the link changes.
        const fs::path link =
            fs::path(prefixDir) / "dosdevices" / (std::string(1, static_cast<char>(std::tolower(letter))) + ":");
        fs::remove(link);
        fs::create_symlink(target, link);
        ReloadPrefix();
    }
    FakeDrives fake;
};

// Only fixed drives (logged as type 3) have their size logged, and only a size above 10000000000
// leads to the checkup: D at exactly 10000000000 is not tried, G at 10000000001 is. A tried drive
// is added only if the checkup file could be made, which G's root, a plain file, prevents. Found
// entries carry the letter, the free value from the facts and the size.
TEST_F(DrivesTest, ScanTable) {
    using plat::DriveType;
    const std::string iRoot = MapDrive('I');
    testutil::WriteFile(dir->path() / "plain_file", "x");
    MapDriveTo('G', dir->path() / "plain_file");  // its root cannot hold a file
    // Every drive has its own free value, so a drive-number slip shows.
    fake.drives = {
        {'A', {DriveType::Fixed, 90000000000, 1}},       {'B', {DriveType::Fixed, 90000000000, 2}},
        {'C', {DriveType::Fixed, 20000000000, 111}},     {'D', {DriveType::Fixed, 10000000000, 222}},
        {'E', {DriveType::Removable, 50000000000, 333}}, {'F', {DriveType::Fixed, -1, 444}},
        {'G', {DriveType::Fixed, 10000000001, 555}},     {'I', {DriveType::Fixed, 30000000000, 666}},
        {'J', {DriveType::Remote, 30000000000, 777}},    {'K', {DriveType::CdRom, 30000000000, 888}},
    };
    // Drops lines written during set-up, so the comparison below sees only what follows.
    mod->GeneralLog.clear();
    TDoDbInstallThings& e = MakeEngine();
    const TLogicalDriveFoundVec found = e.FileOp->FindUsableDrives();

    EXPECT_EQ(found, (TLogicalDriveFoundVec{{"C", 111, 20000000000}, {"I", 666, 30000000000}}));
    // A and B are absent although their facts would qualify: the scan runs from C to Z, one line
    // per letter.
    std::vector<std::string> expected = {
        Line('C', " Type = 3; Size = 20000000000;" + Trying('C') + " Yaaay, added up"),
        Line('D', " Type = 3; Size = 10000000000;"),
        Line('E', " Type = 2;"),
        Line('F', " Type = 3; Size = -1;"),
        Line('G', " Type = 3; Size = 10000000001;" + Trying('G')),
        Line('H', " Type = 1;"),
        Line('I', " Type = 3; Size = 30000000000;" + Trying('I') + " Yaaay, added up"),
        Line('J', " Type = 4;"),
        Line('K', " Type = 5;"),
    };
    for (char l = 'L'; l <= 'Z'; ++l) expected.push_back(Line(l, " Type = 1;"));
    EXPECT_EQ(mod->GeneralLog, expected);
    // The checkup file is removed from both roots it was made on.
    EXPECT_FALSE(fs::exists(HostPath("C:\\") + "/" + kCheckup));
    EXPECT_FALSE(fs::exists(iRoot + "/" + kCheckup));

    EXPECT_EQ(e.FileOp->GetDriveFreeBytesOfLetter("I"), 666);
    // Only the letter counts: "d:\folder" reaches D's entry (222), and an empty string gives -1.
    EXPECT_EQ(e.FileOp->GetDriveFreeBytesOfLetter("d:\\folder"), 222);
    EXPECT_EQ(e.FileOp->GetDriveFreeBytesOfLetter(""), -1);
}

// Every drive here is fixed and large enough, so only the entry bearing the checkup name on each
// root decides; the entries on D to H must each make their drive unusable without being followed
// or removed.
TEST_F(DrivesTest, TheCheckupFileOnTheRoot) {
    using plat::DriveType;
    const std::string dRoot = MapDrive('D');
    const std::string eRoot = MapDrive('E');
    const std::string fRoot = MapDrive('F');
    // C: an old checkup file is replaced and removed.
    testutil::WriteFile(fs::path(HostPath("C:\\")) / kCheckup, "left over");
    // D: a link of that name is never written through.
    testutil::WriteFile(dir->path() / "precious", "keep me");
    // The link points at a file with content, so writing through it would show in that file.
    fs::create_symlink(dir->path() / "precious", fs::path(dRoot) / kCheckup);
    // E: a dangling link creates nothing at its target.
    fs::create_symlink(dir->path() / "nowhere", fs::path(eRoot) / kCheckup);
    // F: a folder of that name.
    fs::create_directory(fs::path(fRoot) / kCheckup);
    // G: a FIFO nobody reads; H: a FIFO with a reader. Neither is waited on,
    // written to or removed.
    const std::string gRoot = MapDrive('G');
    const std::string hRoot = MapDrive('H');
    testutil::FifoTrap gFifo(fs::path(gRoot) / kCheckup);
    testutil::FifoTrap hFifo(fs::path(hRoot) / kCheckup);
    // A non-blocking read-only open of a FIFO returns at once without a writer; keeping this end
    // open gives H a reader, which G lacks.
    const int reader = ::open((fs::path(hRoot) / kCheckup).c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    // The free value is the letter's own character code, so the expected entry below reads {"C",
    // 'C', ...}.
    for (char l : {'C', 'D', 'E', 'F', 'G', 'H'}) fake.drives[l] = {DriveType::Fixed, 20000000000, l};

    TDoDbInstallThings& e = MakeEngine();
    EXPECT_EQ(e.FileOp->FindUsableDrives(), (TLogicalDriveFoundVec{{"C", 'C', 20000000000}}));
    EXPECT_FALSE(gFifo.Sprung()) << "the scan waited on the FIFO";
    EXPECT_FALSE(hFifo.Sprung()) << "the scan waited on the FIFO";
    for (const std::string& root : {gRoot, hRoot})
        EXPECT_EQ(fs::symlink_status(fs::path(root) / kCheckup).type(), fs::file_type::fifo) << root;
    char byte = 0;
    // A read returns 0 when no writer is open and nothing is queued, or -1 when a writer is open
    // but sent no data; either way no byte reached the FIFO.
    EXPECT_LE(::read(reader, &byte, 1), 0) << "the scan wrote into the FIFO";
    ::close(reader);
    // symlink_status looks at the entry itself, so a link left here would count as present even if
    // it dangled.
    EXPECT_FALSE(fs::exists(fs::symlink_status(fs::path(HostPath("C:\\")) / kCheckup)));
    EXPECT_TRUE(fs::is_symlink(fs::path(dRoot) / kCheckup));
    EXPECT_EQ(testutil::ReadFile(dir->path() / "precious"), "keep me");
    EXPECT_TRUE(fs::is_symlink(fs::path(eRoot) / kCheckup));
    EXPECT_FALSE(fs::exists(dir->path() / "nowhere"));
    EXPECT_TRUE(fs::is_directory(fs::path(fRoot) / kCheckup));
}

// A run ended while the checkup file is on a root leaves none there.
TEST_F(DrivesTest, TheCheckupFileGoesWithARunEndedDuringTheTest) {
    // One fixed drive above the size limit, so the scan goes as far as the checkup file on C.
    fake.drives = {{'C', {plat::DriveType::Fixed, 20000000000, 1}}};
    TDoDbInstallThings& e = MakeEngine();
    const std::optional<bool> outlived = OutlivesSigtermDuring(
        [&] {
            e.FileOp->FindUsableDrives();
            mod->GeneralLog.clear();
        },
        fs::path(HostPath("C:\\")) / kCheckup);
    // An empty result means the file was never seen on C's root while the scan ran, so no run was
    // ended at that moment; false means no checkup file outlived the ended run.
    ASSERT_TRUE(outlived.has_value()) << "the checkup file was never caught";
    EXPECT_FALSE(*outlived);
}

TEST_F(DrivesTest, RealFileSystemSizes) {
    // Undoes the fake set in SetUp; the log and the result are then compared with statvfs on C:'s
    // host folder.
    plat::SetDriveInfo(nullptr);
    const std::string cRoot = HostPath("C:\\");
    struct statvfs sv {};
    ASSERT_EQ(::statvfs(cRoot.c_str(), &sv), 0);
    // statvfs counts f_blocks in units of f_frsize; both are widened to 64 bits before the
    // product.
    const int64_t total = static_cast<int64_t>(sv.f_blocks) * static_cast<int64_t>(sv.f_frsize);
    mod->GeneralLog.clear();
    TDoDbInstallThings& e = MakeEngine();
    const TLogicalDriveFoundVec found = e.FileOp->FindUsableDrives();

    // One line per letter from C to Z, 24 in all.
    ASSERT_EQ(mod->GeneralLog.size(), 24u);
    const std::string cLine = mod->GeneralLog[0];
    // rfind(..., 0) == 0 tests a prefix, since a tried drive's line goes on with the checkup part.
    EXPECT_EQ(cLine.rfind(Line('C', " Type = 3; Size = " + std::to_string(total) + ";"), 0), 0u) << cLine;
    EXPECT_EQ(mod->GeneralLog[1], Line('D', " Type = 1;"));
    // C is the first letter scanned, so if it is usable it is the first entry.
    const bool cUsable = !found.empty() && found.front().DriveLetter == "C";
    // The tests run with rights to write the temporary folder, so size alone decides.
    EXPECT_EQ(cUsable, total > 10000000000LL) << cLine;
    if (cUsable) {
        EXPECT_EQ(found.front().TotalBytes, total);
        EXPECT_GT(found.front().FreeBytes, 0);
    }
    // Whatever the outcome, no checkup file is left on C's root.
    EXPECT_FALSE(fs::exists(fs::path(cRoot) / kCheckup));
}
