#pragma once
// The pieces the end-to-end tests share: the carried databases made once per
// test process, a prefix of its own with CAD Lumetra installed, the running
// installer driven through its automation hook, and the test fixture.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "dwx/klasadwx.h"
#include "engine/archive_password.h"
#include "tests/common/archive_fixture.h"
#include "tests/common/child_process.h"
#include "tests/common/test_util.h"
#include "wizard/main_form.h"

namespace e2e {

namespace fs = std::filesystem;

// Generous: the sanitizer build is slow; nothing here measures time.
inline constexpr auto kWait = std::chrono::seconds(60);

inline const std::string kNoDatabasesBox = "Notice|The installer does not contain any databases (it may be damaged).";

// Pages of the wizard's tab control.
inline constexpr int kWelcome = 0, kChoosePath = 2, kInstall = 4, kFinal = 5;

// How long the wizard holds presses back after it changed the page.
inline constexpr auto kClickGuard = std::chrono::milliseconds(TFormMainDbInstall::kClickGuardMs);

inline std::string UserName() {
    if (const passwd* pw = getpwuid(getuid())) return pw->pw_name;
    return "user";
}

// Runs a tool to its end (stdout and stderr appended to `log`); its exit
// code, -1 when it failed to end within the bound.
inline int RunTool(const std::vector<std::string>& args, const fs::path& cwd, const fs::path& log) {
    testutil::Child::Options o;
    o.out = o.err = log;
    o.cwd = cwd;
    return testutil::RunTool(args, o, std::chrono::minutes(5)).code;
}

// A password-protected archive of the folder's content, made as the carried
// ones are (`more`: further switches of 7z); the tool's exit code.
inline int ArchiveFolder(const fs::path& folder, const fs::path& out, const fs::path& log,
                         const std::vector<std::string>& more = {}) {
    std::vector<std::string> args{DBI_E2E_7Z, "a", "-bd", "-y", std::string("-p") + kArchivePassword, "-mhe=on"};
    args.insert(args.end(), more.begin(), more.end());
    args.insert(args.end(), {out.string(), "."});
    return RunTool(args, folder, log);
}

// The installer packed with these resources (NAME -> file) as `out`; the
// packer's exit code.
inline int PackInstaller(const fs::path& out, const std::vector<std::pair<std::string, fs::path>>& resources,
                         const fs::path& log) {
    std::vector<std::string> args{DBI_E2E_PACK, "add", DBI_E2E_PROGRAM, "-o", out.string()};
    for (const auto& [name, file] : resources) args.push_back(name + "=" + file.string());
    return RunTool(args, log.parent_path(), log);
}

inline std::vector<std::string> FilesUnder(const fs::path& dir) {
    std::vector<std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(dir))
        if (e.is_regular_file()) out.push_back(fs::relative(e.path(), dir).string());
    std::sort(out.begin(), out.end());
    return out;
}

// A description as carried: UTF-16LE with its signature, lines ending in CR LF.
inline std::string Description(const std::string& name, const std::string& type, const std::string& target,
                               int64_t size) {
    const std::vector<std::string> lines = {
        "[info]",     "BAZA=" + name, "DATA=2025-05-14",      "REGEN=tak",
        "[INSTALL]",  "TYPE=" + type, "TARGETNAME=" + target, "TARGETSIZE=" + std::to_string(size),
        "FORMATFDB=0"};
    std::string text;
    for (const std::string& l : lines) text += l + "\r\n";
    return testutil::Utf16Le(text, testutil::Utf16Form::WithBom);
}

// A temporary file's name, of this version or an earlier one: hidden, and
// ending in ".tmp" (written beside a target) or ".part" (an unpacked item).
inline bool IsTemporaryName(const std::string& name) {
    const auto endsWith = [&](const std::string& tail) {
        return name.size() > tail.size() && name.compare(name.size() - tail.size(), tail.size(), tail) == 0;
    };
    return name.size() > 1 && name[0] == '.' && (endsWith(".tmp") || endsWith(".part"));
}

