#pragma once
// What the data module takes from the process at start-up, in one place, so
// that tests can build the module without the real machine's facts.
//
// The prefix (drives, registry) is not part of it: the module works on the
// process-wide prefix (plat::Prefix::Current, plat::RegistryStore::Current),
// which tests select through WINEPREFIX and the two Reset() calls.
#include <map>
#include <optional>
#include <string>
#include <vector>

struct TStartupContext {
    // Host path of the program file; "" takes the running program
    // (plat::ApplicationExeName, which honours the test override).
    std::string ExeHostPath;
    // The parameters after the program name, as the caller received them.
    std::vector<std::string> Arguments;
    // Environment variables the module reads (the locale variables); a
    // missing name counts as unset.
    std::map<std::string, std::string> Environment;
    // The text of /proc/cpuinfo; when set, the registry's processor key is
    // rebuilt from it (as Wine rebuilds it at every start). Unset keeps the
    // key the registry store already holds.
    std::optional<std::string> CpuInfo;

    // The running process: the arguments given to SetCommandLineArguments
    // (else the ones in /proc/self/cmdline), the locale variables of the
    // process environment, the registry's processor key as loaded.
    static TStartupContext FromProcess();

    // The variable's value, "" when it is unset.
    std::string Variable(const std::string& name) const;
};

// Keeps argv[1..] for FromProcess. The entry point calls it first thing:
// the toolkit's application object removes the arguments it understands
// from argv.
void SetCommandLineArguments(int argc, const char* const* argv);
