// The packer's command line, end to end.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "engine/archive_password.h"
#include "platform/resources/resources.h"
#include "tests/common/archive_fixture.h"
#include "tests/common/test_util.h"
#include "tests/platform/resources/run_util.h"

namespace {

namespace fs = std::filesystem;
using testutil::ReadFile;
using testutil::WriteFile;

// Runs the packer binary named by DBI_DBIPACK with args after it and returns restest::Run's
// result, whose exitCode, out and err the tests check. args is taken by value, so putting the
// program in front leaves the caller's vector as it was.
restest::RunResult Pack(std::vector<std::string> args) {
    args.insert(args.begin(), DBI_DBIPACK);
    return restest::Run(args);
}

// Messages are matched by a key phrase rather than in full, so a test pins only the part that
// matters, such as the resource name or the reason.
bool Contains(const std::string& s, const std::string& part) { return s.find(part) != std::string::npos; }

// "DB01INI", "DB02FULL" ...
std::string PairName(size_t n, const std::string& half) { return "DB0" + std::to_string(n) + half; }

// A description as the installer reads it: UTF-16LE with its byte-order
// mark, lines ending in CR LF.
std::string Description(const std::vector<std::string>& lines) {
    std::string text;
    // Every line gets CR LF before the text is encoded, the last one included. For example,
    // {"[info]", "TYPE=INTERIOR"} first becomes "[info]\r\nTYPE=INTERIOR\r\n".
    for (const std::string& l : lines) text += l + "\r\n";
    return testutil::Utf16Le(text, testutil::Utf16Form::WithBom);
}

// A description the installer accepts. A later test derives bad ones from it by dropping the TYPE
// line or putting a backslash into TARGETNAME, so those lines must stay spelled exactly as here.
const std::vector<std::string> kGoodDescription = {"[info]",        "BAZA=Alder Kitchens", "DATA=2025-03-01",
                                                   "[INSTALL]",     "TYPE=INTERIOR",       "TARGETNAME=AlderKitchens",
                                                   "TARGETSIZE=120"};

// Each test gets its own temporary folder holding prog, three payloads of 5, 6 and 0 bytes, and
// the db folder. The db folder holds a description, an encrypted archive and program, which is
// prog already carrying LIB7Z, LIBB1 and TXTTRANSL.
class DbiPack : public ::testing::Test {
protected:
    void SetUp() override {
        exe_ = dir_.str() + "/prog";
        // The literal is split after "\x7f" because a hex escape takes every hex digit that
        // follows, and "\x7fE" would be read as a single escape.
        WriteFile(exe_, std::string("\x7f"
                                    "ELF base bytes"));
        // 0755 is the mode the first test expects an -o output to keep.
        fs::permissions(exe_, fs::perms(0755));
        a_ = dir_.str() + "/a.txt";
        b_ = dir_.str() + "/b.txt";
        empty_ = dir_.str() + "/empty";
        // These sizes, 5, 6 and 0 bytes, are the numbers `list` prints for these payloads.
        WriteFile(a_, "alpha");
        WriteFile(b_, "bravo!");
        WriteFile(empty_, "");

        // A database pair as the installer takes it, and the program with
        // what the installer needs to start (the 7-Zip library, the runtime
        // library, the texts); in a folder of their own.
        fs::create_directory(db_);
        desc_ = (db_ / "desc.ini").string();
        WriteFile(desc_, Description(kGoodDescription));
        arc_ = Archive("good.7z", {{"kitchen.dwx", "model"}, {"doc/readme.txt", "read me"}});
        lib_ = arcfix::ArchiveLibraryFile();
        program_ = (db_ / "program").string();
        // Packed with plat::PackResources directly rather than through the packer, so no check
        // runs. Tests that add pairs start from program_ because it already has the resources the
        // installer needs to start.
        plat::PackResources(exe_, program_, {{"LIB7Z", lib_}, {"LIBB1", b_}, {"TXTTRANSL", a_}});
    }

    // A password-protected archive of the files, made as the carried ones are
    // (`more`: further switches of 7z).
    std::string Archive(const std::string& name, const std::map<std::string, std::string>& files,
                        const std::string& password = kArchivePassword, const std::string& more = "-mhe=on") {
        // The files are first written under src_<name> in db_, then packed with "-p<password>" and
        // the further switches. Passing more as "" gives an archive whose item list is not
        // encrypted.
        const fs::path archive = db_ / name;
        arcfix::MakeArchiveOf(db_ / ("src_" + name), files, "-p" + password + " " + more, archive);
        return archive.string();
    }