// The temporary files anywhere below a folder (one may go while it is
// listed), relative to it.
inline std::vector<std::string> TemporariesUnder(const fs::path& dir) {
    std::vector<std::string> out;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
        if (IsTemporaryName(it->path().filename().string())) out.push_back(fs::relative(it->path(), dir).string());
    std::sort(out.begin(), out.end());
    return out;
}

// Whether process `pid` is writing an item file below `dir`: one under a
// temporary's name there, or one it holds open that has no name yet (it is
// linked in under its name once whole).
inline bool WritesItemFileUnder(int pid, const fs::path& dir) {
    if (!TemporariesUnder(dir).empty()) return true;
    std::error_code ec;
    const std::string below = fs::weakly_canonical(dir, ec).string() + "/";
    for (fs::directory_iterator it("/proc/" + std::to_string(pid) + "/fd", ec), end; !ec && it != end;
         it.increment(ec)) {
        std::error_code readEc;
        const std::string target = fs::read_symlink(it->path(), readEc).string();
        const std::string_view unnamed = " (deleted)";
        if (!readEc && target.rfind(below, 0) == 0 && target.find("/#", below.size() - 1) != std::string::npos &&
            target.size() > unnamed.size() &&
            target.compare(target.size() - unnamed.size(), unnamed.size(), unnamed) == 0)
            return true;
    }
    return false;
}

// A model of one mesh object with `faces` quads, written in layout 204.
inline void WriteModel(const fs::path& file, int faces) {
    KlasaDwx m;
    DefinicjaObiektu& g = m.Geometry;
    vcV v;
    for (int i = 0; i < 1000; ++i) v.push_back({float(i % 100), float(i / 100), float(i % 7)});
    vcF f(static_cast<size_t>(faces));
    for (int i = 0; i < faces; ++i) {
        f[i].Flag = 0x0F;
        for (int k = 0; k < 4; ++k) {
            f[i].Index[k] = (i + k * 37) % 1000;
            f[i].Corner[k] = v[static_cast<size_t>(f[i].Index[k])];
        }
    }
    g.MeshNames = {"slab"};
    g.MeshAttributes = {7};
    g.MeshVertices = {v};
    g.MeshFaces = {f};
    fs::create_directories(file.parent_path());
    if (!m.Save(204, file)) throw std::runtime_error("cannot write " + file.string());
}

// The carried databases, made once per test process: the demo catalogues'
// content, their password-protected archives and installers packed with them.
struct Databases {
    fs::path root;
    fs::path interior;   // the interior catalogue's files (archived as they are)
    fs::path materials;  // the materials catalogue's files
    fs::path db01Ini, db02Ini, db01, db02, db01Damaged;
    fs::path setup, setupDamaged, bare;

    static const Databases& Get() {
        static const Databases d = Make();
        return d;
    }

    static fs::path Pack(const fs::path& root, const std::string& name, const fs::path& db01, const Databases& d) {
        const fs::path out = root / name;
        if (PackInstaller(out,
                          {{"DB01INI", d.db01Ini}, {"DB01FULL", db01}, {"DB02INI", d.db02Ini}, {"DB02FULL", d.db02}},
                          root / "tools.log") != 0)
            throw std::runtime_error("dbipack failed, see " + (root / "tools.log").string());
        return out;
    }

