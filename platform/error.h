#pragma once
// The platform layer's own exception type: every platform failure that the
// system's code is expected to catch derives from it.
#include <stdexcept>
#include <string>

namespace plat {

class PlatformError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

}  // namespace plat