    std::vector<std::string> FilesIn(const fs::path& folder) {
        std::vector<std::string> files;
        // Only names are kept, sorted, so a whole folder can be compared with one expected list to
        // show that a refused call left no output or temporary file.
        for (const auto& e : fs::directory_iterator(folder)) files.push_back(e.path().filename().string());
        std::sort(files.begin(), files.end());
        return files;
    }

    testutil::TempDir dir_;
    // Declared after dir_ so that dir_ is already built when this initializer runs, since members
    // are initialized in declaration order.
    fs::path db_ = dir_ / "db";
    std::string exe_, a_, b_, empty_, desc_, arc_, lib_, program_;
};

// Walks one program through add, list, verify, replacing, adding into a new file, extract and
// remove. Each listing gives one "NAME SIZE" line per resource, in order.
TEST_F(DbiPack, AddListReplaceVerifyExtractRemove) {
    // Names are given in mixed case. `list` shows them in upper case, in the order they were
    // added.
    auto r = Pack({"add", exe_, "TxtTransl=" + a_, "LIBB1=" + b_, "Empty=" + empty_});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    r = Pack({"list", exe_});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, "TXTTRANSL 5\nLIBB1 6\nEMPTY 0\n");
    r = Pack({"verify", exe_});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(Contains(r.out, "3 resources OK")) << r.out;

    // A name already present is replaced in its place, whatever its case: LIBB1 keeps its position
    // and now has a_'s 5 bytes.
    ASSERT_EQ(Pack({"add", exe_, "libb1=" + a_}).exitCode, 0);
    EXPECT_EQ(Pack({"list", exe_}).out, "TXTTRANSL 5\nLIBB1 5\nEMPTY 0\n");

    const std::string out = dir_.str() + "/out";
    // With -o the result goes to out and exe_ is left as it was. The new resources follow the kept
    // ones in the order given.
    r = Pack({"add", exe_, "LIB7Z=" + lib_, "DB01INI=" + desc_, "DB01FULL=" + arc_, "-o", out});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(Pack({"list", exe_}).out, "TXTTRANSL 5\nLIBB1 5\nEMPTY 0\n");
    // The expected sizes are taken from the files themselves, since the library and the archive
    // have no fixed size.
    const std::string pairs = "LIB7Z " + std::to_string(fs::file_size(lib_)) + "\nDB01INI " +
                              std::to_string(fs::file_size(desc_)) + "\nDB01FULL " +
                              std::to_string(fs::file_size(arc_)) + "\n";
    EXPECT_EQ(Pack({"list", out}).out, "TXTTRANSL 5\nLIBB1 5\nEMPTY 0\n" + pairs);
    // out is a new file, yet it gets the 0755 mode of the executable it was made from.
    EXPECT_EQ(fs::status(out).permissions(), fs::perms(0755));

    const std::string extracted = dir_.str() + "/extracted";
    // The name is looked up without regard to case, and the bytes come out as they were packed.
    ASSERT_EQ(Pack({"extract", out, "db01ini", extracted}).exitCode, 0);
    EXPECT_EQ(ReadFile(extracted), ReadFile(desc_));

    // Removing EMPTY leaves the other resources in their order.
    ASSERT_EQ(Pack({"remove", out, "EMPTY"}).exitCode, 0);
    EXPECT_EQ(Pack({"list", out}).out, "TXTTRANSL 5\nLIBB1 5\n" + pairs);
    r = Pack({"verify", out});
    EXPECT_EQ(r.exitCode, 0) << r.err;
}

