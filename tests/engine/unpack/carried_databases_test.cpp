// Carried databases read from a test executable packed with resource pairs,
// and from another executable through a stand-in for the resource tool.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cerrno>
#include <functional>
#include <string>
#include <tuple>

#include "engine/engine_types.h"
#include "environment/general_module.h"
#include "platform/app/app.h"
#include "platform/fs/prefix.h"
#include "platform/fs/winpath.h"
#include "platform/resources/resources.h"
#include "tests/engine/unpack/unpack_fixture.h"

namespace fs = std::filesystem;
using testutil::ReadFile;
using testutil::WriteFile;

namespace {

// A description as carried: UTF-16LE with its signature, lines ending in CR LF.
std::string Utf16Description(const std::string& text) {
    // The carried text uses CR LF line endings. A '\r' is put before every '\n', so "a\nb" becomes
    // "a\r\nb". Text that already holds "\r\n" would get a second '\r'. The result is then encoded
    // as UTF-16LE with the byte-order mark.
    std::string crlf;
    for (char c : text) {
        if (c == '\n') crlf += '\r';
        crlf += c;
    }
    return testutil::Utf16Le(crlf, testutil::Utf16Form::WithBom);
}

// Builds the description's INI text. BAZA is written only for a non-empty name, and TYPE only for
// a non-empty type. TARGETNAME is always "target_" plus the name, so an empty name still gives
// "target_". extraInstall is appended unchanged after FORMATFDB, so the caller must end its own
// lines with '\n'.
std::string Description(const std::string& name, const std::string& type, const std::string& extraInstall = "") {
    std::string s = "[info]\n";
    if (!name.empty()) s += "BAZA=" + name + "\n";
    s += "DATA=2023-10-25\nREGEN=tak\n[sklep]\nNAZWA1=\nNAZWA2=\nULICA=\n[INSTALL]\n";
    if (!type.empty()) s += "TYPE=" + type + "\n";
    s += "TARGETNAME=target_" + name + "\nTARGETSIZE=100932638\nFORMATFDB=0\n" + extraInstall;
    return s;
}

// Gives the form a DBnnINI resource carries: the INI text with CR LF endings, in UTF-16LE with its
// mark.
std::string Desc(const std::string& name, const std::string& type) { return Utf16Description(Description(name, type)); }

// Fixture whose resources come from a packed copy of a program that has no resources of its own.
class CarriedTest : public unptest::FileOpWorkerTest {
protected:
    void SetUp() override {
        FileOpWorkerTest::SetUp();
        // Every Carry call packs from this file, so every case starts from an executable without
        // resources.
        WriteFile(tmp / "base.exe", "a program without resources");
    }

    // Packs a copy of the base with the resources (name -> content) and makes
    // it this executable's resources.
    void Carry(const std::vector<std::pair<std::string, std::string>>& resources) {
        // The static counter gives each call its own folder (res0, res1, ...). Cases run in a loop
        // in one test therefore never overwrite the resource files or packed.exe of an earlier
        // case.
        static int n = 0;
        const fs::path dir = tmp / ("res" + std::to_string(n++));
        fs::create_directories(dir);
        std::vector<std::pair<std::string, std::string>> add;
        for (const auto& [name, content] : resources) {
            WriteFile(dir / name, content);
            // Each entry pairs a resource name with the host path of the file holding its content,
            // in the order the caller gave.
            add.emplace_back(name, (dir / name).string());
        }
        plat::PackResources((tmp / "base.exe").string(), (dir / "packed.exe").string(), add);
        // From here on, reads of this executable's own resources go to the packed file.
        plat::ResourceFile::OverrideSelf((dir / "packed.exe").string());
    }

