// dbipack: adds, replaces, removes, lists, verifies and extracts the named
// resources appended to an executable (format: platform/resources/resources.h).
//
// A program with databases must carry what the installer cannot start
// without (LIB7Z, LIBB1, TxtTransl: environment/startup_resources.h), and
// its database pairs (DB01INI/DB01FULL ...) are held to the rules the
// installer reads them by: a program in which it would pass over a pair (a
// gap in the numbering, a missing half, an empty resource, a description it
// cannot use) or fail to install one (an archive its carried 7-Zip library
// cannot open with its password, or one with no item) is never written, and
// `verify` fails on one (tools/pair_contents.h).
//
// Exit codes: 0 success, 1 failure (including damaged resources), 2 bad usage.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

#include "engine/database_resources.h"
#include "platform/error.h"
#include "platform/resources/resources.h"
#include "tools/pair_contents.h"

namespace {

// Exit status for success and for any failure, including damaged resources; `Fail` returns it.
constexpr int kOk = 0;
constexpr int kFailed = 1;
// Exit status for a malformed command line; `Usage` returns it.
constexpr int kUsage = 2;

// Printed to stderr by `Usage` after any message, and to stdout with exit 0 when help is asked
// for.
const char kUsageText[] =
    "usage:\n"
    "  dbipack add <exe> NAME=file [NAME=file ...] [-o <out>]   add or replace resources\n"
    "  dbipack remove <exe> NAME [NAME ...] [-o <out>]          remove resources\n"
    "  dbipack list <exe>                                       name and size per line\n"
    "  dbipack verify <exe>                                     check every payload checksum and the\n"
    "                                                           database pairs (fails on a file\n"
    "                                                           without resources)\n"
    "  dbipack extract <exe> NAME <file>                        write one resource to a file\n"
    "Names are not case-sensitive (stored upper-case). An empty file gives a resource of size 0,\n"
    "except for a database pair: pairs DB01INI/DB01FULL, DB02INI/DB02FULL ... must be complete\n"
    "and numbered without gaps; each description must name a database the installer can use, and\n"
    "each archive must open with the installer's password in the 7-Zip library the program\n"
    "carries (LIB7Z) and hold at least one item, or the installer would not install them. A program\n"
    "with databases must carry LIB7Z, LIBB1 and TxtTransl, without which the installer cannot start.\n"
    "The executable is rewritten through a temporary file and a rename.\n";

// An empty `msg` prints only the usage text, as when no command is given at all; returning kUsage
// lets callers write `return Usage(...)` directly.
int Usage(const std::string& msg) {
    if (!msg.empty()) std::fprintf(stderr, "dbipack: %s\n", msg.c_str());
    std::fputs(kUsageText, stderr);
    return kUsage;
}

// Callers also use it only to report and ignore its result: CmdVerify prints one line per problem
// this way and returns once at the end.
int Fail(const std::string& msg) {
    std::fprintf(stderr, "dbipack: %s\n", msg.c_str());
    return kFailed;
}

// Opens an executable for reading; reports and returns false when it cannot
// be opened or its resources are damaged.
bool OpenForReading(plat::ResourceFile& rf, const std::string& exe) {
    if (!rf.Open(exe)) {
        Fail(rf.Problem());
        return false;
    }
    // A successful Open can still find damaged resources, which are refused here; a file without
    // resources (State::None) passes, so `list` prints nothing for it and `verify` refuses it
    // itself.
    if (rf.GetState() == plat::ResourceFile::State::Damaged) {
        Fail(exe + ": resources damaged: " + rf.Problem());
        return false;
    }
    return true;
}

std::string Joined(const std::vector<std::string>& lines) {
    std::string s;
    // The separator is chosen by whether `s` is still empty, so {"a", "b"} gives "a; b" with none
    // before the first line.
    for (const std::string& l : lines) s += (s.empty() ? "" : "; ") + l;
    return s;
}

// Why the installer would not start with, or not install every database
// pair of, a program with these resources, whose bytes `open` gives.
std::vector<std::string> ProgramProblems(const std::vector<std::pair<std::string, uint64_t>>& resources,
                                         const dbipack::PayloadOpener& open) {
    // Problems come in a fixed order: what the installer needs to start, then what the names and
    // sizes alone show about the pairs, then the contents of CarriedPairCount(resources) pairs
    // read through `open`; a PlatformError thrown by the content check is not collected here but
    // reaches main's handler.
    std::vector<std::string> problems = StartupResourceProblems(resources);
    for (std::string& p : DatabasePairProblems(resources)) problems.push_back(std::move(p));
    for (std::string& p : dbipack::PairContentProblems(CarriedPairCount(resources), open))
        problems.push_back(std::move(p));
    return problems;
}

// The bytes of a resource a program carries.
dbipack::PayloadOpener PayloadsOf(const plat::ResourceFile& program) {
    // The lambda holds `program` by reference, so the ResourceFile must outlive every use of the
    // opener; each Payload reads only the entry's offset and size on the program's own descriptor,
    // and an unknown name gives nullptr.
    return [&program](const std::string& name) -> std::unique_ptr<dbipack::Payload> {
        const plat::ResourceEntry* e = program.Find(name);
        if (!e) return nullptr;
        return std::make_unique<dbipack::Payload>(program.Fd(), e->offset, e->size);
    };
}

// Refuses what a program made of `input` would carry when the installer
// would not start with it or not install one of its databases.
plat::PackedResourcesCheck DatabasePairsCheck(const std::string& input, const std::string& output,
                                              const std::vector<std::pair<std::string, std::string>>& add,
                                              const std::vector<std::string>& remove) {
    // The check runs later, inside PackResources, so everything is captured by copy; it receives
    // the name and size of every resource the output would carry and rejects by throwing one
    // PlatformError with all problems joined.
    return [=](const std::vector<std::pair<std::string, uint64_t>>& resources) {
        // The packer has checked every name by now.
        std::map<std::string, std::string> added;
        // Names are normalized so lookups match the upper-case names in `resources`; a name given
        // twice keeps its last file, since map assignment overwrites (A=x A=y leaves A mapped to
        // y).
        for (const auto& [name, file] : add) added[plat::NormalizeResourceName(name)] = file;
        std::set<std::string> removed;
        for (const std::string& name : remove) removed.insert(plat::NormalizeResourceName(name));
        // Resources neither added nor removed are read from the input program; `program` must stay
        // alive while `kept` is used, because PayloadsOf captures it by reference.
        plat::ResourceFile program;
        if (!program.Open(input)) throw plat::PlatformError(program.Problem());
        const dbipack::PayloadOpener kept = PayloadsOf(program);
        const std::vector<std::string> problems =
            ProgramProblems(resources, [&](const std::string& name) -> std::unique_ptr<dbipack::Payload> {
                if (const auto it = added.find(name); it != added.end())
                    return std::make_unique<dbipack::Payload>(it->second);
                return removed.count(name) ? nullptr : kept(name);
            });
        if (!problems.empty())
            throw plat::PlatformError("refused, nothing written to " + output + ": " + Joined(problems));
    };
}

int CmdList(const std::string& exe) {
    plat::ResourceFile rf;
    if (!OpenForReading(rf, exe)) return kFailed;
    // One "NAME SIZE" line per entry, in the order Entries() gives; a file without resources
    // prints nothing and still succeeds.
    for (const plat::ResourceEntry& e : rf.Entries())
        std::printf("%s %llu\n", e.name.c_str(), static_cast<unsigned long long>(e.size));
    return kOk;
}

int CmdVerify(const std::string& exe) {
    plat::ResourceFile rf;
    if (!OpenForReading(rf, exe)) return kFailed;
    // Unlike `list`, `verify` treats a file without a resource footer as a failure.
    if (rf.GetState() == plat::ResourceFile::State::None) return Fail(exe + ": no resources (no footer found)");
    std::vector<std::string> problems;
    // The program checks run only when every checksum passes, so `problems` ends up holding either
    // checksum problems or program problems, never both.
    bool ok = rf.Verify(&problems);
    if (ok) {
        std::vector<std::pair<std::string, uint64_t>> resources;
        // Builds the same (name, size) form the add/remove check receives, so `verify` applies the
        // same program rules to a finished file.
        for (const plat::ResourceEntry& e : rf.Entries()) resources.emplace_back(e.name, e.size);
        problems = ProgramProblems(resources, PayloadsOf(rf));
        ok = problems.empty();
    }
    if (!ok) {
        for (const std::string& p : problems) Fail(exe + ": " + p);
        return kFailed;
    }
    std::printf("%s: %zu resources OK\n", exe.c_str(), rf.Entries().size());
    return kOk;
}

int CmdExtract(const std::string& exe, const std::string& name, const std::string& outPath) {
    plat::ResourceFile rf;
    if (!OpenForReading(rf, exe)) return kFailed;
    const plat::ResourceEntry* e = rf.Find(name);
    if (!e) return Fail(exe + " has no resource " + name);
    // An existing output file is truncated and overwritten; 0644 is the mode before the umask.
    int fd = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return Fail("cannot create " + outPath + ": " + std::strerror(errno));
    // The resource is copied through a 1 MiB buffer, chunk by chunk.
    std::vector<char> buf(1 << 20);
    uint64_t off = 0;
    bool ok = true;
    while (ok && off < e->size) {
        const int64_t r = rf.Read(*e, off, buf.data(), buf.size());
        // The loop runs only while bytes remain, so a read of zero means the resource ended before
        // its recorded size and counts as failure.
        if (r <= 0) {
            Fail("cannot read resource " + e->name + " of " + exe);
            ok = false;
            break;
        }
        size_t done = 0;
        while (done < static_cast<size_t>(r)) {
            ssize_t w = ::write(fd, buf.data() + done, static_cast<size_t>(r) - done);
            // An interrupted write is retried; a short write continues from `done` until the whole
            // chunk is out.
            if (w < 0 && errno == EINTR) continue;
            if (w < 0) {
                Fail("cannot write " + outPath + ": " + std::strerror(errno));
                ok = false;
                break;
            }
            done += static_cast<size_t>(w);
        }
        // After a failed write `ok` is false, so the outer loop stops at its condition.
        off += static_cast<uint64_t>(r);
    }
    // A close error is reported only when nothing failed before, so the first error is the one the
    // user sees.
    if (::close(fd) != 0 && ok) {
        Fail("cannot write " + outPath + ": " + std::strerror(errno));
        ok = false;
    }
    // On any failure the partial output is removed, including a file that existed before and was
    // truncated by the open.
    if (!ok) ::unlink(outPath.c_str());
    return ok ? kOk : kFailed;
}

}  // namespace

