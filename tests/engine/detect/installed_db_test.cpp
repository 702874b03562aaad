// Databases already installed in a design program, and their dates.
#include <gtest/gtest.h>

#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>

#include "tests/engine/detect/detect_fixture.h"

using namespace dettest;

namespace {

// A moment whose local date the expectations compute the same way.
constexpr std::time_t kMtime = 1434369600;  // mid-June 2015

// Local calendar date of a moment, derived the same way for every expectation so the test holds in
// any time zone; tm_year counts from 1900 and tm_mon from 0, hence the offsets.
TDatabaseDate LocalDate(std::time_t t) {
    std::tm tm{};
    localtime_r(&t, &tm);
    return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday};
}

// Unpadded, so {2019, 5, 1} prints as 2019-5-1; used only in failure messages.
std::string Show(const TDatabaseDate& d) {
    return std::to_string(d.Year) + "-" + std::to_string(d.Month) + "-" + std::to_string(d.Day);
}

}  // namespace

class InstalledDbTest : public EngineWithoutStartupTest {
protected:
    // Writes the file and pins both its access and modification times to kMtime, so a description
    // without a usable date falls back to a known date; utimensat with flags 0 follows a link at
    // that path.
    void Describe(const std::string& winPath, const std::string& bytes) {
        MakeFile(winPath, bytes);
        const timespec times[2] = {{kMtime, 0}, {kMtime, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, HostPath(winPath).c_str(), times, 0), 0);
    }
};