    // Returns a Windows-style folder path. The tests append file names straight to it (for example
    // "DbIni01.ini"), so it must end with a separator.
    std::string WorkFolder() { return Op().GetExtractionWorkFolder(); }
};

// One table row: the pairs to carry, the names expected per type, and the single log line that
// reports where reading stopped.
struct MapCase {
    const char* name;
    std::vector<std::pair<std::string, std::string>> resources;
    // Per type, the names of the databases in order.
    std::map<EDatabaseType, std::vector<std::string>> expected;
    // The line that says where the list of pairs ended.
    std::string end;
};

// Reading goes index by index: DBnnINI first, then DBnnFULL. The first missing or empty resource
// ends the list. In "a gap ends the list", DB02INI is missing, so DB03 is never looked at,
// although it is carried.
TEST_F(CarriedTest, WhichPairsBecomeDatabases) {
    const std::string archive = "7z archive bytes";
    // The pair count includes pairs that are later dropped as invalid. In the last row all 7 pairs
    // are counted, but only three survive. "interior" is not a type word. Tiles needs a name. A
    // description without TYPE has no type. "target_a\b" is not one folder name. Walls may go
    // without a name, and ".." survives because it is only a display name.
    const MapCase cases[] = {
        {"none carried", {}, {}, "0 pair(s); the list ends at DB01INI (missing)"},
        {"a gap ends the list",
         {{"DB01INI", Desc("One", "INTERIOR")},
          {"DB01FULL", archive},
          {"DB03INI", Desc("Three", "INTERIOR")},
          {"DB03FULL", archive}},
         {{dtInterior, {"One"}}},
         "1 pair(s); the list ends at DB02INI (missing)"},
        {"an empty archive resource",
         {{"DB01INI", Desc("One", "TILES")}, {"DB01FULL", ""}},
         {},
         "0 pair(s); the list ends at DB01FULL (empty)"},
        {"an empty description resource",
         {{"DB01INI", ""}, {"DB01FULL", archive}},
         {},
         "0 pair(s); the list ends at DB01INI (empty)"},
        {"an empty description after a pair",
         {{"DB01INI", Desc("One", "INTERIOR")},
          {"DB01FULL", archive},
          {"DB02INI", ""},
          {"DB02FULL", archive},
          {"DB03INI", Desc("Three", "INTERIOR")},
          {"DB03FULL", archive}},
         {{dtInterior, {"One"}}},
         "1 pair(s); the list ends at DB02INI (empty)"},
        {"a missing archive after a pair",
         {{"DB01INI", Desc("One", "INTERIOR")}, {"DB01FULL", archive}, {"DB02INI", Desc("Two", "INTERIOR")}},
         {{dtInterior, {"One"}}},
         "1 pair(s); the list ends at DB02FULL (missing)"},
        {"types in key order, pairs in pair order",
         {{"DB01INI", Desc("Hhd", "HHD")},
          {"DB01FULL", archive},
          {"DB02INI", Desc("Tiles", "TILES")},
          {"DB02FULL", archive},
          {"DB03INI", Desc("Hhd2", "HHD")},
          {"DB03FULL", archive}},
         {{dtTiles, {"Tiles"}}, {dtHhd, {"Hhd", "Hhd2"}}},
         "3 pair(s); the list ends at DB04INI (missing)"},
        {"invalid descriptions are dropped, the others stay",
         {{"DB01INI", Desc("Lower", "interior")},
          {"DB01FULL", archive},
          {"DB02INI", Desc("", "TILES")},
          {"DB02FULL", archive},
          {"DB03INI", Desc("", "WALLS")},
          {"DB03FULL", archive},
          {"DB04INI", Desc("No type", "")},
          {"DB04FULL", archive},
          // A display name is only shown; a target name is a folder name.
          {"DB05INI", Desc("..", "MATERIALS")},
          {"DB05FULL", archive},
          {"DB06INI", Desc("a\\b", "INTERIOR")},
          {"DB06FULL", archive},
          {"DB07INI", Desc("Fine", "CABINETS")},
          {"DB07FULL", archive}},
         {{dtCabinets, {"Fine"}}, {dtWalls, {""}}, {dtMaterials, {".."}}},
         "7 pair(s); the list ends at DB08INI (missing)"},
    };
    for (const MapCase& c : cases) {
        SCOPED_TRACE(c.name);
        Carry(c.resources);
        // The general log keeps growing across loop cases. Its size is taken now so that only the
        // lines added by this read are compared.
        const size_t logged = GeneralMod->GeneralLog.size();
        // Cleared so the debugger lines can be compared exactly, not just searched.
        plat::ClearDebugOutput();
        const TDatabaseEmbeddedVecAfterTypeMap map = Op().ReadEmbeddedDatabases();
        // Said once, in the general log and on the debugger output.
        const std::vector<std::string> said = {"Carried databases: " + c.end};
        // The slice from the saved size to the end must equal the one expected line. This proves
        // the read logs exactly once.
        EXPECT_EQ(std::vector<std::string>(GeneralMod->GeneralLog.begin() + static_cast<std::ptrdiff_t>(logged),
                                           GeneralMod->GeneralLog.end()),
                  said);
        EXPECT_EQ(plat::DebugOutputLines(), said);
        std::map<EDatabaseType, std::vector<std::string>> got;
        // Flattens the result to names per type. Both sides are std::map, so type order comes from
        // the enum. Names keep pair order, as in Hhd before Hhd2.
        for (const auto& [type, vec] : map)
            for (const TDatabaseEmbedded& db : vec) got[type].push_back(db.Name);
        EXPECT_EQ(got, c.expected);
        // The work folder is there in every case.
        EXPECT_TRUE(fs::is_directory(Host(WorkFolder())));
    }
}

// Checks every field read from a description, where each description file lands in the work
// folder, and that an old work folder is cleared first.
TEST_F(CarriedTest, DescriptionsAreWrittenToTheWorkFolderAndRead) {
    const std::string first = Desc("Kuchnie", "INTERIOR");
    // The Polish letters check that non-ASCII text survives the UTF-16 round trip.
    Carry({{"DB01INI", first}, {"DB01FULL", "x"}, {"DB02INI", Desc("Płytki Ąę", "TILES")}, {"DB02FULL", "y"}});
    // A stale work folder from an earlier run goes first, read-only or not.
    WriteFile(Host(WorkFolder()) / "old" / "stale.txt", "stale");
    ::chmod(Host(WorkFolder()).c_str(), 0555);

    // The stale work folder was made read-only (0555) just before this read, so the read must
    // still clear it; the test later checks that "old" is gone.
    const TDatabaseEmbeddedVecAfterTypeMap map = Op().ReadEmbeddedDatabases();
    ASSERT_EQ(map.size(), 2u);
    const TDatabaseEmbedded& interior = map.at(dtInterior).at(0);
    EXPECT_EQ(interior.IniResourceName, "DB01INI");
    EXPECT_EQ(interior.ArchiveResourceName, "DB01FULL");
    // The file name takes its two digits from the resource index: DB01 becomes DbIni01.ini, and
    // DB02 becomes DbIni02.ini.
    EXPECT_EQ(interior.IniFilePath, WorkFolder() + "DbIni01.ini");
    EXPECT_EQ(interior.Name, "Kuchnie");
    EXPECT_EQ(interior.DateText, "2023-10-25");
    // The description holds only DATA. Both dates are expected to equal it when MDATE and UDATE
    // are absent, unlike the "present but empty" case in DescriptionValues.
    EXPECT_EQ(interior.MDate, (TDatabaseDate{2023, 10, 25}));
    EXPECT_EQ(interior.UDate, (TDatabaseDate{2023, 10, 25}));
    EXPECT_EQ(interior.TargetName, "target_Kuchnie");
    EXPECT_EQ(interior.TargetSize, 100932638);
    EXPECT_FALSE(interior.FormatFdb);
    // Only the description has been read, so nothing about installing or about the archive is
    // filled in yet.
    EXPECT_EQ(interior.InstallFolder, "");
    EXPECT_EQ(interior.ArchivePath, "");
    EXPECT_EQ(map.at(dtTiles).at(0).Name, "Płytki Ąę");
    EXPECT_EQ(map.at(dtTiles).at(0).IniFilePath, WorkFolder() + "DbIni02.ini");

    // The written file is byte-identical to the resource, including its mark and its CR LF
    // endings.
    EXPECT_EQ(ReadFile(Host(WorkFolder() + "DbIni01.ini")), first);
    EXPECT_FALSE(fs::exists(Host(WorkFolder()) / "old"));
}

TEST_F(CarriedTest, OneDescriptionThatCannotBeWrittenLeavesNoDatabase) {
    Carry({{"DB01INI", Desc("One", "INTERIOR")},
           {"DB01FULL", "x"},
           {"DB02INI", Desc("Two", "INTERIOR")},
           {"DB02FULL", "y"}});
    // While the first description is written, something takes the second's name.
    const fs::path blocker = Host(WorkFolder()) / "DbIni02.ini";
    // The pump is expected to run while descriptions are written. Once DbIni01.ini exists, a
    // folder is made under DbIni02.ini's name, so writing the second description fails. The
    // error_code overloads keep the callback from throwing, and repeated calls are harmless.
    plat::SetMessagePump([&] {
        std::error_code ec;
        if (fs::exists(Host(WorkFolder()) / "DbIni01.ini", ec)) fs::create_directories(blocker / "inside", ec);
    });
    // One failed description empties the whole result, even though the first pair was fine. The
    // file already written is left in place.
    EXPECT_TRUE(Op().ReadEmbeddedDatabases().empty());
    EXPECT_TRUE(fs::exists(Host(WorkFolder()) / "DbIni01.ini"));
    // The description that could not be written is named, with the cause.
    EXPECT_EQ(Op().DescriptionWriteFailure.what, plat::WriteFailure::What::File);
    EXPECT_EQ(Op().DescriptionWriteFailure.path, WorkFolder() + "DbIni02.ini");
    // The cause is the errno from writing onto a folder.
    EXPECT_EQ(Op().DescriptionWriteFailure.error, EISDIR);
}

// Without a work folder there is no database, and what kept it away is kept
// with its cause: the temporary folder that could not be made, or the entry
// in the way of the work folder. Without a pair nothing is kept: the
// installer then truly carries no database.
TEST_F(CarriedTest, NoUsableWorkFolderLeavesNoDatabase) {
    using What = plat::WriteFailure::What;
    // One valid pair, for the cases where the failure should be kept.
    const std::vector<std::pair<std::string, std::string>> onePair = {{"DB01INI", Desc("One", "INTERIOR")},
                                                                      {"DB01FULL", "x"}};
    // A file at the place where the work folder's parent folder should be.
    WriteFile(Host("C:\\blocker"), "a file where a folder should be");
    // A failure as the shell might report it for a temporary folder it could not make.
    const plat::WriteFailure temp{What::Folder, "C:\\users\\ala", EACCES};
    struct Case {
        const char* what;
        std::string tempFolder;
        plat::WriteFailure tempFailure;
        bool pairs;
        plat::WriteFailure expected;
    };
    // With a pair, the blocker yields ENOTDIR on "C:\blocker" (without the trailing separator),
    // and the shell's failure is passed on unchanged. Without a pair, the expected failure is the
    // default, empty value.
    const Case cases[] = {
        {"a file in the way", "C:\\blocker\\", {}, true, {What::Folder, "C:\\blocker", ENOTDIR}},
        {"no temporary folder", "", temp, true, temp},
        {"no temporary folder, no pair", "", temp, false, {}},
        {"a file in the way, no pair", "C:\\blocker\\", {}, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.pairs) Carry(onePair);
        else Carry({});
        Op().Shell->TempFolder = c.tempFolder;
        Op().Shell->TempFolderFailure = c.tempFailure;
        // Seeded with a stale value, so each case proves the field is overwritten or cleared
        // rather than left as it was.
        Op().DescriptionWriteFailure = {What::File, "stale", EIO};
        EXPECT_TRUE(Op().ReadEmbeddedDatabases().empty());
        EXPECT_EQ(Op().DescriptionWriteFailure.what, c.expected.what);
        EXPECT_EQ(Op().DescriptionWriteFailure.path, c.expected.path);
        EXPECT_EQ(Op().DescriptionWriteFailure.error, c.expected.error);
    }
    // With no temporary folder there is no work folder: the result is the empty string.
    Op().Shell->TempFolder = "";
    EXPECT_EQ(Op().GetExtractionWorkFolder(), "");
    // The file in the way is not touched.
    EXPECT_EQ(ReadFile(Host("C:\\blocker")), "a file where a folder should be");
}

// Cases read a description straight from a file, without resources. The test expects the read to
// succeed even for empty text, leaving defaults such as dtUnknown and a size of 0.
TEST_F(CarriedTest, DescriptionValues) {
    struct Case {
        const char* name;
        std::string text;  // the description's lines
        std::function<void(const TDatabaseEmbedded&)> check;
    };
    const Case cases[] = {
        {"MDATE present but empty: no fall-back", "[info]\nDATA=2023-10-25\nMDATE=\nUDATE=2021-02-03\n",
         [](const TDatabaseEmbedded& d) {
             EXPECT_EQ(d.MDate, (TDatabaseDate{0, 0, 0}));
             EXPECT_EQ(d.UDate, (TDatabaseDate{2021, 2, 3}));
         }},
        {"nothing at all", "",
         [](const TDatabaseEmbedded& d) {
             EXPECT_EQ(d.Name, "");
             EXPECT_EQ(d.Type, dtUnknown);
             EXPECT_EQ(d.TargetSize, 0);
             EXPECT_FALSE(d.FormatFdb);
             EXPECT_EQ(d.MDate, (TDatabaseDate{}));
         }},
        {"TARGETSIZE no number", "[INSTALL]\nTYPE=WALLS\nTARGETSIZE=abc\n",
         [](const TDatabaseEmbedded& d) {
             EXPECT_EQ(d.TargetSize, 0);
             EXPECT_TRUE(IsValidEmbeddedDatabase(d));
         }},
        {"TARGETSIZE negative", "[INSTALL]\nTARGETSIZE=-5\n",
         [](const TDatabaseEmbedded& d) { EXPECT_EQ(d.TargetSize, 0); }},
        {"TARGETSIZE hexadecimal", "[INSTALL]\nTARGETSIZE=$10\n",
         [](const TDatabaseEmbedded& d) { EXPECT_EQ(d.TargetSize, 16); }},
        {"TARGETSIZE beyond 32 bits", "[INSTALL]\nTARGETSIZE=8589934592\n",
         [](const TDatabaseEmbedded& d) { EXPECT_EQ(d.TargetSize, 8589934592LL); }},
        {"TYPE with blanks and other case", "[install]\ntype = DB_MATERIALS \n",
         [](const TDatabaseEmbedded& d) { EXPECT_EQ(d.Type, dtDbMaterials); }},
        {"TYPE unknown word", "[INSTALL]\nTYPE=Tiles\n",
         [](const TDatabaseEmbedded& d) { EXPECT_EQ(d.Type, dtUnknown); }},
    };
    // The TARGETSIZE rows: "abc" and "-5" give 0, and "abc" still leaves a walls record valid.
    // "$10" is read as hexadecimal, giving 16. 8589934592 needs more than 32 bits and is kept
    // exactly. For TYPE, section and key names ignore case and blanks, but the value "Tiles" is
    // not a type word.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The same path is rewritten for every case.
        WriteFile(Host("C:\\desc\\d.ini"), Utf16Description(c.text));
        TDatabaseEmbedded db;
        db.IniResourceName = "DB01INI";
        db.ArchiveResourceName = "DB01FULL";
        db.IniFilePath = "C:\\desc\\d.ini";
        // ASSERT stops the case, so check never runs on a record whose read failed.
        ASSERT_TRUE(Op().ReadEmbeddedDatabaseIni(db));
        c.check(db);
    }
    // Numeric values count, including "0x1" and the padded " 1 ". A word such as "yes" or an empty
    // value gives false.
    const std::pair<const char*, bool> flags[] = {{"1", true},   {"0", false},  {"yes", false},
                                                  {"0x1", true}, {" 1 ", true}, {"", false}};
    for (const auto& [value, expected] : flags) {
        WriteFile(Host("C:\\desc\\d.ini"), Utf16Description(std::string("[INSTALL]\nFORMATFDB=") + value + "\n"));
        TDatabaseEmbedded db;
        db.IniResourceName = "DB01INI";
        db.ArchiveResourceName = "DB01FULL";
        db.IniFilePath = "C:\\desc\\d.ini";
        ASSERT_TRUE(Op().ReadEmbeddedDatabaseIni(db));
        EXPECT_EQ(db.FormatFdb, expected) << "FORMATFDB=" << value;
    }
    // Nothing to read.
    TDatabaseEmbedded missing;
    missing.IniResourceName = "DB01INI";
    missing.ArchiveResourceName = "DB01FULL";
    missing.IniFilePath = "C:\\desc\\missing.ini";
    // A description file that does not exist cannot be read.
    EXPECT_FALSE(Op().ReadEmbeddedDatabaseIni(missing));
    missing.IniFilePath = "C:\\desc\\d.ini";
    missing.ArchiveResourceName = "";
    // The file is readable, but a record without an archive resource name is still refused.
    EXPECT_FALSE(Op().ReadEmbeddedDatabaseIni(missing));
}

