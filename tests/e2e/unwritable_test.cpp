// Start-ups that cannot write where the installer works: a prefix of another
// user, a temporary or system folder of another user, a file where the
// temporary folder belongs, a read-only prefix. Each names the path and the
// cause in the user's language in its one box before any window, ends with 3
// and writes nothing under the prefix; none says that the installer carries
// no databases.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/e2e/e2e_fixture.h"

namespace {

using namespace e2e;

// Every entry under the folder (links not followed) with its kind and size,
// but the run lock, which stays by design, and what lies in `skipped`.
std::vector<std::string> Entries(const fs::path& dir, const fs::path& skipped = {}) {
    std::vector<std::string> out;
    for (auto it = fs::recursive_directory_iterator(dir); it != fs::recursive_directory_iterator(); ++it) {
        if (it->path().filename() == ".dbinstall-run.lock") continue;
        if (!skipped.empty() && it->path() == skipped) {
            it.disable_recursion_pending();
            continue;
        }
        const fs::file_status st = it->symlink_status();
        std::string line =
            it->path().lexically_relative(dir).string() + " " + std::to_string(static_cast<int>(st.type()));
        if (fs::is_regular_file(st)) line += " " + std::to_string(fs::file_size(it->path()));
        out.push_back(line);
    }
    std::sort(out.begin(), out.end());
    return out;
}

// Gives the folder and everything under it (links themselves) to the user.
void GiveTree(const fs::path& dir, const User& user) {
    ASSERT_EQ(lchown(dir.c_str(), user.uid, user.gid), 0) << dir;
    for (const auto& e : fs::recursive_directory_iterator(dir))
        ASSERT_EQ(lchown(e.path().c_str(), user.uid, user.gid), 0) << e.path();
}

// A folder of root's, open to everyone's reading only.
void MakeRootsFolder(const fs::path& dir) {
    fs::create_directories(dir);
    ASSERT_EQ(lchown(dir.c_str(), 0, 0), 0) << dir;
    fs::permissions(dir, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec | fs::perms::others_read |
                             fs::perms::others_exec);
}

const std::string kNoPermission = "you have no permission to write there";
const std::string kNeeded =
    ". The installer needs it to unpack the databases: remove what is in the way, make room or make the directory "
    "writable, then start the installer again.";

class Unwritable : public EndToEnd {
protected:
    struct Expected {
        // The box ("Title|text") whole, or else what it must hold: one of
        // `paths` and the cause.
        std::string box;
        std::vector<std::string> paths;
        std::string cause;
        // A folder of the prefix that may change (empty: none).
        fs::path written;
    };

    // Runs the installer and checks the box, the exit code and that nothing
    // under the prefix changed.
    void Expect(const Confinement& confine, const std::string& lang, const Expected& want) {
        const std::vector<std::string> before = Entries(prefix.dir, want.written);
        Installer run(db.setup, prefix, scenario.path(), suffix, lang, true, confine);
        EXPECT_EQ(run.ExitCode(), 3) << run.Joined();
        const std::vector<std::string> events = run.Since(0);
        ASSERT_EQ(events.size(), 1u) << run.Joined();
        const std::string& box = events[0];
        ASSERT_EQ(box.rfind("box ", 0), 0u) << box;
        EXPECT_EQ(box.find(kNoDatabasesBox.substr(kNoDatabasesBox.find('|') + 1)), std::string::npos) << box;
        if (!want.box.empty()) {
            EXPECT_EQ(box, "box " + want.box);
        }
        bool named = want.paths.empty();
        for (const std::string& p : want.paths) named = named || box.find(p) != std::string::npos;
        EXPECT_TRUE(named) << box;
        EXPECT_NE(box.find("(" + want.cause + ")"), std::string::npos) << box;
        EXPECT_EQ(Entries(prefix.dir, want.written), before);
        ExpectNothingInstalled();
    }

    // Only root can start the installer as another user.
    static bool OtherUserAvailable() {
        const User user = OtherUser();
        return testutil::CanRunAs(user.uid, user.gid);
    }