// Damage in a payload is found only by verify. Damage in the footer is found by every command, and
// add then refuses to write.
TEST_F(DbiPack, VerifyAndListReportDamage) {
    ASSERT_EQ(Pack({"add", exe_, "A=" + a_, "B=" + b_}).exitCode, 0);
    const std::string good = ReadFile(exe_);

    std::string bytes = good;
    // The first "bravo!" in the file is B's payload, as neither the base bytes nor A's payload
    // hold it. Changing one byte leaves the index and footer intact, so only verify's payload
    // checksum sees it.
    bytes[bytes.find("bravo!")] = 'B';  // payload of B
    WriteFile(exe_, bytes);
    auto r = Pack({"verify", exe_});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(Contains(r.err, "B: payload checksum mismatch")) << r.err;
    EXPECT_EQ(Pack({"list", exe_}).exitCode, 0);  // listing does not read payloads

    bytes = good;
    // 20 bytes from the end lies inside the trailing footer. list, which reads no payloads, then
    // fails as well as verify, and both report damage.
    bytes[bytes.size() - 20] ^= 1;  // footer
    WriteFile(exe_, bytes);
    for (const char* cmd : {"verify", "list"}) {
        r = Pack({cmd, exe_});
        EXPECT_EQ(r.exitCode, 1) << cmd;
        EXPECT_TRUE(Contains(r.err, "damaged")) << r.err;
    }
    // add refuses to build on a damaged file and leaves its bytes exactly as they were.
    r = Pack({"add", exe_, "C=" + a_});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(Contains(r.err, "damaged")) << r.err;
    EXPECT_EQ(ReadFile(exe_), bytes);
}

TEST_F(DbiPack, BadRequestsFailClearlyAndChangeNothing) {
    ASSERT_EQ(Pack({"add", exe_, "A=" + a_}).exitCode, 0);
    const std::string before = ReadFile(exe_);
    const std::string plain = dir_.str() + "/plain";
    WriteFile(plain, "no resources here");
    // Exit code 2 marks a malformed command line. Exit code 1 marks a request that is well formed
    // but cannot be carried out, such as a missing file, a bad name or a duplicate.
    struct Case {
        std::vector<std::string> args;
        int exitCode;
        const char* message;
    };
    const Case cases[] = {
        {{}, 2, "usage"},
        {{"frob", exe_}, 2, "unknown command"},
        {{"add"}, 2, "missing the executable"},
        {{"add", exe_}, 2, "NAME=file"},
        {{"add", exe_, "NOEQUALS"}, 2, "is not NAME=file"},
        {{"add", exe_, "=" + a_}, 2, "no resource name"},
        {{"add", exe_, "X="}, 2, "has no file"},
        {{"add", exe_, "X=" + a_, "-o"}, 2, "-o needs"},
        {{"add", exe_, "X=" + dir_.str() + "/nope"}, 1, "cannot open"},
        {{"add", exe_, "A B=" + a_}, 1, "resource name"},
        {{"add", exe_, "X=" + a_, "x=" + b_}, 1, "given twice"},
        {{"remove", exe_, "NOPE"}, 1, "no resource NOPE"},
        {{"list", dir_.str() + "/nope"}, 1, "cannot open"},
        {{"list", exe_, "extra"}, 2, "only the executable"},
        {{"verify", plain}, 1, "no resources"},
        {{"extract", exe_, "NOPE", dir_.str() + "/x"}, 1, "no resource NOPE"},
    };
    // Every case, whether the parser accepts it or not, must leave exe_ byte for byte as before.
    for (const Case& c : cases) {
        std::string joined;
        // The arguments, joined with blanks, name the failing case in the trace.
        for (const auto& a : c.args) joined += a + " ";
        SCOPED_TRACE(joined);
        auto r = Pack(c.args);
        EXPECT_EQ(r.exitCode, c.exitCode);
        EXPECT_TRUE(Contains(r.err, c.message)) << r.err;
        EXPECT_EQ(ReadFile(exe_), before);
    }
    // The folder holds only what SetUp and this test made, which shows that no refused call left
    // an output or temporary file behind.
    EXPECT_EQ(FilesIn(dir_.path()), (std::vector<std::string>{"a.txt", "b.txt", "db", "empty", "plain", "prog"}));
}

