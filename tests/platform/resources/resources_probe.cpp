// Prints what the running program sees of its own resources: the state, then
// one "NAME SIZE [CONTENT]" line per resource. With --wait it first reads a
// line from standard input, so a test can replace its file while it runs.
#include <cstdio>
#include <iostream>
#include <string>

#include "platform/resources/resources.h"

int main(int argc, char** argv) {
    if (argc > 1 && std::string(argv[1]) == "--wait") {
        std::string line;
        std::getline(std::cin, line);
    }
    const plat::ResourceFile& self = plat::ResourceFile::Self();
    const char* state = "nofile";
    switch (self.GetState()) {
    case plat::ResourceFile::State::None: state = "none"; break;
    case plat::ResourceFile::State::Valid: state = "valid"; break;
    case plat::ResourceFile::State::Damaged: state = "damaged"; break;
    case plat::ResourceFile::State::NoFile: break;
    }
    std::printf("state %s\n", state);
    for (const plat::ResourceEntry& e : self.Entries()) {
        std::string data;
        if (!self.ReadAll(e.name, data)) data = "<unreadable>";
        std::printf("%s %llu [%s]\n", e.name.c_str(), static_cast<unsigned long long>(e.size), data.c_str());
    }
    return 0;
}