// Each case spoils one field of a valid record. The case must become invalid, and the problem text
// must contain the given phrase.
TEST_F(CarriedTest, Validity) {
    TDatabaseEmbedded good;
    good.IniResourceName = "DB01INI";
    good.ArchiveResourceName = "DB01FULL";
    good.IniFilePath = "C:\\w\\DbIni01.ini";
    good.Type = dtTiles;
    good.Name = "Stone";
    good.TargetName = "stone_fdb";
    // Each spoiled record, and what the reason names.
    const std::tuple<const char*, const char*, std::function<void(TDatabaseEmbedded&)>> cases[] = {
        {"description resource", "not read", [](TDatabaseEmbedded& d) { d.IniResourceName = ""; }},
        {"archive resource", "not read", [](TDatabaseEmbedded& d) { d.ArchiveResourceName = ""; }},
        {"description path", "not read", [](TDatabaseEmbedded& d) { d.IniFilePath = ""; }},
        {"unknown type", "no database type", [](TDatabaseEmbedded& d) { d.Type = dtUnknown; }},
        {"type out of range", "no database type", [](TDatabaseEmbedded& d) { d.Type = static_cast<EDatabaseType>(9); }},
        {"primary type without a name", "no name (BAZA", [](TDatabaseEmbedded& d) { d.Name = ""; }},
        {"target name dot-dot", "target name \"..\"", [](TDatabaseEmbedded& d) { d.TargetName = ".."; }},
        {"target name with a delimiter", "is not one folder name",
         [](TDatabaseEmbedded& d) { d.TargetName = "..\\..\\x"; }},
    };
    EXPECT_TRUE(IsValidEmbeddedDatabase(good));
    EXPECT_EQ(EmbeddedDatabaseProblem(good), "");
    for (const auto& [name, reason, spoil] : cases) {
        // A fresh copy per case, so each failure comes from the one field that case spoiled.
        TDatabaseEmbedded d = good;
        spoil(d);
        EXPECT_FALSE(IsValidEmbeddedDatabase(d)) << name;
        // Matched by substring, so the rest of the message can change freely.
        EXPECT_NE(EmbeddedDatabaseProblem(d).find(reason), std::string::npos)
            << name << ": " << EmbeddedDatabaseProblem(d);
    }
    // A walls record is valid with both its name and its target name empty.
    TDatabaseEmbedded walls = good;
    walls.Type = dtWalls;
    walls.Name = "";
    walls.TargetName = "";
    EXPECT_TRUE(IsValidEmbeddedDatabase(walls));
    // A display name is only shown: whatever it holds, the database counts.
    for (const char* name : {"Ceramika: kolekcja 2023", "a\\b", "a/b", "C:x", "a*?", "..", ".", "a\nb"}) {
        for (const EDatabaseType type : {dtTiles, dtWalls}) {
            TDatabaseEmbedded d = good;
            d.Type = type;
            d.Name = name;
            EXPECT_TRUE(IsValidEmbeddedDatabase(d)) << name;
        }
    }
}