    static Databases Make() {
        Databases d;
        d.root = testutil::RunRoot() / "e2e";
        fs::create_directories(d.root);
        const fs::path log = d.root / "tools.log";
        const fs::path content = d.root / "content";
        if (RunTool({DBI_E2E_DEMO, "content", content.string()}, d.root, log) != 0)
            throw std::runtime_error("dbidemo failed, see " + log.string());
        d.interior = content / "interior" / "OakInteriors";
        d.materials = content / "materials";
        d.db01Ini = content / "DB01.ini";
        d.db02Ini = content / "DB02.ini";
        d.db01 = d.root / "DB01.7z";
        d.db02 = d.root / "DB02.7z";
        // Each archive holds its catalogue's files, no folder around them;
        // pinned times and modes make the archives the same on every run.
        arcfix::PinMetadata(d.interior);
        arcfix::PinMetadata(d.materials);
        if (ArchiveFolder(d.interior, d.db01, log) != 0 || ArchiveFolder(d.materials, d.db02, log) != 0)
            throw std::runtime_error("7z failed, see " + log.string());

        // The same archive with a run of bytes in its packed data flipped.
        std::string bytes = testutil::ReadFile(d.db01);
        if (bytes.size() < 400) throw std::runtime_error("archive too small to damage");
        for (size_t i = bytes.size() / 3; i < bytes.size() / 3 + 64; ++i) bytes[i] = static_cast<char>(~bytes[i]);
        d.db01Damaged = d.root / "DB01-damaged.7z";
        testutil::WriteFile(d.db01Damaged, bytes);

        d.setup = Pack(d.root, "setup", d.db01, d);
        d.setupDamaged = Pack(d.root, "setup-damaged", d.db01Damaged, d);
        // The program as built: no database pair at all.
        d.bare = d.root / "setup-bare";
        fs::copy_file(DBI_E2E_PROGRAM, d.bare, fs::copy_options::overwrite_existing);
        return d;
    }
};

// A Windows-style prefix of its own with CAD Lumetra installed and
// registered (tile library 2.0.4: models go back to layout 203, materials
// get their own folder); z: is the scenario's folder, never /.
struct Prefix {
    fs::path dir, program;

    explicit Prefix(const fs::path& scenario) {
        dir = scenario / "prefix";
        const std::string user = UserName();
        for (const char* sub : {"dosdevices", "drive_c/windows/system32", "drive_c/windows/syswow64"})
            fs::create_directories(dir / sub);
        fs::create_directories(dir / "drive_c/users" / user / "Temp");
        fs::create_directory_symlink("../drive_c", dir / "dosdevices/c:");
        fs::create_directory_symlink(scenario, dir / "dosdevices/z:");
        testutil::WriteFile(dir / ".dbinstall-prefix", "");
        program = dir / "drive_c/Program Files (x86)/Velmora/CAD Lumetra";
        fs::create_directories(program / "dodatki");
        fs::create_directories(program / "Materialy");
        const fs::path log = scenario / "tools.log";
        for (const auto& [file, version] : std::vector<std::pair<std::string, std::string>>{
                 {"CadLumetra.exe", "2.6.0.12"}, {"Dravon.dll", "6.2.0.0"}, {"vorlen.dll", "2.0.4.0"}})
            if (RunTool({DBI_E2E_PEBUILD, (program / file).string(), "--version", version}, scenario, log) != 0)
                throw std::runtime_error("dbipebuild failed, see " + log.string());
        testutil::WriteFile(dir / "system.reg",
                            "WINE REGISTRY Version 2\n;; All keys relative to \\\\Machine\n\n#arch=win64\n\n"
                            "[Software\\\\Wow6432Node\\\\VELMORA\\\\INSTALLATIONS] 1733990400\n\"LM\"=\"LM1\"\n\n"
                            "[Software\\\\Wow6432Node\\\\VELMORA\\\\INSTALLATIONS\\\\LM1] 1733990400\n"
                            "\"PATH\"=\"C:\\\\Program Files (x86)\\\\Velmora\\\\CAD Lumetra\"\n\n"
                            "[Software\\\\Wow6432Node\\\\VELMORA\\\\MAINPATHS] 1733990400\n"
                            "\"RootPath\"=\"C:\\\\Program Files (x86)\\\\Velmora\"\n");
        testutil::WriteFile(dir / "user.reg",
                            "WINE REGISTRY Version 2\n;; All keys relative to \\\\User\\\\S-1-5-21-0-0-0-1000\n\n"
                            "#arch=win64\n\n[Control Panel\\\\Desktop] 1733990400\n\"ScreenSaveActive\"=\"1\"\n\n"
                            "[Environment] 1733990400\n\"TEMP\"=\"C:\\\\users\\\\" +
                                user + "\\\\Temp\"\n");
    }