// Programs in which the installer would pass over a database are never
// written: a gap in the pair numbers, a missing half, an empty or unreadable
// description or archive, whether the program is new or an existing one is
// changed. Nothing is left behind, the existing program stays as it was.
TEST_F(DbiPack, RefusesProgramsWhoseDatabasesTheInstallerWouldDrop) {
    // gone names a file that does not exist and folder names a directory, for the cases that give
    // such paths as payloads.
    const std::string ini = desc_, arc = arc_, gone = dir_.str() + "/nope", folder = dir_.str();
    // An existing program with three complete pairs.
    const std::string three = dir_.str() + "/three";
    // three is program_ with pairs 1 to 3. It is the existing program that the in-place cases try
    // to change.
    ASSERT_EQ(Pack({"add", program_, "-o", three, "DB01INI=" + ini, "DB01FULL=" + arc, "DB02INI=" + ini,
                    "DB02FULL=" + arc, "DB03INI=" + ini, "DB03FULL=" + arc})
                  .exitCode,
              0);
    const std::string threeBytes = ReadFile(three);
    const std::string out = dir_.str() + "/out";
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::string message;
    };
    // Each message names the first incomplete pair and why, then every pair name the installer
    // would skip from there on. With DB01 and DB03 given, pair 2 has both halves missing, so
    // DB03INI and DB03FULL would never be installed.
    const Case cases[] = {
        {"empty description",
         {"add", program_, "-o", out, "DB01INI=" + empty_, "DB01FULL=" + arc},
         "database pair 1 is not complete (DB01INI is empty): the installer stops there and would never install "
         "DB01INI, DB01FULL"},
        {"empty archive",
         {"add", program_, "-o", out, "DB01INI=" + ini, "DB01FULL=" + empty_},
         "pair 1 is not complete (DB01FULL is empty)"},
        {"empty description in the middle",
         {"add", program_, "-o", out, "DB01INI=" + ini, "DB01FULL=" + arc, "DB02INI=" + empty_, "DB02FULL=" + arc,
          "DB03INI=" + ini, "DB03FULL=" + arc},
         "pair 2 is not complete (DB02INI is empty): the installer stops there and would never install DB02INI, "
         "DB02FULL, DB03INI, DB03FULL"},
        {"missing description file",
         {"add", program_, "-o", out, "DB01INI=" + gone, "DB01FULL=" + arc},
         "cannot open " + gone + " (resource DB01INI)"},
        {"a folder as archive",
         {"add", program_, "-o", out, "DB01INI=" + ini, "DB01FULL=" + folder},
         "(resource DB01FULL) is not a regular file"},
        {"gap DB01, DB03",
         {"add", program_, "-o", out, "DB01INI=" + ini, "DB01FULL=" + arc, "DB03INI=" + ini, "DB03FULL=" + arc},
         "pair 2 is not complete (DB02INI is missing, DB02FULL is missing): the installer stops there and would "
         "never install DB03INI, DB03FULL"},
        {"no first pair",
         {"add", program_, "-o", out, "DB02INI=" + ini, "DB02FULL=" + arc},
         "pair 1 is not complete (DB01INI is missing, DB01FULL is missing)"},
        {"half a pair",
         {"add", program_, "-o", out, "DB01INI=" + ini},
         "pair 1 is not complete (DB01FULL is missing): the installer stops there and would never install DB01INI; "
         "give the description and its archive in one call (DB01INI=file DB01FULL=file)"},
        {"the other half alone",
         {"add", program_, "-o", out, "DB01FULL=" + arc},
         "pair 1 is not complete (DB01INI is missing): the installer stops there and would never install DB01FULL; "
         "give the description and its archive in one call (DB01INI=file DB01FULL=file)"},
        {"half a pair after the last, in place",
         {"add", three, "DB04INI=" + ini},
         "pair 4 is not complete (DB04FULL is missing): the installer stops there and would never install DB04INI; "
         "give the description and its archive in one call"},
        {"a number the installer never reads",
         {"add", program_, "-o", out, "DB1INI=" + ini, "DB1FULL=" + arc},
         "DB1INI is not a name the installer reads"},
        {"replacing a description by an empty one, in place",
         {"add", three, "DB02INI=" + empty_},
         "pair 2 is not complete (DB02INI is empty)"},
        {"adding past the end, in place",
         {"add", three, "DB05INI=" + ini, "DB05FULL=" + arc},
         "pair 4 is not complete (DB04INI is missing, DB04FULL is missing): the installer stops there and would "
         "never install DB05INI, DB05FULL"},
        {"adding past the end, to a new file",
         {"add", three, "-o", out, "DB05INI=" + ini, "DB05FULL=" + arc},
         "would never install DB05INI, DB05FULL"},
        {"removing a pair from the middle",
         {"remove", three, "-o", out, "DB02INI", "DB02FULL"},
         "pair 2 is not complete (DB02INI is missing, DB02FULL is missing)"},
    };
    // Each case must fail without creating out and without changing three, whether the write was
    // to be in place or to a new file.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto r = Pack(c.args);
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_TRUE(Contains(r.err, c.message)) << r.err;
        EXPECT_FALSE(fs::exists(out));
        EXPECT_EQ(ReadFile(three), threeBytes);
    }
    // Only files the test made itself remain, and out is not among them.
    EXPECT_EQ(FilesIn(dir_.path()), (std::vector<std::string>{"a.txt", "b.txt", "db", "empty", "prog", "three"}));

    // The same changes that close a gap or fill a pair are taken.
    ASSERT_EQ(Pack({"add", three, "-o", out, "DB04INI=" + ini, "DB04FULL=" + arc, "DB05INI=" + ini, "DB05FULL=" + arc})
                  .exitCode,
              0);
    // Pairs 4 and 5 given together close the gap that made "adding past the end" fail, so the
    // request succeeds and its result verifies.
    EXPECT_EQ(Pack({"verify", out}).exitCode, 0);
}

