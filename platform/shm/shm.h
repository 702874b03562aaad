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

namespace plat {

// "/" + base + $DBINSTALL_SHM_SUFFIX (empty when unset).
std::string SharedMemoryName(std::string_view base);

class SharedMemory {
public:
    SharedMemory() = default;
    ~SharedMemory();
    SharedMemory(const SharedMemory&) = delete;
    SharedMemory& operator=(const SharedMemory&) = delete;

    // Opens the object of that POSIX name ("/name"), creating it when missing,
    // grows it to at least `size` bytes (never shrinks it: other processes may
    // map more) and maps the first `size` bytes read-write. A new object is
    // zero-filled. An object that belongs to another user is refused; one of
    // ours that others could open (left by an earlier run) gets mode 0600.
    // False on failure, with Error() saying why; Data() is null then.
    bool Open(const std::string& posixName, size_t size);
    // Unmaps (the object itself stays).
    void Close();
    // Removes the name; processes that have it mapped keep their mapping.
    static bool Unlink(const std::string& posixName);
    // Removes the name also when the process ends on SIGTERM, SIGINT or
    // SIGHUP: a handler unlinks every name registered here, then ends the
    // process by the same signal. A signal that was ignored stays ignored.
    // At most kMaxUnlinkedOnSignal names; false when there is no room.
    static bool UnlinkOnTerminationSignals(const std::string& posixName);
    static constexpr int kMaxUnlinkedOnSignal = 8;

    char* Data() const { return data_; }
    size_t Size() const { return size_; }
    const std::string& Name() const { return name_; }
    const std::string& Error() const { return error_; }

private:
    char* data_ = nullptr;
    size_t size_ = 0;
    std::string name_;
    std::string error_;
};

}  // namespace plat