// The other-executable mode, with a shell script standing in for the
// resource tool: it writes the resource's file into its own folder and names
// it in the first line of the script file it was given.
class ToolTest : public CarriedTest {
protected:
    void SetUp() override {
        CarriedTest::SetUp();
        tool = NewFolder("tool") + "\\restool.exe";
        other = NewFolder("other") + "\\setup.exe";
        WriteFile(Host(other), "another installer");
        const fs::path toolHost = Host(tool);
        WriteFile(
            toolHost,
            "#!/bin/sh\n"
            "dir=$(dirname \"$0\")\n"
            "printf '%s|' \"$@\" >> \"$dir/calls.log\"; echo >> \"$dir/calls.log\"\n"
            "name=${4#RCData,}; name=${name%,0}\n"
            "[ -f \"$dir/payload_$name\" ] || exit 1\n"
            "if [ -f \"$dir/reported_$name\" ]; then file=$(cat \"$dir/reported_$name\"); else file=$name.bin; fi\n"
            "cp \"$dir/payload_$name\" \"$dir/$name.bin\"\n"
            "printf '%s RCDATA \"%s\"\\r\\n' \"$name\" \"$file\" > \"$dir/resource_temp.rc\"\n");
        // Gives the owner the execute right the script needs. All rights for others are dropped.
        fs::permissions(toolHost, fs::perms::owner_all);
    }
    void Offer(const std::string& resource, const std::string& content) {
        WriteFile(Host(tool).parent_path() / ("payload_" + resource), content);
    }
    std::string tool, other;
};

