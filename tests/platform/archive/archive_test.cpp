// The 7-Zip archive layer against the real library, with archives made here
// by the 7z program.
#include "platform/archive/archive.h"

#include <fcntl.h>
#include <sys/file.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/app/app.h"
#include "platform/archive/library_path.h"
#include "platform/archive/testing.h"
#include "platform/error.h"
#include "platform/fs/prefix.h"
#include "platform/fs/temp_files.h"
#include "platform/text/text.h"
#include "platform/resources/resources.h"
#include "tests/common/archive_fixture.h"
#include "tests/common/test_util.h"

namespace fs = std::filesystem;
using arcfix::Quote;
using arcfix::SevenZip;
using arcfix::Text;
using arcfix::Tree;
using testutil::ReadFile;
using testutil::WriteFile;

namespace {

const std::string kPassword = "paper_lantern_orchard";

// What one extraction saw.
struct Seen {
    std::vector<std::pair<uint32_t, std::string>> announced;
    std::vector<plat::ItemTarget> targets;
    std::vector<int64_t> progress;
    std::set<std::thread::id> threads;
};

// Reads through a file descriptor and notes the thread of every read.
class WatchedSource : public plat::FdArchiveSource {
public:
    WatchedSource(int fd, std::set<std::thread::id>& threads) : FdArchiveSource(fd), threads_(threads) {}
    size_t Read(void* buf, size_t n) override {
        threads_.insert(std::this_thread::get_id());
        return FdArchiveSource::Read(buf, n);
    }

private:
    std::set<std::thread::id>& threads_;
};

class ArchiveTest : public ::testing::Test {
protected:
    // The run's prefix (the test main points WINEPREFIX at an empty folder):
    // the Windows skeleton with Z: on the run's temporary root, and the
    // library in its system folder.
    static void SetUpTestSuite() {
        const fs::path prefix = std::getenv("WINEPREFIX");
        plat::Prefix::CreateSkeleton(prefix.string(), testutil::RunRoot().string());
        plat::Prefix::Reset();
        arcfix::InstallArchiveLibrary();
    }

    static fs::path Host(const std::string& win) { return plat::Prefix::Current().ToHost(win); }

    // A fresh Windows target folder (not created).
    static std::string NewTarget() {
        static int n = 0;
        return "C:\\targets\\t" + std::to_string(getpid()) + "_" + std::to_string(n++);
    }

    // Makes an archive of the files (relative path -> content; a path ending
    // in "/" is a folder) with the 7z program's `switches`.
    fs::path Make(const std::map<std::string, std::string>& files, const std::string& switches,
                  const std::string& name = "a.7z") {
        const fs::path archive = tmp / name;
        arcfix::MakeArchiveOf(tmp / ("src_" + name), files, switches, archive);
        return archive;
    }