// Each case reads one description into a fresh record and compares every field the reader fills.
TEST_F(InstalledDbTest, ReadDatabaseIniFieldsAndDateRepair) {
    const TDatabaseDate fileDate = LocalDate(kMtime);
    struct Case {
        const char* what;
        std::string bytes;
        TDatabaseBase expected;  // starting from a fresh record
    };
    // Builds an expected record by applying the filler to a default record, so each case names
    // only the fields that differ.
    auto rec = [](auto fill) {
        TDatabaseBase b;
        fill(b);
        return b;
    };
    const Case cases[] = {
        {"DATA fills both dates", "[info]\nBAZA=Kafle\nDATA=2019-05-01\n", rec([](TDatabaseBase& b) {
             // With neither MDATE nor UDATE, DATA gives both dates and is also kept verbatim as
             // text.
             b.Name = "Kafle";
             b.DateText = "2019-05-01";
             b.MDate = b.UDate = {2019, 5, 1};
         })},
        {"no dates at all: the file's own date", "[info]\nBAZA=K\n", rec([&](TDatabaseBase& b) {
             // With no date keys at all, both dates are the file's modification time as a local
             // date.
             b.Name = "K";
             b.MDate = b.UDate = fileDate;
         })},
        {"month 0 is repaired, month 13 is not", "[info]\nMDATE=2019-00-10\nUDATE=2018-13-01\nDATA=2020-02-03\n",
         rec([](TDatabaseBase& b) {
             // MDATE's month 0 makes it fall back to DATA, while UDATE's month 13 is kept exactly
             // as read.
             b.DateText = "2020-02-03";
             b.MDate = {2020, 2, 3};
             b.UDate = {2018, 13, 1};
         })},
        {"an empty MDATE is repaired", "[info]\nMDATE=\nDATA=2021-01-02\n", rec([](TDatabaseBase& b) {
             // An empty MDATE counts as missing; both dates come from DATA.
             b.DateText = "2021-01-02";
             b.MDate = b.UDate = {2021, 1, 2};
         })},
        {"each date on its own", "[info]\nMDATE=2019-01-02\n", rec([&](TDatabaseBase& b) {
             // UDATE does not copy MDATE: with no DATA it takes the file's date.
             b.MDate = {2019, 1, 2};
             b.UDate = fileDate;
         })},
        {"unreadable DATA", "[info]\nMDATE=x\nDATA=soon\n", rec([&](TDatabaseBase& b) {
             // DateText keeps the unreadable text, while both dates fall back to the file's date.
             b.DateText = "soon";
             b.MDate = b.UDate = fileDate;
         })},
        {"flags; SKIPCOPY follows HIDDEN; USERDB before USER",
         "[info]\nSPECIAL=1\nHIDDEN=0x1\nUSERDB=0\nUSER=1\nMDATE=2000-01-01\nUDATE=2000-01-01\n",
         rec([](TDatabaseBase& b) {
             // HIDDEN=0x1 is read as hexadecimal and counts as set; SKIPCOPY, absent, copies
             // Hidden; USERDB=0 is present, so USER=1 is not consulted.
             b.Special = b.Hidden = b.SkipCopy = true;
             b.MDate = b.UDate = {2000, 1, 1};
         })},
        {"USER alone; SKIPCOPY of its own",
         "[info]\nUSER=1\nHIDDEN=1\nSKIPCOPY=0\nMDATE=2000-01-01\nUDATE=2000-01-01\n", rec([](TDatabaseBase& b) {
             // With no USERDB key, USER=1 sets UserDb; an explicit SKIPCOPY=0 wins over Hidden.
             b.UserDb = b.Hidden = true;
             b.MDate = b.UDate = {2000, 1, 1};
         })},
        {"downloaded sizes, signed 32-bit",
         "[info]\nMDATE=2000-01-01\nUDATE=2000-01-01\n[DOWNLOAD]\nLM=0x2\nSPACKED=-5\nSUPACKED=3000000000\n",
         rec([](TDatabaseBase& b) {
             // LM=0x2 marks the database downloaded. SUPACKED=3000000000 is beyond the signed
             // 32-bit maximum 2147483647 and yields 0, not a wrapped value.
             b.Downloaded = true;
             b.PackedSize = -5;
             b.UnpackedSize = 0;
             b.MDate = b.UDate = {2000, 1, 1};
         })},
        {"sizes only when downloaded", "[info]\nMDATE=2000-01-01\nUDATE=2000-01-01\n[DOWNLOAD]\nLM=1\nSPACKED=-5\n",
         rec([](TDatabaseBase& b) {
             // LM=1 does not mark it downloaded, so SPACKED is ignored and the sizes keep their
             // defaults.
             b.MDate = b.UDate = {2000, 1, 1};
         })},
        {"a UTF-16 description", Utf16Le("[info]\r\nBAZA=Wide\r\nDATA=2017-07-07\r\n", Utf16Form::WithBom),
         rec([](TDatabaseBase& b) {
             // A UTF-16 little-endian file with a byte order mark and CRLF line ends reads like
             // the 8-bit cases.
             b.Name = "Wide";
             b.DateText = "2017-07-07";
             b.MDate = b.UDate = {2017, 7, 7};
         })},
    };
    // One engine serves all cases; each case rewrites the same path.
    TDoDbInstallThings& e = MakeEngine();
    for (const Case& c : cases) {
        Describe("C:\\D\\x.ini", c.bytes);
        // A fresh record per case, because the reader keeps values for keys the file lacks.
        TDatabaseBase got;
        EXPECT_TRUE(e.FileOp->ReadDatabaseIni("C:\\D\\x.ini", got)) << c.what;
        const TDatabaseBase& x = c.expected;
        EXPECT_EQ(got.Name, x.Name) << c.what;
        EXPECT_EQ(got.DateText, x.DateText) << c.what;
        EXPECT_EQ(got.UserDb, x.UserDb) << c.what;
        EXPECT_EQ(got.Special, x.Special) << c.what;
        EXPECT_EQ(got.Downloaded, x.Downloaded) << c.what;
        EXPECT_EQ(got.Hidden, x.Hidden) << c.what;
        EXPECT_EQ(got.SkipCopy, x.SkipCopy) << c.what;
        EXPECT_EQ(got.MDate, x.MDate) << c.what << ": " << Show(got.MDate);
        EXPECT_EQ(got.UDate, x.UDate) << c.what << ": " << Show(got.UDate);
        EXPECT_EQ(got.PackedSize, x.PackedSize) << c.what;
        EXPECT_EQ(got.UnpackedSize, x.UnpackedSize) << c.what;
    }
}

// Keys absent from the file leave the caller's values in place.
TEST_F(InstalledDbTest, MissingKeysKeepTheRecordsValues) {
    Describe("C:\\D\\x.ini", "[info]\nMDATE=2001-02-03\nUDATE=2001-02-03\n");
    TDatabaseBase b;
    b.Name = "before";
    b.DateText = "2000-01-01";
    b.Special = b.Hidden = b.UserDb = true;
    b.PackedSize = 7;
    TDoDbInstallThings& e = MakeEngine();
    EXPECT_TRUE(e.FileOp->ReadDatabaseIni("C:\\D\\x.ini", b));
    EXPECT_EQ(b.Name, "before");
    EXPECT_EQ(b.DateText, "2000-01-01");
    // SkipCopy turns true though the file has neither HIDDEN nor SKIPCOPY: it follows the Hidden
    // value already in the record.
    EXPECT_TRUE(b.Special && b.Hidden && b.UserDb && b.SkipCopy);
    EXPECT_EQ(b.PackedSize, 7);

    TDatabaseBase untouched;
    untouched.Name = "n";
    // A missing file returns false and changes nothing, not even the dates.
    EXPECT_FALSE(e.FileOp->ReadDatabaseIni("C:\\D\\gone.ini", untouched));
    EXPECT_EQ(untouched.Name, "n");
    EXPECT_EQ(untouched.MDate, TDatabaseDate{});
}

