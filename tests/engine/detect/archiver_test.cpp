// Carried files put in place at start-up: the two library files and the
// licence text.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <thread>
#include <vector>

#include "platform/app/exename.h"
#include "platform/archive/library_path.h"
#include "platform/fs/prefix.h"
#include "platform/resources/resources.h"
#include "platform/ui/controls.h"
#include "tests/common/child_process.h"
#include "tests/engine/detect/detect_fixture.h"

using namespace dettest;
namespace fs = std::filesystem;

namespace {

const std::map<std::string, std::string> kPayloads = {
    {"LIB7Z",
     "\x7f"
     "ELF archive library"},
    {"LIBB1",
     "\x7f"
     "ELF runtime library"},
    {"LICPL", "{\\rtf1 Licencja}"},
    {"LICEN", "{\\rtf1 Licence}"},
    {"LICRU", "{\\rtf1 \\u1051?}"},
    {"LICHU", "{\\rtf1 Licenc}"},
};

}  // namespace

class CarriedFilesTest : public EngineWithoutStartupTest {
protected:
    // This program's resources: the payloads above, less the names left out.
    void PackSelf(const std::vector<std::string>& leaveOut = {}) {
        // The base file's content is never checked; PackResources builds a new file at `exe` from
        // it plus the `add` list of resource name and payload file path pairs.
        const fs::path base = dir->path() / "base.bin";
        testutil::WriteFile(base, "not really a program");
        std::vector<std::pair<std::string, std::string>> add;
        for (const auto& [name, bytes] : kPayloads) {
            if (std::find(leaveOut.begin(), leaveOut.end(), name) != leaveOut.end()) continue;
            const fs::path p = dir->path() / ("payload_" + name);
            testutil::WriteFile(p, bytes);
            add.emplace_back(name, p.string());
        }
        // Each call makes a new name (setup1.bin, setup2.bin, …), so a pack never writes over the
        // file that an earlier pack in the same test pointed the override at.
        const fs::path exe = dir->path() / ("setup" + std::to_string(++packs_) + ".bin");
        plat::PackResources(base.string(), exe.string(), add);
        // From here on, the engine's resource lookups read `exe` instead of the running test
        // binary, so a leftOut name is a resource the installer does not carry.
        plat::ResourceFile::OverrideSelf(exe.string());
    }
    // A Wine prefix the installer did not make: its library files go to
    // the private folder.
    void UseForeignPrefix() {
        // The registry is written as a 64-bit prefix first; the marker file is then removed, and
        // ReloadPrefix makes Prefix::Current see both changes before IsOwn is checked.
        WriteRegistry("", "", "win64");
        fs::remove(fs::path(prefixDir) / plat::Prefix::kMarkerName);
        ReloadPrefix();
        // A fatal assertion here only leaves this helper, so callers wrap the call in
        // ASSERT_NO_FATAL_FAILURE to stop the test too.
        ASSERT_FALSE(plat::Prefix::Current().IsOwn());
    }
    void TearDown() override {
        // The private folder lies outside the test's directory, so it is removed here; the
        // error_code overload keeps a folder that was never made from throwing.
        std::error_code ec;
        fs::remove_all(plat::PrivateLibraryHostFolder(), ec);
        EngineWithoutStartupTest::TearDown();
    }

private:
    // Counts calls to PackSelf within one test, to name each packed file apart.
    int packs_ = 0;
};