    fs::path WorkFolder() const { return dir / "drive_c/users" / UserName() / "Temp/cad_db_extraction_temp"; }
    // The archive copies in the work folder.
    std::vector<std::string> ArchiveCopies() const {
        std::vector<std::string> out;
        if (!fs::exists(WorkFolder())) return out;
        for (const auto& rel : FilesUnder(WorkFolder()))
            if (fs::path(rel).extension() == ".7z") out.push_back(rel);
        return out;
    }
    // What a run leaves that is not the prefix's own: every hidden name but
    // the prefix's marker and the run locks (of the prefix and of its
    // temporary folder; temporaries are hidden) and every file named as a
    // temporary, anywhere below the prefix.
    std::vector<std::string> Temporaries() const {
        std::vector<std::string> out;
        std::error_code ec;
        for (fs::recursive_directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
            const std::string name = it->path().filename().string();
            const std::string ext = it->path().extension().string();
            const bool own = (it.depth() == 0 && name == ".dbinstall-prefix") || name == ".dbinstall-run.lock";
            if ((name[0] == '.' && !own) || ext == ".part" || ext == ".tmp")
                out.push_back(fs::relative(it->path(), dir).string());
        }
        std::sort(out.begin(), out.end());
        return out;
    }
};

// One block of shared memory as another process of the user sees it; empty
// when there is none (or a run is still making it: shorter than `size`).
inline std::string ReadBlock(const std::string& name, size_t size) {
    const int fd = shm_open(name.c_str(), O_RDONLY, 0);
    if (fd < 0) return {};
    struct stat st {};
    const bool whole = fstat(fd, &st) == 0 && st.st_size >= static_cast<off_t>(size);
    void* view = whole ? mmap(nullptr, size, PROT_READ, MAP_SHARED, fd, 0) : MAP_FAILED;
    close(fd);
    if (view == MAP_FAILED) return {};
    std::string bytes(static_cast<const char*>(view), size);
    munmap(view, size);
    return bytes;
}

struct Progress {
    int percent = -1;
    std::string status;
    std::string total, done;
};

inline std::string Field(const std::string& block, size_t offset, size_t size) {
    if (block.size() < offset + size) return {};
    const std::string f = block.substr(offset, size);
    return f.substr(0, f.find('\0'));
}

// A shared-memory suffix for one installer run: the test process's own
// extended, so the test main and the test command know the blocks as theirs.
inline std::string RunSuffix(const std::string& tag = "") {
    static int counter = 0;
    const char* own = std::getenv("DBINSTALL_SHM_SUFFIX");
    return std::string(own ? own : "") + tag + "_" + std::to_string(++counter);
}

// Removes the two shared-memory blocks of the run with the suffix.
inline void RemoveBlocks(const std::string& suffix) {
    shm_unlink(("/CAD_UpdateProgress" + suffix).c_str());
    shm_unlink(("/CAD_DbInstall" + suffix).c_str());
}

// What every installer run of the tests has in its environment: the
// prefix, data and runtime folders of its scenario (the runtime folder made
// here), its blocks' suffix, the automation hook on descriptors 3 and 4, a
// plain locale and no Wayland.
inline std::map<std::string, std::string> InstallerEnv(const Prefix& prefix, const fs::path& scenario,
                                                       const std::string& suffix) {
    fs::create_directories(scenario / "runtime");
    fs::permissions(scenario / "runtime", fs::perms::owner_all, fs::perm_options::replace);
    return {{"LANG", "C.UTF-8"},
            {"LC_ALL", ""},
            {"LC_MESSAGES", ""},
            {"WAYLAND_DISPLAY", ""},
            {"WINEPREFIX", prefix.dir.string()},
            {"XDG_DATA_HOME", (scenario / "data").string()},
            {"XDG_RUNTIME_DIR", (scenario / "runtime").string()},
            {"DBINSTALL_SHM_SUFFIX", suffix},
            {"DBINSTALL_AUTOMATION", "3,4"}};
}

// Holds the runs started through it until Open(): their programs then
// start at the same moment.
class StartGate {
public:
    int Fd() const { return pipe_.Read(); }
    void Open() { pipe_.CloseWrite(); }

private:
    testutil::Pipe pipe_;
};

