#pragma once
// The platform layer's own exception type: every platform failure that the
// system's code is expected to catch derives from it.
#include <stdexcept>
#include <string>
#include <utility>

namespace plat {

class PlatformError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
    // A change of the file system that failed: the errno value and the host
    // path it failed on, for a message in the user's words.
    PlatformError(const std::string& what, int error, std::string hostPath)
        : std::runtime_error(what), error_(error), hostPath_(std::move(hostPath)) {}
    // 0 when the failure has no errno value.
    int Error() const { return error_; }
    const std::string& HostPath() const { return hostPath_; }

private:
    int error_ = 0;
    std::string hostPath_;
};

}  // namespace plat