TEST_F(CarriedFilesTest, LibraryFilesOnlyWhereMissing) {
    struct Case {
        const char* what;
        const char* arch;
        std::map<std::string, std::string> before;  // file name -> content in the system folder
        std::string folder;
        std::map<std::string, std::string> after;
    };
    const std::string lib = kPayloads.at("LIB7Z");
    const std::string rt = kPayloads.at("LIBB1");
    // The "both present" case names the runtime file in capitals and expects two files afterwards:
    // the existing file is found whatever its case, so no lower-case copy is added beside it. In
    // the "empty file" case a zero-byte 7z.dll is replaced with the carried bytes, while a
    // non-empty runtime file is kept.
    const Case cases[] = {
        {"64-bit prefix: the WOW64 folder",
         "win64",
         {},
         "C:\\windows\\syswow64",
         {{"7z.dll", lib}, {"cc3290mt.dll", rt}}},
        {"32-bit prefix: the system folder",
         "win32",
         {},
         "C:\\windows\\system32",
         {{"7z.dll", lib}, {"cc3290mt.dll", rt}}},
        {"both present: nothing written",
         "win64",
         {{"7z.dll", "theirs"}, {"CC3290MT.DLL", "theirs too"}},
         "C:\\windows\\syswow64",
         {{"7z.dll", "theirs"}, {"CC3290MT.DLL", "theirs too"}}},
        {"only the runtime file missing",
         "win64",
         {{"7z.dll", "theirs"}},
         "C:\\windows\\syswow64",
         {{"7z.dll", "theirs"}, {"cc3290mt.dll", rt}}},
        {"an empty file counts as missing",
         "win64",
         {{"7z.dll", ""}, {"cc3290mt.dll", "kept"}},
         "C:\\windows\\syswow64",
         {{"7z.dll", lib}, {"cc3290mt.dll", "kept"}}},
    };
    for (const Case& c : cases) {
        // The architecture is set before packing and before the engine is made, so each case's
        // engine sees its own prefix kind.
        WriteRegistry("", "", c.arch);
        PackSelf();
        for (const auto& [name, bytes] : c.before) MakeFile(c.folder + "\\" + name, bytes);
        TDoDbInstallThings& e = MakeEngine();
        EXPECT_TRUE(e.EnsureArchiverDlls()) << c.what;
        const fs::path host = HostPath(c.folder);
        for (const auto& [name, bytes] : c.after)
            EXPECT_EQ(testutil::ReadFile(host / name), bytes) << c.what << " " << name;
        // Counting regular files checks that nothing else is left: in the "only the runtime file
        // missing" case, theirs plus the new runtime file make 2, and a leftover temporary file
        // would make 3.
        size_t files = 0;
        for (const auto& entry : fs::directory_iterator(host)) files += entry.is_regular_file() ? 1 : 0;
        EXPECT_EQ(files, c.after.size()) << c.what << ": no temporary file stays";
        // The folder is emptied and made again, so the next case starts with no files.
        fs::remove_all(host);
        fs::create_directories(host);
    }
}

TEST_F(CarriedFilesTest, FailuresAreLoggedWithFolderAndFile) {
    // An installer without the runtime file is damaged: logged, but no
    // write failed.
    WriteRegistry("", "", "win64");
    // Packs everything except the runtime library, so only 7z.dll can be written.
    PackSelf({"LIBB1"});
    mod->GeneralLog.clear();
    TDoDbInstallThings& e = MakeEngine();
    EXPECT_FALSE(e.EnsureArchiverDlls());
    // The missing runtime file does not stop the other file from being written.
    EXPECT_EQ(testutil::ReadFile(fs::path(HostPath("C:\\windows\\syswow64")) / "7z.dll"), kPayloads.at("LIB7Z"));
    EXPECT_EQ(mod->GeneralLog, (std::vector<std::string>{"Couldn't write cc3290mt.dll to C:\\windows\\syswow64\\: "
                                                         "the installer does not carry it"}));
    // A resource that is not carried is logged but does not count as a write failure; only real
    // file-system errors fill LibraryWriteFailure.
    EXPECT_FALSE(e.LibraryWriteFailure.Failed());

    // A folder where the first file belongs: that file is named, with errno.
    PackSelf();
    const fs::path wow = HostPath("C:\\windows\\syswow64");
    fs::remove_all(wow);
    // A directory at the file's path makes opening it for writing fail with EISDIR.
    fs::create_directories(wow / "7z.dll");
    mod->GeneralLog.clear();
    TDoDbInstallThings& folderInTheWay = MakeEngine();
    EXPECT_FALSE(folderInTheWay.EnsureArchiverDlls());
    EXPECT_EQ(folderInTheWay.LibraryWriteFailure.what, plat::WriteFailure::What::File);
    EXPECT_EQ(folderInTheWay.LibraryWriteFailure.path, "C:\\windows\\syswow64\\7z.dll");
    EXPECT_EQ(folderInTheWay.LibraryWriteFailure.error, EISDIR);
    EXPECT_EQ(mod->GeneralLog, (std::vector<std::string>{"Couldn't write 7z.dll to C:\\windows\\syswow64\\: " +
                                                         std::string(std::strerror(EISDIR))}));
    // After the first file fails, the second is still written.
    EXPECT_EQ(testutil::ReadFile(wow / "cc3290mt.dll"), kPayloads.at("LIBB1"));

    // A file where the folder belongs: the folder is named, nothing written.
    fs::remove_all(wow);
    // A regular file at the folder's path makes creating the folder fail with ENOTDIR, and this
    // time no library file is written at all.
    testutil::WriteFile(wow, "a file where the folder belongs");
    ReloadPrefix();
    mod->GeneralLog.clear();
    TDoDbInstallThings& blocked = MakeEngine();
    EXPECT_FALSE(blocked.EnsureArchiverDlls());
    EXPECT_EQ(blocked.LibraryWriteFailure.what, plat::WriteFailure::What::Folder);
    EXPECT_EQ(blocked.LibraryWriteFailure.path, "C:\\windows\\syswow64");
    EXPECT_EQ(blocked.LibraryWriteFailure.error, ENOTDIR);
    EXPECT_EQ(mod->GeneralLog,
              (std::vector<std::string>{"Couldn't make the folder C:\\windows\\syswow64\\ for the library files: "
                                        "C:\\windows\\syswow64: " +
                                        std::string(std::strerror(ENOTDIR))}));
    // The file standing in the folder's place is left exactly as it was.
    EXPECT_EQ(testutil::ReadFile(wow), "a file where the folder belongs");
}

