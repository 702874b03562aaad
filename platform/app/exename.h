#pragma once
// The running program's own file, as a host path and as a Windows path.
#include <string>

namespace plat {

// /proc/self/exe resolved (" (deleted)" removed).
std::string ApplicationHostExeName();
// The same mapped through the drive table; "" when no drive covers it.
std::string ApplicationExeName();
// Tests: pretend the program was started as this Windows path ("" restores).
void SetApplicationExeNameOverride(const std::string& winPath);

}  // namespace plat
