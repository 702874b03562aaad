/*
 * Collects the command-line arguments and locale variables that the data module starts from.
 * SetCommandLineArguments keeps argv[1..] in a function-local static before anything else can
 * change argv. FromProcess then uses that copy, or, when it was never called, reads
 * /proc/self/cmdline and drops the program name. Only LC_ALL, LC_MESSAGES and LANG are copied, so
 * Variable returns "" for every other name.
 */
#include "environment/startup_context.h"

#include <cstdio>
#include <cstdlib>

namespace {

struct SavedArguments {
    bool set = false;
    std::vector<std::string> args;
};

SavedArguments& Saved() {
    static SavedArguments s;
    return s;
}

// The kernel keeps the arguments as the process received them, whatever the
// toolkit later does to argv.
std::vector<std::string> ArgumentsFromProc() {
    std::string bytes;
    std::vector<std::string> args;
    // /proc files report size 0, so read them through a stream.
    FILE* f = std::fopen("/proc/self/cmdline", "rb");
    if (!f) return args;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) bytes.append(buf, n);
    std::fclose(f);
    size_t start = 0;
    bool first = true;
    // A trailing NUL ends the last argument without adding an empty one, while an empty argument
    // between two NULs is kept: "p\0a\0\0b\0" gives "a", "" and "b".
    while (start < bytes.size()) {
        size_t end = bytes.find('\0', start);
        if (end == std::string::npos) end = bytes.size();
        if (!first) args.emplace_back(bytes, start, end - start);
        first = false;
        start = end + 1;
    }
    return args;
}

}  // namespace

void SetCommandLineArguments(int argc, const char* const* argv) {
    SavedArguments& s = Saved();
    s.set = true;
    s.args.clear();
    // A null argv entry becomes "", so the positions of the arguments after it are kept.
    for (int i = 1; i < argc && argv; ++i) s.args.emplace_back(argv[i] ? argv[i] : "");
}

TStartupContext TStartupContext::FromProcess() {
    TStartupContext c;
    c.Arguments = Saved().set ? Saved().args : ArgumentsFromProc();
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"})
        if (const char* v = std::getenv(name)) c.Environment[name] = v;
    return c;
}

std::string TStartupContext::Variable(const std::string& name) const {
    const auto it = Environment.find(name);
    return it == Environment.end() ? std::string() : it->second;
}