    fs::path TempOf(const std::string& user) const { return prefix.dir / "drive_c/users" / user / "Temp"; }
};

// A prefix made by root (with sudo): the installer of another user cannot
// make its temporary folder there (or, earlier, its run lock).
TEST_F(Unwritable, PrefixOfAnotherUser) {
    if (!OtherUserAvailable()) GTEST_SKIP() << "the installer cannot be started as another user here";
    Expect({OtherUser(), {}}, "C.UTF-8", {"", {prefix.dir.string(), "C:\\"}, kNoPermission, {}});
}

// The user's own prefix whose temporary folder root made: the folder is
// named with the cause.
TEST_F(Unwritable, TemporaryFolderOfAnotherUser) {
    if (!OtherUserAvailable()) GTEST_SKIP() << "the installer cannot be started as another user here";
    const User user = OtherUser();
    fs::create_directories(prefix.dir / "drive_c/users" / user.name);
    GiveTree(prefix.dir, user);
    MakeRootsFolder(TempOf(user.name));
    Expect({user, {}}, "C.UTF-8",
           {"Notice|The directory " + TempOf(user.name).string() + " cannot be created or written to (" +
                kNoPermission + ")" + kNeeded,
            {},
            kNoPermission,
            {}});
}

// The user's own prefix whose 32-bit system folder root made: the library
// file is named with the cause. The descriptions were written before it,
// into the work folder, where a cancelled run leaves them too.
TEST_F(Unwritable, SystemFolderOfAnotherUser) {
    if (!OtherUserAvailable()) GTEST_SKIP() << "the installer cannot be started as another user here";
    const User user = OtherUser();
    fs::create_directories(TempOf(user.name));
    GiveTree(prefix.dir, user);
    MakeRootsFolder(prefix.dir / "drive_c/windows/syswow64");
    Expect({user, {}}, "C.UTF-8",
           {"Notice|The file " + (prefix.dir / "drive_c/windows/syswow64/7z.dll").string() + " cannot be written (" +
                kNoPermission +
                "). The installer cannot work without it: make room or make the directory writable, then start the "
                "installer again.",
            {},
            kNoPermission,
            TempOf(user.name) / "cad_db_extraction_temp"});
}

// A file where the user's temporary folder belongs: named, in the user's
// language, and left as it is.
TEST_F(Unwritable, FileWhereTheTemporaryFolderBelongs) {
    struct Case {
        const char* lang;
        std::string box;
        std::string cause;
    };
    const std::string temp = TempOf(UserName()).string();
    const Case cases[] = {
        {"C.UTF-8",
         "Notice|The directory " + temp + " cannot be created or written to (a file stands where a directory belongs)" +
             kNeeded,
         "a file stands where a directory belongs"},
        {"pl_PL.UTF-8",
         "Uwaga|Nie można utworzyć katalogu " + temp +
             " ani zapisywać w nim plików (w miejscu katalogu znajduje się plik). Instalator potrzebuje go do "
             "rozpakowania baz danych: usuń to, co przeszkadza, zwolnij miejsce lub zezwól na zapis w katalogu, a "
             "następnie uruchom instalator ponownie.",
         "w miejscu katalogu znajduje się plik"},
    };
    fs::remove_all(TempOf(UserName()));
    testutil::WriteFile(TempOf(UserName()), "a file of the user's");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lang);
        Expect({}, c.lang, {c.box, {}, c.cause, {}});
        EXPECT_EQ(testutil::ReadFile(TempOf(UserName())), "a file of the user's");
    }
}

// A prefix on a read-only mount: the temporary folder (or, earlier, the run
// lock) cannot be written.
TEST_F(Unwritable, ReadOnlyPrefix) {
    if (!testutil::CanMountReadOnly(scenario.path())) GTEST_SKIP() << "no read-only mount can be made here";
    Expect({std::nullopt, {prefix.dir}}, "C.UTF-8",
           {"", {prefix.dir.string(), "C:\\"}, "the file system is read-only", {}});
}

// The prefix's lock file as a run as root (with sudo) leaves it in the
// user's prefix: open to everyone's reading, so the user's run locks it and
// installs everything.
TEST_F(Unwritable, ALockFileLeftByARunAsRootLocksForTheUser) {
    if (!OtherUserAvailable() || geteuid() != 0) GTEST_SKIP() << "the installer cannot be started as another user here";
    const User user = OtherUser();
    const fs::path lockFile = prefix.dir / ".dbinstall-run.lock";
    {
        Installer asRoot(db.setup, prefix, RunFolder("root"), suffix);
        ASSERT_NO_FATAL_FAILURE(asRoot.Start());
        asRoot.Send("click ButtonExit");
        ASSERT_TRUE(asRoot.WaitFor("modal FormMessage"));
        asRoot.Send("click ButtonYes");
        EXPECT_EQ(asRoot.ExitCode(), 2) << asRoot.Joined();
    }
    ASSERT_TRUE(fs::is_regular_file(lockFile));
    // A cancelled run leaves its descriptions in its own work folder.
    fs::remove_all(prefix.WorkFolder());
    fs::create_directories(TempOf(user.name));
    GiveTree(prefix.dir, user);
    ASSERT_EQ(lchown(lockFile.c_str(), 0, 0), 0);

    Installer run(db.setup, prefix, RunFolder("user"), suffix, "C.UTF-8", true, {user, {}});
    EXPECT_EQ(run.InstallAndFinish(), 0) << run.Joined();
    ExpectInstalled();
    EXPECT_FALSE(fs::exists(TempOf(user.name) / "cad_db_extraction_temp"));
}

// A lock file of root's that the user may open neither way (an earlier
// version made it 0600): the message names it with its owner and what to
// do, and the run writes nothing.
TEST_F(Unwritable, ALockFileTheUserMayNotOpenIsNamedWithItsOwner) {
    if (!OtherUserAvailable() || geteuid() != 0) GTEST_SKIP() << "the installer cannot be started as another user here";
    const User user = OtherUser();
    const fs::path lockFile = prefix.dir / ".dbinstall-run.lock";
    fs::create_directories(TempOf(user.name));
    GiveTree(prefix.dir, user);
    testutil::WriteFile(lockFile, "");
    ASSERT_EQ(lchown(lockFile.c_str(), 0, 0), 0);
    fs::permissions(lockFile, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace);
    const std::vector<std::string> before = Entries(prefix.dir);

    Installer run(db.setup, prefix, RunFolder("user"), suffix, "C.UTF-8", true, {user, {}});
    EXPECT_EQ(run.ExitCode(), 3) << run.Joined();
    EXPECT_EQ(run.Since(0), std::vector<std::string>{
                                "box Notice|The lock file " + lockFile.string() +
                                " belongs to the user root and you may not open it. The installer needs it so that "
                                "only one of its copies works there at a time: remove the file (its owner or an "
                                "administrator can), then start the installer again."});
    EXPECT_EQ(Entries(prefix.dir), before);
    ExpectNothingInstalled();
}

}  // namespace