TEST_F(CarriedFilesTest, ForeignWinePrefixGetsNoLinuxLibraries) {
    // In a prefix the installer did not make, the Linux builds go to the private folder; the
    // Windows library already in syswow64 stays, and no runtime file is added there. The single
    // log line names the private folder.
    ASSERT_NO_FATAL_FAILURE(UseForeignPrefix());
    MakeFile("C:\\windows\\syswow64\\7z.dll", "MZ a Windows library");
    PackSelf();
    mod->GeneralLog.clear();
    EXPECT_TRUE(MakeEngine().EnsureArchiverDlls());
    const fs::path own = plat::PrivateLibraryHostFolder();
    EXPECT_EQ(testutil::ReadFile(own / "7z.dll"), kPayloads.at("LIB7Z"));
    EXPECT_EQ(testutil::ReadFile(own / "cc3290mt.dll"), kPayloads.at("LIBB1"));
    EXPECT_EQ(testutil::ReadFile(fs::path(HostPath("C:\\windows\\syswow64")) / "7z.dll"), "MZ a Windows library");
    EXPECT_FALSE(fs::exists(fs::path(HostPath("C:\\windows\\syswow64")) / "cc3290mt.dll"));
    ASSERT_EQ(mod->GeneralLog.size(), 1u);
    EXPECT_NE(mod->GeneralLog[0].find(own.string()), std::string::npos) << mod->GeneralLog[0];
}