// Another user than the one running the tests (`nobody`), for a prefix
// that is not the installer's user's own.
struct User {
    uid_t uid;
    gid_t gid;
    std::string name;
};
inline User OtherUser() {
    if (const passwd* pw = getpwnam("nobody")) return {pw->pw_uid, pw->pw_gid, pw->pw_name};
    return {65534, 65534, "nobody"};
}

// Where the installer runs besides its prefix: as another user (whose
// scenario folders it writes to are made its own), and with folders mounted
// read-only for it alone.
struct Confinement {
    std::optional<User> user;
    // Mounts in a mount namespace of the program's own and its limits, as
    // testutil::Child::Options has them: folders read-only, small file
    // systems in memory over folders (path -> bytes: a disk that fills up),
    // folders over others (source, target), resource limits (RLIMIT_... ->
    // value).
    std::vector<fs::path> readOnly;
    std::vector<std::pair<fs::path, uint64_t>> tmpfs;
    std::vector<std::pair<fs::path, fs::path>> binds;
    std::map<int, uint64_t> limits;
    // A PID namespace of its own: the program is its first process.
    bool ownPidNamespace = false;
    // More of the environment, or other values in it.
    std::map<std::string, std::string> env;
};

// The running installer and the two pipes of its automation hook.
class Installer {
public:
    // `lang` is the child's LANG: the installer picks its language from it.
    // Without `display` the child gets no display and no offscreen platform.
    // With a `gate` the program waits for it to open.
    Installer(const fs::path& program, const Prefix& prefix, const fs::path& scenario, const std::string& suffix,
              const std::string& lang = "C.UTF-8", bool display = true, const Confinement& confine = {},
              const StartGate* gate = nullptr)
        : suffix_(suffix), stderrPath_(scenario / "stderr.txt") {
        auto env = InstallerEnv(prefix, scenario, suffix);
        env["LANG"] = lang;
        env["DISPLAY"] = "";
        env["QT_QPA_PLATFORM"] = display ? "offscreen" : "";
        testutil::Pipe events;
        testutil::Child::Options o;
        if (confine.user) {
            // Its own home, data and runtime folders, so that nothing it
            // writes there lands outside the scenario.
            env["HOME"] = (scenario / "home").string();
            for (const char* own : {"home", "data", "runtime"}) {
                fs::create_directories(scenario / own);
                if (chown((scenario / own).c_str(), confine.user->uid, confine.user->gid) != 0)
                    throw std::runtime_error("chown " + (scenario / own).string());
            }
            o.user = std::make_pair(confine.user->uid, confine.user->gid);
        }
        o.readOnly = confine.readOnly;
        for (const auto& [name, value] : confine.env) env[name] = value;
        o.tmpfs = confine.tmpfs;
        o.binds = confine.binds;
        o.limits = confine.limits;
        // Each further malloc arena reserves its own stretch of the address
        // space, as many as the threads happened to contend: with one, the
        // limit leaves the same room on every run, however loaded the machine.
        if (confine.limits.count(RLIMIT_AS) != 0) env["MALLOC_ARENA_MAX"] = "1";
        o.env = testutil::Environment(env);
        o.out = scenario / "stdout.txt";
        o.err = stderrPath_;
        o.append = false;
        o.fds = {{3, commands_.Read()}, {4, events.Write()}};
        std::vector<std::string> argv{program.string()};
        if (gate) {
            // A shell in its place until the gate opens (the end of input),
            // then the program as the same process, without the gate.
            o.fds[5] = gate->Fd();
            argv = {"/bin/sh", "-c", "read -r _ <&5; exec \"$0\" 5<&-", program.string()};
        }
        if (confine.ownPidNamespace) argv.insert(argv.begin(), {"/usr/bin/unshare", "--pid", "--kill-child", "--"});
        child_ = std::make_unique<testutil::Child>(argv, o);
        commands_.CloseRead();
        events.CloseWrite();
        fromChild_ = testutil::LineReader(events.TakeRead());
        if (child_->Pid() < 0) throw std::runtime_error("fork");
        programPid_ = child_->Pid();
        // The program is the child that unshare forked.
        if (confine.ownPidNamespace) programPid_ = ForkedChild(child_->Pid());
    }