// Verify fails on a program whose pairs the installer would not all read
// (made here without the packer's check) and names the first gap.
TEST_F(DbiPack, VerifyReportsAPairTheInstallerWouldDrop) {
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::string>> resources;
        const char* message;
    };
    const Case cases[] = {
        {"gap",
         {{"DB01INI", desc_}, {"DB01FULL", arc_}, {"DB03INI", desc_}, {"DB03FULL", arc_}},
         "pair 2 is not complete (DB02INI is missing, DB02FULL is missing): the installer stops there and would "
         "never install DB03INI, DB03FULL"},
        {"empty description",
         {{"DB01INI", desc_}, {"DB01FULL", arc_}, {"DB02INI", empty_}, {"DB02FULL", arc_}},
         "pair 2 is not complete (DB02INI is empty)"},
        {"empty archive", {{"DB01INI", desc_}, {"DB01FULL", empty_}}, "pair 1 is not complete (DB01FULL is empty)"},
        {"half a pair", {{"DB01INI", desc_}}, "give the description and its archive in one call"},
    };
    const std::string program = dir_.str() + "/program";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Packed directly with PackResources, which skips the packer's pair check, into the same
        // path each time, so each case overwrites the previous case's program.
        plat::PackResources(program_, program, c.resources);
        const auto r = Pack({"verify", program});
        EXPECT_EQ(r.exitCode, 1);
        // The report starts with the program's path followed by "database pair".
        EXPECT_TRUE(Contains(r.err, program + ": database pair")) << r.err;
        EXPECT_TRUE(Contains(r.err, c.message)) << r.err;
        // When verify fails, stdout carries no "OK".
        EXPECT_FALSE(Contains(r.out, "OK")) << r.out;
    }
}