// The private folder is every run's of the user: while another run holds
// its lock (here writing a copy of its own), ours waits and writes nothing;
// once the other lets go, ours puts this build's copies in place.
TEST_F(CarriedFilesTest, PrivateFolderIsWrittenByOneRunAtATime) {
    ASSERT_NO_FATAL_FAILURE(UseForeignPrefix());
    PackSelf();
    const fs::path own = plat::PrivateLibraryHostFolder();
    fs::create_directories(own);
    const std::string theirs = "another installer's copy";
    // The child opens the private folder's lock file and holds an exclusive flock on it, then
    // writes its own copy; it returns false if the open or the lock fails.
    const auto other = testutil::StartWaitingChild([&] {
        const int fd = ::open((own / ".dbinstall-run.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        if (fd < 0 || ::flock(fd, LOCK_EX) != 0) return false;
        testutil::WriteFile(own / "7z.dll", theirs);
        return true;
    });
    ASSERT_TRUE(other);
    std::string seenWhileHeld;
    // After 300 ms the file still holds the child's copy if our run is blocked on the lock;
    // killing the child ends its process and with it the flock, so our run can go on.
    std::thread letGo([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        seenWhileHeld = testutil::ReadFile(own / "7z.dll");
        other->Kill();
    });
    // EnsureArchiverDlls blocks here until the child is killed.
    const bool written = MakeEngine().EnsureArchiverDlls();
    // The join comes before the checks, because the thread writes seenWhileHeld.
    letGo.join();
    EXPECT_TRUE(written);
    EXPECT_EQ(seenWhileHeld, theirs);
    EXPECT_EQ(testutil::ReadFile(own / "7z.dll"), kPayloads.at("LIB7Z"));
    EXPECT_EQ(testutil::ReadFile(own / "cc3290mt.dll"), kPayloads.at("LIBB1"));
}

// The private folder is ours: what is there and is not this build's copy
// (junk, an older build's copy of the same size, a link) is replaced; this
// build's copy stays as it is.
TEST_F(CarriedFilesTest, PrivateFolderHoldsThisBuildsCopy) {
    ASSERT_NO_FATAL_FAILURE(UseForeignPrefix());
    PackSelf();
    const fs::path own = plat::PrivateLibraryHostFolder();
    const std::string lib = kPayloads.at("LIB7Z");
    const std::string rt = kPayloads.at("LIBB1");
    std::string older = lib;
    // Flipping the lowest bit of the last byte keeps the size and changes the content: "ELF
    // archive library" ends in 'y' (0x79), which becomes 'x' (0x78). A size check alone therefore
    // cannot tell this copy from the carried one.
    older.back() = static_cast<char>(older.back() ^ 1);
    struct Case {
        const char* what;
        std::string lib, rt;  // what lies there before; "" nothing, "->" a link to a copy elsewhere, "|" a FIFO
    };
    const Case cases[] = {
        {"5-byte junk and nothing", "", "junk!"},
        {"an older build's copy of the same size", older, rt},
        {"this build's copies", lib, rt},
        {"links to a copy elsewhere", "->", "->"},
        {"FIFOs", "|", "|"},
    };
    for (const Case& c : cases) {
        fs::remove_all(own);
        fs::create_directories(own);
        std::vector<std::unique_ptr<testutil::FifoTrap>> fifos;
        // Puts one case's starting state in the private folder. For "->", the link points at a
        // file elsewhere that already holds the carried bytes, so even a link with the right
        // content must be replaced by a regular file.
        const auto put = [&](const char* file, const std::string& before, const std::string& carried) {
            if (before == "|") {
                fifos.push_back(std::make_unique<testutil::FifoTrap>(own / file));
            } else if (before == "->") {
                testutil::WriteFile(dir->path() / file, carried);
                fs::create_symlink(dir->path() / file, own / file);
            } else if (!before.empty()) {
                testutil::WriteFile(own / file, before);
            }
        };
        put("7z.dll", c.lib, lib);
        put("cc3290mt.dll", c.rt, rt);
        // An old time on what lies there: a copy written again, even into the
        // same inode, shows a new one.
        if (fs::is_regular_file(fs::symlink_status(own / "7z.dll"))) {
            // Sets both times to 1,000,000,000 seconds after the epoch, without following links. A
            // rewrite into the same inode then shows a newer modification time.
            const struct timespec old[2] = {{1000000000, 0}, {1000000000, 0}};
            ASSERT_EQ(::utimensat(AT_FDCWD, (own / "7z.dll").c_str(), old, AT_SYMLINK_NOFOLLOW), 0);
        }
        struct stat before7z {};
        // Records whether 7z.dll existed, and its inode and times, before the run.
        const bool had7z = ::lstat((own / "7z.dll").c_str(), &before7z) == 0;
        mod->GeneralLog.clear();
        EXPECT_TRUE(MakeEngine().EnsureArchiverDlls()) << c.what;
        // A FIFO must not be opened for reading by the run, which could block it.
        for (const auto& fifo : fifos) EXPECT_FALSE(fifo->Sprung()) << c.what << ": waited on a FIFO";
        // Each file must end up as a regular file, not a link, holding this build's bytes.
        for (const auto& [file, bytes] : {std::pair{"7z.dll", lib}, std::pair{"cc3290mt.dll", rt}}) {
            EXPECT_FALSE(fs::is_symlink(own / file)) << c.what << " " << file;
            EXPECT_EQ(testutil::ReadFile(own / file), bytes) << c.what << " " << file;
        }
        // The folder's lock file stays, as every run lock does.
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(own)) names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        // Exactly the lock file and the two libraries remain.
        EXPECT_EQ(names, (std::vector<std::string>{".dbinstall-run.lock", "7z.dll", "cc3290mt.dll"}))
            << c.what << ": no temporary file stays";
        struct stat after7z {};
        ASSERT_EQ(::lstat((own / "7z.dll").c_str(), &after7z), 0);
        // This build's copy keeps its inode and old time, and gets only one log line. Every other
        // case except the FIFO one logs at least one more line for the replacement.
        if (c.lib == lib) {
            ASSERT_TRUE(had7z);
            EXPECT_EQ(after7z.st_ino, before7z.st_ino) << c.what << ": this build's copy is not written again";
            EXPECT_EQ(after7z.st_mtim.tv_sec, before7z.st_mtim.tv_sec)
                << c.what << ": this build's copy is not written again";
            EXPECT_EQ(mod->GeneralLog.size(), 1u) << c.what;
        } else if (c.lib != "|") {
            EXPECT_GE(mod->GeneralLog.size(), 2u) << c.what << ": the replacement is logged";
        }
    }
    // The links' targets elsewhere are left as they were.
    EXPECT_EQ(testutil::ReadFile(dir->path() / "7z.dll"), lib);
}

TEST_F(CarriedFilesTest, LicenceByLanguage) {
    struct Case {
        const char* code;
        const char* resource;
    };
    // Only lang0, lang2 and lang14 get the Polish text, lang5 the Russian text and lang7 the
    // Hungarian text; all other codes, including the empty code and the capitalised "LANG0", fall
    // back to the English text.
    const Case cases[] = {
        {"lang0", "LICPL"}, {"lang2", "LICPL"}, {"lang14", "LICPL"}, {"lang5", "LICRU"}, {"lang7", "LICHU"},
        {"lang1", "LICEN"}, {"lang3", "LICEN"}, {"lang9", "LICEN"},  {"", "LICEN"},      {"LANG0", "LICEN"},
    };
    PackSelf();
    MakeFolder("C:\\inst");
    // The licence file lic.rtf is looked for beside the executable, so the executable's folder is
    // set to C:\inst.
    plat::SetApplicationExeNameOverride("C:\\inst\\setup.exe");
    TDoDbInstallThings& e = MakeEngine();
    for (const Case& c : cases) {
        mod->WindowsLanguageCode = c.code;
        plat::ui::RichEdit rich;
        EXPECT_TRUE(e.LoadLicenceText(&rich)) << c.code;
        EXPECT_EQ(rich.GetText(), kPayloads.at(c.resource)) << c.code;
        // symlink_status also catches a dangling link, so no lic.rtf of any kind may be left after
        // loading from the resource.
        EXPECT_FALSE(fs::exists(fs::symlink_status(HostPath("C:\\inst\\lic.rtf")))) << c.code;
    }
}

TEST_F(CarriedFilesTest, LicenceFileEdgeCases) {
    PackSelf();
    MakeFolder("C:\\inst");
    plat::SetApplicationExeNameOverride("C:\\inst\\setup.exe");
    TDoDbInstallThings& e = MakeEngine();
    const fs::path lic = HostPath("C:\\inst\\lic.rtf");

    // A licence file found there is loaded and left in place.
    testutil::WriteFile(lic, "{\\rtf1 found}");
    plat::ui::RichEdit rich;
    EXPECT_TRUE(e.LoadLicenceText(&rich));
    EXPECT_EQ(rich.GetText(), "{\\rtf1 found}");
    EXPECT_EQ(testutil::ReadFile(lic), "{\\rtf1 found}");
    fs::remove(lic);

    // A dangling link of that name: nothing is created through it.
    fs::create_symlink(dir->path() / "elsewhere.rtf", lic);
    rich.SetText("before");
    EXPECT_FALSE(e.LoadLicenceText(&rich));
    EXPECT_EQ(rich.GetText(), "before");
    EXPECT_FALSE(fs::exists(dir->path() / "elsewhere.rtf"));
    EXPECT_TRUE(fs::is_symlink(lic));
    fs::remove(lic);

    // A folder of that name: said in the log with the path.
    fs::create_directory(lic);
    mod->GeneralLog.clear();
    EXPECT_FALSE(e.LoadLicenceText(&rich));
    EXPECT_TRUE(fs::is_directory(lic));
    EXPECT_EQ(mod->GeneralLog, (std::vector<std::string>{"Couldn't write the licence C:\\inst\\lic.rtf: " +
                                                         std::string(std::strerror(EEXIST))}));
    fs::remove(lic);

    // No target, or the executable's folder missing.
    EXPECT_FALSE(e.LoadLicenceText(nullptr));
    plat::SetApplicationExeNameOverride("C:\\gone\\setup.exe");
    EXPECT_FALSE(e.LoadLicenceText(&rich));
    EXPECT_FALSE(fs::exists(HostPath("C:\\gone")));
}

// A run ended while the licence is loaded through its file leaves no file.
TEST_F(CarriedFilesTest, TheLicenceFileGoesWithARunEndedWhileItIsRead) {
    PackSelf();
    MakeFolder("C:\\inst");
    plat::SetApplicationExeNameOverride("C:\\inst\\setup.exe");
    TDoDbInstallThings& e = MakeEngine();
    // The check runs LoadLicenceText while watching the licence path during a SIGTERM. An empty
    // result means the file was never seen; false is the expected outcome here.
    const std::optional<bool> outlived = OutlivesSigtermDuring(
        [&] {
            plat::ui::RichEdit rich;
            e.LoadLicenceText(&rich);
        },
        HostPath("C:\\inst\\lic.rtf"));
    ASSERT_TRUE(outlived.has_value()) << "the licence file was never caught";
    EXPECT_FALSE(*outlived);
}

TEST_F(CarriedFilesTest, MissingLicenceResource) {
    // With the English resource left out and an English language code, loading fails, the stored
    // text stays and no file is made.
    PackSelf({"LICEN"});
    MakeFolder("C:\\inst");
    plat::SetApplicationExeNameOverride("C:\\inst\\setup.exe");
    mod->WindowsLanguageCode = "lang1";
    plat::ui::RichEdit rich;
    rich.SetText("stored");
    EXPECT_FALSE(MakeEngine().LoadLicenceText(&rich));
    EXPECT_EQ(rich.GetText(), "stored");
    EXPECT_FALSE(fs::exists(HostPath("C:\\inst\\lic.rtf")));
}

// The carried licence texts are raw RTF that any reader takes: 7-bit ASCII
// (other characters as \uN? escapes), one balanced group.
TEST(LicenceFiles, PlainAsciiRtf) {
    // These are the source RTF files under DBI_RESOURCES_DIR, not the packed payloads above.
    for (const char* lang : {"pl", "en", "ru", "hu"}) {
        const fs::path file = fs::path(DBI_RESOURCES_DIR) / (std::string("licence_") + lang + ".rtf");
        ASSERT_TRUE(fs::exists(file)) << file;
        const std::string rtf = testutil::ReadFile(file);
        EXPECT_EQ(rtf.rfind("{\\rtf1", 0), 0u) << file;
        int depth = 0;
        bool closedEarly = false;
        for (size_t i = 0; i < rtf.size(); ++i) {
            const unsigned char c = static_cast<unsigned char>(rtf[i]);
            EXPECT_LT(c, 0x80) << file << " at " << i;
            // Stops at the first non-ASCII byte, so one bad file reports one failure instead of
            // one per byte.
            if (c >= 0x80) break;
            // Skipping the byte after a backslash also skips the first letter of control words,
            // which does not matter because only braces are counted.
            if (c == '\\') {
                ++i;  // an escaped brace or backslash is text
                continue;
            }
            if (c == '{') ++depth;
            // The outer group may close only at the end, with nothing but spaces or line breaks
            // after it. "{\rtf1 a}{b}" reaches depth 0 at the first '}' with '{' still to come, so
            // it counts as closed early.
            if (c == '}' && --depth == 0 && rtf.find_first_not_of(" \r\n", i + 1) != std::string::npos)
                closedEarly = true;
        }
        EXPECT_EQ(depth, 0) << file;
        EXPECT_FALSE(closedEarly) << file;
    }
}