    ~Installer() {
        const bool killed = !exited_ || termSignal_ == SIGKILL;
        child_.reset();
        // The blocks of a killed run stay behind; any other run removes
        // them itself (and may share them with a run still going).
        if (killed) RemoveBlocks(suffix_);
    }

    // A click or key goes as a user's would: not before the page shown last
    // takes presses (the program arms its click guard before it reports the
    // page, so the time counts from the report).
    void Send(const std::string& command) {
        if (command.rfind("click ", 0) == 0 || command.rfind("key ", 0) == 0)
            std::this_thread::sleep_until(pageAt_ + kClickGuard);
        const std::string line = command + "\n";
        ASSERT_EQ(write(commands_.Write(), line.data(), line.size()), static_cast<ssize_t>(line.size())) << command;
    }

    // The next event that starts with `prefix`; every event passed on the
    // way is kept in Seen(). Empty at the end of input or the time bound.
    std::optional<std::string> WaitFor(const std::string& prefix) {
        while (true) {
            if (auto line = NextLine()) {
                seen_.push_back(*line);
                EXPECT_NE(line->rfind("error ", 0), 0u) << *line;
                if (line->rfind(prefix, 0) == 0) return line;
                continue;
            }
            ADD_FAILURE() << "no event \"" << prefix << "\"; seen: " << Joined();
            return std::nullopt;
        }
    }

    // Held before the first window shows: pictures of every page from now
    // on when asked, then on to the welcome page.
    void Start(const std::string& shots = "") {
        ASSERT_TRUE(WaitFor("pause start"));
        if (!shots.empty()) Do("shots " + (fs::path(DBI_E2E_SHOTS) / shots).string(), "done shots");
        Send("continue");
        ASSERT_TRUE(WaitFor("page 0"));
    }

    // Started, then from the welcome page into the installation, held after
    // the copy. What an earlier run left may bring the overwrite question
    // first: answered Yes.
    void StartToTheCopy() {
        ASSERT_NO_FATAL_FAILURE(Start());
        Do("click ButtonMkay", "page " + std::to_string(kChoosePath));
        Send("click ButtonMkay");
        while (true) {
            const auto line = WaitFor("");
            ASSERT_TRUE(line);
            if (*line == "modal FormMessage") Send("click ButtonYes");
            if (*line == "pause after-copy") return;
        }
    }

    // Sends a command and waits for the event it ends with.
    void Do(const std::string& command, const std::string& until) {
        Send(command);
        ASSERT_TRUE(WaitFor(until)) << command;
    }
    void Click(const std::string& name) { Do("click " + name, "done click " + name); }

    // The events since `from` (an index into Seen()).
    std::vector<std::string> Since(size_t from) const {
        return {seen_.begin() + static_cast<std::ptrdiff_t>(std::min(from, seen_.size())), seen_.end()};
    }
    size_t Mark() const { return seen_.size(); }

    int Pid() const { return programPid_; }
    // Sends the signal to the program.
    void Signal(int sig) {
        if (programPid_ == child_->Pid()) ASSERT_TRUE(child_->Signal(sig));
        else ASSERT_EQ(::kill(programPid_, sig), 0);
    }

