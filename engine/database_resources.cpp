/*
 * Turns resource names into pair numbers and numbers back into names, so the installer's walk and
 * the packer's checks use one numbering. CarriedPairCount walks pairs from 1 until a half is
 * absent or has zero bytes. DatabasePairProblems reports names not in the standard form and every
 * pair at or past that stop. StartupResourceProblems checks the start-up resources only for
 * programs with pair-form names. All three work only on (name, size) lists.
 */
#include "engine/database_resources.h"

#include "environment/startup_resources.h"

#include <charconv>
#include <map>
#include <string_view>

namespace {

// The pair number of a name "DB<digits>INI" / "DB<digits>FULL"; false for any
// other name. More digits than any real pair number count as number 0.
bool PairNumberOf(std::string_view name, size_t& n) {
    if (!name.starts_with("DB")) return false;
    // The suffix is removed before the prefix, so "DBINI" is left with no digits and is refused.
    if (name.ends_with("INI")) name.remove_suffix(3);
    else if (name.ends_with("FULL")) name.remove_suffix(4);
    else return false;
    name.remove_prefix(2);
    if (name.empty() || name.find_first_not_of("0123456789") != std::string_view::npos) return false;
    n = 0;
    // Ten or more digits are not parsed and n stays 0, which the caller rejects as a name the
    // installer never asks for; nine digits always fit in size_t.
    if (name.size() <= 9) std::from_chars(name.data(), name.data() + name.size(), n);
    return true;
}

}  // namespace

std::string PairNumbered(std::string_view prefix, size_t n, std::string_view suffix) {
    std::string out(prefix);
    // A zero is added only below 10: 7 gives "07", 12 gives "12", 100 gives "100", and 0 gives
    // "00".
    if (n < 10) out += '0';
    out += std::to_string(n);
    out += suffix;
    return out;
}

std::string DatabaseIniResourceName(size_t n) { return PairNumbered("DB", n, "INI"); }

std::string DatabaseArchiveResourceName(size_t n) { return PairNumbered("DB", n, "FULL"); }

size_t CarriedPairCount(const std::vector<std::pair<std::string, uint64_t>>& resources) {
    std::map<std::string, uint64_t> sizes(resources.begin(), resources.end());
    const auto complete = [&](size_t n) {
        for (const std::string& name : {DatabaseIniResourceName(n), DatabaseArchiveResourceName(n)}) {
            const auto it = sizes.find(name);
            if (it == sizes.end() || it->second == 0) return false;
        }
        return true;
    };
    // Stops at the first gap: with pairs 1, 2 and 4 complete the count is 2, and with no resources
    // it is 0.
    size_t n = 0;
    while (complete(n + 1)) ++n;
    return n;
}

std::vector<std::string> DatabasePairProblems(const std::vector<std::pair<std::string, uint64_t>>& resources) {
    std::vector<std::string> problems;
    std::map<size_t, std::vector<std::string>> pairNames;  // by number, as the installer would reach them
    std::map<std::string, uint64_t> sizes;
    for (const auto& [name, size] : resources) {
        sizes[name] = size;
        size_t n;
        if (!PairNumberOf(name, n)) continue;
        // Only an "INI" name ends in 'I'; a "FULL" name ends in 'L'.
        const bool ini = name.back() == 'I';
        // Rebuilding the name catches other spellings: "DB1INI" parses as 1, but it differs from
        // DB01INI, so it is reported.
        if (n == 0 || name != (ini ? DatabaseIniResourceName(n) : DatabaseArchiveResourceName(n))) {
            problems.push_back(name +
                               " is not a name the installer reads: database pairs are named DB01INI and "
                               "DB01FULL, DB02INI and DB02FULL, and so on");
            continue;
        }
        pairNames[n].push_back(name);
    }
    if (pairNames.empty()) return problems;

    // The first pair number the installer stops at.
    const size_t stop = CarriedPairCount(resources) + 1;
    std::string why;
    size_t missing = 0;
    // Example: pair 1 complete, DB02INI alone and pair 3 complete give stop 2, why "DB02FULL is
    // missing", missing 1, and lost DB02INI, DB03INI, DB03FULL.
    for (const std::string& name : {DatabaseIniResourceName(stop), DatabaseArchiveResourceName(stop)}) {
        const auto it = sizes.find(name);
        if (it == sizes.end()) {
            why += (why.empty() ? "" : ", ") + name + " is missing";
            ++missing;
        } else if (it->second == 0) {
            why += (why.empty() ? "" : ", ") + name + " is empty";
        }
    }
    std::string lost;
    for (auto it = pairNames.lower_bound(stop); it != pairNames.end(); ++it)
        for (const std::string& name : it->second) lost += (lost.empty() ? "" : ", ") + name;
    // Empty when no pair-form name is at or past the stop, so an absent pair there only marks the
    // end of the list.
    if (!lost.empty()) {
        std::string problem = "database pair " + std::to_string(stop) + " is not complete (" + why +
                              "): the installer stops there and would never install " + lost;
        // Half a pair: its other half was most likely meant to come later.
        if (missing == 1)
            problem += "; give the description and its archive in one call (" + DatabaseIniResourceName(stop) +
                       "=file " + DatabaseArchiveResourceName(stop) + "=file)";
        problems.push_back(problem);
    }
    return problems;
}

std::vector<std::string> StartupResourceProblems(const std::vector<std::pair<std::string, uint64_t>>& resources) {
    std::vector<std::string> problems;
    std::map<std::string, uint64_t> sizes;
    bool databases = false;
    for (const auto& [name, size] : resources) {
        sizes[name] = size;
        size_t n;
        // Any pair-form name counts, even one that DatabasePairProblems rejects, such as DB1INI.
        databases = databases || PairNumberOf(name, n);
    }
    if (!databases) return problems;
    for (const TStartupResource& r : kStartupResources) {
        const auto it = sizes.find(r.name);
        const std::string what = std::string(r.name) + " (" + r.role + ")";
        if (it == sizes.end())
            problems.push_back("the program carries no " + what + ": the installer cannot start without it");
        else if (it->second == 0) problems.push_back(what + " is empty: the installer cannot start without it");
    }
    return problems;
}
