#pragma once
// The contents of a program's database pairs, held to the rules by which the
// installer reads them: the description as the installer decides whether a
// database is usable, the archive opened and listed by the 7-Zip library the
// program carries (LIB7Z), with the installer's password, its items as the
// extraction takes them, and its first item with data decoded (which proves
// the password also where the item list is not encrypted).
//
// Choices made here:
// - Without LIB7Z the archives are not checked: the installer would not
//   start (StartupResourceProblems names it).
// - Damaged data further into an archive is not looked for: that would mean
//   decoding every archive whole on every change of the program.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/archive/archive.h"
#include "platform/fs/fdio.h"

namespace dbipack {

// The bytes of one resource: a stretch of an open file (a program's payload,
// or a whole file given to add).
class Payload final : public plat::ArchiveSource {
public:
    // A stretch of a descriptor someone else keeps open.
    Payload(int fd, uint64_t start, uint64_t size) : fd_(fd), start_(start), size_(size) {}
    // A whole file, kept open by the payload; throws PlatformError when it
    // cannot be opened.
    explicit Payload(const std::string& hostPath);

    size_t Read(void* buf, size_t n) override;
    uint64_t Seek(int64_t offset, int origin) override;
    // Everything from the start. Throws PlatformError.
    std::string ReadAll();

private:
    plat::UniqueFd owned_;
    int fd_;
    uint64_t start_;
    uint64_t size_;
    uint64_t pos_ = 0;
};

// The bytes of a resource the program carries or would carry (name
// upper-case); nullptr when it has none of that name.
using PayloadOpener = std::function<std::unique_ptr<Payload>(const std::string& name)>;

// Why the installer would pass over or fail to install any of pairs 1 to
// `pairs` (DB01INI/DB01FULL ...): one line per problem, each naming its pair
// (DB01) and the reason; empty when it would install every one.
std::vector<std::string> PairContentProblems(size_t pairs, const PayloadOpener& open);

}  // namespace dbipack