    // Holds the program (SIGSTOP) at a moment `seen` finds while it runs,
    // asked again once it is held, so that the moment has not passed: true
    // then, and SIGCONT lets it go on. False when `missed` says the moment
    // is gone for good, or at the time bound.
    bool StopWhen(const std::function<bool()>& seen, const std::function<bool()>& missed = {}) {
        if (programPid_ == child_->Pid())
            return testutil::HoldWhen(*child_, seen, missed, kWait, std::chrono::microseconds(200));
        const auto deadline = std::chrono::steady_clock::now() + kWait;
        while (std::chrono::steady_clock::now() < deadline) {
            if (seen()) {
                if (::kill(programPid_, SIGSTOP) != 0) return false;
                while (testutil::ProcessState(programPid_) != 'T')
                    if (std::chrono::steady_clock::now() > deadline || child_->Poll()) return false;
                if (seen()) return true;
                ::kill(programPid_, SIGCONT);
            }
            if (missed && missed()) return false;
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        return false;
    }
    // After ExitCode: the signal that ended the program, 0 when it exited.
    int TermSignal() const { return termSignal_; }

    // Reads events to the end of input, then the exit code; -1 when the
    // program had to be killed or ended on a signal.
    int ExitCode() {
        while (NextLine()) seen_.push_back(lastLine_);
        const auto code = child_->Wait(kWait);
        exited_ = true;
        if (!code) {
            child_->Kill();
            termSignal_ = SIGKILL;
            return -1;
        }
        termSignal_ = child_->TermSignal();
        return termSignal_ ? -1 : *code;
    }

    // A click that ends the program (Finish): its exit code.
    int ClickToExit(const std::string& name) {
        Send("click " + name);
        return ExitCode();
    }

    // Welcome, Next, Install, both pauses, Finish: the exit code (-2 when
    // a step never came).
    int InstallAndFinish() {
        Start();
        if (::testing::Test::HasFatalFailure()) return -2;
        return InstallFromWelcome();
    }

    // The same from the welcome page on.
    int InstallFromWelcome() {
        Do("click ButtonMkay", "page " + std::to_string(kChoosePath));
        Send("click ButtonMkay");
        if (!WaitFor("pause after-copy")) return -2;
        return FinishFromTheCopy();
    }

    // From the pause after the copy: on, the pause before the final page,
    // Finish: the exit code (-2 when a step never came).
    int FinishFromTheCopy() {
        Send("continue");
        if (!WaitFor("pause final")) return -2;
        Send("continue");
        if (!WaitFor("done click ButtonMkay")) return -2;
        return ClickToExit("ButtonMkay");
    }

    Progress ReadProgress() const {
        const std::string update = ReadBlock("/CAD_UpdateProgress" + suffix_, 4096);
        const std::string install = ReadBlock("/CAD_DbInstall" + suffix_, 1024);
        Progress p;
        if (!update.empty()) {
            p.percent = static_cast<unsigned char>(update[0]);
            p.status = Field(update, 1, 1024);
        }
        p.total = Field(install, 0, 256);
        p.done = Field(install, 256, 256);
        return p;
    }

    std::string Stderr() const { return testutil::ReadFile(stderrPath_); }
    std::string Joined() const {
        std::string s;
        for (const auto& l : seen_) s += "[" + l + "] ";
        return s;
    }

private:
    // The one child of process `pid`, once it has one (-1 at the bound).
    static pid_t ForkedChild(pid_t pid) {
        const std::string children = "/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children";
        const auto deadline = std::chrono::steady_clock::now() + kWait;
        while (std::chrono::steady_clock::now() < deadline) {
            std::ifstream list(children);
            pid_t child = -1;
            if (list >> child) return child;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return -1;
    }

    std::optional<std::string> NextLine() {
        auto line = fromChild_.Next(std::chrono::steady_clock::now() + kWait);
        if (line) lastLine_ = *line;
        if (line && line->rfind("page ", 0) == 0) pageAt_ = std::chrono::steady_clock::now();
        return line;
    }

    testutil::Pipe commands_;
    std::unique_ptr<testutil::Child> child_;
    pid_t programPid_ = -1;
    testutil::LineReader fromChild_;
    bool exited_ = false;
    int termSignal_ = 0;
    // When the latest page report came.
    std::chrono::steady_clock::time_point pageAt_;
    std::string suffix_;
    fs::path stderrPath_;
    std::string lastLine_;
    std::vector<std::string> seen_;
};

inline std::string Shot(const std::string& name) { return (fs::path(DBI_E2E_SHOTS) / (name + ".png")).string(); }

inline void ExpectPicture(const std::string& path) {
    const std::string bytes = fs::exists(path) ? testutil::ReadFile(path) : std::string();
    EXPECT_EQ(bytes.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8)) << path;
}

inline int64_t SizeOfFiles(const std::vector<fs::path>& files) {
    int64_t sum = 0;
    for (const auto& f : files) sum += static_cast<int64_t>(fs::file_size(f));
    return sum;
}

inline int64_t TreeSize(const fs::path& dir) {
    int64_t sum = 0;
    for (const auto& rel : FilesUnder(dir)) sum += static_cast<int64_t>(fs::file_size(dir / rel));
    return sum;
}

// An installer that carries one catalogue alone, made in `root`: `fill`
// writes the catalogue's files into root/name, which are archived as the
// carried ones are (fast compression), with a description of the type,
// target name and display name given.
inline fs::path PackCatalogue(const fs::path& root, const std::string& name,
                              const std::function<void(const fs::path&)>& fill, const std::string& type,
                              const std::string& target, const std::string& shown) {
    const fs::path content = root / name, log = root / "tools.log";
    fill(content);
    const fs::path archive = root / (name + ".7z");
    arcfix::PinMetadata(content);
    if (ArchiveFolder(content, archive, log, {"-mx1"}) != 0) throw std::runtime_error("7z failed, see " + log.string());
    const fs::path ini = root / (name + ".ini");
    testutil::WriteFile(ini, Description(shown, type, target, TreeSize(content)));
    const fs::path setup = root / ("setup-" + name);
    if (PackInstaller(setup, {{"DB01INI", ini}, {"DB01FULL", archive}}, log) != 0)
        throw std::runtime_error("dbipack failed, see " + log.string());
    return setup;
}

class EndToEnd : public ::testing::Test {
protected:
    const Databases& db = Databases::Get();
    testutil::TempDir scenario;
    Prefix prefix{scenario.path()};
    // The run's suffix extended, so its blocks are known as this run's.
    std::string suffix = RunSuffix("_e2e");