// Each carried database is looked for in its type's folder under the program: tiles in Plytki,
// interior in dodatki, household in AGD, walls in WALLS, and cabinets directly below the program.
TEST_F(InstalledDbTest, InstalledCopiesAndTheirDates) {
    const std::string prog = "C:\\Prog";
    // Found through the target name with its extension replaced by .ini and case ignored; the BAZA
    // name need not equal the database's own.
    Describe(prog + "\\Plytki\\b_x.INI", "[info]\nBAZA=Another name\nMDATE=2018-08-08\n");
    Describe(prog + "\\Plytki\\b_x.dat", "not a description");
    // Two descriptions: the first has no name; the second has no date of its own.
    Describe(prog + "\\dodatki\\Kuchnie\\a.ini", "[info]\nDATA=2019-05-01\nSPECIAL=1\n");
    // The expected date for Kuchnie is the file's own, so the named b.ini decides, not a.ini,
    // whose DATA would give 2019-05-01.
    Describe(prog + "\\dodatki\\Kuchnie\\b.ini", "[info]\nBAZA=Kuchnie\n");
    Describe(prog + "\\Szafy\\s.ini", "[info]\nBAZA=Szafy\nMDATE=2022-03-04\n");
    Describe(prog + "\\AGD\\Agd1\\readme.txt", "no description");
    Describe(prog + "\\WALLS\\W\\w.ini", "[info]\nBAZA=Walls\nMDATE=2022-03-04\n");
    // A description without BAZA yields no pair.
    Describe(prog + "\\dodatki\\Nameless\\n.ini", "[info]\nDATA=2019-05-01\n");

    const TDatabaseEmbedded tiles = Db(dtTiles, "B_X.dat");
    const TDatabaseEmbedded kitchen = Db(dtInterior, "Kuchnie");
    const TDatabaseEmbedded cabinets = Db(dtCabinets, "Szafy");
    const TDatabaseEmbedded missing = Db(dtHhd, "Agd1");
    const TDatabaseEmbedded walls = Db(dtWalls, "W");
    const TDatabaseEmbedded nameless = Db(dtInterior, "Nameless");
    // The list handed to Map starts with walls, yet the pairs below come in type walk order:
    // tiles, interior, cabinets.
    TDoDbInstallThings& e = MakeEngine(Map({walls, missing, cabinets, nameless, kitchen, tiles}));

    const TDatabaseAndTargetDatePairVec pairs = e.GetInstalledDatabaseDates(prog);
    // Three pairs only: Agd1 has no description, Nameless has no name in its own, and the walls
    // database is not reported although w.ini carries a name and a date.
    ASSERT_EQ(pairs.size(), 3u);
    EXPECT_EQ(pairs[0].first.TargetName, "B_X.dat");
    EXPECT_EQ(pairs[0].second, (TDatabaseDate{2018, 8, 8}));
    EXPECT_EQ(pairs[1].first.TargetName, "Kuchnie");
    EXPECT_EQ(pairs[1].second, LocalDate(kMtime)) << Show(pairs[1].second);
    EXPECT_EQ(pairs[2].first.TargetName, "Szafy");
    EXPECT_EQ(pairs[2].second, (TDatabaseDate{2022, 3, 4}));

    // A program folder holding none of them, and an empty folder name, give no pairs.
    EXPECT_TRUE(e.GetInstalledDatabaseDates("C:\\Elsewhere").empty());
    EXPECT_TRUE(e.GetInstalledDatabaseDates("").empty());
    TDatabaseDate date{1, 2, 3};
    // When nothing is found, the date passed in is left as it was.
    EXPECT_FALSE(e.FileOp->FindInstalledDatabaseDate(prog, walls, date));
    EXPECT_EQ(date, (TDatabaseDate{1, 2, 3}));
}
