#pragma once
// Small helpers shared by the wizard window's source files.
#include <string>
#include <vector>

#include "environment/ui_text_numbers.h"

namespace wizdetail {

// A UI text with each "%s" filled by a value; values are never formats.
std::string UiFormat(int number, const std::vector<std::string>& values);

}  // namespace wizdetail