int main(int argc, char** argv) {
    // No arguments at all gives the usage text with no message and exit 2.
    if (argc < 2) return Usage("");
    const std::string cmd = argv[1];
    // Help is printed to stdout and exits 0, unlike a usage error.
    if (cmd == "-h" || cmd == "--help" || cmd == "help") {
        std::fputs(kUsageText, stdout);
        return kOk;
    }
    if (argc < 3) return Usage("missing the executable");
    const std::string exe = argv[2];
    std::vector<std::string> rest;
    std::string out;
    bool haveOut = false;
    // `-o` is recognized only for add and remove and may appear anywhere after the executable; for
    // other commands it lands in `rest`, so `list x -o y` fails with "list takes only the
    // executable".
    for (int i = 3; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "-o" && (cmd == "add" || cmd == "remove")) {
            if (haveOut) return Usage("-o given twice");
            if (i + 1 >= argc) return Usage("-o needs a file name");
            out = argv[++i];
            haveOut = true;
        } else {
            rest.push_back(a);
        }
    }

    // PlatformError from reading or packing is reported as an exit 1 failure; any other standard
    // exception is reported as unexpected.
    try {
        if (cmd == "list") {
            if (!rest.empty()) return Usage("list takes only the executable");
            return CmdList(exe);
        }
        if (cmd == "verify") {
            if (!rest.empty()) return Usage("verify takes only the executable");
            return CmdVerify(exe);
        }
        if (cmd == "extract") {
            if (rest.size() != 2) return Usage("extract needs a resource name and an output file");
            return CmdExtract(exe, rest[0], rest[1]);
        }
        if (cmd == "add") {
            if (rest.empty()) return Usage("add needs at least one NAME=file");
            std::vector<std::pair<std::string, std::string>> add;
            for (const std::string& a : rest) {
                // The split is at the first '=', so the file path may itself contain one:
                // "DB01INI=a=b.ini" gives name DB01INI and file "a=b.ini".
                const auto eq = a.find('=');
                if (eq == std::string::npos) return Usage("\"" + a + "\" is not NAME=file");
                if (eq == 0) return Usage("\"" + a + "\" has no resource name");
                // An empty path is refused; a resource of size 0 is made from an empty file
                // instead.
                if (eq + 1 == a.size())
                    return Usage("\"" + a + "\" has no file (use an empty file for a resource of size 0)");
                add.emplace_back(a.substr(0, eq), a.substr(eq + 1));
            }
            // Without -o the executable is rewritten in place; the check is given the same output
            // name for its message, but reads the kept resources from the input.
            plat::PackResources(exe, haveOut ? out : exe, add, {},
                                DatabasePairsCheck(exe, haveOut ? out : exe, add, {}));
            return kOk;
        }
        if (cmd == "remove") {
            if (rest.empty()) return Usage("remove needs at least one resource name");
            // Names go in as typed; the check normalizes them before comparing.
            plat::PackResources(exe, haveOut ? out : exe, {}, rest,
                                DatabasePairsCheck(exe, haveOut ? out : exe, {}, rest));
            return kOk;
        }
    } catch (const plat::PlatformError& e) {
        return Fail(e.what());
    } catch (const std::exception& e) {
        return Fail(std::string("unexpected error: ") + e.what());
    }
    // Reached only for an unknown command, since every known branch returns.
    return Usage("unknown command \"" + cmd + "\"");
}
