#pragma once
// Named shared memory: POSIX shared-memory objects (/dev/shm), mode 0600, so
// only processes of the same user can open them.
//
// Names take a suffix from the environment variable DBINSTALL_SHM_SUFFIX, so
// that test runs never meet each other's (or a real run's) blocks; the real
// program has no suffix.
#include <cstddef>
#include <string>
#include <string_view>

#include "platform/app/exit_files.h"
#include "platform/fs/fdio.h"

namespace plat {

// "/" + base + $DBINSTALL_SHM_SUFFIX (empty when unset).
std::string SharedMemoryName(std::string_view base);

// Several runs may use one block at a time (runs on different prefixes):
// each holds a shared flock on its descriptor while it has the block open.
// A run that can take the lock exclusively is the block's only user: only
// then is the block zeroed, resized, made private or removed. Its size,
// owner and name are looked at only under a lock, so that runs that start
// together, or one that starts as another ends, all get the whole block.
//
// What a monitor (another program of the user) may rely on: one that takes
// a shared flock on its descriptor before it maps the block finds it whole,
// its space reserved, so reading it never faults. Without the lock it may
// find a block being made (size 0 until it is filled) or one that got no
// space (emptied before its name goes). A monitor that only maps the block
// is no user of it: the next run that
// finds no user zeroes it in place (the monitor's mapping stays valid and
// reads the zeros), and the last run to end removes its name while it is
// still mapped. A monitor that holds a shared flock on its descriptor while
// it reads counts as a user: the block is then neither zeroed nor removed.
// A run may also publish no block at all (no space for it, or its lock kept
// by a stopped process): a monitor finds none then.
class SharedMemory {
public:
    SharedMemory() = default;
    ~SharedMemory();
    SharedMemory(const SharedMemory&) = delete;
    SharedMemory& operator=(const SharedMemory&) = delete;

    // Opens the object of that POSIX name ("/name"), creating it when missing,
    // and maps the first `size` bytes read-write. When no other process
    // holds its lock (a new object, or one a dead run or a monitor left), it
    // is made `size` bytes of zeros with mode 0600, written in place; one
    // that others hold is used as it is, and refused when it is smaller than
    // `size`. Either way its space is reserved before it is mapped. An
    // object that belongs to another user is refused. The shared lock is
    // waited for a few seconds at most. The name is removed when the process
    // ends (exit_files.h), unless another process holds the block then.
    // False on failure (no space, the lock not had in time, ...), with
    // Error() saying why; Data() is null then, and a block of ours that
    // nobody else holds is removed again.
    bool Open(const std::string& posixName, size_t size);
    // Unmaps and lets go of the block (the object itself stays).
    void Close();
    // Removes the name of the open block, unless another process has it
    // open: false then.
    bool Unlink();
    // The same for a block by name, which this process need not have open.
    static bool Unlink(const std::string& posixName);

    char* Data() const { return data_; }
    size_t Size() const { return size_; }
    const std::string& Name() const { return name_; }
    const std::string& Error() const { return error_; }

private:
    char* data_ = nullptr;
    size_t size_ = 0;
    UniqueFd fd_;
    ExitFile exitEntry_ = kNoExitFile;
    std::string name_;
    std::string error_;
};

}  // namespace plat