    // A folder of the scenario for one more run's output files.
    fs::path RunFolder(const std::string& name) {
        const fs::path p = scenario.path() / name;
        fs::create_directories(p);
        return p;
    }

    fs::path Interior() const { return prefix.program / "dodatki" / "OakInteriors"; }
    // The run's block of that name as a file.
    std::string BlockPath(const std::string& base) const { return "/dev/shm/" + base + suffix; }
    fs::path Materials() const { return prefix.program / "Materialy" / "Velmora Stone"; }

    // Every file of both catalogues at its place: the interior one as it was
    // archived, with its models rewritten to layout 203; the materials one
    // in a folder of its own named by the catalogue, its pictures moved up.
    void ExpectInstalled() {
        ASSERT_TRUE(fs::is_directory(Interior()));
        EXPECT_EQ(FilesUnder(Interior()), FilesUnder(db.interior));
        for (const auto& rel : FilesUnder(db.interior)) {
            const fs::path got = Interior() / rel, want = db.interior / rel;
            if (got.extension() == ".dwx") {
                EXPECT_EQ(KlasaDwx::ReadVersion(want), 204) << rel;
                EXPECT_EQ(KlasaDwx::ReadVersion(got), 203) << rel;
            } else if (fs::exists(got)) {
                EXPECT_EQ(testutil::ReadFile(got), testutil::ReadFile(want)) << rel;
            }
        }
        ASSERT_TRUE(fs::is_directory(Materials()));
        std::vector<std::string> flat;
        for (const auto& rel : FilesUnder(db.materials)) flat.push_back(fs::path(rel).filename().string());
        std::sort(flat.begin(), flat.end());
        EXPECT_EQ(FilesUnder(Materials()), flat);
        for (const auto& rel : FilesUnder(db.materials)) {
            const fs::path got = Materials() / fs::path(rel).filename();
            if (fs::exists(got)) {
                EXPECT_EQ(testutil::ReadFile(got), testutil::ReadFile(db.materials / rel)) << rel;
            }
        }
        EXPECT_FALSE(fs::exists(prefix.WorkFolder()));
    }

    void ExpectNothingInstalled() {
        EXPECT_TRUE(fs::is_empty(prefix.program / "dodatki"));
        EXPECT_TRUE(fs::is_empty(prefix.program / "Materialy"));
    }
};

}  // namespace e2e