TEST_F(ToolTest, EnumeratesAndReadsAnotherExecutablesPairs) {
    Offer("DB01INI", Desc("First", "INTERIOR"));
    Offer("DB02INI", Desc("Second", "WALLS"));
    // Only description payloads are offered, yet two records come back, with archive names formed
    // from their index. DB03INI has no payload, so the tool exits 1 and the list ends there.
    TDatabaseEmbeddedVec dbs = Op().EnumerateDatabaseResources(other, tool);
    ASSERT_EQ(dbs.size(), 2u);
    EXPECT_EQ(dbs[1].IniResourceName, "DB02INI");
    EXPECT_EQ(dbs[1].ArchiveResourceName, "DB02FULL");
    // No scratch INI is left beside the other executable.
    EXPECT_FALSE(fs::exists(Host(other).parent_path() / "checkup_extract.ini"));

    // Fills each record from its fetched description and writes the file into the work folder.
    ASSERT_TRUE(Op().ExtractDatabaseInis(other, tool, dbs));
    EXPECT_EQ(dbs[0].Name, "First");
    EXPECT_EQ(dbs[1].Type, dtWalls);
    EXPECT_EQ(ReadFile(Host(WorkFolder() + "DbIni02.ini")), Desc("Second", "WALLS"));
    // The tool's script file is removed after use.
    EXPECT_FALSE(fs::exists(Host(tool).parent_path() / "resource_temp.rc"));

    // The tool's parameters, as the tool received them.
    const std::string log = ReadFile(Host(tool).parent_path() / "calls.log");
    const std::string first = log.substr(0, log.find('\n'));
    // Each argument is followed by the '|' that the script's printf adds. ExtractFilePath keeps
    // the trailing separator, so the script path is the folder plus "resource_temp.rc".
    EXPECT_EQ(first, "-extract|" + other + ",|" + plat::ExtractFilePath(tool) + "resource_temp.rc,|RCData,DB01INI,0|");
}

