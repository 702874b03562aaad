#pragma once
// Small helpers shared by the wizard window's source files.
#include <string>
#include <vector>

#include "environment/ui_text_numbers.h"

namespace wizdetail {

// A UI text with each "%s" filled by a value; values are never formats.
std::string UiFormat(int number, const std::vector<std::string>& values);
// The table keeps a line break as backslash and n: made a real one.
std::string WithLineBreaks(const std::string& text);

}  // namespace wizdetail
