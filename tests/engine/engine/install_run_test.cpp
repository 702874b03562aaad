// The installation run end to end: archives copied out of a packed
// executable, unpacked through the real archive library into a temporary
// prefix, with the progress a second process sees.
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <optional>

#include "engine/engine_messages.h"
#include "engine/message_pacing.h"
#include "platform/app/app.h"
#include "platform/app/exename.h"
#include "platform/fs/prefix.h"
#include "platform/fs/winpath.h"
#include "platform/shm/shm.h"
#include "platform/ui/progress.h"
#include "tests/common/archive_fixture.h"
#include "tests/common/step_clock.h"
#include "tests/engine/engine/engine_fixture.h"
#include "tests/platform/shm/block_reader.h"

namespace fs = std::filesystem;

namespace {

using enginetest::NoiseBytes;
using enginetest::PackedEngineTest;

// Fields start at -1 so a moment never read, or a failed read, stands out; operator== and
// operator<< let EXPECT_EQ compare and print snapshots.
struct Snapshot {
    int64_t total = -1;
    int64_t done = -1;
    std::string text;
    int percent = -1;
    bool operator==(const Snapshot&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Snapshot& s) {
    return os << "{total " << s.total << ", done " << s.done << ", \"" << s.text << "\", " << s.percent << "%}";
}

// Fixed-width text fields need not end in a NUL; strnlen stops at n.
std::string CText(const char* p, size_t n) { return std::string(p, strnlen(p, n)); }

// The progress block holds the percent in byte 0, read unsigned, and the status text after it; the
// install block holds two decimal text fields, total then done. Blocks that are too short leave
// the -1 defaults.
Snapshot Parse(const std::string& progress, const std::string& dbInstall) {
    Snapshot s;
    if (progress.size() < 1 + kStatusTextField || dbInstall.size() < 2 * kNumberField) return s;
    // The "0" prefix makes an empty field read as 0 instead of making stoll throw, while
    // "35761209" becomes "035761209", still 35761209.
    s.total = std::stoll("0" + CText(dbInstall.data(), kNumberField));
    s.done = std::stoll("0" + CText(dbInstall.data() + kNumberField, kNumberField));
    s.text = CText(progress.data() + 1, kStatusTextField);
    s.percent = static_cast<unsigned char>(progress[0]);
    return s;
}

// What this process's own mapping holds (cheap: read at every pump).
Snapshot ReadHere() {
    std::string progress(kUpdateProgressSize, '\0');
    std::string dbInstall(kDbInstallSize, '\0');
    UpdateProgressFile.ReadAt(0, progress.data(), kUpdateProgressSize);
    DbInstallFile.ReadAt(0, dbInstall.data(), kDbInstallSize);
    return Parse(progress, dbInstall);
}

// What another process of the user sees.
Snapshot ReadFromOtherProcess() {
    const auto progress = shmtest::ReadBlockFromOtherProcess(
        DBI_SHM_READER, plat::SharedMemoryName("CAD_UpdateProgress"), kUpdateProgressSize);
    const auto dbInstall =
        shmtest::ReadBlockFromOtherProcess(DBI_SHM_READER, plat::SharedMemoryName("CAD_DbInstall"), kDbInstallSize);
    if (!progress || !dbInstall) return {};
    return Parse(*progress, *dbInstall);
}

// Confirms every question and shows nothing, so a cancel request goes through.
class YesMessages : public TEngineMessages {
public:
    void AskQuestion(const std::string&, bool) override {}
    bool Answer() const override { return true; }
    void ShowNotice(const std::string&) override {}
};

// A file that not even root can delete, for as long as the object lives.
class ImmutableFile {
public:
    explicit ImmutableFile(fs::path path) : path_(std::move(path)) {}
    ~ImmutableFile() {
        if (set_) Change(false);
    }
    // Remembers whether setting worked, so the destructor clears only a flag this object set.
    bool Set() { return set_ = Change(true); }

private:
    bool Change(bool on) const {
        // O_NOFOLLOW makes a link at the path fail the open instead of changing its target. The
        // flags are read first and only the immutable bit is changed; failing to read or write
        // them gives false.
        const int fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        if (fd < 0) return false;
        int flags = 0;
        bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
        if (ok) {
            flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
            ok = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
        }
        ::close(fd);
        return ok;
    }
    fs::path path_;
    bool set_ = false;
};

class InstallRunTest : public PackedEngineTest {
protected:
    // Windows path to host path through the current prefix.
    fs::path Host(const std::string& win) { return plat::Prefix::Current().ToHost(win); }
    // Work() ends with a backslash, which is stripped before the conversion.
    fs::path WorkHost() { return Host(plat::ExcludeTrailingPathDelimiter(Work())); }
    bool HasLine(const std::string& line) {
        return std::find(InstallLog().begin(), InstallLog().end(), line) != InstallLog().end();
    }
};

// A large archive copy left in the work folder goes in steps at the end,
// the window's messages running between them; a file with another name
// elsewhere keeps its content.
TEST_F(InstallRunTest, LargeWorkFilesGoInStepsWithMessagesBetween) {
    // No databases: the run deals only with what the work folder already holds.
    TDoDbInstallThings& e = MakeEngine({});
    ASSERT_FALSE(Work().empty());
    fs::create_directories(WorkHost() / "2");
    // 200 MiB plus 5 bytes, 209715205, so the last step is a short one.
    const off_t kLarge = (off_t{200} << 20) + 5;  // sparse: no blocks to write
    for (const char* name : {"DB1.7z", "2/DB1.7z"}) {
        const int fd = ::open((WorkHost() / name).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::ftruncate(fd, kLarge), 0);
        ::close(fd);
    }
    const fs::path kept = Host("C:\\kept.7z");
    // kept shares its data with 2/DB1.7z, so any shrinking of that copy would show in kept's size.
    fs::create_hard_link(WorkHost() / "2/DB1.7z", kept);

    testutil::StepClock clock(dbi_pacing::kPacingIntervalMs);  // every step's pump due
    std::vector<uintmax_t> sizes;
    // Records DB1.7z's size at every pump; once the file is gone the error code stops the
    // recording.
    plat::SetMessagePump([&] {
        std::error_code ec;
        const uintmax_t size = fs::file_size(WorkHost() / "DB1.7z", ec);
        if (!ec) sizes.push_back(size);
    });
    // Returns true with no databases at all; the work folder is still removed at the end.
    EXPECT_TRUE(e.InstallDatabases("C:\\Prog\\", nullptr, nullptr, nullptr, false));
    plat::SetMessagePump({});

    EXPECT_FALSE(fs::exists(WorkHost()));
    // 200 MiB in steps of 16 MiB, the window's messages after each.
    std::vector<uintmax_t> steps;
    // From 209715205 each step takes 16 MiB: 192937989, 176160773, and so on to 8388613, then 0,
    // 13 sizes in all.
    for (uintmax_t left = static_cast<uintmax_t>(kLarge); left > 0;)
        steps.push_back(left = left > (uintmax_t{16} << 20) ? left - (uintmax_t{16} << 20) : 0);
    EXPECT_EQ(sizes, steps);
    // The linked copy was removed without being cut down, so kept still has every byte.
    EXPECT_EQ(fs::file_size(kept), static_cast<uintmax_t>(kLarge));
    fs::remove(kept);
}

TEST_F(InstallRunTest, OneInteriorDatabaseEndToEnd) {
    // An archive of exactly 14,304,484 bytes. A stored archive is its
    // content plus a header that depends on the items only, so a first one
    // tells the header's size and the second has the size wanted.
    const int64_t kArchive = 14304484;
    // The probe has the same two items as the real archive, so its header is the same size, and
    // noise from the same seed keeps its content equally incompressible.
    const std::map<std::string, std::string> probe = {{"data.bin", NoiseBytes(kArchive - 1000, 1)},
                                                      {"sub/readme.txt", "wood"}};
    // The overhead is the probe's size less its content: kArchive - 1000 bytes of noise plus the 4
    // bytes of "wood".
    const int64_t overhead = static_cast<int64_t>(MakeArchive(probe, "", false, true).size()) - (kArchive - 1000 + 4);
    // The content is then kArchive - 4 - overhead bytes, so content, "wood" and header add up to
    // exactly kArchive.
    const std::string content = NoiseBytes(static_cast<size_t>(kArchive - 4 - overhead), 1);
    const std::string archive = MakeArchive({{"data.bin", content}, {"sub/readme.txt", "wood"}}, "", false, true);
    ASSERT_EQ(static_cast<int64_t>(archive.size()), kArchive);
    // Pair 1, matching Db(1, ...) below.
    PackSelf({{"DB01INI", "ini"}, {"DB01FULL", archive}});
    InstallArchiveLibrary();

    TDatabaseEmbeddedVecAfterTypeMap map;
    // TargetSize is the unpacked size the scale is built from: 100932638 over 0.6 gives the total
    // 168221063, and the unpacking starts at 67288425, 40% of it.
    map[dtInterior] = {Db(1, dtInterior, "Wood", "B_WOOD", 100932638)};
    TDoDbInstallThings& e = MakeEngine(map);
    const std::string work = Work();
    ASSERT_FALSE(work.empty());
    Put("users/x/leftover.txt");  // unrelated
    fs::create_directories(WorkHost());
    testutil::WriteFile(WorkHost() / "DbIni01.ini", "from start-up");

    plat::ui::ProgressBar mainBar, itemBar;
    plat::ui::Text activity;
    // Set before the run; the first snapshot finds this text in the shared block.
    activity.SetText("Obliczanie docelowego rozmiaru baz");

    // Moments read by a second process, from inside the run.
    std::optional<Snapshot> first, copied, unpacking;
    float copiedMax = 0, copiedValue = 0, unpackMax = 0, unpackValue = 0;
    int64_t copySizeOnDisk = -1;
    // Each pump reads this process's block, which is cheap, and asks the second process only at
    // three moments: the first pump, the pump where the copy total and the whole archive size
    // appear, and the first pump showing the installation title.
    plat::SetMessagePump([&] {
        const Snapshot here = ReadHere();
        if (!first) first = ReadFromOtherProcess();
        // 35761209 is CopyProgressTotal(14304484): the copies count archive bytes on a scale of
        // the archive size over 0.4.
        if (!copied && here.total == 35761209 && here.done == kArchive) {
            copied = ReadFromOtherProcess();
            copiedMax = mainBar.Max();
            copiedValue = mainBar.Value();
            std::error_code ec;
            // The copy on disk must already have its full size when done reaches it.
            copySizeOnDisk = static_cast<int64_t>(fs::file_size(WorkHost() / "B_WOOD.7z", ec));
        }
        if (!unpacking && here.text == "Installation of Wood database") {
            unpacking = ReadFromOtherProcess();
            unpackMax = mainBar.Max();
            unpackValue = mainBar.Value();
        }
    });

    EXPECT_EQ(e.GetArchivesSize(), kArchive);
    ASSERT_TRUE(e.ExtractArchives(&mainBar, &itemBar, &activity));
    const TDatabaseEmbedded& db = e.DatabasesByType[dtInterior][0];
    EXPECT_EQ(db.ArchivePath, work + "B_WOOD.7z");
    EXPECT_EQ(db.ArchiveSize, kArchive);
    EXPECT_FALSE(fs::exists(WorkHost() / "DbIni01.ini"));  // the folder was made anew
    // The activity text ends at the last copy title, text 244 with the database name.
    EXPECT_EQ(activity.GetText(), "Copying the archive of: Wood database");

    // Unpacks into C:\Prog\; an interior database goes to dodatki\<target name>\.
    ASSERT_TRUE(e.InstallDatabases("C:\\Prog\\", &mainBar, &itemBar, &activity, false));
    const Snapshot after = ReadFromOtherProcess();

    ASSERT_TRUE(first && copied && unpacking);
    // Before any copy the total is already the copy scale, and the activity text set above is in
    // the block.
    EXPECT_EQ(*first, (Snapshot{35761209, 0, "Obliczanie docelowego rozmiaru baz", 0}));
    // 14304484 of 35761209 is just over 40%.
    EXPECT_EQ(*copied, (Snapshot{35761209, kArchive, "Copying the archive of: Wood database", 40}));
    // 67288425 of 168221063 is just under 40% and shows as 39: the percent is rounded down.
    EXPECT_EQ(*unpacking, (Snapshot{168221063, 67288425, "Installation of Wood database", 39}));
    // At the end done equals the unpacking total and the percent is 100.
    EXPECT_EQ(after, (Snapshot{168221063, 168221063, "Installation of Wood database", 100}));

    EXPECT_EQ(copySizeOnDisk, kArchive);
    // The bars hold the same figures as floats.
    EXPECT_EQ(copiedMax, static_cast<float>(35761209));
    EXPECT_EQ(copiedValue, static_cast<float>(kArchive));
    EXPECT_EQ(unpackMax, static_cast<float>(168221063));
    EXPECT_EQ(unpackValue, static_cast<float>(67288425));
    EXPECT_EQ(mainBar.Value(), mainBar.Max());
    EXPECT_EQ(itemBar.Value(), itemBar.Max());

    EXPECT_EQ(db.InstallFolder, "C:\\Prog\\dodatki\\B_WOOD\\");
    EXPECT_TRUE(testutil::ReadFile(C("Prog/dodatki/B_WOOD/data.bin")) == content);
    EXPECT_EQ(testutil::ReadFile(C("Prog/dodatki/B_WOOD/sub/readme.txt")), "wood");
    EXPECT_FALSE(fs::exists(WorkHost()));
    // Two lines per step for the one database, in this order.
    EXPECT_EQ(InstallLog(), (std::vector<std::string>{
                                "Extracting the archive for database: Wood",
                                "The Wood database archive extracted",
                                "Installing the database: Wood",
                                "The Wood database installed",
                            }));
}

// Copy names: 1-based walk position for databases without a target name,
// extension replaced, coinciding names kept apart.
TEST_F(InstallRunTest, ArchiveCopyNames) {
    struct Case {
        const char* what;
        std::vector<TDatabaseEmbedded> dbs;
        std::vector<std::string> expected;  // relative to the work folder, in walk order
    };
    // Walk order is the order of DatabasesByType. "a.b.c" shows that only the last extension is
    // replaced. Names equal apart from case, or a target name equal to another database's position
    // name, put the later copy into a subfolder named by its position, 2 here.
    const std::vector<Case> cases = {
        {"position in walk order", {Db(1, dtHhd, "H", ""), Db(2, dtTiles, "T", "")}, {"DB1.7z", "DB2.7z"}},
        {"extension replaced",
         {Db(1, dtTiles, "T", "Tiles.old"), Db(2, dtWalls, "W", "a.b.c")},
         {"Tiles.7z", "a.b.7z"}},
        {"same name apart from case",
         {Db(1, dtInterior, "X1", "X"), Db(2, dtInterior, "X2", "x")},
         {"X.7z", "2\\x.7z"}},
        {"target name equal to a position name",
         {Db(1, dtWalls, "W1", "DB2"), Db(2, dtWalls, "W2", "")},
         {"DB2.7z", "2\\DB2.7z"}},
    };
    // One archive per pair; every case uses pairs 1 and 2.
    PackSelf({{"DB01FULL", "first archive"}, {"DB02FULL", "second archive"}});
    for (const Case& c : cases) {
        TDatabaseEmbeddedVecAfterTypeMap map;
        for (const TDatabaseEmbedded& db : c.dbs) map[db.Type].push_back(db);
        TDoDbInstallThings& e = MakeEngine(map);
        // Null bars and a null text are accepted.
        ASSERT_TRUE(e.ExtractArchives(nullptr, nullptr, nullptr)) << c.what;
        size_t i = 0;
        for (const auto& entry : e.DatabasesByType)
            for (const TDatabaseEmbedded& db : entry.second) {
                ASSERT_LT(i, c.expected.size());
                EXPECT_EQ(db.ArchivePath, Work() + c.expected[i]) << c.what;
                // Which bytes a copy holds depends on its resource, not on its walk position.
                const std::string bytes = db.ArchiveResourceName == "DB01FULL" ? "first archive" : "second archive";
                EXPECT_EQ(testutil::ReadFile(Host(db.ArchivePath)), bytes) << c.what;
                // ArchiveSize is the copied byte count: 13 for "first archive", 14 for "second
                // archive".
                EXPECT_EQ(db.ArchiveSize, static_cast<int64_t>(bytes.size()));
                ++i;
            }
    }
}

// A failed copy is reported, the others are copied and installed, and the
// scale still ends at its total.
TEST_F(InstallRunTest, FailedCopyIsReportedAndTheOthersInstalled) {
    const std::string a = MakeArchive({{"a.txt", "A"}});
    const std::string c = MakeArchive({{"c.txt", "C"}});
    PackSelf({{"DB01FULL", a}, {"DB03FULL", c}});  // DB02FULL is missing
    InstallArchiveLibrary();
    TDatabaseEmbeddedVecAfterTypeMap map;
    map[dtInterior] = {Db(1, dtInterior, "A", "A", 300), Db(2, dtInterior, "B", "B", 300),
                       Db(3, dtInterior, "C", "C", 300)};
    TDoDbInstallThings& e = MakeEngine(map);

    // One missing resource fails the step, but the copies go on to C.
    EXPECT_FALSE(e.ExtractArchives(nullptr, nullptr, nullptr));
    const auto& dbs = e.DatabasesByType[dtInterior];
    // The failed database keeps no path and a size of 0.
    EXPECT_EQ(dbs[1].ArchivePath, "");
    EXPECT_EQ(dbs[1].ArchiveSize, 0);
    EXPECT_EQ(dbs[2].ArchivePath, Work() + "C.7z");
    EXPECT_TRUE(HasLine("Couldn't extract the archive of the B database"));
    EXPECT_FALSE(HasLine("The B database archive extracted"));

    // The unpacking fails for B alone; A and C are still installed.
    EXPECT_FALSE(e.InstallDatabases("C:\\Prog\\", nullptr, nullptr, nullptr, false));
    EXPECT_TRUE(HasLine("The database (B) is not extracted correctly"));
    EXPECT_FALSE(HasLine("The B database installed"));
    EXPECT_TRUE(HasLine("The A database installed"));
    EXPECT_TRUE(HasLine("The C database installed"));
    EXPECT_EQ(testutil::ReadFile(C("Prog/dodatki/A/a.txt")), "A");
    EXPECT_EQ(testutil::ReadFile(C("Prog/dodatki/C/c.txt")), "C");
    EXPECT_EQ(ReadHere().done, 1500);  // 600 at the start + 3 x 300
    // The targets add up to 900, giving a scale of 900 / 0.6 = 1500 that starts at 600; B's 300 is
    // counted too, so the percent reaches 100.
    EXPECT_EQ(ReadHere().percent, 100);
}

TEST_F(InstallRunTest, WrongPasswordIsAFailedInstallation) {
    // Once with encrypted headers and once without; each pass makes new archives and a new packed
    // file.
    for (const bool encryptHeaders : {true, false}) {
        InstallLog().clear();
        // Encrypted with a password the engine does not use, so W fails at the unpacking while G
        // still installs.
        const std::string bad = MakeArchive({{"w.txt", "W"}}, "not_the_password", encryptHeaders);
        const std::string good = MakeArchive({{"g.txt", "G"}});
        PackSelf({{"DB01FULL", bad}, {"DB02FULL", good}});
        // Only the first pass copies the library; the second finds it in place.
        InstallArchiveLibrary();
        TDatabaseEmbeddedVecAfterTypeMap map;
        map[dtInterior] = {Db(1, dtInterior, "W", "W", 30), Db(2, dtInterior, "G", "G", 30)};
        TDoDbInstallThings& e = MakeEngine(map);
        plat::ui::ProgressBar mainBar, itemBar;
        ASSERT_TRUE(e.ExtractArchives(&mainBar, &itemBar, nullptr));
        EXPECT_FALSE(e.InstallDatabases("C:\\Prog\\", &mainBar, &itemBar, nullptr, false)) << encryptHeaders;
        EXPECT_TRUE(HasLine("Couldn't install the W database")) << encryptHeaders;
        EXPECT_FALSE(HasLine("The W database installed")) << encryptHeaders;
        EXPECT_TRUE(HasLine("The G database installed"));
        // Nothing of W is in place, and no temporary file stays.
        EXPECT_EQ(arcfix::Tree(C("Prog/dodatki/W")), (std::map<std::string, std::string>{})) << encryptHeaders;
        EXPECT_EQ(testutil::ReadFile(C("Prog/dodatki/G/g.txt")), "G");
        // W keeps its install folder although its unpacking failed.
        EXPECT_EQ(e.DatabasesByType[dtInterior][0].InstallFolder, "C:\\Prog\\dodatki\\W\\");
        EXPECT_EQ(mainBar.Value(), mainBar.Max());
        // done reaches total even with a failed database.
        EXPECT_EQ(ReadHere().done, ReadHere().total);
    }
}

// A confirmed cancel inside a copy ends the process through the exit seam;
// later archives are not copied, the partial one is gone, the folder stays.
TEST_F(InstallRunTest, ConfirmedCancelDuringACopyEndsWithCode2) {
    // Three archives of 100000 incompressible bytes each.
    PackSelf({{"DB01FULL", NoiseBytes(100000, 1)},
              {"DB02FULL", NoiseBytes(100000, 2)},
              {"DB03FULL", NoiseBytes(100000, 3)}});
    TDatabaseEmbeddedVecAfterTypeMap map;
    map[dtInterior] = {Db(1, dtInterior, "A", "A"), Db(2, dtInterior, "B", "B"), Db(3, dtInterior, "C", "C")};
    TDoDbInstallThings& e = MakeEngine(map);
    YesMessages yes;
    SetEngineMessages(&yes);
    plat::ui::ProgressBar mainBar, itemBar;
    // As soon as B's copy appears, the pump asks to exit; YesMessages confirms, so
    // plat::ProcessExit leaves ExtractArchives from inside that copy.
    plat::SetMessagePump([&] {
        std::error_code ec;
        // The error-code form keeps a missing work folder from throwing inside the pump.
        if (fs::exists(WorkHost() / "B.7z", ec)) e.ConfirmExit();
    });
    try {
        e.ExtractArchives(&mainBar, &itemBar, nullptr);
        FAIL() << "no exit";
    } catch (const plat::ProcessExit& exit) {
        EXPECT_EQ(exit.code, 2);
    }
    plat::SetMessagePump({});
    EXPECT_TRUE(fs::exists(WorkHost() / "A.7z"));
    EXPECT_FALSE(fs::exists(WorkHost() / "B.7z"));
    EXPECT_FALSE(fs::exists(WorkHost() / "C.7z"));
    // B's record gets no archive path.
    EXPECT_EQ(e.DatabasesByType[dtInterior][1].ArchivePath, "");
}

// Destinations by type and the materials handling.
TEST_F(InstallRunTest, MaterialsAndOwnFolders) {
    const std::string materials = MakeArchive({{"mat.ini", "[info]"}, {"pic.jpg", "P"}, {"old.ini", "new old"}});
    const std::string materials2 = MakeArchive({{"pic2.jpg", "Q"}});
    const std::string walls = MakeArchive({{"w.txt", "W"}});
    const std::string nameless = MakeArchive({{"n.txt", "N"}});
    const std::string interior = MakeArchive({{"i.txt", "I"}});
    PackSelf({{"DB01FULL", materials},
              {"DB02FULL", materials2},
              {"DB03FULL", walls},
              {"DB04FULL", nameless},
              {"DB05FULL", interior}});
    InstallArchiveLibrary();
    // An older file with the same name as one in the first materials archive.
    Put("Prog/Materialy/old.ini", "old");
    // A leftover in the folder the nameless walls database will get.
    Put("Prog/WALLS/DB04FULL/stale.txt", "stale");

    struct Case {
        bool ownFolder;
        std::vector<TDatabaseEmbedded> dbs;
        std::vector<std::string> folders;  // InstallFolder in walk order
    };
    const std::vector<Case> cases = {
        {false,
         {Db(1, dtMaterials, "M", "M"), Db(2, dtMaterials, "M2", "M2"), Db(5, dtInterior, "Int", "I")},
         {"C:\\Prog\\dodatki\\I\\", "C:\\Prog\\Materialy\\", "C:\\Prog\\Materialy\\"}},
        {true,
         {Db(3, dtWalls, "Bricks", "B"), Db(4, dtWalls, "", "N")},
         {"C:\\Prog\\WALLS\\Bricks", "C:\\Prog\\WALLS\\DB04FULL"}},
    };
    for (const Case& c : cases) {
        TDatabaseEmbeddedVecAfterTypeMap map;
        for (const TDatabaseEmbedded& db : c.dbs) map[db.Type].push_back(db);
        TDoDbInstallThings& e = MakeEngine(map);
        ASSERT_TRUE(e.ExtractArchives(nullptr, nullptr, nullptr));
        EXPECT_TRUE(e.InstallDatabases("C:\\Prog\\", nullptr, nullptr, nullptr, c.ownFolder));
        size_t i = 0;
        for (const auto& entry : e.DatabasesByType)
            for (const TDatabaseEmbedded& db : entry.second) EXPECT_EQ(db.InstallFolder, c.folders.at(i++));
    }
    // The common materials folder keeps no description from the archive;
    // an archive without one deletes nothing.
    EXPECT_EQ(testutil::ReadFile(C("Prog/Materialy/old.ini")), "new old");
    EXPECT_FALSE(fs::exists(C("Prog/Materialy/mat.ini")));
    EXPECT_EQ(testutil::ReadFile(C("Prog/Materialy/pic.jpg")), "P");
    EXPECT_EQ(testutil::ReadFile(C("Prog/Materialy/pic2.jpg")), "Q");
    EXPECT_EQ(testutil::ReadFile(C("Prog/dodatki/I/i.txt")), "I");
    EXPECT_EQ(testutil::ReadFile(C("Prog/WALLS/Bricks/w.txt")), "W");
    EXPECT_EQ(testutil::ReadFile(C("Prog/WALLS/DB04FULL/n.txt")), "N");
    // The own folder was emptied before the unpacking, so the stale file is gone.
    EXPECT_FALSE(fs::exists(C("Prog/WALLS/DB04FULL/stale.txt")));
}

// A display name is only a folder name where a database of types 4 to 6
// gets a folder of its own: there one that cannot be a folder name fails
// that database alone; elsewhere any name installs.
TEST_F(InstallRunTest, DisplayNameMattersOnlyWhereItBecomesAFolder) {
    PackSelf({{"DB01FULL", MakeArchive({{"i.txt", "I"}})},
              {"DB02FULL", MakeArchive({{"w.txt", "W"}})},
              {"DB03FULL", MakeArchive({{"b.txt", "B"}})},
              {"DB04FULL", MakeArchive({{"m.jpg", "M"}})}});
    InstallArchiveLibrary();
    // Holds a colon, slashes of both kinds, an asterisk and a question mark.
    const std::string odd = "Ceramika: kolekcja 2023 / nowe \\ *?";
    struct Case {
        bool ownFolder;
        std::vector<TDatabaseEmbedded> dbs;
        std::vector<std::string> folders;  // InstallFolder in walk order
        bool result;
    };
    // In the first case the interior database installs under its target name despite the colon in
    // its display name; the odd walls name fails with an empty folder, while a name with a comma
    // and non-ASCII letters is used as it is. In the second, materials share one folder, so even
    // the odd name installs.
    const std::vector<Case> cases = {
        {true,
         {Db(1, dtInterior, "Ceramika: kolekcja 2023", "CER", 10), Db(2, dtWalls, odd, "W", 10),
          Db(3, dtWalls, "Cegły, seria 2", "B", 10)},
         {"C:\\Prog\\dodatki\\CER\\", "", "C:\\Prog\\WALLS\\Cegły, seria 2"},
         false},
        {false, {Db(4, dtMaterials, odd, "M", 10)}, {"C:\\Prog\\Materialy\\"}, true},
    };
    for (const Case& c : cases) {
        TDatabaseEmbeddedVecAfterTypeMap map;
        for (const TDatabaseEmbedded& db : c.dbs) {
            // Every record passes the record check; the folder-name check comes only at
            // installation.
            ASSERT_TRUE(IsValidEmbeddedDatabase(db)) << db.Name;
            map[db.Type].push_back(db);
        }
        TDoDbInstallThings& e = MakeEngine(map);
        ASSERT_TRUE(e.ExtractArchives(nullptr, nullptr, nullptr));
        EXPECT_EQ(e.InstallDatabases("C:\\Prog\\", nullptr, nullptr, nullptr, c.ownFolder), c.result);
        size_t i = 0;
        for (const auto& entry : e.DatabasesByType)
            for (const TDatabaseEmbedded& db : entry.second) EXPECT_EQ(db.InstallFolder, c.folders.at(i++));
        EXPECT_EQ(ReadHere().done, ReadHere().total);
        // Every database that failed has its line for the final page.
        const TInstallFailureVec lines = {{odd, EInstallStep::isUnpack, C("Prog").string(), 0}};
        // Only the first case has a failure.
        EXPECT_EQ(e.InstallFailures, c.result ? TInstallFailureVec() : lines);
    }
    EXPECT_EQ(testutil::ReadFile(C("Prog/dodatki/CER/i.txt")), "I");
    EXPECT_EQ(testutil::ReadFile(C("Prog/WALLS/Cegły, seria 2/b.txt")), "B");
    EXPECT_EQ(testutil::ReadFile(C("Prog/Materialy/m.jpg")), "M");
    EXPECT_TRUE(HasLine("The database (" + odd + ") has a name that cannot be a folder name"));
    // Nothing of the refused one anywhere below the program.
    for (const auto& e : fs::recursive_directory_iterator(C("Prog")))
        EXPECT_NE(e.path().filename(), "w.txt") << e.path();
}

// A record that cannot be used stops the copies and the unpacking, each with
// its line for the final page: the installer's own file holds damaged data.
TEST_F(InstallRunTest, ARecordThatCannotBeUsedIsAFailureWithItsLine) {
    PackSelf({{"DB01FULL", MakeArchive({{"i.txt", "I"}})}});
    InstallArchiveLibrary();
    TDatabaseEmbedded bad = Db(1, dtInterior, "Wood", "WOOD", 10);
    // An empty archive resource name makes the record invalid.
    bad.ArchiveResourceName = "";
    ASSERT_FALSE(IsValidEmbeddedDatabase(bad));
    TDatabaseEmbeddedVecAfterTypeMap map;
    map[dtInterior] = {bad};
    TDoDbInstallThings& e = MakeEngine(map);
    // The failures name the program's own host file as the place.
    const std::string self = plat::ApplicationHostExeName();
    EXPECT_FALSE(e.ExtractArchives(nullptr, nullptr, nullptr));
    // ExtractArchives returns false and records a copy failure.
    EXPECT_EQ(e.InstallFailures, (TInstallFailureVec{{"Wood", EInstallStep::isCopy, self, 0}}));
    EXPECT_FALSE(e.InstallDatabases("C:\\Prog\\", nullptr, nullptr, nullptr, false));
    // Failures accumulate: the unpacking adds its own line for the same database.
    EXPECT_EQ(e.InstallFailures,
              (TInstallFailureVec{{"Wood", EInstallStep::isCopy, self, 0}, {"Wood", EInstallStep::isUnpack, self, 0}}));
}

// A work folder that cannot be deleted, before the copies or after the
// unpacking, is logged; with every database in place that is no failure.
TEST_F(InstallRunTest, UndeletableWorkFolderIsLoggedNotAFailure) {
    PackSelf({{"DB01FULL", MakeArchive({{"i.txt", "I"}})}});
    InstallArchiveLibrary();
    TDatabaseEmbeddedVecAfterTypeMap map;
    map[dtInterior] = {Db(1, dtInterior, "Wood", "WOOD", 10)};
    TDoDbInstallThings& e = MakeEngine(map);
    // Made inside the work folder before the run, so both the clearing before the copies and the
    // removal after the unpacking meet it.
    fs::create_directories(WorkHost());
    const fs::path stuck = WorkHost() / "stuck.bin";
    testutil::WriteFile(stuck, "in use");
    ImmutableFile guard(stuck);
    // The guard clears the flag when the test body ends, before TearDown removes the tree.
    if (!guard.Set()) GTEST_SKIP() << "no immutable files here (needs root and a file system that has them)";
    // The line names the work folder without its trailing backslash.
    const std::string line = "Couldn't delete the dir: " + plat::ExcludeTrailingPathDelimiter(Work());

    EXPECT_TRUE(e.ExtractArchives(nullptr, nullptr, nullptr));
    EXPECT_TRUE(HasLine(line));
    // Cleared so the second check sees only the unpacking's line.
    InstallLog().clear();
    EXPECT_TRUE(e.InstallDatabases("C:\\Prog\\", nullptr, nullptr, nullptr, false));
    EXPECT_TRUE(HasLine(line));
    EXPECT_EQ(testutil::ReadFile(C("Prog/dodatki/WOOD/i.txt")), "I");
    // The immutable file survives both attempts.
    EXPECT_TRUE(fs::exists(stuck));
}

// A database of types 1 to 3 without a target name would unpack into the
// type folder itself (for cabinets: the program folder).
TEST_F(InstallRunTest, PrimaryDatabaseWithoutTargetNameIsSkipped) {
    PackSelf({{"DB01FULL", MakeArchive({{"c.txt", "C"}})}, {"DB02FULL", MakeArchive({{"h.txt", "H"}})}});
    InstallArchiveLibrary();
    TDatabaseEmbeddedVecAfterTypeMap map;
    // With no target name this cabinets database would unpack straight into the program folder.
    map[dtCabinets] = {Db(1, dtCabinets, "Cab", "", 10)};
    map[dtHhd] = {Db(2, dtHhd, "Hhd", "H", 10)};
    TDoDbInstallThings& e = MakeEngine(map);
    ASSERT_TRUE(e.ExtractArchives(nullptr, nullptr, nullptr));
    // Returns false for the skipped database, while the household one installs to AGD\H.
    EXPECT_FALSE(e.InstallDatabases("C:\\Prog\\", nullptr, nullptr, nullptr, false));
    EXPECT_FALSE(fs::exists(C("Prog/c.txt")));
    // The skipped database gets no install folder.
    EXPECT_EQ(e.DatabasesByType[dtCabinets][0].InstallFolder, "");
    EXPECT_EQ(testutil::ReadFile(C("Prog/AGD/H/h.txt")), "H");
    EXPECT_FALSE(HasLine("The Cab database installed"));
    // Its failure is an unpacking failure at the host path of C:\Prog.
    EXPECT_EQ(e.InstallFailures, (TInstallFailureVec{{"Cab", EInstallStep::isUnpack, C("Prog").string(), 0}}));
    // done still reaches the total.
    EXPECT_EQ(ReadHere().done, ReadHere().total);
}

}  // namespace