TEST_F(ToolTest, RefusesWhatCannotBeTaken) {
    Offer("DB01INI", "content");
    // The target lies in a folder that is made here, so only the conditions under test can refuse
    // it.
    const std::string target = NewFolder("t") + ".ini";
    fs::create_directories(Host(target).parent_path());
    // A reported name that leaves the tool's folder is not taken.
    WriteFile(Host(tool).parent_path() / "reported_DB01INI", "..\\DB01INI.bin");
    EXPECT_FALSE(Op().ExtractResourceWithTool(tool, other, target, "DB01INI"));
    fs::remove(Host(tool).parent_path() / "reported_DB01INI");
    // An existing target is not replaced.
    WriteFile(Host(target), "mine");
    // The target already exists and must not be replaced.
    EXPECT_FALSE(Op().ExtractResourceWithTool(tool, other, target, "DB01INI"));
    EXPECT_EQ(ReadFile(Host(target)), "mine");
    fs::remove(Host(target));
    // A resource the tool does not have; a missing tool or executable.
    EXPECT_FALSE(Op().ExtractResourceWithTool(tool, other, target, "DB09INI"));
    EXPECT_FALSE(Op().ExtractResourceWithTool(tool + "x", other, target, "DB01INI"));
    // The script never looks at the executable argument, so this refusal comes from the extracting
    // side itself.
    EXPECT_FALSE(Op().ExtractResourceWithTool(tool, other + "x", target, "DB01INI"));
    // After the refusals, the same call succeeds, showing they left nothing in the way.
    EXPECT_TRUE(Op().ExtractResourceWithTool(tool, other, target, "DB01INI"));
    EXPECT_EQ(ReadFile(Host(target)), "content");
}

}  // namespace
