#pragma once
// Names of the carried database resource pairs, and the rule by which the
// installer finds them: pairs 1, 2, 3 ... in order, each a description and an
// archive of at least one byte; the first pair that is not complete ends the
// list. The packer checks a program against the same rule, so that it never
// builds one whose databases the installer would pass over.
//
// Depends on nothing but the standard library: the packer compiles it too.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// The numbering of pairs and of the files made from them: "<prefix>01<suffix>",
// "<prefix>02<suffix>" ... ("<prefix>100<suffix>" from 100 on).
std::string PairNumbered(std::string_view prefix, size_t n, std::string_view suffix);
// "DB01INI", "DB02INI" ... ("DB100INI" from 100 on).
std::string DatabaseIniResourceName(size_t n);
// "DB01FULL", "DB02FULL" ...
std::string DatabaseArchiveResourceName(size_t n);

// How many pairs the installer reads from a program with these resources
// (name, size; names upper-case): pairs 1, 2 ... up to the first that is not
// complete.
size_t CarriedPairCount(const std::vector<std::pair<std::string, uint64_t>>& resources);

// Why a program with these resources (name, size; names upper-case) would
// lose databases: one line per problem, empty when every pair it carries is
// found. A name of the pair form that the installer never asks for (DB1INI,
// DB00FULL) is a problem too.
std::vector<std::string> DatabasePairProblems(const std::vector<std::pair<std::string, uint64_t>>& resources);

// Why the installer would not start with these resources (name, size; names
// upper-case): one line per resource of kStartupResources
// (environment/startup_resources.h) that it lacks or carries empty. Only a
// program with databases is held to it: one without (the template, a
// program that only carries some resources) does not start as an installer
// anyway.
std::vector<std::string> StartupResourceProblems(const std::vector<std::pair<std::string, uint64_t>>& resources);