    // Lists and extracts through the layer; throws what the layer throws.
    void Extract(const fs::path& archive, const std::string& target, Seen* seen = nullptr,
                 std::function<bool(uint32_t, const std::string&)> decide = nullptr,
                 const std::string& password = kPassword) {
        std::set<std::thread::id> readThreads;
        const int fd = ::open(archive.c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        struct Closer {
            int fd;
            ~Closer() { ::close(fd); }
        } closer{fd};
        WatchedSource source(fd, seen ? seen->threads : readThreads);
        plat::SevenZipArchive arc(source);
        arc.SetPassword(password);
        arc.ListFiles();
        arc.OnExtract = [&](uint32_t index, const plat::ItemTarget& target) {
            const std::string& path = target.windowsPath;
            if (seen) {
                seen->announced.emplace_back(index, path);
                seen->targets.push_back(target);
                seen->threads.insert(std::this_thread::get_id());
            }
            return decide ? decide(index, path) : true;
        };
        arc.OnProgress = [&](int64_t value, int64_t) {
            if (seen) {
                seen->progress.push_back(value);
                seen->threads.insert(std::this_thread::get_id());
            }
        };
        arc.ExtractAll(target);
    }

    // Item path -> size, as the layer lists them.
    std::map<std::string, std::pair<uint64_t, bool>> List(const fs::path& archive, const std::string& password) {
        const int fd = ::open(archive.c_str(), O_RDONLY | O_CLOEXEC);
        plat::FdArchiveSource source(fd);
        std::map<std::string, std::pair<uint64_t, bool>> out;
        {
            plat::SevenZipArchive arc(source);
            arc.SetPassword(password);
            arc.ListFiles();
            for (uint32_t i = 0; i < arc.ItemCount(); ++i) out[arc.Item(i).path] = {arc.FileSize(i), arc.Item(i).isDir};
        }
        ::close(fd);
        return out;
    }

    testutil::TempDir tmp;
};

const std::map<std::string, std::string> kSample = {
    {"readme.txt", "hello archive\n"},
    {"empty.bin", ""},
    {"data/big.txt", Text(300000, 1)},
    {"data/deeper/small.dat", std::string("\0\1\2\3", 4)},
    {"empty folder/", ""},
};

TEST(SplitArchiveItemPath, SplitsOnBothSeparatorsAndRefusesEscapes) {
    struct Case {
        std::string path;
        std::optional<std::vector<std::string>> parts;  // nullopt: refused
    };
    const Case cases[] = {
        {"a/b\\c.txt", std::vector<std::string>{"a", "b", "c.txt"}},
        {"./a//b/./", std::vector<std::string>{"a", "b"}},
        {"a..b/...", std::vector<std::string>{"a..b", "_"}},
        {"dir:x./CON/b?.txt ", std::vector<std::string>{"dir_x", "_CON", "b_.txt"}},
        {"con." + std::string(251, 'r') + "/aux .txt",
         std::vector<std::string>{"_co." + std::string(251, 'r'), "_aux .txt"}},
        {"C:evil.txt", std::vector<std::string>{"C_evil.txt"}},
        {"file.txt:stream", std::vector<std::string>{"file.txt_stream"}},
        {"C:", std::vector<std::string>{"C_"}},
        {"/abs/x", std::nullopt},
        {"\\abs\\x", std::nullopt},
        {"../evil.txt", std::nullopt},
        {"a/../../b", std::nullopt},
        {"a\\..", std::nullopt},
        {"C:\\evil.txt", std::nullopt},
        {"c:/evil.txt", std::nullopt},
        {std::string("a\0b", 3), std::nullopt},
        {"", std::nullopt},
        {"./", std::nullopt},
    };
    for (const Case& c : cases) {
        std::vector<std::string> parts, spelled;
        const bool ok = plat::SplitArchiveItemPath(c.path, parts, &spelled);
        EXPECT_EQ(ok, c.parts.has_value()) << c.path;
        if (ok && c.parts) {
            EXPECT_EQ(parts, *c.parts) << c.path;
            ASSERT_EQ(spelled.size(), parts.size()) << c.path;
            for (size_t i = 0; i < parts.size(); ++i) EXPECT_EQ(plat::WindowsItemName(spelled[i]), parts[i]) << c.path;
        }
    }
}

TEST(WindowsItemName, MakesNamesWindowsCanHold) {
    const std::pair<std::string, std::string> cases[] = {
        {"plain.txt", "plain.txt"},
        {"Łódź wzór.jpg", "Łódź wzór.jpg"},
        {"a<b>c:d\"e|f?g*h", "a_b_c_d_e_f_g_h"},
        {std::string("tab\there\x01\x1f"), "tab_here__"},
        {"\x7f.txt", "\x7f.txt"},
        {"dot.", "dot"},
        {"space ", "space"},
        {"mixed. . ", "mixed"},
        {" lead.txt", " lead.txt"},
        {".hidden", ".hidden"},
        {"...", "_"},
        {" ", "_"},
        {"CON", "_CON"},
        {"con", "_con"},
        {"aux", "_aux"},
        {"Prn.log", "_Prn.log"},
        {"nul.txt", "_nul.txt"},
        {"NUL.tar.gz", "_NUL.tar.gz"},
        {"Com3.dat", "_Com3.dat"},
        {"lpt9", "_lpt9"},
        {"CON.", "_CON"},
        {"con:", "con_"},
        {"COM0", "COM0"},
        {"COM10", "COM10"},
        {"LPT", "LPT"},
        {"CONSOLE", "CONSOLE"},
        {"nulx.txt", "nulx.txt"},
        {"my.con", "my.con"},
        // Blanks before the extension, as Windows reads the device name.
        {"CON .txt", "_CON .txt"},
        {"NUL .dwx", "_NUL .dwx"},
        {"COM1 .txt", "_COM1 .txt"},
        {"prn  .a.b", "_prn  .a.b"},
        {"AUX . ", "_AUX"},
        {"CON x.txt", "CON x.txt"},
        // The superscript digits one to three count as digits; others not.
        {"COM\u00b9", "_COM\u00b9"},
        {"LPT\u00b2.txt", "_LPT\u00b2.txt"},
        {"com\u00b3 .txt", "_com\u00b3 .txt"},
        {"LPT\u2074", "LPT\u2074"},
        {"COM\u00b9\u00b9", "COM\u00b9\u00b9"},
    };
    for (const auto& [name, expected] : cases) EXPECT_EQ(plat::WindowsItemName(name), expected) << name;
}

// A name longer than the host takes (255 bytes) is cut to fit, never inside
// a UTF-8 character, keeping the extension when the part before it keeps a
// character.
TEST(WindowsItemName, CutsNamesTooLongForTheHost) {
    const auto times = [](const std::string& s, size_t n) {
        std::string r;
        for (size_t i = 0; i < n; ++i) r += s;
        return r;
    };
    const std::string r251(251, 'r');
    const std::pair<std::string, std::string> cases[] = {
        // 255 bytes, one more with the "_": the part before the extension gives it.
        {"con." + r251, "_co." + r251},
        {std::string(251, 'a') + ".txt", std::string(251, 'a') + ".txt"},
        {std::string(252, 'a') + ".txt", std::string(251, 'a') + ".txt"},
        {std::string(300, 'a') + ".tar.gz", std::string(252, 'a') + ".gz"},
        // Two-byte characters: 125 of them and the extension fill 254 bytes;
        // half of the next one would make 255.
        {times("\u0142", 130) + ".txt", times("\u0142", 125) + ".txt"},
        // Four-byte characters.
        {times("\U0001F332", 70) + ".jpg", times("\U0001F332", 62) + ".jpg"},
        // No extension: the end goes.
        {std::string(300, 'b'), std::string(255, 'b')},
        {times("\u00f3", 200), times("\u00f3", 127)},
        {".hidden" + std::string(300, 'h'), ".hidden" + std::string(248, 'h')},
        // An extension that leaves no room goes with the end.
        {"x." + std::string(300, 'e'), "x." + std::string(253, 'e')},
        {"x." + std::string(253, 'e'), "x." + std::string(253, 'e')},
        {"xy." + std::string(253, 'e'), "x." + std::string(253, 'e')},
        // What the cut leaves at the end or in front is made right in turn.
        {std::string(254, 'a') + " " + std::string(10, 'b'), std::string(254, 'a')},
        {std::string(254, 'a') + "." + std::string(300, 'b'), std::string(254, 'a')},
        {"CON" + std::string(260, ' ') + "x", "_CON"},
        {"AUXILIARY." + r251, "_AU." + r251},
    };
    for (const auto& [name, expected] : cases) {
        const std::string made = plat::WindowsItemName(name);
        EXPECT_EQ(made, expected) << name;
        EXPECT_LE(made.size(), 255u);
        EXPECT_TRUE(plat::IsValidUtf8(made)) << name;
    }
}

TEST_F(ArchiveTest, ListsItemsWithSizesWithAndWithoutEncryptedHeaders) {
    for (const bool encryptedHeaders : {false, true}) {
        const std::string switches = "-p" + kPassword + (encryptedHeaders ? " -mhe=on" : "");
        const fs::path archive = Make(kSample, switches, encryptedHeaders ? "hdr.7z" : "plain.7z");
        const auto listed = List(archive, kPassword);
        const std::map<std::string, std::pair<uint64_t, bool>> expected = {
            {"readme.txt", {14, false}},       {"empty.bin", {0, false}},  {"data", {0, true}},
            {"data/big.txt", {300000, false}}, {"data/deeper", {0, true}}, {"data/deeper/small.dat", {4, false}},
            {"empty folder", {0, true}},
        };
        EXPECT_EQ(listed, expected) << switches;
    }
}

TEST_F(ArchiveTest, ExtractsEveryItemByteForByteAndAnnouncesTargets) {
    const fs::path archive = Make(kSample, "-p" + kPassword + " -mhe=on");
    const std::string target = NewTarget();
    Seen seen;
    Extract(archive, target + "\\", &seen);

    const fs::path host = Host(target);
    std::map<std::string, std::string> expected = kSample;
    expected["data/"] = "";
    expected["data/deeper/"] = "";
    EXPECT_EQ(Tree(host), expected);

    // Every item announced once, with its Windows target path.
    std::set<std::string> paths;
    for (const auto& [index, path] : seen.announced) paths.insert(path);
    EXPECT_EQ(paths, (std::set<std::string>{target + "\\readme.txt", target + "\\empty.bin", target + "\\data",
                                            target + "\\data\\big.txt", target + "\\data\\deeper",
                                            target + "\\data\\deeper\\small.dat", target + "\\empty folder"}));
    ASSERT_FALSE(seen.progress.empty());
    EXPECT_EQ(seen.progress.back(), 300000 + 14 + 4);
}

TEST_F(ArchiveTest, ReplacesExistingFilesMatchingWithoutRegardToCaseAndHonoursTheVeto) {
    const fs::path archive =
        Make({{"sub/file.txt", "new"}, {"keep.txt", "new keep"}, {"other.txt", "other"}}, "-p" + kPassword);
    const std::string target = NewTarget();
    const fs::path host = Host(target);
    WriteFile(host / "SUB" / "FILE.TXT", "old");
    WriteFile(host / "keep.txt", "old keep");

    Seen seen;
    Extract(archive, target, &seen, [](uint32_t, const std::string& path) {
        return path.size() < 8 || path.substr(path.size() - 8) != "keep.txt";
    });

    EXPECT_EQ(Tree(host),
              (std::map<std::string, std::string>{
                  {"SUB/", ""}, {"SUB/FILE.TXT", "new"}, {"keep.txt", "old keep"}, {"other.txt", "other"}}));
    bool announcedExisting = false;
    for (const auto& [index, path] : seen.announced) announcedExisting |= path == target + "\\SUB\\FILE.TXT";
    EXPECT_TRUE(announcedExisting);
}

TEST_F(ArchiveTest, WrongPasswordFailsAndLosesNothing) {
    for (const bool encryptedHeaders : {false, true}) {
        SCOPED_TRACE(encryptedHeaders ? "encrypted headers" : "plain headers");
        const fs::path archive =
            Make({{"a.txt", Text(50000, 2)}, {"b.txt", Text(70000, 3)}},
                 "-p" + kPassword + (encryptedHeaders ? " -mhe=on" : ""), encryptedHeaders ? "hdr.7z" : "plain.7z");
        const std::string target = NewTarget();
        const fs::path host = Host(target);
        WriteFile(host / "a.txt", "old a");
        WriteFile(host / "b.txt", "old b");

        EXPECT_THROW(Extract(archive, target, nullptr, nullptr, "wrong_password"), plat::PlatformError);
        // The old files and nothing else: no temporary file stays, nothing
        // reaches a final name. Whether an item is announced first depends on
        // the random salt and IV: with some, the wrong key decodes into output
        // before the CRC fails.
        EXPECT_EQ(Tree(host), (std::map<std::string, std::string>{{"a.txt", "old a"}, {"b.txt", "old b"}}));
    }
}

TEST_F(ArchiveTest, DamagedArchivesFailAndKeepTheOldFile) {
    const std::string content = Text(200000, 4);
    struct Case {
        const char* name;
        std::string switches;
        std::function<void(std::string&)> damage;
    };
    const Case cases[] = {
        {"truncated", "-p" + kPassword + " -mhe=on", [](std::string& b) { b.resize(b.size() / 2); }},
        {"truncated, plain headers", "-p" + kPassword, [](std::string& b) { b.resize(b.size() - 40); }},
        // Stored data: a flipped byte reaches the item, and only the CRC tells.
        {"flipped byte, stored", "-mx=0", [](std::string& b) { b[32 + 1000] ^= 0x55; }},
        {"flipped byte, encrypted", "-p" + kPassword, [](std::string& b) { b[32 + 1000] ^= 0x55; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path archive = Make({{"file.txt", content}}, c.switches, std::string(c.name) + ".7z");
        std::string bytes = ReadFile(archive);
        c.damage(bytes);
        WriteFile(archive, bytes);

        const std::string target = NewTarget();
        const fs::path host = Host(target);
        WriteFile(host / "file.txt", "old");
        EXPECT_THROW(Extract(archive, target), plat::PlatformError);
        EXPECT_EQ(Tree(host), (std::map<std::string, std::string>{{"file.txt", "old"}}));
    }
}

TEST_F(ArchiveTest, RefusesItemPathsThatLeaveTheTarget) {
    struct Case {
        const char* name;
        std::string rename;  // new name for inner.txt, or "" for an absolute path
    };
    const Case cases[] = {{"parent", "../evil.txt"},
                          {"deeper parent", "sub/../../evil.txt"},
                          {"drive", "C:\\evil.txt"},
                          {"backslash parent", "..\\evil.txt"},
                          {"absolute", ""}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path outside = tmp / (std::string("outside_") + c.name);
        fs::create_directories(outside / "work");
        fs::path archive;
        if (c.rename.empty()) {
            WriteFile(outside / "work" / "inner.txt", "evil");
            archive = tmp / "abs.7z";
            fs::remove(archive);
            arcfix::PinMetadata(outside / "work" / "inner.txt");
            ASSERT_EQ(SevenZip(tmp.path(), "a -bd -y -spf " + Quote(archive.string()) + " " +
                                               Quote((outside / "work" / "inner.txt").string())),
                      0);
            fs::remove(outside / "work" / "inner.txt");
        } else {
            archive = Make({{"inner.txt", "evil"}}, "", std::string(c.name) + ".7z");
            ASSERT_EQ(SevenZip(tmp.path(), "rn -bd -y " + Quote(archive.string()) + " inner.txt " + Quote(c.rename)),
                      0);
        }
        // The target is a folder of the outside tree, so every escape lands in it.
        const std::string target = plat::Prefix::Current().ToWindows((outside / "work").string());
        ASSERT_FALSE(target.empty());
        EXPECT_THROW(Extract(archive, target), plat::PlatformError);
        EXPECT_EQ(Tree(outside), (std::map<std::string, std::string>{{"work/", ""}}));
        EXPECT_FALSE(fs::exists(Host("C:\\evil.txt")));
    }
}

TEST_F(ArchiveTest, CreatesNoLinksAndFollowsNoneBelowTheTarget) {
    const fs::path outside = tmp / "outside";
    WriteFile(outside / "victim.txt", "victim");

    // A link stored in the archive is refused, not made.
    {
        const fs::path src = tmp / "linksrc";
        WriteFile(src / "real.txt", "real");
        fs::create_symlink(outside / "victim.txt", src / "link.txt");
        const fs::path archive = tmp / "links.7z";
        ASSERT_EQ(arcfix::SevenZipAdd(src, "-bd -y -snl " + Quote(archive.string()) + " link.txt real.txt"), 0);
        const std::string target = NewTarget();
        EXPECT_THROW(Extract(archive, target), plat::PlatformError);
        EXPECT_FALSE(fs::is_symlink(Host(target) / "link.txt"));
        EXPECT_FALSE(fs::exists(Host(target) / "link.txt"));
    }
    // Links already below the target: a folder link (matched without regard
    // to case) is not entered; a file link is replaced, its target untouched.
    {
        const fs::path archive = Make({{"sub/x.txt", "x"}}, "", "sub.7z");
        const std::string target = NewTarget();
        fs::create_directories(Host(target));
        fs::create_directory_symlink(outside, Host(target) / "SUB");
        EXPECT_THROW(Extract(archive, target), plat::PlatformError);
        EXPECT_FALSE(fs::exists(outside / "x.txt"));
    }
    {
        const fs::path archive = Make({{"victim.txt", "archive"}}, "", "file.7z");
        const std::string target = NewTarget();
        fs::create_directories(Host(target));
        fs::create_symlink(outside / "victim.txt", Host(target) / "victim.txt");
        Extract(archive, target);
        EXPECT_FALSE(fs::is_symlink(Host(target) / "victim.txt"));
        EXPECT_EQ(ReadFile(Host(target) / "victim.txt"), "archive");
    }
    EXPECT_EQ(Tree(outside), (std::map<std::string, std::string>{{"victim.txt", "victim"}}));
}

TEST_F(ArchiveTest, FolderInTheWayOfAFileFailsAndStays) {
    const fs::path archive = Make({{"name", "file content"}}, "");
    const std::string target = NewTarget();
    WriteFile(Host(target) / "name" / "inside.txt", "inside");
    EXPECT_THROW(Extract(archive, target), plat::PlatformError);
    EXPECT_EQ(Tree(Host(target)), (std::map<std::string, std::string>{{"name/", ""}, {"name/inside.txt", "inside"}}));
}

// Temporary files no writer holds go from every folder an item is written
// into, in the form of earlier versions too, whatever number they carry;
// held ones stay, and so does a folder nothing is written into.
TEST_F(ArchiveTest, SweepsDeadRunsTemporaryFilesFromTheFoldersItWritesInto) {
    const fs::path archive = Make(kSample, "-p" + kPassword);
    const std::string target = NewTarget();
    const fs::path host = Host(target);
    // No process has the number pid_max: numbers run below it.
    const std::string gone = plat::Trim(ReadFile("/proc/sys/kernel/pid_max"));
    const std::string self = std::to_string(::getpid()), live = std::to_string(::getppid());
    struct Planted {
        bool held, stays;
    };
    const std::map<std::string, Planted> planted = {
        {".dbi-" + gone + "-0.part", {false, false}},
        {".big.txt.dbi-" + self + "-0.tmp", {false, false}},
        {"data/.dbi-" + gone + "-12.part", {false, false}},
        {"data/.big.txt.dbi-" + gone + "-0.tmp", {false, false}},
        {"data/.big.txt.dbi-" + live + "-1.tmp", {false, false}},
        {".dbi-" + live + "-0.part", {true, true}},
        {"data/.big.txt.dbi-" + live + "-0.tmp", {true, true}},
        {"data/.big.txt.dbi-1-0.tmp", {true, true}},
        {"notes.part", {false, true}},
        {"untouched/.dbi-" + gone + "-0.part", {false, true}},
        {"untouched/.x.dbi-" + gone + "-0.tmp", {false, true}},
    };
    std::vector<plat::UniqueFd> holds;
    for (const auto& [rel, p] : planted) {
        WriteFile(host / rel, "half");
        if (!p.held) continue;
        holds.emplace_back(::open((host / rel).c_str(), O_RDONLY | O_CLOEXEC));
        ASSERT_EQ(::flock(holds.back().get(), LOCK_EX | LOCK_NB), 0) << rel;
    }
    Extract(archive, target);
    for (const auto& [rel, p] : planted) EXPECT_EQ(fs::exists(host / rel), p.stays) << rel;
    EXPECT_EQ(ReadFile(host / "data" / "big.txt"), kSample.at("data/big.txt"));
}

// Ended while an item is being written, by the program's exit or by a
// signal, the run leaves no temporary item file.
TEST_F(ArchiveTest, EveryWayOutRemovesTheItemFileBeingWritten) {
    const std::string big = Text(16 << 20, 7);
    const fs::path archive = Make({{"big.bin", big}, {"small.txt", "s"}}, "-mx1");
    struct Way {
        const char* name;
        void (*leave)();
    };
    for (const Way way : {Way{"ExitProcess", [] { plat::ExitProcess(2); }}, Way{"SIGTERM", [] { ::raise(SIGTERM); }}}) {
        SCOPED_TRACE(way.name);
        const std::string target = NewTarget();
        const fs::path host = Host(target);
        fs::create_directories(host);
        const auto partFile = [&] {
            for (const auto& e : fs::directory_iterator(host))
                if (plat::TempFileOwner(e.path().filename().string()) != 0) return true;
            return false;
        };
        // This process holds the item file open, with no name yet.
        const auto writing = [&] {
            const std::string below = fs::canonical(host).string() + "/#";
            for (const auto& e : fs::directory_iterator("/proc/self/fd")) {
                std::error_code ec;
                if (fs::read_symlink(e.path(), ec).string().rfind(below, 0) == 0) return true;
            }
            return partFile();
        };
        EXPECT_EXIT(
            {
                plat::SetExitThrows(false);
                ::signal(SIGTERM, SIG_DFL);
                const int fd = ::open(archive.c_str(), O_RDONLY | O_CLOEXEC);
                plat::FdArchiveSource source(fd);
                plat::SevenZipArchive arc(source);
                arc.ListFiles();
                // Left only once the item file is there.
                arc.OnProgress = [&](int64_t, int64_t) {
                    if (writing()) way.leave();
                };
                arc.ExtractAll(target);
                ::_exit(5);  // the item was never seen being written
            },
            [&](int status) {
                return way.name[0] == 'S' ? WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM
                                          : WIFEXITED(status) && WEXITSTATUS(status) == 2;
            },
            "");
        EXPECT_FALSE(partFile());
        EXPECT_FALSE(fs::exists(host / "big.bin"));
    }
}

// A file that takes an item's free name while the item is written is
// replaced by the item once it is whole, as any file already there is.
TEST_F(ArchiveTest, AFileThatTakesTheNameMeanwhileIsReplaced) {
    const std::string big = Text(16 << 20, 9);
    const fs::path archive = Make({{"big.bin", big}}, "-mx1");
    const std::string target = NewTarget();
    const fs::path host = Host(target);
    fs::create_directories(host);
    const int fd = ::open(archive.c_str(), O_RDONLY | O_CLOEXEC);
    plat::FdArchiveSource source(fd);
    plat::SevenZipArchive arc(source);
    arc.ListFiles();
    bool planted = false;
    arc.OnProgress = [&](int64_t value, int64_t) {
        if (planted || value == 0) return;
        testutil::WriteFile(host / "big.bin", "taken");
        planted = true;
    };
    arc.ExtractAll(target);
    ::close(fd);
    ASSERT_TRUE(planted);
    EXPECT_TRUE(ReadFile(host / "big.bin") == big);
    EXPECT_EQ(std::distance(fs::directory_iterator(host), fs::directory_iterator()), 1);
}

TEST_F(ArchiveTest, ExceptionsOfTheHandlersComeOutUnchanged) {
    const fs::path archive = Make({{"a.txt", "a"}, {"b.txt", "b"}}, "-p" + kPassword);
    struct Custom : std::logic_error {
        using std::logic_error::logic_error;
    };
    const std::function<void()> throwers[] = {
        [] { throw plat::PlatformError("platform"); },
        [] { throw Custom("custom"); },
        [] { throw plat::ProcessExit{3}; },
    };
    for (size_t i = 0; i < std::size(throwers); ++i) {
        SCOPED_TRACE(i);
        const std::string target = NewTarget();
        auto decide = [&](uint32_t, const std::string&) -> bool {
            throwers[i]();
            return true;
        };
        try {
            Extract(archive, target, nullptr, decide);
            ADD_FAILURE() << "nothing thrown";
        } catch (const plat::PlatformError& e) {
            EXPECT_EQ(i, 0u);
            EXPECT_STREQ(e.what(), "platform");
        } catch (const Custom&) {
            EXPECT_EQ(i, 1u);
        } catch (const plat::ProcessExit& e) {
            EXPECT_EQ(i, 2u);
            EXPECT_EQ(e.code, 3);
        }
        EXPECT_EQ(Tree(Host(target)), (std::map<std::string, std::string>{}));
    }
}

// Several LZMA2 blocks, which the library would decode on threads of its own.
TEST_F(ArchiveTest, EveryCallbackAndReadRunsOnTheCallingThread) {
    std::map<std::string, std::string> files;
    for (int i = 0; i < 20; ++i) files["f" + std::to_string(100 + i) + ".txt"] = Text(200000, 10 + i);
    const fs::path archive = Make(files, "-p" + kPassword + " -mhe=on -m0=lzma2:d=1m:c=1m -mmt=4");

    const std::string target = NewTarget();
    Seen seen;
    Extract(archive, target, &seen);
    EXPECT_EQ(seen.threads, std::set<std::thread::id>{std::this_thread::get_id()});
    EXPECT_EQ(Tree(Host(target)), files);

    // The fixture does make the library use its threads when it may: then
    // the layer refuses the call instead of running a handler there.
    if (std::thread::hardware_concurrency() < 2) GTEST_SKIP() << "one CPU: the library stays on one thread";
    struct Restore {
        ~Restore() { plat::sevenzip::SetDecodeOnCallingThread(true); }
    } restore;
    plat::sevenzip::SetDecodeOnCallingThread(false);
    try {
        Extract(archive, NewTarget());
        ADD_FAILURE() << "the library stayed on the calling thread: the fixture proves nothing";
    } catch (const plat::PlatformError& e) {
        EXPECT_NE(std::string(e.what()).find("thread"), std::string::npos) << e.what();
    }
}

// Every announcement tells where the item goes on the host, the names that
// exist spelled as on disk, and whether something is there already.
TEST_F(ArchiveTest, AnnouncesTheHostPathAsFoundOnDisk) {
    const fs::path archive = Make({{"sub/file.txt", "new"},
                                   {"sub/fresh.txt", "fresh"},
                                   {"top.txt", "top"},
                                   {"new dir/x.txt", "x"},
                                   {"odd:dir./c?.txt", "odd"},
                                   {"nul.txt", "device"}},
                                  "-p" + kPassword);
    const std::string target = NewTarget();
    const fs::path host = Host(target);
    WriteFile(host / "SUB" / "File.TXT", "old");
    // Names are matched on disk once they are ones Windows can hold.
    fs::create_directories(host / "ODD_DIR");
    Seen seen;
    Extract(archive, target, &seen);

    std::map<std::string, std::pair<std::string, bool>> got;  // Windows path -> host path, exists
    for (const plat::ItemTarget& t : seen.targets) got[t.windowsPath] = {t.hostPath, t.exists};
    const std::string h = host.string();
    EXPECT_EQ(got, (std::map<std::string, std::pair<std::string, bool>>{
                       {target + "\\SUB", {h + "/SUB", true}},
                       {target + "\\SUB\\File.TXT", {h + "/SUB/File.TXT", true}},
                       {target + "\\SUB\\fresh.txt", {h + "/SUB/fresh.txt", false}},
                       {target + "\\top.txt", {h + "/top.txt", false}},
                       {target + "\\new dir", {h + "/new dir", false}},
                       {target + "\\new dir\\x.txt", {h + "/new dir/x.txt", false}},
                       {target + "\\ODD_DIR", {h + "/ODD_DIR", true}},
                       {target + "\\ODD_DIR\\c_.txt", {h + "/ODD_DIR/c_.txt", false}},
                       {target + "\\_nul.txt", {h + "/_nul.txt", false}},
                   }));
    EXPECT_EQ(Tree(host), (std::map<std::string, std::string>{{"SUB/", ""},
                                                              {"SUB/File.TXT", "new"},
                                                              {"SUB/fresh.txt", "fresh"},
                                                              {"top.txt", "top"},
                                                              {"new dir/", ""},
                                                              {"new dir/x.txt", "x"},
                                                              {"ODD_DIR/", ""},
                                                              {"ODD_DIR/c_.txt", "odd"},
                                                              {"_nul.txt", "device"}}));
}

// Anti-items of a differential archive (markers that would delete a file or
// a folder) are neither announced nor written: nothing on disk changes for
// them, and the archive's other items are extracted.
TEST_F(ArchiveTest, AntiItemsAreSkipped) {
    const fs::path src = tmp / "anti_src";
    WriteFile(src / "gone.txt", "base");
    WriteFile(src / "dir" / "inner.txt", "base");
    const fs::path base = tmp / "anti_base.7z";
    const fs::path diff = tmp / "anti_diff.7z";
    ASSERT_EQ(SevenZip(src, "a -bd -y -p" + kPassword + " " + Quote(base.string()) + " ."), 0);
    fs::remove(src / "gone.txt");
    fs::remove_all(src / "dir");
    WriteFile(src / "new.txt", "new");
    ASSERT_EQ(SevenZip(src, "u -bd -y -p" + kPassword + " " + Quote(base.string()) + " -u- " +
                                Quote("-up0q3r2x2y2z0w2!" + diff.string()) + " '*'"),
              0);
    std::set<std::string> anti;
    {
        const int fd = ::open(diff.c_str(), O_RDONLY | O_CLOEXEC);
        plat::FdArchiveSource source(fd);
        plat::SevenZipArchive arc(source);
        arc.SetPassword(kPassword);
        arc.ListFiles();
        for (uint32_t i = 0; i < arc.ItemCount(); ++i)
            if (arc.Item(i).isAnti) anti.insert(arc.Item(i).path);
        ::close(fd);
    }
    EXPECT_EQ(anti, (std::set<std::string>{"gone.txt", "dir", "dir/inner.txt"}));

    const std::string target = NewTarget();
    const fs::path host = Host(target);
    WriteFile(host / "gone.txt", "installed");
    WriteFile(host / "Dir" / "inner.txt", "installed");
    Seen seen;
    Extract(diff, target, &seen);
    ASSERT_EQ(seen.announced.size(), 1u);
    EXPECT_EQ(seen.announced[0].second, target + "\\new.txt");
    EXPECT_EQ(Tree(host),
              (std::map<std::string, std::string>{
                  {"gone.txt", "installed"}, {"Dir/", ""}, {"Dir/inner.txt", "installed"}, {"new.txt", "new"}}));
}

// Loading: a library this platform cannot load in the system folder (a
// Windows DLL in a real Wine prefix) stays as it is, and the carried copy is
// loaded from the private folder instead.
TEST_F(ArchiveTest, LoadsTheCarriedCopyWhenTheSystemFolderHoldsAForeignLibrary) {
    arcfix::ForeignLibraryPrefix scene(tmp.path());
    const fs::path archive = Make({{"x.txt", "carried"}}, "-p" + kPassword);

    // Nothing to fall back on: no archive object.
    scene.RunAsPlainProgram();
    plat::ClearDebugOutput();
    {
        const int fd = ::open(archive.c_str(), O_RDONLY | O_CLOEXEC);
        plat::FdArchiveSource source(fd);
        EXPECT_THROW(plat::SevenZipArchive arc(source), plat::PlatformError);
        ::close(fd);
    }

    scene.RunAsProgramCarryingTheLibrary();
    const int fd = ::open(archive.c_str(), O_RDONLY | O_CLOEXEC);
    plat::FdArchiveSource source(fd);
    {
        plat::SevenZipArchive arc(source);
        const std::string expected = (tmp / "data" / "dbinstall" / "lib" / plat::kArchiveLibraryFileName).string();
        EXPECT_EQ(arc.LibraryPath(), expected);
        arc.SetPassword(kPassword);
        arc.ListFiles();
        arc.ExtractAll("C:\\carried");
        bool saidWhy = false, saidWhich = false;
        for (const std::string& line : plat::DebugOutputLines()) {
            saidWhy |=
                line.find(scene.Foreign().string()) != std::string::npos && line.find("ELF") != std::string::npos;
            saidWhich |= line.find("loaded") != std::string::npos && line.find(expected) != std::string::npos;
        }
        EXPECT_TRUE(saidWhy);
        EXPECT_TRUE(saidWhich);
    }
    ::close(fd);
    EXPECT_EQ(ReadFile(Host("C:\\carried\\x.txt")), "carried");
    EXPECT_EQ(ReadFile(scene.Foreign()), scene.ForeignBytes());
}

// Testing an item decodes it and writes nothing: with the password it
// passes; another password or damaged data throws, naming the item, whether
// the item list is encrypted or not.
TEST_F(ArchiveTest, TestItemDecodesWithoutWriting) {
    const std::string content = Text(200000, 4);
    struct Case {
        const char* name;
        std::string switches;
        std::string password;
        std::function<void(std::string&)> damage;
        bool passes;
    };
    const Case cases[] = {
        {"good, plain headers", "-p" + kPassword, kPassword, nullptr, true},
        {"good, encrypted headers", "-p" + kPassword + " -mhe=on", kPassword, nullptr, true},
        {"wrong password, plain headers", "-p" + kPassword, "wrong_password", nullptr, false},
        {"wrong password, encrypted headers", "-p" + kPassword + " -mhe=on", "wrong_password", nullptr, false},
        {"flipped byte, encrypted", "-p" + kPassword, kPassword, [](std::string& b) { b[32 + 1000] ^= 0x55; }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path archive = Make({{"file.txt", content}, {"more.txt", "more"}}, c.switches,
                                      "test_" + std::to_string(&c - cases) + ".7z");
        std::string bytes = ReadFile(archive);
        if (c.damage) c.damage(bytes);
        WriteFile(archive, bytes);
        const auto before = Tree(tmp.path());

        const int fd = ::open(archive.c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        {
            plat::FdArchiveSource source(fd);
            plat::SevenZipArchive arc(source);
            arc.SetPassword(kPassword);
            arc.ListFiles();  // the list with the password, the data with the case's
            arc.SetPassword(c.password);
            uint32_t file = arc.ItemCount();
            for (uint32_t i = 0; i < arc.ItemCount(); ++i)
                if (arc.Item(i).path == "file.txt") file = i;
            ASSERT_LT(file, arc.ItemCount());
            if (c.passes) {
                EXPECT_NO_THROW(arc.TestItem(file));
            } else {
                try {
                    arc.TestItem(file);
                    ADD_FAILURE() << "no error";
                } catch (const plat::PlatformError& e) {
                    EXPECT_NE(std::string(e.what()).find("in archive item \"file.txt\""), std::string::npos)
                        << e.what();
                }
            }
            EXPECT_THROW(arc.TestItem(arc.ItemCount()), plat::PlatformError);
        }
        ::close(fd);
        EXPECT_EQ(Tree(tmp.path()), before);
    }
}

// A tool names the library to use: that file is loaded whatever the prefix
// holds and whatever the program carries; one that does not load throws
// with the loader's reason.
TEST_F(ArchiveTest, LoadsTheLibraryItIsGiven) {
    arcfix::ForeignLibraryPrefix scene(tmp.path());
    scene.RunAsPlainProgram();
    const fs::path archive = Make({{"x.txt", "given"}}, "-p" + kPassword + " -mhe=on");
    const int fd = ::open(archive.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    plat::FdArchiveSource source(fd);
    {
        plat::SevenZipArchive arc(source, arcfix::ArchiveLibraryFile());
        EXPECT_EQ(arc.LibraryPath(), arcfix::ArchiveLibraryFile());
        arc.SetPassword(kPassword);
        arc.ListFiles();
        ASSERT_EQ(arc.ItemCount(), 1u);
        EXPECT_NO_THROW(arc.TestItem(0));
    }
    for (const std::string& path : {scene.Foreign().string(), (tmp / "no such library").string()}) {
        SCOPED_TRACE(path);
        try {
            plat::SevenZipArchive arc(source, path);
            ADD_FAILURE() << "loaded";
        } catch (const plat::PlatformError& e) {
            const std::string what = e.what();
            EXPECT_NE(what.find(path + " does not load: "), std::string::npos) << what;
        }
    }
    ::close(fd);
}

// The archives the tests make depend on their files alone: made twice, a
// plain one comes out byte for byte the same. (An encrypted one need not even
// keep its size: its fresh salt and IV go into the compressed header.)
TEST(ArchiveFixture, SameFilesMakeTheSameArchive) {
    testutil::TempDir tmp;
    const std::map<std::string, std::string> files = {
        {"a.txt", Text(5000, 1)}, {"sub/b.bin", std::string(300, '\x7f')}, {"empty/", ""}};
    std::string made[2];
    for (int i = 0; i < 2; ++i) {
        const fs::path archive = tmp / ("plain" + std::to_string(i) + ".7z");
        arcfix::MakeArchiveOf(tmp / ("src" + std::to_string(i)), files, "-mx0", archive);
        made[i] = ReadFile(archive);
    }
    EXPECT_TRUE(made[0] == made[1]);
}

}  // namespace