// What the installer would pass over or could not install is refused by
// `add`, by the installer's own rules, naming the pair and the reason: a
// description it cannot use, an archive the carried 7-Zip library cannot
// open with the installer's password or that holds nothing to install, and
// a program without a usable LIB7Z. Nothing is written, an existing target
// stays as it was; `verify` reports the same on a program packed without
// the check.
TEST_F(DbiPack, RefusesPairsTheInstallerCouldNotInstall) {
    // Writes the given bytes under db_ and returns the path, for descriptions and archives built
    // inline in the cases.
    const auto write = [&](const std::string& name, const std::string& bytes) {
        WriteFile(db_ / name, bytes);
        return (db_ / name).string();
    };
    // Two descriptions are derived from the good one: noType lacks the TYPE line, and badTarget
    // gives a TARGETNAME with a backslash in it.
    std::vector<std::string> noType = kGoodDescription, badTarget = kGoodDescription;
    noType.erase(std::find(noType.begin(), noType.end(), "TYPE=INTERIOR"));
    *std::find(badTarget.begin(), badTarget.end(), "TARGETNAME=AlderKitchens") = "TARGETNAME=Alder\\Kitchens";

    const std::map<std::string, std::string> files = {{"kitchen.dwx", "model"}, {"doc/readme.txt", "read me"}};
    // Damaged headers: the encrypted item list sits at the end.
    std::string damaged = ReadFile(Archive("damaged.7z", files));
    // Inverts each of the last 8 bytes of a good encrypted archive, which is where the comment
    // above places its item list.
    for (size_t i = damaged.size() - 8; i < damaged.size(); ++i) damaged[i] = static_cast<char>(~damaged[i]);
    // Only deletion markers: an update of an archive whose one file is gone.
    const fs::path antiSrc = db_ / "anti_src";
    WriteFile(antiSrc / "gone.txt", "gone");
    const std::string pw = std::string("-p") + kArchivePassword + " -mhe=on";
    // A base archive holding gone.txt is made first. The file is then deleted, so the update below
    // has only its removal to record.
    ASSERT_EQ(arcfix::SevenZipAdd(antiSrc, "-bd -y " + pw + " ../anti_base.7z ."), 0);
    fs::remove(antiSrc / "gone.txt");
    ASSERT_EQ(arcfix::SevenZip(antiSrc, "u -bd -y " + pw + " ../anti_base.7z -u- '-up0q3r2x2y2z0w2!../anti.7z' '*'"),
              0);
    // A symbolic link stored as one, and a file stored with its absolute path.
    const fs::path linkSrc = db_ / "link_src";
    WriteFile(linkSrc / "kitchen.dwx", "model");
    fs::create_symlink("kitchen.dwx", linkSrc / "link");
    ASSERT_EQ(arcfix::SevenZipAdd(linkSrc, "-bd -y -snl " + pw + " ../link.7z ."), 0);
    ASSERT_EQ(arcfix::SevenZip(db_, "a -bd -y -spf " + pw + " absolute.7z " + arcfix::Quote(desc_)), 0);

    // These are the prefixes of the two kinds of refusal: a description the installer passes over,
    // and an archive it cannot install from.
    const std::string passedOver = "DB01: the installer would pass this database over: DB01INI";
    const std::string cannot = "DB01: the installer could not install this database: DB01FULL ";
    const std::string notOpened =
        cannot + "cannot be opened with the installer's password by the 7-Zip library the program carries: ";
    struct Case {
        const char* name;
        std::string ini, archive, library;
        size_t pair;  // the bad pair; a good one before it
        std::string message;
    };
    const Case cases[] = {
        {"only a UTF-16LE byte-order mark", write("bom16.ini", "\xFF\xFE"), arc_, lib_, 1,
         passedOver + " holds no text once decoded (it is empty, or only a byte-order mark)"},
        {"only a UTF-8 byte-order mark", write("bom8.ini", "\xEF\xBB\xBF"), arc_, lib_, 1,
         passedOver + " holds no text once decoded (it is empty, or only a byte-order mark)"},
        {"no type", write("notype.ini", Description(noType)), arc_, lib_, 1,
         passedOver + ": its description names no database type"},
        {"a target name that is no folder name", write("target.ini", Description(badTarget)), arc_, lib_, 1,
         passedOver + ": its target name \"Alder\\Kitchens\" (TARGETNAME in section INSTALL) is not one folder name"},
        {"not a 7z archive", desc_, write("text.7z", "these are not the bytes of an archive"), lib_, 1,
         notOpened + "not a readable 7z archive"},
        {"another password, encrypted item list", desc_, Archive("other.7z", files, "another_password"), lib_, 1,
         notOpened + "not a readable 7z archive"},
        {"another password, plain item list", desc_, Archive("other_plain.7z", files, "another_password", ""), lib_, 1,
         cannot + "cannot be unpacked with the installer's password: "},
        {"damaged headers", desc_, write("damaged.7z", damaged), lib_, 1, notOpened + "not a readable 7z archive"},
        {"no item", desc_, Archive("empty.7z", {}), lib_, 1,
         cannot + "holds no item: the installer would install nothing from it"},
        {"only deletion markers", desc_, (db_ / "anti.7z").string(), lib_, 1,
         cannot + "holds no item: the installer would install nothing from it"},
        {"a symbolic link", desc_, (db_ / "link.7z").string(), lib_, 1,
         cannot + "holds the item \"link\", a symbolic link, which the installer refuses"},
        {"an absolute path", desc_, (db_ / "absolute.7z").string(), lib_, 1,
         cannot + "holds the item \"" + desc_ + "\", whose path the installer refuses"},
        {"the second pair", desc_, a_, lib_, 2,
         "DB02: the installer could not install this database: DB02FULL cannot be opened"},
        {"no LIB7Z", desc_, arc_, "", 1,
         "the program carries no LIB7Z (the 7-Zip library the installer unpacks its databases with): the installer "
         "cannot start without it"},
        {"a LIB7Z that is no library", desc_, arc_, a_, 1,
         "LIB7Z, the 7-Zip library the program carries, cannot open archives: the 7-Zip library "},
    };
    // The targets live in a folder of their own, so FilesIn(outs) shows exactly what a refused
    // call wrote.
    const fs::path outs = dir_ / "outs";
    fs::create_directory(outs);
    const std::string fresh = (outs / "fresh").string(), existing = (outs / "existing").string();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // As they were, whatever a case before that failed did to them.
        fs::remove(fresh);
        WriteFile(existing, "an earlier program");
        // LIBB1 and TXTTRANSL are always given, and LIB7Z only when the case names a library; for
        // pair 2 a good DB01 pair goes first. "the second pair" thus packs LIBB1, TXTTRANSL,
        // LIB7Z, DB01INI, DB01FULL, then DB02INI=desc_ and DB02FULL=a_.
        std::vector<std::pair<std::string, std::string>> resources = {{"LIBB1", b_}, {"TXTTRANSL", a_}};
        if (!c.library.empty()) resources.emplace_back("LIB7Z", c.library);
        if (c.pair == 2) resources.insert(resources.end(), {{"DB01INI", desc_}, {"DB01FULL", arc_}});
        // For example, PairName(2, "INI") is "DB02INI".
        resources.insert(resources.end(), {{PairName(c.pair, "INI"), c.ini}, {PairName(c.pair, "FULL"), c.archive}});

        // The same request must be refused both when out does not exist yet and when it is an
        // existing file.
        for (const std::string& out : {fresh, existing}) {
            std::vector<std::string> args = {"add", exe_, "-o", out};
            for (const auto& [name, file] : resources) args.push_back(name + "=" + file);
            const auto r = Pack(args);
            EXPECT_EQ(r.exitCode, 1);
            EXPECT_TRUE(Contains(r.err, "refused, nothing written to " + out + ": ")) << r.err;
            EXPECT_TRUE(Contains(r.err, c.message)) << r.err;
            // With a good pair 1 before the bad one, the refusal mentions only DB02.
            if (c.pair == 2) EXPECT_FALSE(Contains(r.err, "DB01:")) << r.err;
        }
        // fresh was never created, and existing keeps its earlier content.
        EXPECT_EQ(FilesIn(outs), std::vector<std::string>{"existing"});
        EXPECT_EQ(ReadFile(existing), "an earlier program");

        // The same program made without the check.
        const std::string bypassed = (dir_ / "bypassed").string();
        // The same resources are packed without the packer's check, so verify must find the same
        // problem.
        plat::PackResources(exe_, bypassed, resources);
        const auto r = Pack({"verify", bypassed});
        EXPECT_EQ(r.exitCode, 1);
        // verify puts the program's path in front of the message.
        EXPECT_TRUE(Contains(r.err, bypassed + ": " + c.message)) << r.err;
        EXPECT_FALSE(Contains(r.out, "OK")) << r.out;
    }

    // The good pair in the same program is taken, and verified.
    const auto r = Pack({"add", exe_, "-o", fresh, "LIB7Z=" + lib_, "LIBB1=" + b_, "TXTTRANSL=" + a_,
                         "DB01INI=" + desc_, "DB01FULL=" + arc_});
    // The good pair, with a working LIB7Z and the other needed resources, is accepted by add and
    // passes verify.
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(Pack({"verify", fresh}).exitCode, 0);
}

// A program with databases that lacks a resource the installer cannot
// start without, or carries it empty, is refused by `add` and `remove`
// (exit 1, the resource named, nothing written) and fails `verify`. A
// program without databases (the template) is not held to it.
TEST_F(DbiPack, RefusesProgramsTheInstallerCannotStart) {
    const std::string full = dir_.str() + "/full", out = dir_.str() + "/out", bypassed = dir_.str() + "/bypassed";
    // TxtTransl is given in mixed case, so name matching without regard to case is covered here
    // too.
    const std::vector<std::pair<std::string, std::string>> needed = {{"LIB7Z", lib_}, {"LIBB1", b_}, {"TxtTransl", a_}};
    // full holds every needed resource and one pair, so each needed resource can be taken out of
    // it in turn.
    ASSERT_EQ(Pack({"add", exe_, "-o", full, "LIB7Z=" + lib_, "LIBB1=" + b_, "TxtTransl=" + a_, "DB01INI=" + desc_,
                    "DB01FULL=" + arc_})
                  .exitCode,
              0);
    const std::string fullBytes = ReadFile(full);
    // roles is keyed by upper-case names. roles.at below finds an entry only if the normalized
    // name is one of these three, and throws otherwise.
    const std::map<std::string, std::string> roles = {
        {"LIB7Z", "the 7-Zip library the installer unpacks its databases with"},
        {"LIBB1", "the runtime library the installer puts beside its 7-Zip library"},
        {"TXTTRANSL", "the texts of the installer's windows and messages"}};
    for (const auto& [lacking, file] : needed) {
        const std::string name = plat::NormalizeResourceName(lacking);
        SCOPED_TRACE(name);
        const std::string what = name + " (" + roles.at(name) + ")";
        const std::string missing = "the program carries no " + what + ": the installer cannot start without it";
        const std::string empty = what + " is empty: the installer cannot start without it";
        // A program with a pair and the other two needed resources, but without the one under
        // test.
        std::vector<std::string> addAllBut = {"add", exe_, "-o", out, "DB01INI=" + desc_, "DB01FULL=" + arc_};
        for (const auto& [other, otherFile] : needed)
            if (other != lacking) addAllBut.push_back(other + "=" + otherFile);
        // The same program, with the lacking resource given as an empty file.
        std::vector<std::string> addEmpty = addAllBut;
        addEmpty.push_back(lacking + "=" + empty_);
        struct Case {
            const char* how;
            std::vector<std::string> args;
            std::string written;  // the file the refusal names
            std::string message;
        };
        // A refusal names the file that would have been written: out for -o, and full when it was
        // to be changed in place.
        const Case cases[] = {
            {"add without it", addAllBut, out, missing},
            {"add it empty", addEmpty, out, empty},
            {"add it empty, in place", {"add", full, lacking + "=" + empty_}, full, empty},
            {"remove it, in place", {"remove", full, lacking}, full, missing},
            {"remove it, to a new file", {"remove", full, "-o", out, lacking}, out, missing},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.how);
            const auto r = Pack(c.args);
            EXPECT_EQ(r.exitCode, 1);
            EXPECT_TRUE(Contains(r.err, "refused, nothing written to " + c.written + ": ")) << r.err;
            EXPECT_TRUE(Contains(r.err, c.message)) << r.err;
            // No case may create out or change full.
            EXPECT_FALSE(fs::exists(out));
            EXPECT_EQ(ReadFile(full), fullBytes);
        }

        // The same programs made without the check.
        for (const auto& [replaced, message] : {std::pair<std::string, std::string>{"", missing}, {empty_, empty}}) {
            // Made without the check in two ways: once with the resource removed, once with it
            // replaced by the empty file. verify must report each one as missing or empty.
            if (replaced.empty()) plat::PackResources(full, bypassed, {}, {lacking});
            else plat::PackResources(full, bypassed, {{lacking, replaced}});
            const auto r = Pack({"verify", bypassed});
            EXPECT_EQ(r.exitCode, 1);
            EXPECT_TRUE(Contains(r.err, bypassed + ": " + message)) << r.err;
            EXPECT_FALSE(Contains(r.out, "OK")) << r.out;
        }
    }
    // bypassed is the only file the loop added to the folder, and out never exists.
    EXPECT_EQ(FilesIn(dir_.path()),
              (std::vector<std::string>{"a.txt", "b.txt", "bypassed", "db", "empty", "full", "prog"}));

    // Without databases the program is a template: it may lack them, and
    // the databases go with what they need in one call.
    ASSERT_EQ(Pack({"remove", full, "-o", out, "DB01INI", "DB01FULL", "LIBB1", "TxtTransl"}).exitCode, 0);
    // out now holds only LIB7Z. With no database it is held to none of the start rules, so it
    // verifies.
    EXPECT_EQ(Pack({"verify", out}).exitCode, 0);
    ASSERT_EQ(Pack({"add", out, "DB01INI=" + desc_, "DB01FULL=" + arc_, "LIBB1=" + b_, "TxtTransl=" + a_}).exitCode, 0);
    // Adding the pair together with LIBB1 and TxtTransl in one call makes a complete program
    // again.
    EXPECT_EQ(Pack({"verify", out}).exitCode, 0);
}

}  // namespace
